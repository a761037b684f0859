-- wrk with a bearer token from ZEMBROT_TOKEN, counting 429 answers and those without
-- Retry-After over all threads; done() prints one line the test reads.
wrk.headers["Authorization"] = "Bearer " .. os.getenv("ZEMBROT_TOKEN")

local threads = {}
function setup(thread) table.insert(threads, thread) end

function init(args)
  limited = 0
  without_retry_after = 0
end

function response(status, headers, body)
  if status == 429 then
    limited = limited + 1
    if headers["Retry-After"] == nil and headers["retry-after"] == nil then
      without_retry_after = without_retry_after + 1
    end
  end
end

function done(summary, latency, requests)
  local total, missing = 0, 0
  for _, thread in ipairs(threads) do
    total = total + thread:get("limited")
    missing = missing + thread:get("without_retry_after")
  end
  io.write(string.format("zembrot: limited=%d without_retry_after=%d\n", total, missing))
end
