#!/usr/bin/env python3
"""Holds many idle keep-alive connections to a loopback server and checks what they cost.

Each connection makes one GET and then stays open and silent. While they are held, the script
reads the server's resident memory (the sum over the given process ids), times a few requests on
new connections, and finally asks every held connection for a second reply: a connection counts
as held only if that second request is answered. Prints one JSON object.
Loopback only, and bounded: every wait has a deadline, and the script stops by itself.
"""
import argparse
import json
import selectors
import socket
import statistics
import struct
import sys
import time


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--path", default="/")
    p.add_argument("--count", type=int, default=10000)
    p.add_argument("--hold", type=float, default=2.0, help="seconds of silence before measuring")
    p.add_argument("--pids", default="", help="comma-separated server process ids")
    p.add_argument("--probes", type=int, default=5, help="requests timed on new connections")
    p.add_argument("--deadline", type=float, default=90.0, help="seconds for the whole run")
    return p.parse_args()


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def reply_done(buf):
    """True once buf holds a whole reply with a Content-Length body."""
    end = buf.find(b"\r\n\r\n")
    if end < 0:
        return False
    length = 0
    for line in buf[:end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return len(buf) >= end + 4 + length


def close_hard(sock):
    # A reset instead of FIN: repeated runs leave no TIME_WAIT entries to exhaust the ports.
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def round_trip(socks, request, deadline):
    """Sends request on every socket and waits for each reply; returns the answered sockets."""
    sel = selectors.DefaultSelector()
    bufs = {}
    for s in socks:
        try:
            s.sendall(request)
        except OSError:
            continue
        bufs[s] = b""
        sel.register(s, selectors.EVENT_READ)
    answered = []
    while bufs and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=0.5):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                sel.unregister(s)
                del bufs[s]
                continue
            bufs[s] += data
            if reply_done(bufs[s]):
                sel.unregister(s)
                del bufs[s]
                answered.append(s)
    sel.close()
    return answered


def probe_ms(port, request, deadline):
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=max(0.1, deadline - start))
    try:
        s.sendall(request)
        buf = b""
        while not reply_done(buf):
            data = s.recv(65536)
            if not data:
                raise OSError("connection closed before the reply was complete")
            buf += data
    finally:
        close_hard(s)
    return (time.monotonic() - start) * 1000.0


def main():
    args = parse_args()
    deadline = time.monotonic() + args.deadline
    pids = [int(p) for p in args.pids.split(",") if p]
    request = f"GET {args.path} HTTP/1.1\r\nHost: 127.0.0.1:{args.port}\r\n\r\n".encode()
    socks = []
    result = {"opened": 0, "answered_first": 0, "held": 0, "rss_kib": None,
              "new_request_ms": None, "error": None}
    try:
        for _ in range(args.count):
            if time.monotonic() > deadline:
                raise TimeoutError("deadline passed while connecting")
            s = socket.create_connection(("127.0.0.1", args.port), timeout=5)
            socks.append(s)
        result["opened"] = len(socks)
        live = round_trip(socks, request, deadline)
        result["answered_first"] = len(live)
        time.sleep(args.hold)
        if pids:
            result["rss_kib"] = rss_kib(pids)
        probes = [probe_ms(args.port, request, deadline) for _ in range(args.probes)]
        result["new_request_ms"] = max(probes)
        result["new_request_median_ms"] = statistics.median(probes)
        result["held"] = len(round_trip(live, request, deadline))
    except (OSError, TimeoutError) as e:
        result["error"] = f"{type(e).__name__}: {e}"
    finally:
        for s in socks:
            close_hard(s)
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0 if result["error"] is None else 1


if __name__ == "__main__":
    sys.exit(main())
