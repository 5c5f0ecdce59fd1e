#!/usr/bin/env python3
"""What durable replies cost, on a disk-backed file system (never tmpfs).

Small uploads: 4 KiB event uploads (bench/small_uploads.lua under wrk), each a new event
directory, at 1 and 16 concurrent writers, beside bench/flush_anchor.cpp doing the same file
operations with the same flushes in a plain loop on as many threads. Each with the flushes and
without them (the same server binary with bench/no_flush.c preloaded; the anchor with
--no-flush). Large uploads: one 256 MiB event upload beside the anchor writing one file of that
size. Head of line: the latency of GET /favicon.ico on a connection of its own while another
client sends an upload of 100,000 one-byte parts, beside the same GETs with nothing else running.
Each figure is the median of the rounds with its min-max; everything runs on loopback, bounded in
time, and everything started here is stopped here. scripts/bench-durable.sh builds what this
needs and calls it.
"""
import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20
BIG_MIB = 256
TINY_PARTS = 100_000


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--server", required=True)
    p.add_argument("--anchor", required=True)
    p.add_argument("--no-flush", required=True, help="the preload library that drops flushes")
    p.add_argument("--bench-dir", required=True)
    p.add_argument("--work-parent", default=os.environ.get("BENCH_DIR", "/var/tmp"))
    p.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", "3")))
    p.add_argument("--seconds", type=int, default=int(os.environ.get("BENCH_SECONDS", "4")))
    return p.parse_args()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"server exited with {proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def start_server(binary, res_dir, preload=None):
    port = free_port()
    os.makedirs(os.path.dirname(res_dir), exist_ok=True)
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    proc = subprocess.Popen([binary, "-p", str(port), "-r", res_dir], cwd=os.path.dirname(res_dir),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    wait_port(port, proc)
    return proc, port


def wrk_uploads(port, writers, seconds, script, tag):
    cmd = ["wrk", f"-t{min(2, writers)}", f"-c{writers}", f"-d{seconds}s", "--timeout", "10s",
           "-s", script, f"http://127.0.0.1:{port}/", "--", "event", tag]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + 60).stdout
    bad = re.search(r"bad replies: (\d+)", out)
    if bad is None or int(bad.group(1)) or "Non-2xx" in out or "Socket errors" in out:
        raise RuntimeError(f"wrk: {out}")
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def anchor(binary, work, *args):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    out = subprocess.run([binary, "--dir", work, *args], capture_output=True, text=True,
                         timeout=600, check=True).stdout
    return float(out.strip())


def stream_upload(bench_dir, port, target, path):
    out = subprocess.run([sys.executable, os.path.join(bench_dir, "stream_upload.py"), "--port",
                          str(port), "--target", target, "--file", path, "--timeout", "600"],
                         capture_output=True, text=True, timeout=700, check=True).stdout
    reply = json.loads(out)
    if '"code":0' not in reply["body"]:
        raise RuntimeError(f"upload: {out}")
    return BIG_MIB * MIB / reply["seconds"] / 1e6


def get_latency_ms(port):
    t = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET /favicon.ico HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
        while s.recv(4096):
            pass
    return (time.perf_counter() - t) * 1e3


def latencies(port, seconds, stop=None):
    out = []
    end = time.monotonic() + seconds
    while time.monotonic() < end and not (stop and stop.is_set()):
        out.append(get_latency_ms(port))
        time.sleep(0.01)
    return out


def tiny_parts_upload(port, parts, tag, done):
    part = (b"--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p%d\"\r\n\r\nx\r\n")
    body = b"".join(part % i for i in range(parts)) + b"--XyZ--\r\n"
    head = (f"POST /api/event/upload?id=tiny-{tag}&alarmTime=2024-01-01+00:00:00 HTTP/1.1\r\n"
            "Host: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port), timeout=600) as s:
        s.sendall(head + body)
        reply = b""
        while chunk := s.recv(4096):
            reply += chunk
    done.set()
    if b'"code":0' not in reply:
        raise RuntimeError(f"tiny parts upload: {reply[-200:]}")


def fmt(values):
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def main():
    args = parse_args()
    fstype = subprocess.run(["stat", "-f", "-c", "%T", args.work_parent], capture_output=True,
                            text=True, check=True).stdout.strip()
    if fstype in ("tmpfs", "ramfs"):
        sys.exit(f"{args.work_parent} is {fstype}: give BENCH_DIR a folder on a disk")
    work = tempfile.mkdtemp(prefix="fd-durable-", dir=args.work_parent)
    procs = []
    try:
        flushing, port = start_server(args.server, os.path.join(work, "on", "media"))
        procs.append(flushing)
        plain, plain_port = start_server(args.server, os.path.join(work, "off", "media"),
                                         args.no_flush)
        procs.append(plain)
        script = os.path.join(args.bench_dir, "small_uploads.lua")
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(BIG_MIB * MIB))

        rows = {}
        for r in range(args.rounds):
            for writers in (1, 16):
                for flush in (True, False):
                    key = (writers, flush)
                    ours, theirs = rows.setdefault(key, ([], []))
                    ours.append(wrk_uploads(port if flush else plain_port, writers, args.seconds,
                                            script, f"r{r}w{writers}"))
                    theirs.append(anchor(args.anchor, os.path.join(work, "anchor"), "--threads",
                                         str(writers), "--seconds", str(args.seconds),
                                         *([] if flush else ["--no-flush"])))
            for flush in (True, False):
                ours, theirs = rows.setdefault(("big", flush), ([], []))
                ours.append(stream_upload(args.bench_dir, port if flush else plain_port,
                                          f"/api/event/upload?id=big&alarmTime=r{r}+t", big))
                theirs.append(anchor(args.anchor, os.path.join(work, "anchor"), "--big",
                                     str(BIG_MIB), *([] if flush else ["--no-flush"])))

        quiet = latencies(port, 3)
        # Without flushes the parts come as fast as the pool takes them; with flushes each part
        # waits for the disk, so fewer of them keep the run short.
        hol = []
        for label, p, parts in (("off", plain_port, TINY_PARTS), ("on", port, 1000)):
            done = threading.Event()
            t = threading.Thread(target=tiny_parts_upload, args=(p, parts, f"hol-{label}", done))
            t.start()
            hol.append((label, parts, latencies(p, 300, done)))
            t.join()

        print(f"files on {args.work_parent} ({fstype}), nproc {os.cpu_count()}, "
              f"{args.rounds} rounds, median (min-max)\n")
        print("| figure | flushes | fielddrop | anchor | ratio |")
        print("|---|---|---|---|---|")
        for key, (ours, theirs) in rows.items():
            what = (f"{BIG_MIB} MiB event upload, MB/s" if key[0] == "big"
                    else f"4 KiB event uploads, {key[0]} writer{'s' if key[0] > 1 else ''}, uploads/s")
            ratio = statistics.median(ours) / statistics.median(theirs)
            print(f"| {what} | {'on' if key[1] else 'off'} | {fmt(ours)} | {fmt(theirs)} | "
                  f"{ratio:.2f} |")
        for label, parts, loaded in hol:
            print(f"| GET latency during a {parts}-part upload on another connection, ms "
                  f"(median / max of {len(loaded)}) | {label} | {statistics.median(loaded):.2f} / "
                  f"{max(loaded):.2f} | nothing else running: {statistics.median(quiet):.2f} / "
                  f"{max(quiet):.2f} | {statistics.median(loaded) / statistics.median(quiet):.2f} |")
    finally:
        for p in procs:
            p.terminate()
            p.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
