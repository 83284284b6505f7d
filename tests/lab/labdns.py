#!/usr/bin/env python3
"""The block lab's names, both ends.

  labdns.py serve LOG [--mute] ADDR...   a resolver on UDP port 53 of each ADDR: one line
                                          "<ns> <addr> <name>" in LOG per query received; it
                                          answers every A question with 10.99.0.2 (a name
                                          given as --name=NAME=IPV4 with that address), or,
                                          with --mute, stays silent as a resolver that is down
  labdns.py ask LOG NAME                  a program nobody manages: looks NAME up through the C
                                          library every 0.3 s, one line "<ns> ok|fail <ms>"
"""
import os
import select
import socket
import struct
import sys
import time


def now_ns():
    return time.time_ns()


def qname(data):
    labels, i = [], 12
    while i < len(data) and data[i]:
        n = data[i]
        labels.append(data[i + 1:i + 1 + n].decode("ascii", "replace"))
        i += 1 + n
    return ".".join(labels), i + 5


NAMES = {}


def answer(data):
    name, end = qname(data)
    qtype = struct.unpack("!H", data[end - 4:end - 2])[0] if end <= len(data) else 0
    head = data[:2] + b"\x81\x80" + b"\x00\x01"
    if qtype != 1:
        return head + b"\x00\x00\x00\x00\x00\x00" + data[12:end]
    rr = b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x05\x00\x04" + socket.inet_aton(NAMES.get(name.lower(), "10.99.0.2"))
    return head + b"\x00\x01\x00\x00\x00\x00" + data[12:end] + rr


def serve(log, mute, addrs):
    socks = []
    for a in addrs:
        fam = socket.AF_INET6 if ":" in a else socket.AF_INET
        s = socket.socket(fam, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if fam == socket.AF_INET6:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        s.bind((a, 53))
        socks.append((a, s))
    with open(log, "a", buffering=1) as out:
        out.write("READY\n")
        while True:
            ready, _, _ = select.select([s for _, s in socks], [], [])
            for a, s in socks:
                if s not in ready:
                    continue
                data, peer = s.recvfrom(4096)
                if len(data) < 12:
                    continue
                out.write("%d %s %s\n" % (now_ns(), a, qname(data)[0]))
                if not mute:
                    s.sendto(answer(data), peer)


def ask(log, name):
    with open(log, "a", buffering=1) as out:
        while True:
            t = time.monotonic()
            try:
                socket.getaddrinfo(name, None, socket.AF_INET, socket.SOCK_DGRAM)
                ok = "ok"
            except OSError:
                ok = "fail"
            out.write("%d %s %d\n" % (now_ns(), ok, (time.monotonic() - t) * 1000))
            time.sleep(max(0.0, 0.3 - (time.monotonic() - t)))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "serve":
        mute = "--mute" in sys.argv[3:]
        for a in sys.argv[3:]:
            if a.startswith("--name="):
                n, _, ip = a[len("--name="):].partition("=")
                NAMES[n.lower()] = ip
        serve(sys.argv[2], mute, [a for a in sys.argv[3:] if not a.startswith("--")])
    elif len(sys.argv) == 4 and sys.argv[1] == "ask":
        ask(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
