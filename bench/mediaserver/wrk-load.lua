-- The requests of bench/mediaserver/http-bench.sh, chosen by the arguments after "--":
--   browse <songs>          Browse of the all-songs container, 50 per page at a random offset
--   browse-at <offset>      the same page every time (the cost at one offset)
--   page <count>            the first <count> songs in one page (the cost per item of a big page)
--   metadata <first> <last> BrowseMetadata of a random song
--   range <id> <from> <to>  GET of one byte range of a song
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

function setup(thread)
  threads = threads + 1
  thread:set("seed", threads)
end

function init(args)
  math.randomseed(os.time() * 100 + seed)
  mode, a, b, c = args[1], tonumber(args[2]), tonumber(args[3]), tonumber(args[4])
end

local function browse(object, flag, start, count)
  return wrk.format("POST", "/control/ContentDirectory", soapHeaders, string.format(envelope, object, flag, start, count))
end

function request()
  if mode == "browse" then
    return browse("songs", "BrowseDirectChildren", math.random(0, a - 50), 50)
  elseif mode == "browse-at" then
    return browse("songs", "BrowseDirectChildren", a, 50)
  elseif mode == "page" then
    return browse("songs", "BrowseDirectChildren", 0, a)
  elseif mode == "metadata" then
    return browse("songs*" .. math.random(a, b), "BrowseMetadata", 0, 0)
  else
    return wrk.format("GET", "/media/" .. a .. ".mp3", { ["Range"] = "bytes=" .. b .. "-" .. c })
  end
end
