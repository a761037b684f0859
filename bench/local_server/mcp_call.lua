-- MCP tools/call of echo in one session, named by ZEMBROT_SESSION.
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("ZEMBROT_TOKEN") or "")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
wrk.headers["Mcp-Session-Id"] = os.getenv("ZEMBROT_SESSION") or ""
wrk.headers["Mcp-Protocol-Version"] = "2025-11-25"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"n":1}}}'
