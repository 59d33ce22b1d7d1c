#!/usr/bin/env python3
# Asks the network, as a phone would, for the services of the given DNS-SD types: one mDNS query
# per record (a one-shot query from a port other than 5353, answered by unicast), and prints
# what was found as JSON: {type: [{"instance", "port", "txt"}]}. A type nobody offers is left out;
# a record that got no answer in time is null (port) or empty (txt), so the caller can ask again.
# On a loaded machine an answer can come late or behind another packet: each query waits for
# the answer that carries its record, and is sent again before giving up.
import json
import socket
import struct
import sys
import time

PTR, TXT, SRV = 12, 16, 33


def encode(name):
    out = b""
    for label in name.split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def decode(data, offset):
    labels, end = [], None
    for _ in range(128):
        length = data[offset]
        if length & 0xC0 == 0xC0:
            if end is None:
                end = offset + 2
            offset = ((length & 0x3F) << 8) | data[offset + 1]
            continue
        offset += 1
        if length == 0:
            break
        labels.append(data[offset:offset + length].decode(errors="replace"))
        offset += length
    return ".".join(labels), (end if end is not None else offset)


def records_in(data, name, kind):
    _, _, questions, answers, authority, additional = struct.unpack(">HHHHHH", data[:12])
    offset = 12
    for _ in range(questions):
        _, offset = decode(data, offset)
        offset += 4
    records = []
    for _ in range(answers + authority + additional):
        owner, offset = decode(data, offset)
        rtype, _, _, length = struct.unpack(">HHIH", data[offset:offset + 10])
        body = offset + 10
        if owner.lower() == name.lower() and rtype == kind:
            if rtype == PTR:
                records.append(decode(data, body)[0])
            elif rtype == SRV:
                records.append(struct.unpack(">HHH", data[body:body + 6])[2])
            elif rtype == TXT:
                strings, at = [], body
                while at < body + length:
                    strings.append(data[at + 1:at + 1 + data[at]].decode(errors="replace"))
                    at += 1 + data[at]
                records.append(strings)
        offset = body + length
    return records


def ask(name, kind, tries=3, wait=2.0):
    query = struct.pack(">HHHHHH", 0x4F56, 0, 1, 0, 0, 0) + encode(name) + struct.pack(">HH", kind, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(tries):
            s.sendto(query, ("224.0.0.251", 5353))
            deadline = time.monotonic() + wait
            while (left := deadline - time.monotonic()) > 0:
                s.settimeout(left)
                try:
                    data, _ = s.recvfrom(9000)
                except socket.timeout:
                    break
                try:
                    records = records_in(data, name, kind)
                except (struct.error, IndexError):
                    continue
                if records:
                    return records
    return []

found = {}
for service in sys.argv[1:]:
    for instance in ask(service + ".local", PTR):
        ports, txts = ask(instance, SRV), ask(instance, TXT)
        found.setdefault(service, []).append({
            "instance": instance[: -len(service + ".local") - 1],
            "port": ports[0] if ports else None,
            "txt": txts[0] if txts else [],
        })
print(json.dumps(found))
