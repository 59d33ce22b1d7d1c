# A UPnP control point nobody here wrote (GUPnP): finds the media server by its UDN, browses
# its tree, pages through a container, searches, parses every DIDL-Lite answer, then subscribes
# to the ContentDirectory's events and prints each SystemUpdateID it is sent.
# Usage: upnp_control_point.py <interface> <udn> <events wanted>
import sys

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
from gi.repository import GLib, GObject, GUPnP, GUPnPAV  # noqa: E402

interface, udn, events_wanted = sys.argv[1], sys.argv[2], int(sys.argv[3])
CD = "urn:schemas-upnp-org:service:ContentDirectory:1"


def say(*words):
    print(*words, flush=True)


def fail(why):
    say("FAIL", why)
    sys.exit(1)


loop = GLib.MainLoop()
context = GUPnP.Context.new(interface, 0)
control = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
found = {}


def on_device(_control, proxy):
    if proxy.get_udn() == udn and "service" not in found:
        found["service"] = proxy.get_service(CD)
        loop.quit()


control.connect("device-proxy-available", on_device)
control.set_active(True)
GLib.timeout_add_seconds(30, loop.quit)
loop.run()
service = found.get("service")
if service is None:
    fail("server not found")
say("found")


def call(action, arguments, outs):
    names = list(arguments.keys())
    values = []
    for name in names:
        value = GObject.Value(GObject.TYPE_STRING)
        value.set_string(str(arguments[name]))
        values.append(value)
    proxy_action = GUPnP.ServiceProxyAction.new_from_list(action, names, values)
    service.call_action(proxy_action, None)
    ok, results = proxy_action.get_result_list([name for name, _ in outs], [kind for _, kind in outs])
    if not ok:
        fail(action + " gave no result")
    return results


PAGE = [("Result", GObject.TYPE_STRING), ("NumberReturned", GObject.TYPE_UINT), ("TotalMatches", GObject.TYPE_UINT)]


def parse(didl):
    objects = []
    # GUPnP-AV refuses a document without objects, which an empty container rightly gives.
    if "<item" not in didl and "<container" not in didl:
        return objects
    parser = GUPnPAV.DIDLLiteParser()
    parser.connect("object-available", lambda _p, o: objects.append(o))
    parser.parse_didl(didl)
    return objects


def browse(object_id, start=0, count=0):
    didl, returned, total = call("Browse", {"ObjectID": object_id, "BrowseFlag": "BrowseDirectChildren", "Filter": "*",
                                            "StartingIndex": start, "RequestedCount": count, "SortCriteria": ""}, PAGE)
    objects = parse(didl)
    if len(objects) != returned:
        fail("%s: %d objects parsed, %d said" % (object_id, len(objects), returned))
    return objects, total


top, total = browse("0")
say("root", len(top), total)
meta = call("Browse", {"ObjectID": "0", "BrowseFlag": "BrowseMetadata", "Filter": "*", "StartingIndex": 0,
                       "RequestedCount": 0, "SortCriteria": ""}, PAGE)
if len(parse(meta[0])) != 1:
    fail("root metadata")

# The container with the most children is paged through five at a time.
largest, largest_total = None, 0
for container in top:
    _, children = browse(container.get_id(), 0, 1)
    if children > largest_total:
        largest, largest_total = container.get_id(), children
seen_ids = set()
start = 0
while start < largest_total:
    page, _ = browse(largest, start, 5)
    if not page:
        fail("empty page at %d of %d" % (start, largest_total))
    seen_ids.update(o.get_id() for o in page)
    start += len(page)
say("paged", largest_total, len(seen_ids))

didl, returned, matches = call("Search", {"ContainerID": "0", "SearchCriteria":
                                          'upnp:class derivedfrom "object.item.audioItem" and dc:title contains "Tune 1"',
                                          "Filter": "*", "StartingIndex": 0, "RequestedCount": 0, "SortCriteria": "+dc:title"},
                               PAGE)
items = parse(didl)
say("search", len(items), matches, ",".join(sorted(o.get_title() for o in items)))

received = []


def on_update(_service, _variable, value, _data=None):
    received.append(value)
    say("event", value)
    if len(received) >= events_wanted:
        loop.quit()


service.add_notify("SystemUpdateID", GObject.TYPE_UINT, on_update, None)
service.set_subscribed(True)
say("subscribed")
GLib.timeout_add_seconds(40, loop.quit)
loop.run()
if len(received) < events_wanted:
    fail("only %d events" % len(received))
say("done")
