#!/usr/bin/env python3
"""Soak run: mixed traffic from many concurrent clients against one server on loopback.

Starts the server in a temporary folder, runs event uploads, listings, downloads (plain, gzip,
ranges), alarm uploads and serial reports from N client threads for a bounded time, samples the
server's RSS meanwhile, then checks what the server left behind: every stored file byte-exact,
no leftover temporaries, every ledger line whole and sent. Exits 1 on any error or integrity
failure. Standard library only; scripts/soak.sh builds the server and calls this.
"""
import argparse
import ctypes
import hashlib
import http.client
import json
import math
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib
from collections import Counter

MIB = 1 << 20
MAX_FILE = 8 * MIB
CHUNK = 64 * 1024
POOL_BYTES = 4 * MIB
INF = float("inf")
OK_JSON = b'{"code":0,"msg":""}'
NO_ID_JSON = b'{"code":1000,"msg":"not found"}'

DEVICES = [f"dev{i}" for i in range(8)]
DATES = ["2024-01-02", "2024-01-03", "2024-01-04"]
SHARED_TIMES = ["01:02:03", "02:30:00", "03:15:45", "04:00:00", "05:55:55", "09:09:09"]
UNIX_MS = [1704067200000 + j * 3600000 + 123 for j in range(4)]
# Names with a space and a non-ASCII letter go through the URL and listing escapes as well.
EVENT_NAMES = ["front.jpg", "clip.mp4", "snap 1.png", "café.bin", "log.txt", "data.bin"]
ALARM_NAMES_PER_CLIENT = 6
OWN_SERIALS = 3
SHARED_SERIALS = 4
SHARED_RECORDS = [("02:00:00:00:00:01", "8986001"), ("02:00:00:00:00:02", "8986002"),
                  ("02:00:00:00:00:03", "8986003")]

# Weights of the operations a client picks from.
OPERATIONS = [("event_upload", 25), ("download", 25), ("listing", 10), ("html_listing", 3),
              ("alarm_upload", 8), ("alarm_download", 4), ("serial", 20), ("refusal", 5)]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--server", required=True, help="the server binary")
    p.add_argument("--seconds", type=float, default=180, help="length of the load")
    p.add_argument("--clients", type=int, default=64)
    p.add_argument("--seed", type=int, default=None, help="random seed (default: from the clock)")
    p.add_argument("--work-parent", default=None, help="where the temporary folder goes")
    p.add_argument("--disk-budget-mib", type=int, default=3072,
                   help="past this many stored MiB, uploads only replace existing paths")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    return p.parse_args()


def log(msg):
    print(f"[soak {time.strftime('%H:%M:%S')}] {msg}", file=sys.stderr, flush=True)


# ---- content: random bytes that can be made again from (seed, size), for range checks ----

class Content:
    pool = b""

    @classmethod
    def init(cls, seed):
        cls.pool = random.Random(seed).randbytes(POOL_BYTES)

    @classmethod
    def chunks(cls, seed, size):
        # Chunks start at random, unaligned pool offsets, so a shift or a swapped block shows.
        rng = random.Random(seed)
        view = memoryview(cls.pool)
        left = size
        while left > 0:
            n = min(CHUNK, left)
            o = rng.randrange(POOL_BYTES - CHUNK)
            yield view[o:o + n]
            left -= n

    @classmethod
    def piece(cls, seed, size, first, last):
        out = bytearray()
        pos = 0
        for c in cls.chunks(seed, size):
            end = pos + len(c)
            if end > first:
                out += c[max(first - pos, 0):min(last + 1 - pos, len(c))]
            if end > last:
                break
            pos = end
        return bytes(out)


class Blob:
    """One version of a stored file: generated content, or a literal text (info.txt)."""

    def __init__(self, seed=None, size=0, literal=None):
        self.seed, self.size, self.literal = seed, size, literal
        if literal is not None:
            self.size = len(literal)
            self.digest = hashlib.sha256(literal).hexdigest()
        else:
            # Known before sending: another client may read the file as soon as it is renamed.
            h = hashlib.sha256()
            for c in Content.chunks(seed, size):
                h.update(c)
            self.digest = h.hexdigest()

    def piece(self, first, last):
        if self.literal is not None:
            return self.literal[first:last + 1]
        return Content.piece(self.seed, self.size, first, last)


class Attempt:
    """One upload of one path: when it began, when its reply came (INF while unknown), and
    whether that reply was the success reply."""

    def __init__(self, blob, start):
        self.blob, self.start, self.end, self.ok = blob, start, INF, False


