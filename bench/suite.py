#!/usr/bin/env python3
"""The benchmark suite: this server against its peers, on loopback only.

Starts the server, nginx (with its own configuration in a temporary folder) and the raw sink,
makes the test files, and measures each figure in interleaved rounds after a warm-up: every round
runs each peer once, so a burst of noise from other work on the machine hits all of them alike.
Each figure is reported as the median of the rounds with its min-max. Every load is bounded in
time, and everything started here is stopped here. scripts/bench.sh builds what this needs and
calls it.
"""
import argparse
import gzip
import hashlib
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
UPLOAD_BYTES = 1 << 30
DOWNLOAD_BYTES = 256 * MIB
TEXT_BYTES = 32 * MIB
FIND_DATES = 20
UPLOAD_QUERY = "id=bench&alarmTime=2024-01-02+10:20:30"
UPLOAD_STORED = os.path.join("bench", "2024-01-02", "10-20-30", "big.bin")
CHUNKED_BYTES = 128 * MIB
ONE_BYTE_CHUNKS_BYTES = 4 * MIB


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--server", required=True, help="the Release server binary")
    p.add_argument("--sink", required=True, help="the raw sink binary")
    p.add_argument("--bench-dir", required=True, help="folder of the helper scripts")
    p.add_argument("--work-parent", default=os.environ.get("BENCH_DIR", "/dev/shm"),
                   help="where the temporary folder goes: its medium is the ingest medium")
    p.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", "3")))
    p.add_argument("--seconds", type=int, default=int(os.environ.get("BENCH_SECONDS", "4")),
                   help="length of each wrk run")
    p.add_argument("--idle", type=int, default=int(os.environ.get("BENCH_IDLE", "10000")))
    p.add_argument("--table-out", help="also write the table here")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    return p.parse_args()


def log(msg):
    print(f"[bench {time.strftime('%H:%M:%S')}] {msg}", file=sys.stderr, flush=True)


def run(cmd, timeout):
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    if res.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({res.returncode}): {res.stderr.strip()[:500]}")
    return res.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"process {proc.args[0]} exited with {proc.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def proc_field_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pids):
    # Writing 5 to clear_refs restarts VmHWM from the current resident size.
    for pid in pids:
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass


def nginx_pids(master):
    try:
        with open(f"/proc/{master}/task/{master}/children") as f:
            return [master] + [int(p) for p in f.read().split()]
    except OSError:
        return [master]


# ---- test data -----------------------------------------------------------------------------

def write_repeated(path, size, block):
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)


def write_log_text(path, size):
    """Text like a busy server's log: compresses about as well as real logs do."""
    rnd = random.Random(7)
    words = ["upload", "save", "info", "read", "filename", "event", "alarm", "find", "end",
             "total", "from", "snapshot", "video", "camera", "door", "gate", "motion"]
    out = bytearray()
    while len(out) < size:
        n = rnd.randrange(100000)
        out += (f"2024/01/{1 + n % 28:02d} {n % 24:02d}:{n % 60:02d}:{(n * 7) % 60:02d} "
                f"[{'IW'[n % 2]}] {rnd.choice(words)} {rnd.choice(words)} "
                f"[id=cam{n % 311}&alarmTime=2024-01-02+10:{n % 60:02d}:00] "
                f"to media/cam{n % 311}/2024-01-02/10-{n % 60:02d}-00. "
                f"from: 127.0.0.{n % 250}:{40000 + n % 20000}. <nil>\n").encode()
    with open(path, "wb") as f:
        f.write(out[:size])


def make_data(work):
    media = os.path.join(work, "media")
    static = os.path.join(media, "static")
    os.makedirs(static)
    rnd = random.Random(11)
    block = rnd.randbytes(MIB)
    write_repeated(os.path.join(work, "upload-1g.bin"), UPLOAD_BYTES, block)
    write_repeated(os.path.join(work, "upload-128m.bin"), CHUNKED_BYTES, block)
    write_repeated(os.path.join(work, "upload-4m.bin"), ONE_BYTE_CHUNKS_BYTES, block)
    write_repeated(os.path.join(static, "256m.mp4"), DOWNLOAD_BYTES, block)
    write_log_text(os.path.join(static, "32m.txt"), TEXT_BYTES)
    with open(os.path.join(static, "1k.jpg"), "wb") as f:
        f.write(b"\xff\xd8\xff\xe0" + rnd.randbytes(1020))
    for day in range(1, FIND_DATES + 1):
        os.makedirs(os.path.join(media, "finddev", f"2024-01-{day:02d}", "08-00-00"))
    for d in ("davroot", "sink", "nginx"):
        os.makedirs(os.path.join(work, d))
    return media


