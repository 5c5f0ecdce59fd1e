-- Small uploads for wrk: one 4 KiB file per request, each at a moment of its own, so every
-- request creates a new event directory, as a fleet of cameras does.
-- Arguments after "--": the mode ("event": multipart POST to the event upload; "put": the same
-- file as a PUT body into a directory of the same shape), then a tag that keeps this run's
-- devices apart from earlier runs.
local threads = {}
local threadCount = 0

function setup(thread)
  threadCount = threadCount + 1
  thread:set("tid", threadCount)
  table.insert(threads, thread)
end

local boundary = "bench7d91f0a3c2"
local mode
local tag
local body
local headers
local sent = 0
bad = 0

function init(args)
  mode = args[1] or "event"
  tag = args[2] or "run"
  local file = string.rep("0123456789abcdef", 256)
  if mode == "event" then
    body = "--" .. boundary .. "\r\n"
      .. "Content-Disposition: form-data; name=\"file\"; filename=\"shot.jpg\"\r\n"
      .. "Content-Type: image/jpeg\r\n\r\n"
      .. file .. "\r\n--" .. boundary .. "--\r\n"
    headers = { ["Content-Type"] = "multipart/form-data; boundary=" .. boundary }
  else
    body = file
    headers = { ["Content-Type"] = "image/jpeg" }
  end
end

function request()
  local day = 1 + math.floor(sent / 86400)
  local s = sent % 86400
  sent = sent + 1
  local h, m, sec = math.floor(s / 3600), math.floor(s / 60) % 60, s % 60
  local device = string.format("small-%s-%d", tag, tid)
  if mode == "event" then
    local path = string.format("/api/event/upload?id=%s&alarmTime=2024-01-%02d+%02d:%02d:%02d",
      device, day, h, m, sec)
    return wrk.format("POST", path, headers, body)
  end
  local path = string.format("/dav/%s/2024-01-%02d/%02d-%02d-%02d/shot.jpg", device, day, h, m, sec)
  return wrk.format("PUT", path, headers, body)
end

function response(status, _, replyBody)
  if mode == "event" then
    if status ~= 200 or not string.find(replyBody, '"code":0', 1, true) then bad = bad + 1 end
  elseif status ~= 201 and status ~= 204 then
    bad = bad + 1
  end
end

function done()
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("bad") end
  io.write(string.format("bad replies: %d\n", total))
end
