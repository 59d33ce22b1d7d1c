#!/usr/bin/env python3
# Hostile neighbours of the media server's HTTP port, from outside the project: plain sockets,
# no code of Folvia's. Each command prints one JSON line of what it saw.
#   hostile.py pipeline HOST PORT COUNT SONG     one connection: a Browse and COUNT BrowseMetadata
#                                                of SONG in one write, then reads every answer
#   hostile.py noread HOST PORT SECONDS RATE     one connection asking RATE Browse pages a second
#                                                for SECONDS and reading nothing
#   hostile.py hold HOST PORT PER SECONDS FROM...  PER silent connections from each address FROM,
#                                                each reopened as soon as it is closed
#   hostile.py trickle HOST PORT PER SECONDS FROM... as hold, each sending a request head one
#                                                byte every half second
#   hostile.py bodies HOST PORT PER SECONDS FROM...  PER connections from each address, each
#                                                sending a 4 MiB body all but its last byte, held
import json
import selectors
import socket
import sys
import time

SOAP = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
        '<s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1"><ObjectID>{id}</ObjectID>'
        '<BrowseFlag>{flag}</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>'
        '<RequestedCount>{count}</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>')


def browse(host, object_id, flag, count):
    body = SOAP.format(id=object_id, flag=flag, count=count).encode()
    return (f"POST /control/ContentDirectory HTTP/1.1\r\nHost: {host}\r\n"
            'Content-Type: text/xml; charset="utf-8"\r\n'
            'SOAPACTION: "urn:schemas-upnp-org:service:ContentDirectory:1#Browse"\r\n'
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def answers_in(data):
    """Counts whole answers at the front of `data`; returns the count and what is left."""
    count = 0
    while True:
        end = data.find(b"\r\n\r\n")
        if end < 0:
            return count, data
        head = data[:end].decode("latin-1").lower()
        length = 0
        for line in head.split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip() == "content-length":
                length = int(value.strip())
        if len(data) < end + 4 + length:
            return count, data
        data = data[end + 4 + length:]
        count += 1


def pipeline(host, port, count, song):
    requests = browse(host, "0", "BrowseDirectChildren", 50)
    requests += browse(host, f"songs*{song}", "BrowseMetadata", 0) * count
    sock = socket.create_connection((host, port))
    start = time.monotonic()
    sock.sendall(requests)
    got, data, closed = 0, b"", False
    sock.settimeout(30)
    while got < count + 1:
        try:
            chunk = sock.recv(1 << 20)
        except (socket.timeout, ConnectionError):
            closed = True
            break
        if not chunk:
            closed = True
            break
        n, data = answers_in(data + chunk)
        got += n
    print(json.dumps({"sent": count + 1, "answered": got, "closed": closed,
                      "seconds": round(time.monotonic() - start, 3)}))


def noread(host, port, seconds, rate):
    # Paced, so that the requests do not outrun the answering (a server may rightly close a
    # connection whose unanswered requests pile up); only the answers are left unread.
    request = browse(host, "songs", "BrowseDirectChildren", 200)
    sock = socket.create_connection((host, port))
    sock.setblocking(False)
    sent, closed, start = 0, False, time.monotonic()
    pending = b""
    while time.monotonic() - start < seconds:
        due = int((time.monotonic() - start) * rate)
        if sent < due and not pending:
            pending = request
            sent += 1
        try:
            pending = pending[sock.send(pending):] if pending else pending
        except BlockingIOError:
            pass
        except ConnectionError:
            closed = True
            break
        time.sleep(0.0005)
    print(json.dumps({"requests_sent": sent, "request_bytes": sent * len(request), "closed": closed}))


def keep(host, port, per, seconds, sources, opening, each=None, period=None):
    """Holds `per` connections from each source, reopening each as soon as it is closed; every
    `period` seconds `each(sock, n)` sends the n-th piece on each."""
    selector = selectors.DefaultSelector()
    opened = closed = failed = 0
    statuses = {}

    def open_one(source):
        nonlocal opened, failed
        try:
            sock = socket.create_connection((host, port), timeout=2, source_address=(source, 0))
            sock.setblocking(False)
            if opening:
                try:
                    sock.send(opening)
                except BlockingIOError:
                    pass
            selector.register(sock, selectors.EVENT_READ, [source, 0])
            opened += 1
        except OSError:
            failed += 1

    for source in sources:
        for _ in range(per):
            open_one(source)
    end = time.monotonic() + seconds
    tick = time.monotonic()
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.05):
            try:
                got = key.fileobj.recv(65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                got = b""
            if got.startswith(b"HTTP/1.1 "):
                status = got[9:12].decode()
                statuses[status] = statuses.get(status, 0) + 1
            if not got:
                selector.unregister(key.fileobj)
                key.fileobj.close()
                closed += 1
                open_one(key.data[0])
        if each and time.monotonic() - tick >= period:
            tick = time.monotonic()
            for key in list(selector.get_map().values()):
                key.data[1] += 1
                try:
                    each(key.fileobj, key.data[1])
                except OSError:
                    pass
    print(json.dumps({"opened": opened, "closed_by_server": closed, "failed_to_open": failed,
                      "answers": statuses}))


def main():
    command, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if command == "pipeline":
        pipeline(host, port, int(sys.argv[4]), sys.argv[5])
    elif command == "noread":
        noread(host, port, float(sys.argv[4]), float(sys.argv[5]))
    else:
        per, seconds, sources = int(sys.argv[4]), float(sys.argv[5]), sys.argv[6:]
        if command == "hold":
            keep(host, port, per, seconds, sources, b"")
        elif command == "trickle":
            head = b"GET /description.xml HTTP/1.1\r\nX-Pad: " + b"x" * 1000 + b"\r\n\r\n"
            keep(host, port, per, seconds, sources, b"", lambda s, n: s.send(head[n - 1:n]), 0.5)
        elif command == "bodies":
            size = 4 * 1024 * 1024
            head = f"POST /control/ContentDirectory HTTP/1.1\r\nContent-Length: {size}\r\n\r\n".encode()
            body = b"b" * (size - 1)
            pending = {}

            def push(sock, n):
                left = pending.setdefault(sock, head + body)
                sent = sock.send(left[:1 << 20])
                pending[sock] = left[sent:]
            keep(host, port, per, seconds, sources, b"", push, 0.05)
        else:
            sys.exit(f"unknown command {command}")


main()