# ---- peers ---------------------------------------------------------------------------------

NGINX_CONF = """daemon off;
{user}worker_processes {workers};
pid {w}/nginx/nginx.pid;
error_log {w}/nginx/error.log warn;
worker_rlimit_nofile {nofile};
events {{ worker_connections {conns}; }}
http {{
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  client_body_temp_path {w}/nginx/body;
  proxy_temp_path {w}/nginx/proxy;
  fastcgi_temp_path {w}/nginx/fastcgi;
  uwsgi_temp_path {w}/nginx/uwsgi;
  scgi_temp_path {w}/nginx/scgi;
  gzip on;
  gzip_comp_level 6;
  gzip_types text/plain;
  client_max_body_size 0;
  server {{
    listen 127.0.0.1:{port} backlog=4096;
    root {media};
    location /dav/ {{
      root {w}/davroot;
      dav_methods PUT;
      create_full_put_path on;
      dav_access user:rw group:rw all:rw;
    }}
  }}
}}
"""


class Peers:
    def __init__(self, args, work, media):
        self.procs = []
        self.work = work
        nofile = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        self.fd_port = free_port()
        self.fd = self._start([args.server, "-p", str(self.fd_port), "-r", media],
                              os.path.join(work, "fielddrop.err"))
        wait_port(self.fd_port, self.fd)

        self.nginx_port = free_port()
        conf = os.path.join(work, "nginx", "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(
                user="user root;\n" if os.geteuid() == 0 else "", workers=os.cpu_count() or 1,
                w=work, nofile=nofile, conns=min(16384, max(1024, nofile - 64)),
                port=self.nginx_port, media=media))
        self.nginx = self._start(["nginx", "-p", os.path.join(work, "nginx"), "-c", conf],
                                 os.path.join(work, "nginx", "stderr.log"))
        wait_port(self.nginx_port, self.nginx)

        self.sink_file = os.path.join(work, "sink", "body.bin")
        self.sink = subprocess.Popen([args.sink, self.sink_file], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.procs.append(self.sink)
        line = self.sink.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            raise RuntimeError("raw sink did not start")
        self.sink_port = int(line[1])

    def _start(self, cmd, err_path):
        err = open(err_path, "w")
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        err.close()
        self.procs.append(proc)
        return proc

    def stop(self):
        for proc in self.procs:
            if proc.poll() is None:
                # nginx's master stops its workers on QUIT; the others stop on TERM.
                proc.send_signal(signal.SIGQUIT if proc is self.nginx else signal.SIGTERM)
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def check_alive(self):
        for proc in (self.fd, self.nginx, self.sink):
            if proc.poll() is not None:
                raise RuntimeError(f"{proc.args[0]} exited with {proc.returncode}")


# ---- drivers -------------------------------------------------------------------------------

def curl(args, timeout=120):
    out = run(["curl", "-sS", "--max-time", str(timeout), "-w",
               "%{http_code} %{size_upload} %{size_download} %{time_total}"] + args,
              timeout=timeout + 10)
    code, up, down, total = out.split()[-4:]
    return int(code), int(float(up)), int(float(down)), float(total)


def stream_upload(args, port, target, src, put=False, chunked=0):
    cmd = [sys.executable, os.path.join(args.bench_dir, "stream_upload.py"), "--port", str(port),
           "--target", target, "--file", src, "--chunked", str(chunked)] + (["--put"] if put else [])
    res = json.loads(run(cmd, timeout=150))
    return res["status"], res["body"], res["bytes"] / res["seconds"] / 1e6


def upload_fd(args, peers, src, media):
    status, body, rate = stream_upload(args, peers.fd_port, f"/api/event/upload?{UPLOAD_QUERY}",
                                       src)
    stored = os.path.join(media, UPLOAD_STORED)
    if status != 200 or '"code":0' not in body or os.path.getsize(stored) != os.path.getsize(src):
        raise RuntimeError(f"event upload failed: {status} {body[:200]}")
    os.remove(stored)
    return rate


def cpu_seconds(pids):
    """User and system time of the processes so far."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def chunked_upload_fd(args, peers, src, chunked):
    """Rate in MB/s and the server's CPU seconds for one event upload."""
    before = cpu_seconds([peers.fd.pid])
    status, body, rate = stream_upload(args, peers.fd_port, f"/api/event/upload?{UPLOAD_QUERY}",
                                       src, chunked=chunked)
    if status != 200 or '"code":0' not in body:
        raise RuntimeError(f"chunked upload failed: {status} {body}")
    return rate, cpu_seconds([peers.fd.pid]) - before


def chunked_upload_nginx(args, peers, src, chunked):
    pids = nginx_pids(peers.nginx.pid)
    before = cpu_seconds(pids)
    status, _, rate = stream_upload(args, peers.nginx_port, "/dav/chunked.bin", src, put=True,
                                    chunked=chunked)
    if status not in (201, 204):
        raise RuntimeError(f"nginx chunked PUT failed: {status}")
    return rate, cpu_seconds(pids) - before


def upload_nginx(args, peers, src):
    status, _, rate = stream_upload(args, peers.nginx_port, "/dav/big.bin", src, put=True)
    stored = os.path.join(peers.work, "davroot", "dav", "big.bin")
    if status not in (201, 204) or os.path.getsize(stored) != os.path.getsize(src):
        raise RuntimeError(f"nginx PUT failed: {status}")
    os.remove(stored)
    return rate


def upload_sink(args, peers, src):
    status, _, rate = stream_upload(args, peers.sink_port, "/", src)
    if status != 200 or os.path.getsize(peers.sink_file) < os.path.getsize(src):
        raise RuntimeError(f"raw sink failed: {status}")
    os.remove(peers.sink_file)
    return rate


def download(port, path, size, gzip_ok=False):
    headers = ["-H", "Accept-Encoding: gzip"] if gzip_ok else []
    code, _, got, t = curl(["-o", "/dev/null"] + headers + [f"http://127.0.0.1:{port}{path}"])
    if code != 200 or (got != size if not gzip_ok else not 0 < got < size):
        raise RuntimeError(f"download of {path} from port {port}: status {code}, {got} bytes")
    return size / t / 1e6


def check_gzip(port, path, original):
    res = subprocess.run(["curl", "-sS", "--max-time", "60", "-H", "Accept-Encoding: gzip",
                          f"http://127.0.0.1:{port}{path}"], capture_output=True, timeout=70)
    with open(original, "rb") as f:
        want = hashlib.sha256(f.read()).digest()
    if res.returncode != 0 or hashlib.sha256(gzip.decompress(res.stdout)).digest() != want:
        raise RuntimeError(f"gzip reply from port {port} does not inflate to the file")


TIME_UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3, "m": 60e3, "h": 3600e3}


