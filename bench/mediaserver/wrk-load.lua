-- The requests of bench/mediaserver/http-bench.sh, chosen by the arguments after "--":
--   browse <songs> [container]  Browse of the all-songs container, 50 per page at a random offset
--   browse-at <offset>          the same page every time (the cost at one offset)
--   page <count> [container]    the first <count> songs in one page (the cost per item of a big page)
--   metadata <first> <last>     BrowseMetadata of a random song
--   metadata-of <file>          BrowseMetadata of a random object of those in <file>, one id a line
--   range <id> <from> <to>      GET of one byte range of a song
-- The container is "songs" unless told: another server's all-songs container may be given.
local envelope = '<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
  .. 's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
  .. '<u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><ObjectID>%s</ObjectID>'
  .. '<BrowseFlag>%s</BrowseFlag><Filter>*</Filter><StartingIndex>%d</StartingIndex>'
  .. '<RequestedCount>%d</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>'
local soapHeaders = {
  ["Content-Type"] = 'text/xml; charset="utf-8"',
  ["SOAPACTION"] = '"urn:schemas-upnp-org:service:ContentDirectory:1#Browse"',
}
local threads = 0
local mode, a, b, c
local container = "songs"
local ids = {}

function setup(thread)
  threads = threads + 1
  thread:set("seed", threads)
end

function init(args)
  math.randomseed(os.time() * 100 + seed)
  mode, a, b, c = args[1], tonumber(args[2]), tonumber(args[3]), tonumber(args[4])
  if (mode == "browse" or mode == "page") and args[3] then
    container = args[3]
  elseif mode == "metadata-of" then
    for line in io.lines(args[2]) do
      ids[#ids + 1] = line:gsub("&", "&amp;"):gsub("<", "&lt;")
    end
  end
end

local function browse(object, flag, start, count)
  return wrk.format("POST", "/control/ContentDirectory", soapHeaders, string.format(envelope, object, flag, start, count))
end

function request()
  if mode == "browse" then
    return browse(container, "BrowseDirectChildren", math.random(0, a - 50), 50)
  elseif mode == "browse-at" then
    return browse("songs", "BrowseDirectChildren", a, 50)
  elseif mode == "page" then
    return browse(container, "BrowseDirectChildren", 0, a)
  elseif mode == "metadata" then
    return browse("songs*" .. math.random(a, b), "BrowseMetadata", 0, 0)
  elseif mode == "metadata-of" then
    return browse(ids[math.random(1, #ids)], "BrowseMetadata", 0, 0)
  else
    return wrk.format("GET", "/media/" .. a .. ".mp3", { ["Range"] = "bytes=" .. b .. "-" .. c })
  end
end
