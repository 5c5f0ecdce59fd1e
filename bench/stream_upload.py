#!/usr/bin/env python3
"""Uploads one file to a loopback server as fast as the kernel can move it, and times it.

The body goes out with sendfile(), so the client costs little CPU and the server's ingest is what
is measured. As a multipart/form-data POST (one file part), or with --put as the raw PUT body.
With --chunked N the body goes out in chunked coding with N-byte chunks: the framed body is made
once beside the file (the framing costs the client nothing while timed) and sent with sendfile.
Prints one JSON object: status, seconds from connect to the whole reply, and the reply body.
"""
import argparse
import json
import os
import socket
import sys
import time

BOUNDARY = "streamupload5c1e9a"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--target", required=True, help="request target: path and query")
    p.add_argument("--file", required=True)
    p.add_argument("--name", default="big.bin", help="file name of the multipart part")
    p.add_argument("--put", action="store_true", help="send the file as a PUT body")
    p.add_argument("--chunked", type=int, default=0, help="chunk size; 0: Content-Length")
    p.add_argument("--timeout", type=float, default=120.0)
    return p.parse_args()


def read_reply(sock):
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            raise OSError("connection closed before the reply header")
        buf += data
        # An interim 100 Continue (if the server sends one unasked) comes before the real reply.
        if buf.startswith(b"HTTP/1.1 100") and b"\r\n\r\n" in buf:
            buf = buf.split(b"\r\n\r\n", 1)[1]
    head, body = buf.split(b"\r\n\r\n", 1)
    status = int(head.split(b" ", 2)[1])
    length = None
    chunked = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        name = name.strip().lower()
        if name == b"content-length":
            length = int(value.strip())
        elif name == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    while True:
        if length is not None and len(body) >= length:
            break
        if chunked and body.endswith(b"0\r\n\r\n"):
            break
        data = sock.recv(65536)
        if not data:
            break
        body += data
    return status, body


def framed_copy(src, before, after, chunk, put):
    """The whole body in chunked coding, made once and kept beside the source."""
    path = f"{src}.{'put' if put else 'form'}.chunked{chunk}"
    if os.path.exists(path):
        return path
    tmp = path + ".tmp"
    with open(src, "rb") as f, open(tmp, "wb") as out:
        if before:
            out.write(b"%x\r\n%s\r\n" % (len(before), before))
        while True:
            data = f.read(1 << 20)
            if not data:
                break
            if chunk == 1:
                out.write(b"".join(b"1\r\n" + data[i:i + 1] + b"\r\n" for i in range(len(data))))
            else:
                for i in range(0, len(data), chunk):
                    piece = data[i:i + chunk]
                    out.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        if after:
            out.write(b"%x\r\n%s\r\n" % (len(after), after))
        out.write(b"0\r\n\r\n")
    os.replace(tmp, path)
    return path


def main():
    args = parse_args()
    size = os.path.getsize(args.file)
    if args.put:
        before, after, ctype = b"", b"", "application/octet-stream"
    else:
        before = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                  f"filename=\"{args.name}\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                  ).encode()
        after = f"\r\n--{BOUNDARY}--\r\n".encode()
        ctype = f"multipart/form-data; boundary={BOUNDARY}"
    method = "PUT" if args.put else "POST"
    framing = (f"Transfer-Encoding: chunked" if args.chunked else
               f"Content-Length: {len(before) + size + len(after)}")
    head = (f"{method} {args.target} HTTP/1.1\r\nHost: 127.0.0.1:{args.port}\r\n"
            f"Content-Type: {ctype}\r\n{framing}\r\nConnection: close\r\n\r\n").encode()
    source = args.file
    if args.chunked:
        source = framed_copy(args.file, before, after, args.chunked, args.put)
        before, after = b"", b""
    want = os.path.getsize(source)
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout) as sock, \
            open(source, "rb") as f:
        sock.sendall(head + before)
        sent = sock.sendfile(f)
        if sent != want:
            raise OSError(f"sent {sent} of {want} bytes")
        sock.sendall(after)
        status, body = read_reply(sock)
    seconds = time.monotonic() - start
    json.dump({"status": status, "seconds": seconds, "bytes": size,
               "body": body.decode("utf-8", "replace")[:500]}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