def wrk(url, seconds, conns, script=None, script_args=()):
    cmd = ["wrk", "-t2", f"-c{conns}", f"-d{seconds}s", "--latency", "--timeout", "5s"]
    if script:
        cmd += ["-s", script]
    cmd.append(url)
    if script_args:
        cmd += ["--"] + list(script_args)
    out = run(cmd, timeout=seconds + 30)
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    m = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s|m|h)\s*$", out, re.M)
    p99 = float(m.group(1)) * TIME_UNITS[m.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    bad = re.search(r"bad replies: (\d+)", out)
    sock = re.search(r"Socket errors: (.*)", out)
    problems = []
    if errors:
        problems.append(f"{errors.group(1)} non-2xx")
    if bad and int(bad.group(1)):
        problems.append(f"{bad.group(1)} bad replies")
    if sock:
        problems.append(f"socket errors {sock.group(1)}")
    if problems:
        raise RuntimeError(f"wrk {url}: {', '.join(problems)}")
    return rps, p99


def idle(args, port, pids, count):
    cmd = [sys.executable, os.path.join(args.bench_dir, "idle_conns.py"), "--port", str(port),
           "--path", "/static/1k.jpg", "--count", str(count), "--pids",
           ",".join(str(p) for p in pids), "--deadline", "90"]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    result = json.loads(res.stdout)
    if result["error"]:
        raise RuntimeError(f"idle connections on port {port}: {result['error']}")
    return result


# ---- figures -------------------------------------------------------------------------------

class Figure:
    def __init__(self, name, unit, peer, target, check):
        self.name, self.unit, self.peer, self.target, self.check = name, unit, peer, target, check
        self.ours, self.theirs = [], []


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(v):
    if v is None:
        return "-"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def cell(values):
    if not values:
        return "-"
    med, lo, hi = spread(values)
    return f"{fmt(med)} ({fmt(lo)}-{fmt(hi)})"


def table(figures):
    rows = ["| figure | fielddrop | peer | ratio | target | met |", "|---|---|---|---|---|---|"]
    for f in figures:
        ratio = None
        if f.ours and f.theirs and statistics.median(f.theirs):
            ratio = statistics.median(f.ours) / statistics.median(f.theirs)
        met = f.check(f.ours, ratio) if f.ours else None
        peer = f"{f.peer}: {cell(f.theirs)}" if f.theirs else f.peer
        rows.append(f"| {f.name}, {f.unit} | {cell(f.ours)} | {peer} | "
                    f"{fmt(ratio) if ratio is not None else '-'} | {f.target} | "
                    f"{'-' if met is None else ('yes' if met else 'NO')} |")
    return "\n".join(rows)


def ratio_at_least(x):
    return lambda ours, ratio: ratio is not None and ratio >= x


def ratio_at_most(x):
    return lambda ours, ratio: ratio is not None and ratio <= x


def max_below(x):
    return lambda ours, ratio: max(ours) < x


def rotated(steps, r):
    """The round's order: each round starts with the next peer, so none is always first."""
    r %= len(steps)
    return steps[r:] + steps[:r]


def interleave(rounds, label, steps, peers):
    for r in range(rounds):
        log(f"{label}: round {r + 1}/{rounds}")
        for step in rotated(steps, r):
            step(r)
        peers.check_alive()


def measure(args, peers, media, figures):
    rounds, secs = args.rounds, args.seconds
    fd, ng = peers.fd_port, peers.nginx_port
    src = os.path.join(peers.work, "upload-1g.bin")
    warm_src = os.path.join(media, "static", "256m.mp4")
    f_up_sink, f_up_nginx, f_rss, f_chunked, f_one_byte, f_down, f_1k, f_p99, f_gzip, f_find, \
        f_small, f_held, f_idle_rss, f_idle_ms = figures

    def up_fd(_):
        reset_peak([peers.fd.pid])
        rate = upload_fd(args, peers, src, media)
        f_up_sink.ours.append(rate)
        f_up_nginx.ours.append(rate)
        f_rss.ours.append(proc_field_kib(peers.fd.pid, "VmHWM") / 1024)

    def up_nginx(_):
        pids = nginx_pids(peers.nginx.pid)
        reset_peak(pids)
        f_up_nginx.theirs.append(upload_nginx(args, peers, src))
        f_rss.theirs.append(sum(proc_field_kib(p, "VmHWM") for p in pids) / 1024)

    def up_sink(_):
        f_up_sink.theirs.append(upload_sink(args, peers, src))

    log("1 GiB uploads: warm-up (256 MiB each)")
    upload_fd(args, peers, warm_src, media)
    upload_nginx(args, peers, warm_src)
    upload_sink(args, peers, warm_src)
    interleave(rounds, "1 GiB uploads", [up_fd, up_nginx, up_sink], peers)

    mid = os.path.join(peers.work, "upload-128m.bin")
    tiny = os.path.join(peers.work, "upload-4m.bin")
    log("chunked uploads: warm-up (and the framed copies)")
    chunked_upload_fd(args, peers, mid, 65536)
    chunked_upload_fd(args, peers, tiny, 1)
    chunked_upload_nginx(args, peers, tiny, 1)
    interleave(rounds, "chunked uploads", [
        lambda _: f_chunked.ours.append(chunked_upload_fd(args, peers, mid, 65536)[0]),
        lambda _: f_chunked.theirs.append(chunked_upload_fd(args, peers, mid, 0)[0]),
        lambda _: f_one_byte.ours.append(chunked_upload_fd(args, peers, tiny, 1)[1] * 1000),
        lambda _: f_one_byte.theirs.append(chunked_upload_nginx(args, peers, tiny, 1)[1] * 1000),
    ], peers)

    big = "/static/256m.mp4"
    log("256 MiB downloads: warm-up")
    download(fd, big, DOWNLOAD_BYTES)
    download(ng, big, DOWNLOAD_BYTES)
    interleave(rounds, "256 MiB downloads", [
        lambda _: f_down.ours.append(download(fd, big, DOWNLOAD_BYTES)),
        lambda _: f_down.theirs.append(download(ng, big, DOWNLOAD_BYTES))], peers)

    text = "/static/32m.txt"
    log("32 MiB gzip downloads: warm-up, checking that both replies inflate to the file")
    check_gzip(fd, text, os.path.join(media, "static", "32m.txt"))
    check_gzip(ng, text, os.path.join(media, "static", "32m.txt"))
    interleave(rounds, "32 MiB gzip downloads", [
        lambda _: f_gzip.ours.append(download(fd, text, TEXT_BYTES, gzip_ok=True)),
        lambda _: f_gzip.theirs.append(download(ng, text, TEXT_BYTES, gzip_ok=True))], peers)

    small = "/static/1k.jpg"
    find = "/api/event/find?id=finddev"
    listing = json.loads(run(["curl", "-sS", "--max-time", "10",
                              f"http://127.0.0.1:{fd}{find}"], timeout=20))
    if len(listing["list"]) != FIND_DATES:
        raise RuntimeError(f"find lists {len(listing['list'])} dates, not {FIND_DATES}")

    def small_fd(_):
        rps, p99 = wrk(f"http://127.0.0.1:{fd}{small}", secs, 64)
        f_1k.ours.append(rps)
        f_p99.ours.append(p99)

    def small_nginx(_):
        rps, p99 = wrk(f"http://127.0.0.1:{ng}{small}", secs, 64)
        f_1k.theirs.append(rps)
        f_p99.theirs.append(p99)
        f_find.theirs.append(rps)

    def find_fd(_):
        f_find.ours.append(wrk(f"http://127.0.0.1:{fd}{find}", secs, 64)[0])

    log("1 KiB file and find: warm-up")
    for url in (f"http://127.0.0.1:{fd}{small}", f"http://127.0.0.1:{ng}{small}",
                f"http://127.0.0.1:{fd}{find}"):
        wrk(url, 2, 64)
    interleave(rounds, "1 KiB file and find", [small_fd, small_nginx, find_fd], peers)

    script = os.path.join(args.bench_dir, "small_uploads.lua")

    def clear_small():
        # Uploads that were in flight when wrk stopped may still be landing: retry a little.
        for attempt in range(20):
            try:
                for parent in (media, os.path.join(peers.work, "davroot", "dav")):
                    if os.path.isdir(parent):
                        for name in os.listdir(parent):
                            if name.startswith("small-"):
                                shutil.rmtree(os.path.join(parent, name))
                return
            except OSError:
                if attempt == 19:
                    raise
                time.sleep(0.2)

    def small_up_fd(r):
        f_small.ours.append(wrk(f"http://127.0.0.1:{fd}/", secs, 16, script, ("event", str(r)))[0])
        clear_small()

    def small_up_nginx(r):
        f_small.theirs.append(wrk(f"http://127.0.0.1:{ng}/", secs, 16, script, ("put", str(r)))[0])
        clear_small()

    log("small uploads: warm-up")
    wrk(f"http://127.0.0.1:{fd}/", 2, 16, script, ("event", "warm"))
    wrk(f"http://127.0.0.1:{ng}/", 2, 16, script, ("put", "warm"))
    clear_small()
    interleave(rounds, "small uploads", [small_up_fd, small_up_nginx], peers)

    def idle_fd(_):
        res = idle(args, fd, [peers.fd.pid], args.idle)
        f_held.ours.append(res["held"])
        f_idle_rss.ours.append(res["rss_kib"] / 1024)
        f_idle_ms.ours.append(res["new_request_ms"])

    def idle_nginx(_):
        res = idle(args, ng, nginx_pids(peers.nginx.pid), args.idle)
        f_held.theirs.append(res["held"])
        f_idle_rss.theirs.append(res["rss_kib"] / 1024)
        f_idle_ms.theirs.append(res["new_request_ms"])

    log(f"{args.idle} idle connections: warm-up (1000)")
    idle(args, fd, [peers.fd.pid], 1000)
    idle(args, ng, nginx_pids(peers.nginx.pid), 1000)
    interleave(rounds, f"{args.idle} idle connections", [idle_fd, idle_nginx], peers)


def make_figures(idle_count):
    return [
        Figure("1 GiB event upload (streaming client)", "MB/s", "raw sink", ">= 0.80x raw sink",
               ratio_at_least(0.8)),
        Figure("1 GiB event upload (streaming client)", "MB/s", "nginx PUT", ">= 1.2x nginx",
               ratio_at_least(1.2)),
        Figure("server peak RSS during that upload", "MiB", "nginx (all processes)",
               "< 32 MiB", max_below(32)),
        Figure(f"{CHUNKED_BYTES // MIB} MiB event upload, chunked (64 KiB chunks)", "MB/s",
               "same upload with Content-Length", ">= 0.80x", ratio_at_least(0.8)),
        Figure(f"{ONE_BYTE_CHUNKS_BYTES // MIB} MiB in 1-byte chunks, server CPU", "ms",
               "nginx PUT, same body", "<= 3x nginx", ratio_at_most(3.0)),
        Figure("256 MiB static download", "MB/s", "nginx", ">= 1.0x nginx", ratio_at_least(1.0)),
        Figure("1 KiB static file, wrk -t2 -c64", "req/s", "nginx", ">= 0.90x nginx",
               ratio_at_least(0.9)),
        Figure("1 KiB static file, wrk -t2 -c64, p99 latency", "ms", "nginx", "<= 2x nginx",
               ratio_at_most(2.0)),
        Figure("32 MiB text, Accept-Encoding gzip", "MB/s of file", "nginx gzip 6",
               ">= 1.0x nginx", ratio_at_least(1.0)),
        Figure(f"/api/event/find, {FIND_DATES} dates, wrk -t2 -c64", "req/s",
               "nginx 1 KiB file", ">= 0.80x nginx", ratio_at_least(0.8)),
        Figure("small event uploads, 4 KiB, 16 clients", "uploads/s", "nginx PUT",
               "reported", lambda ours, ratio: None),
        Figure(f"{idle_count} idle keep-alive connections", "held", "nginx",
               f"all {idle_count}", lambda ours, ratio: min(ours) == idle_count),
        Figure(f"server RSS holding {idle_count} idle connections", "MiB",
               "nginx (all processes)", "< 64 MiB", max_below(64)),
        Figure(f"new request while {idle_count} are idle (max of 5)", "ms", "nginx",
               "<= 100 ms", lambda ours, ratio: max(ours) <= 100),
    ]


def machine_line(work):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    fs = run(["stat", "-f", "-c", "%T", work], timeout=10).strip()
    return (f"nproc {os.cpu_count()}, CPU {model}, files on {fs} ({os.path.dirname(work)}), "
            f"{time.strftime('%Y-%m-%d %H:%M %Z')}")


def main():
    args = parse_args()
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="fielddrop-bench-", dir=args.work_parent)
    peers = None
    figures = make_figures(args.idle)
    failure = None
    try:
        log(f"making test files in {work}")
        media = make_data(work)
        peers = Peers(args, work, media)
        measure(args, peers, media, figures)
    except (RuntimeError, OSError, subprocess.SubprocessError, ValueError, KeyError,
            AttributeError) as e:
        failure = e
        if peers:
            try:
                peers.check_alive()
            except RuntimeError as dead:
                failure = f"{e} ({dead})"
    finally:
        if peers:
            peers.stop()
        info = machine_line(work)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    out = (f"{info}; median of {args.rounds} interleaved rounds (min-max), "
           f"suite took {time.monotonic() - started:.0f} s\n\n{table(figures)}\n")
    print(out)
    if args.table_out:
        with open(args.table_out, "w") as f:
            f.write(out)
    if failure:
        print(f"bench: stopped early: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