def candidates(attempts, before=INF):
    # A version is ruled out once an upload that began after its reply has succeeded (before the
    # read began): that upload's rename came later.
    latest = max((a.start for a in attempts if a.ok and a.end < before), default=-INF)
    return [a.blob for a in attempts if a.end >= latest]


def random_size(rng):
    return max(1, min(MAX_FILE, int(math.exp(rng.uniform(0, math.log(MAX_FILE + 1))))))


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            b = f.read(MIB)
            if not b:
                return h.hexdigest()
            h.update(b)


# ---- shared record of what was sent ----

class Ledger:
    """What every client did, shared under one lock; read again by the final checks."""

    def __init__(self, budget):
        self.lock = threading.Lock()
        self.attempts = {}        # stored path (relative, "/") -> [Attempt]
        self.ok_paths = []        # event file paths with a successful upload, for downloads
        self.ok_path_set = set()
        self.times = {}           # (device, date) -> {time dir: first success end}
        self.files = {}           # event dir -> {name: first success end}
        self.tops = {}            # top-level name -> first success end
        self.stored = 0
        self.budget = budget

    def begin(self, path, blob, start):
        a = Attempt(blob, start)
        with self.lock:
            self.attempts.setdefault(path, []).append(a)
        return a

    def succeeded(self, event_dir, names, end, sizes):
        device, date, tdir = event_dir.split("/")
        with self.lock:
            self.tops.setdefault(device, end)
            self.times.setdefault((device, date), {}).setdefault(tdir, end)
            known = self.files.setdefault(event_dir, {})
            for name, size in zip(names, sizes):
                known.setdefault(name, end)
                path = f"{event_dir}/{name}"
                if path not in self.ok_path_set:
                    self.ok_path_set.add(path)
                    self.ok_paths.append(path)
                    self.stored += size

    def over_budget(self):
        return self.stored > self.budget

    def snapshot(self, path):
        with self.lock:
            return list(self.attempts.get(path, ()))


class Stats:
    def __init__(self):
        self.kinds = Counter()
        self.up = 0
        self.down = 0
        self.errors = []
        self.refusals = 0

    def error(self, msg):
        self.errors.append(msg)


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower())


def multipart(parts, boundary):
    """Yields the body of a multipart/form-data request in chunks, and its total length first.
    parts: (name, filename or None, Blob or bytes)."""
    pieces = []
    total = 0
    for name, filename, data in parts:
        head = f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"'
        if filename is not None:
            head += f'; filename="{filename}"\r\nContent-Type: application/octet-stream'
        head = (head + "\r\n\r\n").encode()
        size = data.size if isinstance(data, Blob) else len(data)
        pieces.append((head, data))
        total += len(head) + size + 2
    tail = f"--{boundary}--\r\n".encode()
    total += len(tail)

    def gen():
        for head, data in pieces:
            yield head
            if isinstance(data, Blob):
                yield from Content.chunks(data.seed, data.size)
            else:
                yield data
            yield b"\r\n"
        yield tail

    return total, gen()


# ---- one client ----

