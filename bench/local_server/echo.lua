-- POST /v1/actions/echo with a 256-byte JSON body.
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("ZEMBROT_TOKEN") or "")
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"note":"' .. string.rep("x", 256 - 11) .. '"}'
