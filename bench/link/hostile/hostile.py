#!/usr/bin/env python3
# Hostile and broken phones against the link, from outside the project: plain sockets and JSON,
# no code of Folvia's. Each command prints one JSON line of what it saw.
#   hostile.py idle HOST PORT COUNT HOLD FROM...   COUNT connections spread over the source
#                                                  addresses FROM, held HOLD seconds or until closed
#   hostile.py pairframe HOST PORT                 one pairing frame announcing 64 MiB, then the bytes
#   hostile.py flood HOST PORT COUNT               COUNT pairing attempts that show a prompt and leave
#   hostile.py reportframes FILE SONGS PHONEID     writes hello and a report of SONGS songs as frames
#   hostile.py hold HOST PORT PER SECONDS FROM...  PER silent connections from each address FROM,
#                                                  each reopened as soon as it is closed, for SECONDS
#   hostile.py stall HOST PORT PER SECONDS FROM... as hold, each connection beginning a TLS
#                                                  handshake record and stopping there
#   hostile.py pairidle HOST PORT SECONDS FROM     a stranger that sends a pairRequest and then
#                                                  nothing, again as soon as its connection ends;
#                                                  one line per connection, then a summary
#   hostile.py bigfile HOST PORT PHONEID KEYHEX SECONDS
#                                                  a paired phone (TLS through `openssl s_client`)
#                                                  that reports one song of 1,000 bytes and, asked
#                                                  for it, announces 2^62 bytes and sends SECONDS
#                                                  of chunks
import base64
import selectors
import subprocess
import json
import os
import socket
import struct
import sys
import time


def frame(message):
    body = json.dumps(message, separators=(",", ":")).encode()
    return struct.pack(">BI", 0, len(body)) + body


def read_frames(sock, want, deadline):
    """Reads frames until `want` of them came, the peer closed, or the deadline passed."""
    data, frames = b"", []
    while len(frames) < want and time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            got = sock.recv(65536)
        except socket.timeout:
            break
        except ConnectionError:
            return frames, True
        if not got:
            return frames, True
        data += got
        while len(data) >= 5:
            kind, length = struct.unpack(">BI", data[:5])
            if len(data) < 5 + length:
                break
            frames.append(json.loads(data[5:5 + length]))
            data = data[5 + length:]
    return frames, False


def idle(host, port, count, hold, sources):
    socks, refused = [], 0
    start = time.monotonic()
    for i in range(count):
        s = socket.socket()
        s.bind((sources[i % len(sources)], 0))
        try:
            s.connect((host, port))
            s.setblocking(False)
            socks.append(s)
        except OSError:
            refused += 1
            s.close()
    opened = time.monotonic() - start
    closed_at = {}
    while time.monotonic() - start < hold and len(closed_at) < len(socks):
        for i, s in enumerate(socks):
            if i in closed_at:
                continue
            try:
                if s.recv(4096) == b"":
                    closed_at[i] = time.monotonic() - start
            except BlockingIOError:
                pass
            except ConnectionError:
                closed_at[i] = time.monotonic() - start
        time.sleep(0.05)
    times = sorted(closed_at.values())
    print(json.dumps({"connected": len(socks), "refusedToConnect": refused, "openedIn": round(opened, 2),
                      "closedByServer": len(times),
                      "closedWithin1s": sum(1 for t in times if t <= opened + 1),
                      "lastClosedAt": round(times[-1], 2) if times else None,
                      "stillOpen": len(socks) - len(times)}))
    for s in socks:
        s.close()


def pairframe(host, port):
    s = socket.create_connection((host, port))
    start = time.monotonic()
    body = b'{"pairRequest":{"phoneID":"' + b"p" * (64 * 1024 * 1024 - 100)
    s.sendall(struct.pack(">BI", 0, 64 * 1024 * 1024))
    sent, closed = 0, False
    try:
        view = memoryview(body)
        while sent < len(body):
            sent += s.send(view[sent:sent + 1 << 20])
    except (BrokenPipeError, ConnectionResetError):
        closed = True
    if not closed:
        _, closed = read_frames(s, 1, time.monotonic() + 10)
    print(json.dumps({"bytesSent": sent, "closedByServer": closed, "seconds": round(time.monotonic() - start, 2)}))


def flood(host, port, count):
    key = base64.b64encode(os.urandom(32)).decode()
    offers = refusals = closed_early = 0
    start = time.monotonic()
    for i in range(count):
        try:
            s = socket.create_connection((host, port), timeout=5)
        except OSError:
            closed_early += 1
            continue
        s.sendall(frame({"pairRequest": {"phoneID": "F%d" % i, "model": "iPhone17,1", "publicKey": key}}))
        frames, gone = read_frames(s, 1, time.monotonic() + 5)
        if frames and "pairOffer" in frames[0]:
            offers += 1
            s.sendall(frame({"pairNonce": {"_0": base64.b64encode(os.urandom(16)).decode()}}))
            read_frames(s, 1, time.monotonic() + 5)  # the reveal: the prompt is up
        elif frames and "pairDecision" in frames[0]:
            refusals += 1
        else:
            closed_early += 1
        s.close()
    print(json.dumps({"attempts": count, "offers": offers, "refused": refusals, "closedEarly": closed_early,
                      "seconds": round(time.monotonic() - start, 2)}))