class Client:
    def __init__(self, cid, port, token, deadline, ledger, seed):
        self.cid, self.port, self.token, self.deadline = cid, port, token, deadline
        self.ledger = ledger
        self.rng = random.Random(seed)
        self.stats = Stats()
        self.conn = None
        self.seq = 0
        self.alarm = {}             # name -> Blob of the last successful upload
        self.alarm_unsure = set()   # names whose last upload ended without a reply
        self.serial_last = {}       # own serial -> (mac, ccid) last accepted
        self.serial_expected = {}   # own serial -> [ledger lines in order]
        self.serial_unsure = set()
        self.shared_sent = set()    # ledger lines that reports of shared serials may write
        ops, weights = zip(*OPERATIONS)
        self.ops, self.weights = ops, weights

    def run(self):
        while time.monotonic() < self.deadline:
            op = self.rng.choices(self.ops, self.weights)[0]
            try:
                getattr(self, op)()
            except Exception as e:
                self.stats.error(f"client {self.cid} {op}: {type(e).__name__}: {e}")
                self.reset()
        self.reset()

    def reset(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def exchange(self, method, target, headers=(), body=None):
        """One request on the client's keep-alive connection. body: (length, chunk iterator)."""
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        c = self.conn
        c.putrequest(method, target, skip_accept_encoding=True)
        for k, v in headers:
            c.putheader(k, v)
        if body is not None:
            c.putheader("Content-Length", str(body[0]))
        c.endheaders()
        if body is not None:
            for chunk in body[1]:
                c.send(chunk)
            self.stats.up += body[0]
        r = c.getresponse()
        data = bytearray()
        while True:
            b = r.read(CHUNK)
            if not b:
                break
            data += b
        self.stats.down += len(data)
        hdrs = {k.lower(): v for k, v in r.getheaders()}
        if r.will_close:
            self.reset()
        return Reply(r.status, hdrs, bytes(data))

    def unexpected(self, what, reply):
        self.stats.error(f"client {self.cid} {what}: status {reply.status} "
                         f"body {reply.body[:200]!r}")

    # -- event upload --

    def event_upload(self):
        rng = self.rng
        device = rng.choice(DEVICES)
        self.seq += 1
        shared = rng.random() < 0.6 or self.ledger.over_budget()
        date = rng.choice(DATES)
        if rng.random() < 0.1:
            ms = rng.choice(UNIX_MS)
            moment = time.localtime(ms // 1000)
            date, tdir = time.strftime("%Y-%m-%d", moment), time.strftime("%H-%M-%S", moment)
            when = f"curUnixMs={ms}"
        else:
            if shared:
                clock = rng.choice(SHARED_TIMES)
            else:
                k = self.seq % 3600
                clock = f"{10 + self.cid}:{k // 60:02d}:{k % 60:02d}"
            tdir = clock.replace(":", "-")
            style = rng.randrange(3)
            if style == 0:
                when = "alarmTime=" + urllib.parse.quote_plus(f"{date} {clock}")
            elif style == 1:
                when = "alarmTime=" + urllib.parse.quote(f"{date} {clock}")
            else:
                when = "alarmTime=" + urllib.parse.quote(f"{date}T{clock}")
        # A tail of random length makes concurrent info.txt writes of one directory differ.
        query = f"id={device}&{when}&n={self.cid}-{self.seq}{'x' * rng.randrange(24)}"
        event_dir = f"{device}/{date}/{tdir}"
        names = rng.sample(EVENT_NAMES, rng.randint(1, 4))
        blobs = [Blob(rng.getrandbits(63), random_size(rng)) for _ in names]
        parts = [(f"f{i}", n, b) for i, (n, b) in enumerate(zip(names, blobs))]
        if rng.random() < 0.3:
            parts.insert(rng.randrange(len(parts) + 1), ("note", None, b"door opened"))
        boundary = f"soak{rng.getrandbits(96):024x}"
        headers = [("Content-Type", f"multipart/form-data; boundary={boundary}")]
        if rng.random() < 0.2:
            headers.append(("Expect", "100-continue"))
        start = time.monotonic()
        info = Blob(literal=urllib.parse.unquote_plus(query).encode())
        attempts = [self.ledger.begin(f"{event_dir}/info.txt", info, start)]
        attempts += [self.ledger.begin(f"{event_dir}/{n}", b, start) for n, b in zip(names, blobs)]
        self.stats.kinds["event upload"] += 1
        self.stats.kinds["event files"] += len(names)
        # Without a reply the attempts stay open-ended: the server may still rename.
        reply = self.exchange("POST", "/api/event/upload?" + query, headers,
                              multipart(parts, boundary))
        end = time.monotonic()
        ok = reply.status == 200 and reply.body == OK_JSON
        for a in attempts:
            a.end = end
            a.ok = ok
        if not ok:
            self.unexpected(f"event upload {query}", reply)
            return
        self.ledger.succeeded(event_dir, names, end, [b.size for b in blobs])

    # -- downloads of event files --

    def download(self):
        with self.ledger.lock:
            if not self.ledger.ok_paths:
                return
            path = self.rng.choice(self.ledger.ok_paths)
        mode = self.rng.choice(["plain", "gzip", "range", "suffix", "ranges", "gzip range"])
        self.stats.kinds[f"download {mode}"] += 1
        target = "/" + urllib.parse.quote(path)
        headers = []
        gz = mode.startswith("gzip")
        if gz:
            headers.append(("Accept-Encoding", self.rng.choice(["gzip", "gzip, deflate"])))
        known = self.ledger.snapshot(path)
        size = self.rng.choice([a.blob.size for a in known if a.ok] or [1])
        ranges = []
        if mode in ("range", "gzip range"):
            first = self.rng.randrange(size)
            ranges = [(first, self.rng.randrange(first, size))]
            headers.append(("Range", f"bytes={first}-{ranges[0][1]}"))
        elif mode == "suffix":
            n = self.rng.randint(1, size)
            headers.append(("Range", f"bytes=-{n}"))
            ranges = [("suffix", n)]
        elif mode == "ranges" and size >= 8:
            # Two ranges with a gap between them.
            cuts = sorted(self.rng.sample(range(size), 4))
            ranges = [(cuts[0], cuts[1] - 1), (cuts[2], cuts[3] - 1)]
            headers.append(("Range", "bytes=" + ",".join(f"{a}-{b}" for a, b in ranges)))
        start = time.monotonic()
        reply = self.exchange("GET", target, headers)
        cands = candidates(self.ledger.snapshot(path), before=start)
        err = check_download(reply, cands, gz, ranges)
        if err:
            self.stats.error(f"client {self.cid} download {mode} {path} "
                             f"{dict(headers)}: {err}")

    # -- listings --

    def listing(self):
        rng = self.rng
        pick = rng.random()
        start = time.monotonic()
        with self.ledger.lock:
            if pick < 0.5 and self.ledger.times:
                device, date = rng.choice(list(self.ledger.times))
                query = {"id": device, "date": date}
                want = self.ledger.times[(device, date)]
            elif pick < 0.8 and self.ledger.files:
                event_dir = rng.choice(list(self.ledger.files))
                device, date, tdir = event_dir.split("/")
                query = {"id": device, "date": f"{date}/{tdir}"}
                want = dict(self.ledger.files[event_dir])
                want["info.txt"] = 0
            elif pick < 0.9:
                query = {"id": rng.choice(DEVICES)}
                want = {d: min(t.values()) for (dev, d), t in self.ledger.times.items()
                        if dev == query["id"]}
            else:
                query = {}
                want = self.ledger.tops
            want = {n for n, e in want.items() if e < start}
        self.stats.kinds["listing"] += 1
        target = "/api/event/find"
        if query:
            target += "?" + urllib.parse.urlencode(query)
        reply = self.exchange("GET", target)
        try:
            names = [e["name"] for e in json.loads(reply.body)["list"]]
        except (ValueError, KeyError, TypeError) as e:
            self.unexpected(f"listing {target} ({e})", reply)
            return
        if reply.status != 200:
            self.unexpected(f"listing {target}", reply)
        elif names != sorted(names, key=lambda s: s.encode()) or len(set(names)) != len(names):
            self.stats.error(f"client {self.cid} listing {target}: not sorted: {names[:20]}")
        elif not want <= set(names):
            self.stats.error(f"client {self.cid} listing {target}: missing "
                             f"{sorted(want - set(names))[:10]}")

    def html_listing(self):
        with self.ledger.lock:
            if not self.ledger.files:
                return
            event_dir = self.rng.choice(list(self.ledger.files))
            start = time.monotonic()
            want = [n for n, e in self.ledger.files[event_dir].items() if e < start]
        self.stats.kinds["html listing"] += 1
        headers = []
        gz = self.rng.random() < 0.5
        if gz:
            headers.append(("Accept-Encoding", "gzip"))
        target = "/" + urllib.parse.quote(event_dir) + "/"
        reply = self.exchange("GET", target, headers)
        body = reply.body
        if gz and reply.status == 200:
            if reply.header("content-encoding") != "gzip":
                self.unexpected(f"html listing {target} without gzip", reply)
                return
            body = zlib.decompress(body, 31)
        text = body.decode("utf-8", "replace")
        missing = [n for n in want if f">{n}</a>" not in text
                   or f'href="{urllib.parse.quote(n)}"' not in text]
        if reply.status != 200 or missing:
            self.stats.error(f"client {self.cid} html listing {target}: status {reply.status} "
                             f"missing {missing}")

    # -- alarm files --

    def alarm_upload(self):
        rng = self.rng
        names = rng.sample([f"c{self.cid:02d}-{k}.bin" for k in range(ALARM_NAMES_PER_CLIENT)],
                           rng.randint(1, 3))
        blobs = [Blob(rng.getrandbits(63), random_size(rng)) for _ in names]
        parts = [(f"f{i}", n, b) for i, (n, b) in enumerate(zip(names, blobs))]
        if rng.random() < 0.3:
            parts.append(("camera", None, f"cam-{self.cid}".encode()))
        boundary = f"soak{rng.getrandbits(96):024x}"
        headers = [("Content-Type", f"multipart/form-data; boundary={boundary}"),
                   ("upload_token", self.token), ("upload_time", str(int(time.time())))]
        self.stats.kinds["alarm upload"] += 1
        self.stats.kinds["alarm files"] += len(names)
        self.alarm_unsure.update(names)
        reply = self.exchange("POST", "/api/upload-file", headers, multipart(parts, boundary))
        if reply.status != 200 or reply.body != b"success":
            self.unexpected("alarm upload", reply)
            return
        self.alarm_unsure.difference_update(names)
        with self.ledger.lock:
            self.ledger.tops.setdefault("alarm", time.monotonic())
        self.alarm.update(zip(names, blobs))

    def alarm_download(self):
        names = [n for n in self.alarm if n not in self.alarm_unsure]
        if not names:
            return
        name = self.rng.choice(names)
        gz = self.rng.random() < 0.3
        self.stats.kinds["alarm download gzip" if gz else "alarm download"] += 1
        headers = [("Accept-Encoding", "gzip")] if gz else []
        reply = self.exchange("GET", f"/alarm/{name}", headers)
        err = check_download(reply, [self.alarm[name]], gz, [])
        if err:
            self.stats.error(f"client {self.cid} alarm download {name}: {err}")

    # -- serial reports --

    def serial(self):
        rng = self.rng
        method = rng.choice(["GET", "POST"])
        if rng.random() < 0.3:
            serial = f"SNSHARED{rng.randrange(SHARED_SERIALS)}"
            mac, ccid = rng.choice(SHARED_RECORDS)
            self.shared_sent.add(f"{serial},{mac},{ccid}")
        else:
            serial = f"SN{self.cid:02d}{rng.randrange(OWN_SERIALS)}"
            last = self.serial_last.get(serial)
            if last is not None and rng.random() < 0.6:
                mac, ccid = last
            else:
                mac = "02:" + ":".join(f"{rng.randrange(256):02x}" for _ in range(5))
                ccid = "8986" + "".join(rng.choice("0123456789") for _ in range(16))
        self.stats.kinds["serial"] += 1
        headers = [("xserial", serial), ("xmac", mac), ("xccid", ccid)]
        try:
            reply = self.exchange(method, f"/api/serial/record?id={serial}", headers)
        except Exception:
            # The registry may hold this report or not: the serial's lines are no longer known.
            self.serial_unsure.add(serial)
            raise
        if reply.status != 200 or reply.body != b"Success":
            self.serial_unsure.add(serial)
            self.unexpected(f"serial {serial}", reply)
            return
        if serial.startswith("SNSHARED"):
            return
        if self.serial_last.get(serial) != (mac, ccid):
            self.serial_last[serial] = (mac, ccid)
            self.serial_expected.setdefault(serial, []).append(f"{serial},{mac},{ccid}")

    # -- requests that must be refused --

    def refusal(self):
        kind = self.rng.choice(["no id", "bad token", "serial case", "range past end"])
        self.stats.kinds[f"refusal {kind}"] += 1
        if kind == "no id":
            reply = self.exchange("GET", "/api/event/upload?alarmTime=2024-01-02+01:02:03")
            ok = reply.body == NO_ID_JSON
        elif kind == "bad token":
            boundary = "soakrefused"
            headers = [("Content-Type", f"multipart/form-data; boundary={boundary}"),
                       ("upload_token", self.token + "x")]
            body = multipart([("f", f"c{self.cid:02d}-refused.bin", b"never stored")], boundary)
            reply = self.exchange("POST", "/api/upload-file", headers, body)
            ok = reply.body.startswith(b"failed. ")
        elif kind == "serial case":
            serial = f"SN{self.cid:02d}0"
            headers = [("xserial", serial.lower()), ("xmac", "02:00:00:00:00:00"),
                       ("xccid", "0")]
            reply = self.exchange("GET", f"/api/serial/record?id={serial}", headers)
            ok = reply.body == b"Failed-id error"
        else:
            with self.ledger.lock:
                if not self.ledger.ok_paths:
                    return
                path = self.rng.choice(self.ledger.ok_paths)
            reply = self.exchange("GET", "/" + urllib.parse.quote(path),
                                  [("Range", f"bytes={MAX_FILE + 1}-{MAX_FILE + 9}")])
            cr = reply.header("content-range") or ""
            ok = reply.status == 416 and re.fullmatch(r"bytes \*/\d+", cr) is not None
        if ok and reply.status in (200, 416):
            self.stats.refusals += 1
        else:
            self.unexpected(f"refusal {kind}", reply)


def parse_content_range(text):
    m = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", text or "")
    return tuple(int(x) for x in m.groups()) if m else None


def byteranges(body, boundary):
    """The (first, last, total, bytes) of each part of a multipart/byteranges body."""
    out = []
    delim = b"--" + boundary.encode()
    pos = body.find(delim)
    while pos >= 0:
        pos += len(delim)
        if body[pos:pos + 2] == b"--":
            return out
        head_end = body.find(b"\r\n\r\n", pos)
        if head_end < 0:
            raise ValueError("part header without end")
        cr = None
        for line in body[pos:head_end].split(b"\r\n"):
            if line.lower().startswith(b"content-range:"):
                cr = parse_content_range(line.split(b":", 1)[1].strip().decode())
        if cr is None:
            raise ValueError("part without Content-Range")
        start = head_end + 4
        data = body[start:start + cr[1] - cr[0] + 1]
        out.append(cr + (data,))
        pos = body.find(delim, start + len(data))
    raise ValueError("no closing delimiter")


def check_download(reply, cands, gz, ranges):
    """Checks one download against the versions that may be on disk; gives an error text or
    None."""
    if not cands:
        return "no upload could have left this file"
    body = reply.body
    if gz:
        if reply.header("content-encoding") != "gzip":
            return f"status {reply.status} without Content-Encoding gzip"
        body = zlib.decompress(body, 31)
    elif reply.header("content-length") != str(len(body)):
        return f"Content-Length {reply.header('content-length')} for {len(body)} bytes"
    if reply.status == 200:
        digest = hashlib.sha256(body).hexdigest()
        if any(b.digest == digest for b in cands):
            return None
        return f"whole body ({len(body)} bytes) matches no uploaded version"
    if reply.status == 416 and ranges:
        # Replaced meanwhile by a version shorter than every range's start.
        m = re.fullmatch(r"bytes \*/(\d+)", reply.header("content-range") or "")
        if m and any(b.size == int(m.group(1)) and not satisfiable(ranges, b.size)
                     for b in cands):
            return None
        return f"416 with Content-Range {reply.header('content-range')}"
    if reply.status != 206 or not ranges:
        return f"status {reply.status}"
    ctype = reply.header("content-type") or ""
    if ctype.startswith("multipart/byteranges"):
        parts = byteranges(body, ctype.split("boundary=", 1)[1])
    else:
        cr = parse_content_range(reply.header("content-range"))
        if cr is None:
            return f"Content-Range {reply.header('content-range')!r}"
        parts = [cr + (body,)]
    total = parts[0][2] if parts else 0
    got = [(first, last) for first, last, _, _ in parts]
    if got != satisfiable(ranges, total) or any(t != total for _, _, t, _ in parts):
        return f"ranges {got} of {total} bytes for the request {ranges}"
    for first, last, _, data in parts:
        if len(data) != last - first + 1:
            return f"range {first}-{last}/{total} with {len(data)} bytes"
        if not any(b.size == total and b.piece(first, last) == data for b in cands):
            return f"range {first}-{last}/{total} matches no uploaded version"
    return None


def satisfiable(ranges, total):
    """The requested ranges that a file of total bytes can serve, clipped to its end."""
    out = []
    for first, last in ranges:
        if first == "suffix":
            out.append((max(0, total - last), total - 1))
        elif first < total:
            out.append((first, min(last, total - 1)))
    return out


# ---- the server and its memory ----

class Server:
    def __init__(self, binary, work, media, token):
        self.work = work
        self.out = open(os.path.join(work, "server.log"), "wb")
        self.err_path = os.path.join(work, "server.err")
        self.err = open(self.err_path, "wb")
        for _ in range(5):
            self.port = free_port()
            self.proc = subprocess.Popen(
                [binary, "-p", str(self.port), "-r", media, "-t", token],
                cwd=work, stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL,
                preexec_fn=die_with_parent)
            if self.wait_port():
                return
            self.stop()
        raise RuntimeError("the server did not start listening")

    def wait_port(self, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def rss_kib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        self.err.close()


def die_with_parent():
    # The server has no orderly stop; it must not outlive a soak run that was killed.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RssSampler(threading.Thread):
    def __init__(self, server, every=0.5):
        super().__init__(daemon=True)
        self.server, self.every = server, every
        self.samples = []   # (monotonic time, KiB)
        self.done = threading.Event()

    def sample(self):
        kib = self.server.rss_kib()
        if kib is not None:
            self.samples.append((time.monotonic(), kib))

    def run(self):
        while not self.done.wait(self.every):
            self.sample()


# ---- checks after the load ----

class Checks:
    def __init__(self):
        self.failures = []
        self.counts = Counter()

    def fail(self, msg):
        self.failures.append(msg)


def check_stored(ledger, clients, media, checks):
    known = set()
    unsure_dirs = set()
    for path, attempts in ledger.attempts.items():
        known.add(path)
        if not all(a.ok for a in attempts):
            unsure_dirs.add(os.path.dirname(path))
        disk = os.path.join(media, *path.split("/"))
        if not any(a.ok for a in attempts):
            continue
        if not os.path.isfile(disk):
            checks.fail(f"missing after a successful upload: {path}")
            continue
        digest = sha256_file(disk)
        cands = candidates(attempts)
        if any(b.digest == digest for b in cands):
            checks.counts["event files byte-exact"] += 1
        else:
            sizes = sorted({b.size for b in cands})
            checks.fail(f"{path}: on disk {os.path.getsize(disk)} bytes sha256 {digest[:16]}, "
                        f"matches none of {len(cands)} possible versions (sizes {sizes[:5]})")
    for c in clients:
        for name, blob in c.alarm.items():
            if name in c.alarm_unsure:
                continue
            known.add(f"alarm/{name}")
            disk = os.path.join(media, "alarm", name)
            if os.path.isfile(disk) and sha256_file(disk) == blob.digest:
                checks.counts["alarm files byte-exact"] += 1
            else:
                checks.fail(f"alarm/{name}: not the bytes of its last successful upload")
        known.update(f"alarm/{n}" for n in c.alarm_unsure)
    for root, _, files in os.walk(media):
        for f in files:
            rel = os.path.relpath(os.path.join(root, f), media).replace(os.sep, "/")
            if f.endswith(".tmp"):
                checks.counts["leftover temporaries"] += 1
                if os.path.dirname(rel) not in unsure_dirs:
                    checks.fail(f"temporary left behind by successful uploads: {rel}")
            elif rel not in known:
                checks.fail(f"file that no upload named: {rel}")


def check_serial_ledger(work, clients, checks):
    lines = []
    for name in sorted(os.listdir(work)):
        if re.fullmatch(r"serial_\d{8}", name):
            with open(os.path.join(work, name), "rb") as f:
                data = f.read()
            if data and not data.endswith(b"\n"):
                checks.fail(f"{name}: last line cut")
            lines += data.decode("utf-8", "replace").splitlines()
    checks.counts["ledger lines"] = len(lines)
    sent = set()
    expected = {}
    unsure = set()
    for c in clients:
        sent |= c.shared_sent
        expected.update(c.serial_expected)
        unsure |= c.serial_unsure
        for serial_lines in c.serial_expected.values():
            sent.update(serial_lines)
    by_serial = {}
    for line in lines:
        fields = line.split(",")
        if len(fields) != 3 or line not in sent:
            if not any(line.startswith(s + ",") for s in unsure):
                checks.fail(f"ledger line not whole or never sent: {line!r}")
            continue
        by_serial.setdefault(fields[0], []).append(line)
    for serial, want in expected.items():
        got = by_serial.get(serial, [])
        if serial not in unsure and got != want:
            checks.fail(f"ledger for {serial}: {got} where the accepted reports give {want}")
    for serial, got in by_serial.items():
        if serial.startswith("SNSHARED"):
            if any(a == b for a, b in zip(got, got[1:])):
                checks.fail(f"ledger for {serial}: an unchanged repeat was written")


LOG_LINE = re.compile(rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[[IW]\] ")


def check_server_log(work, clients, checks):
    """Every log line whole, and a failure line for each provoked failure and no other."""
    provoked = Counter()
    for c in clients:
        provoked.update(c.stats.kinds)
    failures = Counter()
    torn = 0
    lines = 0
    with open(os.path.join(work, "server.log"), "rb") as f:
        for line in f:
            lines += 1
            if not LOG_LINE.match(line):
                torn += 1
                if torn <= 3:
                    checks.fail(f"server log line {lines} not whole: {line[:120]!r}")
            elif b"[W] upload failed. from " in line:
                failures["event upload"] += 1
            elif b"[W] UploadFileComm err : " in line:
                failures["alarm upload"] += 1
    checks.counts["server log lines"] = lines
    if torn > 3:
        checks.fail(f"{torn} server log lines not whole")
    for kind, refusal in (("event upload", "refusal no id"), ("alarm upload", "refusal bad token")):
        if failures[kind] != provoked[refusal]:
            checks.fail(f"{failures[kind]} {kind} failures in the server log for "
                        f"{provoked[refusal]} provoked")


def check_rss(samples, load_start, load_end, checks):
    """Flat: the peak of the last third of the load stays near the peak of the first third."""
    third = (load_end - load_start) / 3
    first = [k for t, k in samples if load_start <= t < load_start + third]
    last = [k for t, k in samples if load_end - third <= t <= load_end]
    if not first or not last:
        checks.fail("too few RSS samples")
        return None, None
    early, late = max(first), max(last)
    if late > early * 1.25 + 16 * 1024:
        checks.fail(f"RSS grew: peak {early / 1024:.1f} MiB in the first third of the load, "
                    f"{late / 1024:.1f} MiB in the last")
    return early, late


def run_load(args, server, token, seed):
    """Runs the clients until the deadline; gives the clients, the RSS samples, the load's
    start and end, and the failures seen on the way."""
    checks = Checks()
    sampler = RssSampler(server)
    sampler.sample()
    ledger = Ledger(args.disk_budget_mib * MIB)
    load_start = time.monotonic()
    deadline = load_start + args.seconds
    clients = [Client(i, server.port, token, deadline, ledger, seed * 1000 + i)
               for i in range(args.clients)]
    threads = [threading.Thread(target=c.run, daemon=True) for c in clients]
    sampler.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=max(0.0, deadline + 300 - time.monotonic()))
    load_end = time.monotonic()
    stuck = sum(t.is_alive() for t in threads)
    if stuck:
        checks.fail(f"{stuck} clients still waiting 300 s after the end of the load")
    time.sleep(2)  # the end figure is taken at rest
    sampler.done.set()
    sampler.join()
    sampler.sample()
    if server.proc.poll() is not None:
        checks.fail(f"the server exited during the load with status {server.proc.returncode}")
    return ledger, clients, sampler.samples, load_start, load_end, checks


def report(args, seed, clients, samples, load_start, load_end, checks):
    kinds = Counter()
    errors = []
    up = down = refusals = 0
    for c in clients:
        kinds.update(c.stats.kinds)
        errors += c.stats.errors
        up += c.stats.up
        down += c.stats.down
        refusals += c.stats.refusals
    elapsed = load_end - load_start
    requests = sum(v for k, v in kinds.items() if not k.endswith("files"))
    early, late = check_rss([s for s in samples if s[0] <= load_end], load_start, load_end,
                            checks)
    print(f"soak: {args.clients} clients, {elapsed:.0f} s, seed {seed}")
    print(f"requests: {requests} ({requests / elapsed:.0f}/s)")
    for k in sorted(kinds):
        print(f"  {k:<24} {kinds[k]:>8}")
    print(f"body bytes up: {up / MIB:.1f} MiB ({up / MIB / elapsed:.1f} MiB/s), "
          f"down: {down / MIB:.1f} MiB ({down / MIB / elapsed:.1f} MiB/s)")
    print(f"errors: {len(errors)} (refusals provoked and answered as expected: {refusals})")
    for e in errors[:20]:
        print(f"  {e}")
    rss = [k for _, k in samples]
    flat = (f"; peak in first third {early / 1024:.1f}, in last third {late / 1024:.1f} MiB"
            if early else "")
    print(f"server RSS: start {rss[0] / 1024:.1f} MiB, peak {max(rss) / 1024:.1f} MiB, "
          f"end {rss[-1] / 1024:.1f} MiB ({len(rss)} samples{flat})")
    print("checked: " + ", ".join(f"{k} {v}" for k, v in sorted(checks.counts.items())))
    print(f"integrity failures: {len(checks.failures)}")
    for f in checks.failures[:30]:
        print(f"  {f}")
    return bool(errors or checks.failures)


def main():
    args = parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    Content.init(seed)
    work = tempfile.mkdtemp(prefix="fielddrop-soak-", dir=args.work_parent)
    media = os.path.join(work, "media")
    token = f"soak-{random.Random(seed).getrandbits(64):016x}"
    log(f"seed {seed}, folder {work}")
    # A SIGTERM ends the run through the finally below, which stops the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    server = Server(os.path.abspath(args.server), work, media, token)
    try:
        log(f"server pid {server.proc.pid} on 127.0.0.1:{server.port}; "
            f"{args.clients} clients for {args.seconds:.0f} s")
        ledger, clients, samples, load_start, load_end, checks = run_load(args, server, token,
                                                                          seed)
    finally:
        server.stop()
    with open(server.err_path, "rb") as f:
        diag = f.read().decode("utf-8", "replace").splitlines()
    if diag:
        checks.fail(f"{len(diag)} lines on the server's standard error, first: {diag[0]!r}")
    log("checking what was stored")
    check_stored(ledger, clients, media, checks)
    check_serial_ledger(work, clients, checks)
    check_server_log(work, clients, checks)
    failed = report(args, seed, clients, samples, load_start, load_end, checks)
    if failed or args.keep:
        print(f"folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
