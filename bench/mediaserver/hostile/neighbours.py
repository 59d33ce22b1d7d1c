#!/usr/bin/env python3
# Hostile neighbours of the media server, from outside the project: plain sockets, no code of
# Folvia's. Each command prints one JSON line of what it saw.
#   neighbours.py flood HOST COUNT FROM [MX]      COUNT searches for ssdp:all from the address FROM,
#                                                 as fast as they go, then listens MX + 2 s for
#                                                 replies: bytes sent and drawn
#   neighbours.py subscribe HOST PORT PER FROM... PER event subscriptions from each address FROM,
#                                                 callbacks on FROM (port 9, where nobody answers):
#                                                 the statuses, and the SIDs granted in FILE
#                                                 $NEIGHBOURS_SIDS when set
#   neighbours.py renew HOST PORT FILE            renews every SID listed in FILE (lines "FROM SID")
#                                                 from its own address: the statuses
import collections
import json
import os
import socket
import sys
import time

SEARCH = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
          "MX: {mx}\r\nST: ssdp:all\r\nUSER-AGENT: Hostile/1 UPnP/1.0\r\n\r\n")


def flood(host, count, source, mx="1"):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
    sock.bind((source, 0))
    sock.setblocking(False)
    data = SEARCH.format(mx=mx).encode()
    sent = sent_bytes = replies = reply_bytes = 0

    def drain():
        nonlocal replies, reply_bytes
        while True:
            try:
                got = sock.recv(65536)
            except BlockingIOError:
                return
            replies += 1
            reply_bytes += len(got)

    start = time.monotonic()
    while sent < count:
        try:
            sock.sendto(data, (host, 1900))
        except BlockingIOError:
            drain()
            continue
        sent += 1
        sent_bytes += len(data)
        if sent % 64 == 0:
            drain()
    took = time.monotonic() - start
    deadline = time.monotonic() + min(int(mx) if mx.isdigit() else 1, 120) + 2
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            got = sock.recv(65536)
        except socket.timeout:
            break
        replies += 1
        reply_bytes += len(got)
    print(json.dumps({"sent": sent, "sentBytes": sent_bytes, "seconds": round(took, 2), "replies": replies,
                      "replyBytes": reply_bytes, "ratio": round(reply_bytes / max(1, sent_bytes), 3)}), flush=True)


def request(host, port, source, lines):
    sock = socket.create_connection((host, port), timeout=10, source_address=(source, 0))
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        got = sock.recv(4096)
        if not got:
            break
        answer += got
    sock.close()
    head = answer.split(b"\r\n\r\n")[0].decode(errors="replace").split("\r\n")
    status = int(head[0].split()[1]) if head and len(head[0].split()) > 1 else 0
    fields = {line.split(":", 1)[0].strip().lower(): line.split(":", 1)[1].strip() for line in head[1:] if ":" in line}
    return status, fields


def subscribe(host, port, per, sources):
    statuses = collections.Counter()
    granted = []
    for source in sources:
        for _ in range(per):
            status, fields = request(host, port, source, [
                "SUBSCRIBE /event/ContentDirectory HTTP/1.1", "HOST: %s:%d" % (host, port),
                "CALLBACK: <http://%s:9/>" % source, "NT: upnp:event", "TIMEOUT: Second-1800"])
            statuses[status] += 1
            if status == 200:
                granted.append((source, fields.get("sid", "")))
    if os.environ.get("NEIGHBOURS_SIDS"):
        with open(os.environ["NEIGHBOURS_SIDS"], "w") as out:
            out.writelines("%s %s\n" % pair for pair in granted)
    print(json.dumps({"statuses": {str(k): v for k, v in sorted(statuses.items())}}), flush=True)


def renew(host, port, path):
    statuses = collections.Counter()
    with open(path) as listed:
        for line in listed:
            source, sid = line.split()
            status, _ = request(host, port, source, [
                "SUBSCRIBE /event/ContentDirectory HTTP/1.1", "HOST: %s:%d" % (host, port), "SID: " + sid,
                "TIMEOUT: Second-1800"])
            statuses[status] += 1
    print(json.dumps({"statuses": {str(k): v for k, v in sorted(statuses.items())}}), flush=True)


command = sys.argv[1]
if command == "flood":
    flood(sys.argv[2], int(sys.argv[3]), sys.argv[4], *(sys.argv[5:6]))
elif command == "subscribe":
    subscribe(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
elif command == "renew":
    renew(sys.argv[2], int(sys.argv[3]), sys.argv[4])
else:
    sys.exit("unknown command " + command)