def reportframes(path, songs, phone_id):
    with open(path, "wb") as out:
        out.write(frame({"hello": {"phoneID": phone_id, "protocolVersion": 1}}))
        items = []
        for i in range(songs):
            items.append({"audioID": "%032x" % (i * 2654435761), "md5": "%032x" % (i * 40503 + 7), "size": 4000000 + i,
                          "title": "Song number %d of the long list" % i, "artist": "Artist %d" % (i % 977),
                          "album": "Album %d" % (i % 9973), "duration": 215.5, "source": "sync", "ext": "m4a"})
        report = {"modelIdentifier": "iPhone17,1", "systemVersion": "18.2", "appVersion": "1.0",
                  "capacityBytes": 256000000000, "freeBytes": 12000000000, "folviaBytes": {"songs": 800000000000},
                  "songs": items, "audioIDsPending": 0, "date": 787000000.0}
        body = frame({"report": {"_0": report}})
        out.write(body)
    print(json.dumps({"songs": songs, "reportFrameBytes": len(body)}))


def hold(host, port, per, seconds, sources, first=b""):
    sel = selectors.DefaultSelector()
    opened = closed = failed = 0

    def open_one(source):
        nonlocal opened, failed
        s = socket.socket()
        s.bind((source, 0))
        try:
            s.connect((host, port))
        except OSError:
            failed += 1
            s.close()
            return
        if first:
            s.sendall(first)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, source)
        opened += 1

    for source in sources:
        for _ in range(per):
            open_one(source)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=0.2):
            try:
                gone = key.fileobj.recv(4096) == b""
            except BlockingIOError:
                gone = False
            except ConnectionError:
                gone = True
            if gone:
                sel.unregister(key.fileobj)
                key.fileobj.close()
                closed += 1
                open_one(key.data)
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    print(json.dumps({"addresses": len(sources), "perAddress": per, "opened": opened, "closedByServer": closed,
                      "failedToConnect": failed, "seconds": seconds}), flush=True)


def pairidle(host, port, seconds, source):
    key = base64.b64encode(os.urandom(32)).decode()
    start = time.monotonic()
    held = refused = 0
    held_seconds = 0.0
    while time.monotonic() - start < seconds:
        s = socket.socket()
        s.bind((source, 0))
        t0 = time.monotonic()
        try:
            s.connect((host, port))
        except OSError:
            s.close()
            time.sleep(0.2)
            continue
        s.sendall(frame({"pairRequest": {"phoneID": "Stranger", "model": "iPhone17,1", "publicKey": key}}))
        frames, gone = read_frames(s, 1, t0 + 120)
        if frames and "pairOffer" in frames[0]:
            # The session is the stranger's: it says nothing more and waits to be dropped.
            read_frames(s, 1000, t0 + 120)
            t1 = time.monotonic()
            held += 1
            held_seconds += t1 - t0
            print("held %.2f %.2f" % (t0 - start, t1 - start), flush=True)
        else:
            refused += 1
            print("refused %.2f" % (t0 - start), flush=True)
            time.sleep(0.2)
        s.close()
    print(json.dumps({"sessionsHeld": held, "secondsHeld": round(held_seconds, 1), "refused": refused,
                      "seconds": seconds}), flush=True)


def bigfile(host, port, phone_id, key, seconds):
    tls = subprocess.Popen(["openssl", "s_client", "-quiet", "-ign_eof", "-connect", "%s:%d" % (host, port), "-tls1_2",
                            "-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", phone_id, "-psk", key],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    song = {"audioID": "b" * 32, "md5": "c" * 32, "size": 1000, "title": "Big", "artist": "Hostile", "album": "",
            "duration": 1.0, "source": "files", "ext": "m4a"}
    report = {"modelIdentifier": "iPhone17,1", "systemVersion": "18.2", "appVersion": "1.0", "capacityBytes": 1 << 40,
              "freeBytes": 1 << 39, "folviaBytes": {}, "songs": [song], "audioIDsPending": 0, "date": 787000000.0}
    tls.stdin.write(frame({"hello": {"phoneID": phone_id, "protocolVersion": 1}}) + frame({"report": {"_0": report}}))
    data = b""
    ref = None
    while ref is None:
        got = tls.stdout.read(65536)
        if not got:
            print(json.dumps({"error": "closed before a file was asked for"}))
            return
        data += got
        while len(data) >= 5:
            kind, length = struct.unpack(">BI", data[:5])
            if len(data) < 5 + length:
                break
            message = json.loads(data[5:5 + length])
            data = data[5 + length:]
            if "fileRequest" in message:
                ref = message["fileRequest"]["_0"]
    print("asked %s" % json.dumps(ref), flush=True)
    tls.stdin.write(frame({"fileStart": {"_0": ref, "size": 1 << 62}}))
    chunk = struct.pack(">BI", 1, 1 << 20) + os.urandom(1 << 20)
    sent, start, closed = 0, time.monotonic(), False
    try:
        while time.monotonic() - start < seconds:
            tls.stdin.write(chunk)
            sent += 1 << 20
    except (BrokenPipeError, ConnectionResetError):
        closed = True
    tls.kill()
    print(json.dumps({"announced": 1 << 62, "bytesSent": sent, "seconds": round(time.monotonic() - start, 1),
                      "closedByComputer": closed}), flush=True)


command = sys.argv[1]
if command == "idle":
    idle(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6:])
elif command == "pairframe":
    pairframe(sys.argv[2], int(sys.argv[3]))
elif command == "flood":
    flood(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
elif command == "reportframes":
    reportframes(sys.argv[2], int(sys.argv[3]), sys.argv[4])
elif command == "hold":
    hold(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6:])
elif command == "stall":
    hold(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6:], b"\x16\x03\x01")
elif command == "pairidle":
    pairidle(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
elif command == "bigfile":
    bigfile(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6]))
