#!/usr/bin/env python3
"""What hostile clients cost a loopback server: memory held, and whether others still get in.

Two attacks, one after the other:
- heads: N connections each trickle a request head toward 1 MiB (a field line at a time, the
  head never ends);
- forms: N connections each post a 10 MiB application/x-www-form-urlencoded body to an API path.
During each, the script reads the server's resident memory (sum over the given process ids),
times a normal request on a new connection, then closes everything and reads the memory again
after a pause. Prints one JSON object. Loopback only, bounded in count and time.
"""
import argparse
import json
import selectors
import socket
import struct
import sys
import time


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pids", required=True, help="comma-separated server process ids")
    p.add_argument("--heads", type=int, default=1000, help="connections trickling a head")
    p.add_argument("--head-bytes", type=int, default=1000 * 1024)
    p.add_argument("--forms", type=int, default=16, help="connections posting a form body")
    p.add_argument("--form-path", default="/api/event/find?id=x")
    p.add_argument("--probe-path", default="/favicon.ico")
    p.add_argument("--deadline", type=float, default=50.0, help="seconds for each attack")
    return p.parse_args()


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def close_hard(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def probe_ms(port, path):
    """Milliseconds for one request on a new connection, or -1 if it is not answered in 10 s."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
            if not s.recv(1024).startswith(b"HTTP/1."):
                return -1
    except OSError:
        return -1
    return (time.monotonic() - start) * 1000


def pump(conns, payload, deadline):
    """Sends the payload on every connection as fast as the server takes it, until all are
    sent or refused or the deadline passes. Returns how many were sent whole."""
    sel = selectors.DefaultSelector()
    sent = {}
    for c in conns:
        c.setblocking(False)
        sel.register(c, selectors.EVENT_WRITE)
        sent[c] = 0
    done = 0
    open_count = len(conns)
    while open_count and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=0.5):
            c = key.fileobj
            try:
                n = c.send(memoryview(payload)[sent[c]:sent[c] + 65536])
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                sel.unregister(c)
                open_count -= 1
                continue
            sent[c] += n
            if sent[c] >= len(payload):
                sel.unregister(c)
                open_count -= 1
                done += 1
    sel.close()
    return done


def attack(args, pids, name, count, payload):
    before = rss_kib(pids)
    conns = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", args.port), timeout=10)
        conns.append(s)
    whole = pump(conns, payload, time.monotonic() + args.deadline)
    time.sleep(1)
    during = rss_kib(pids)
    ms = probe_ms(args.port, args.probe_path)
    for s in conns:
        close_hard(s)
    time.sleep(2)
    after = rss_kib(pids)
    return {"attack": name, "connections": count, "payloads_sent_whole": whole,
            "rss_before_mib": round(before / 1024, 1), "rss_during_mib": round(during / 1024, 1),
            "rss_after_mib": round(after / 1024, 1), "new_request_ms": round(ms, 2)}


def main():
    args = parse_args()
    pids = [int(p) for p in args.pids.split(",") if p]
    field = b"X-Pad: " + b"p" * 1000 + b"\r\n"
    head = b"GET / HTTP/1.1\r\nHost: x\r\n" + field * (args.head_bytes // len(field))
    form_body = b"k=" + b"v" * (10 * 1024 * 1024 - 2)
    form = (f"POST {args.form_path} HTTP/1.1\r\nHost: x\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(form_body)}\r\n\r\n").encode() + form_body
    results = [attack(args, pids, "unfinished 1 MiB heads", args.heads, head),
               attack(args, pids, "10 MiB form bodies", args.forms, form)]
    json.dump(results, sys.stdout, indent=1)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
