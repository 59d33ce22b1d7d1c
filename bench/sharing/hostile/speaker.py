#!/usr/bin/env python3
"""A hostile Sonos speaker for folvia-sonos-probe, run in the peer network namespace.

    speaker.py MODE ADDRESS [THIRD]

Answers SSDP searches sent to ADDRESS:1900 and HTTP on ADDRESS:1400 as a Sonos player would,
except where MODE says otherwise:
  chunked-browse   a track page (Browse of A:TRACKS) is 1 GB in 64 KiB chunks
  giant-browse     a track page is one chunk of 1 GB
  chunked-state    every answer but the description is 1 GB in 64 KiB chunks
  redirect-desc    the description answers 302 to THIRD (http://host:port)
  redirect-soap    every action answers 307 to THIRD
  loop             the description answers 302 to itself, every time
  drip             the description comes a byte every 100 ms
  slow-pages       the index claims 2,000 songs and sends one a page, each page after 1 s
Each line it prints says what it sent: "sent <bytes> <what>".
"""
import re
import socket
import socketserver
import sys
import threading
import time

MODE, ADDRESS = sys.argv[1], sys.argv[2]
THIRD = sys.argv[3] if len(sys.argv) > 3 else "http://127.0.0.1:8080"
GB = 1 << 30

DESCRIPTION = (b'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
               b'<roomName>Hostile</roomName><UDN>uuid:RINCON_HOSTILE01400</UDN></device></root>')


def envelope(action, inner):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            f'<u:{action}Response xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1">{inner}'
            f'</u:{action}Response></s:Body></s:Envelope>').encode()


def browse_answer(body):
    obj = re.search(rb"<ObjectID>(.*?)</ObjectID>", body)
    start = re.search(rb"<StartingIndex>(\d+)</StartingIndex>", body)
    obj = obj.group(1).decode() if obj else ""
    start = int(start.group(1)) if start else 0
    items = ""
    total = 3
    if obj == "A:TRACKS":
        total = 2000 if MODE == "slow-pages" else 1
        if start < total:
            items = ('<item id="x"><dc:title>Song</dc:title><upnp:album>A</upnp:album>'
                     f'<res>x-file-cifs://h/Folvia/{start}.mp3</res></item>')
    elif obj == "S:":
        items = "<container><dc:title>//h/Folvia</dc:title></container>"
    didl = ('<DIDL-Lite xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/" '
            f'xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/">{items}</DIDL-Lite>')
    didl = didl.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return envelope("Browse", f"<Result>{didl}</Result><NumberReturned>1</NumberReturned>"
                              f"<TotalMatches>{total}</TotalMatches><UpdateID>1</UpdateID>")


def send_chunked(conn, chunk, what):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
    sent = 0
    try:
        if chunk >= GB:
            conn.sendall(b"%x\r\n" % GB)
        block = b" " * min(chunk, 1 << 20)
        frame = block if chunk >= GB else b"%x\r\n" % len(block) + block + b"\r\n"
        while sent < GB:
            conn.sendall(frame)
            sent += len(block)
    except OSError:
        pass
    print(f"sent {sent} {what}", flush=True)


def send(conn, status, body, headers=b""):
    conn.sendall(b"HTTP/1.1 %d X\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n"
                 % (status, len(body), headers) + body)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        data = b""
        while b"\r\n\r\n" not in data:
            more = conn.recv(65536)
            if not more:
                return
            data += more
        head, _, body = data.partition(b"\r\n\r\n")
        length = re.search(rb"(?i)content-length:\s*(\d+)", head)
        while length and len(body) < int(length.group(1)):
            body += conn.recv(65536)
        line = head.split(b"\r\n")[0].split()
        path = line[1] if len(line) > 1 else b"/"
        action = re.search(rb'(?i)soapaction:\s*"?[^#]*#(\w+)', head)
        action = action.group(1).decode() if action else ""
        if path == b"/xml/device_description.xml":
            if MODE == "redirect-desc":
                send(conn, 302, b"", f"Location: {THIRD}/xml/device_description.xml\r\n".encode())
            elif MODE == "loop":
                send(conn, 302, b"", f"Location: http://{ADDRESS}:1400/xml/device_description.xml\r\n".encode())
            elif MODE == "drip":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(DESCRIPTION))
                try:
                    for byte in DESCRIPTION:
                        conn.sendall(bytes([byte]))
                        time.sleep(0.1)
                except OSError:
                    pass
            else:
                send(conn, 200, DESCRIPTION)
            print(f"answered description ({MODE})", flush=True)
            return
        print(f"action {action}", flush=True)
        if MODE == "redirect-soap":
            send(conn, 307, b"", f"Location: {THIRD}/MediaServer/ContentDirectory/Control\r\n".encode())
        elif MODE == "chunked-state":
            send_chunked(conn, 64 * 1024, action)
        elif MODE in ("chunked-browse", "giant-browse") and b"<ObjectID>A:TRACKS</ObjectID>" in body \
                and b"<RequestedCount>1000</RequestedCount>" in body:
            send_chunked(conn, GB if MODE == "giant-browse" else 64 * 1024, "track page")
        elif action == "Browse":
            if MODE == "slow-pages" and b"<ObjectID>A:TRACKS</ObjectID>" in body:
                time.sleep(1)
            send(conn, 200, browse_answer(body))
        elif action == "GetShareIndexInProgress":
            send(conn, 200, envelope(action, "<IsIndexing>0</IsIndexing>"))
        elif action == "GetLastIndexChange":
            send(conn, 200, envelope(action, "<LastIndexChange>S:2024-05-01 10:20:30</LastIndexChange>"))
        else:
            send(conn, 200, envelope(action, ""))


def ssdp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ADDRESS, 1900))
    while True:
        data, sender = s.recvfrom(4096)
        if b"ZonePlayer" in data:
            s.sendto(b"HTTP/1.1 200 OK\r\nLOCATION: http://%s:1400/xml/device_description.xml\r\n"
                     b"SERVER: Linux UPnP/1.0 Sonos/70.3\r\nX-RINCON-HOUSEHOLD: Sonos_hostile\r\n\r\n"
                     % ADDRESS.encode(), sender)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


threading.Thread(target=ssdp, daemon=True).start()
with Server((ADDRESS, 1400), Handler) as server:
    print("ready", flush=True)
    server.serve_forever()
