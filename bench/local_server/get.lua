wrk.headers["Authorization"] = "Bearer " .. (os.getenv("ZEMBROT_TOKEN") or "")
