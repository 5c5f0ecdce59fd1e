#!/usr/bin/env bash
# Builds the Windows zip and smoke-tests its program under Wine, checked from Linux with curl:
# the command line, an event upload and its listing, an alarm upload, serial reports, static
# downloads (plain, gzip, range) and the Windows path rules; then the program as a service of
# Wine's service manager (start, upload, stop, a serving failure). Prints PASS/FAIL per check
# and exits non-zero when any check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/package-windows.sh"
FD_WITH_WINE=1 "$root/scripts/deps.sh"

# Without recommended packages there may be no "wine" launcher; the 64-bit loader runs the
# program directly.
if command -v wine >/dev/null; then
  wine=(wine)
else
  wine=(/usr/lib/wine/wine64)
  export WINELOADER=/usr/lib/wine/wine64
fi
if command -v wineserver >/dev/null; then
  wineserver=wineserver
else
  wineserver=/usr/lib/wine/wineserver64
fi

work="$(mktemp -d)"
run="$work/run"
mkdir -p "$run"
# The program as shipped: out of the zip.
python3 -m zipfile -e "$root/build-windows/fielddrop-windows-amd64.zip" "$work/app"
exe="$work/app/fielddrop.exe"
# One fresh prefix for the whole run: Wine's first start sets it up, which takes a while.
# .NET and HTML runtimes are left out, and file names are UTF-8 on the Linux side.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

server_pid=""
keeper_pid=""
blocker_pid=""
failures=0

stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}

stop_wine() {
  stop_server
  local pid
  for pid in $keeper_pid $blocker_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  keeper_pid=""
  blocker_pid=""
  exec 9>&-
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

finish() {
  local status=$?
  stop_wine
  if ((status == 0)); then
    rm -rf "$work"
    return
  fi
  if ((failures == 0)); then echo "windows smoke test: FAIL (stopped early, status $status)"; fi
  echo "windows smoke test: files kept in $work" >&2
}
trap finish EXIT

pass() { echo "PASS  $1"; }
fail() {
  echo "FAIL  $1: $2"
  failures=$((failures + 1))
}
expect_eq() { # name, want, got
  if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1" "want [$2], got [$3]"; fi
}
expect_file() { # name, file with the wanted bytes, file with the bytes got
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1" "$3 differs from $2"; fi
}

# One request: the status in $status, the reply in $work/headers and $work/body. The time limit
# only keeps a hung request from stalling the run.
request() {
  : >"$work/headers"
  : >"$work/body"
  status="$(curl -sS --max-time 120 -o "$work/body" -D "$work/headers" -w '%{http_code}' "$@" \
    2>>"$work/curl.err")" || status="no reply"
}
body() { cat "$work/body"; }
header() { grep -i "^$1:" "$work/headers" | head -n 1 | cut -d' ' -f2- | tr -d '\r' || true; }

# --- command line ---------------------------------------------------------------------------
cd "$run"
version="$("${wine[@]}" "$exe" -v 2>/dev/null | tr -d '\r')" || true
if [[ "$version" == windows.amd64.* ]]; then pass "-v prints the version line"; else
  fail "-v prints the version line" "got [$version]"
fi

code=0
"${wine[@]}" "$exe" -h >"$work/h.out" 2>"$work/h.err" || code=$?
expect_eq "-h exits with 0" 0 "$code"
if grep -q "^Usage of .*fielddrop.exe:" "$work/h.err" && grep -q "server port" "$work/h.err"; then
  pass "-h writes the usage text on stderr"
else
  fail "-h writes the usage text on stderr" "$(head -c 300 "$work/h.err")"
fi

code=0
"${wine[@]}" "$exe" -x >/dev/null 2>"$work/x.err" || code=$?
expect_eq "an undefined option exits with 2" 2 "$code"
if grep -q "flag provided but not defined: -x" "$work/x.err"; then
  pass "an undefined option is named on stderr"
else
  fail "an undefined option is named on stderr" "$(head -c 300 "$work/x.err")"
fi

# --- the server -----------------------------------------------------------------------------
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
base="http://127.0.0.1:$port"
"${wine[@]}" "$exe" -p "$port" -r media -t wine-token >"$work/server.log" 2>"$work/server.err" &
server_pid=$!
# Sockets under Wine are slow to come up: wait generously for the port.
up=0
for _ in $(seq 1 180); do
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  if [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$base/favicon.ico" || true)" == 204 ]]; then
    up=1
    break
  fi
  sleep 1
done
if ((up == 0)); then
  fail "the server answers on port $port" "no answer"
  cat "$work/server.log" "$work/server.err" >&2 || true
  exit 1
fi
pass "the server answers on port $port"

# Event upload: two files (one with a non-ASCII name) and a field.
printf 'hello one\n' >"$work/one.txt"
printf 'caf\xc3\xa9 bytes \x00\xff\r\n' >"$work/cafe.bin"
event="media/dev/2024-01-02/10-20-30"
request -F "a=@$work/one.txt" -F "b=@$work/cafe.bin;filename=café.txt" -F "note=from wine" \
  "$base/api/event/upload?id=dev&alarmTime=2024-01-02+10:20:30"
expect_eq "event upload replies success" '{"code":0,"msg":""}' "$(body)"
expect_file "event upload stores the first file" "$work/one.txt" "$run/$event/one.txt"
expect_eq "event upload stores the query in info.txt" "id=dev&alarmTime=2024-01-02 10:20:30" \
  "$(cat "$run/$event/info.txt" 2>/dev/null)"
if grep -qF 'to media\dev\2024-01-02\10-20-30. from: ' "$work/server.log"; then
  pass "the log shows the event directory with backslashes"
else
  fail "the log shows the event directory with backslashes" "$(grep 'upload save info' "$work/server.log")"
fi

request "$base/api/event/find?id=dev&date=2024-01-02"
expect_eq "the day lists its event" '{"list":[{"name":"10-20-30"}]}' "$(body)"
request "$base/api/event/find?id=dev&date=2024-01-02/10-20-30"
expect_eq "the event lists its files in byte order" \
  '{"list":[{"name":"café.txt"},{"name":"info.txt"},{"name":"one.txt"}]}' "$(body)"

# A directory that cannot be made is reported with the Windows path in the reply.
: >"$run/media/blocked"
request "$base/api/event/upload?id=blocked&alarmTime=2024-01-02+10:20:30"
case "$(body)" in
  '{"code":1000,"msg":"mkdir media\\blocked\\2024-01-02\\10-20-30: '*) pass "a failed mkdir names the Windows path" ;;
  *) fail "a failed mkdir names the Windows path" "$(body)" ;;
esac

# Alarm upload with the token; the name sent is a Windows path with a drive.
request -H "upload_token: wine-token" -F "f=@$work/cafe.bin;filename=C:\\cam\\alarm1.bin" \
  "$base/api/upload-file"
expect_eq "alarm upload replies success" "success" "$(body)"
expect_file "alarm upload stores the file under its last name" "$work/cafe.bin" \
  "$run/media/alarm/alarm1.bin"
# A drive letter inside the last element stays in the name, which Windows cannot take: refused.
request -H "upload_token: wine-token" -F "f=@$work/cafe.bin;filename=x\\C:alarm2.bin" \
  "$base/api/upload-file"
case "$(body)" in
  'failed. '*) pass "a drive letter inside the last name element is refused" ;;
  *) fail "a drive letter inside the last name element is refused" "$(body)" ;;
esac
expect_eq "nothing is stored for it" "alarm1.bin" "$(ls "$run/media/alarm")"

# Two serial reports: one ledger file in the working directory, one line each, no CR.
request -H "xserial: SN1" -H "xmac: mac-1" -H "xccid: ccid-1" "$base/api/serial/record?id=SN1"
first="$(body)"
request -H "xserial: SN2" -H "xmac: mac-2" -H "xccid: ccid-2" "$base/api/serial/record?id=SN2"
expect_eq "serial reports reply Success" "Success Success" "$first $(body)"
ledgers=("$run"/serial_*)
if ((${#ledgers[@]} == 1)) && [[ "$(basename "${ledgers[0]}")" =~ ^serial_[0-9]{8}$ ]]; then
  pass "one dated serial ledger in the working directory"
  printf 'SN1,mac-1,ccid-1\nSN2,mac-2,ccid-2\n' >"$work/ledger.want"
  expect_file "the ledger holds both reports" "$work/ledger.want" "${ledgers[0]}"
else
  fail "one dated serial ledger in the working directory" "$(ls "$run")"
fi

# Static area: plain, gzip, range, a non-ASCII name, and a name Windows cannot take safely.
request "$base/dev/2024-01-02/10-20-30/one.txt"
expect_eq "static download status" 200 "$status"
expect_eq "static download length" 10 "$(header Content-Length)"
expect_file "static download bytes" "$work/one.txt" "$work/body"
request --compressed "$base/dev/2024-01-02/10-20-30/one.txt"
expect_eq "gzip download encoding" gzip "$(header Content-Encoding)"
expect_file "gzip download decompresses to the file" "$work/one.txt" "$work/body"
request -r 0-4 "$base/dev/2024-01-02/10-20-30/one.txt"
expect_eq "range download" "206 bytes 0-4/10 hello" "$status $(header Content-Range) $(body)"
request "$base/dev/2024-01-02/10-20-30/caf%C3%A9.txt"
expect_file "a non-ASCII name downloads" "$work/cafe.bin" "$work/body"
request "$base/a%5Cb"
expect_eq "a backslash in the path is refused" 500 "$status"
request "$base/dev/CON"
expect_eq "a reserved device name is refused" 500 "$status"

stop_server

# --- as a service ---------------------------------------------------------------------------
# Wine's service manager stops its services when the last ordinary program of the prefix ends:
# a console that waits for input keeps the prefix up meanwhile.
mkfifo "$work/keep"
"${wine[@]}" cmd <"$work/keep" >/dev/null 2>&1 &
keeper_pid=$!
exec 9>"$work/keep"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
base="http://127.0.0.1:$port"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
service=fielddrop-test
# Every call into Wine's service manager has a time limit: a manager that stops answering fails
# the test (or, before anything was created, skips the service part) instead of hanging CI.
sc() { timeout 60 "${wine[@]}" sc "$@" 2>&1 | tr -d '\r'; }
net() { timeout 120 "${wine[@]}" net "$@"; }
service_state() { sc query "$service" | awk '/STATE/ {s = $3} /SERVICE_EXIT_CODE/ {e = $3} END {print s, e}' || true; }
wait_for_answer() { # seconds; 0 when the server answers
  local i
  for i in $(seq 1 "$1"); do
    if [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$base/favicon.ico" || true)" == 204 ]]; then
      return 0
    fi
    sleep 1
  done
  return 1
}

code=0
timeout 90 "${wine[@]}" sc query >/dev/null 2>&1 || code=$?
if ((code == 124)); then
  echo "windows smoke test: service part SKIPPED: Wine's service manager did not answer in 90 s"
else
code=0
sc create "$service" binPath= "$(winpath "$exe") -p $port -r $(winpath "$work/svc-media")" \
  >"$work/sc.out" || code=$?
expect_eq "sc create takes the command line" 0 "$code"
code=0
net start "$service" >"$work/net.out" 2>&1 || code=$?
expect_eq "net start starts the service" 0 "$code"
if wait_for_answer 120; then pass "the service answers on port $port"; else
  fail "the service answers on port $port" "no answer"
fi
expect_eq "the service reports running" "4 0" "$(service_state)"

request -F "a=@$work/one.txt" "$base/api/event/upload?id=svc&alarmTime=2024-01-02+10:20:30"
expect_eq "the service takes an event upload" '{"code":0,"msg":""}' "$(body)"
expect_file "the service stores it under its -r" "$work/one.txt" \
  "$work/svc-media/svc/2024-01-02/10-20-30/one.txt"
request -H "xserial: SN9" -H "xmac: mac-9" -H "xccid: ccid-9" "$base/api/serial/record?id=SN9"
ledgers=("$work"/app/serial_*)
if [[ -f "${ledgers[0]}" ]] && grep -qx 'SN9,mac-9,ccid-9' "${ledgers[0]}"; then
  pass "the service writes the ledger beside the program"
else
  fail "the service writes the ledger beside the program" "$(ls "$work/app")"
fi
if grep -qF "start server [$port]" "$work/app/fielddrop.log" 2>/dev/null; then
  pass "the service logs to fielddrop.log beside the program"
else
  fail "the service logs to fielddrop.log beside the program" "$(ls "$work/app")"
fi

code=0
net stop "$service" >"$work/net.out" 2>&1 || code=$?
expect_eq "net stop stops the service" 0 "$code"
expect_eq "the service reports stopped without error" "1 0" "$(service_state)"
if wait_for_answer 1; then fail "the stopped service no longer answers" "it answers"; else
  pass "the stopped service no longer answers"
fi

# Serving fails when the port is taken: after the minute's wait the service stops with
# service-specific error 1, which the manager's recovery actions act on.
python3 -c 'import socket, sys, time
s = socket.socket()
s.bind(("0.0.0.0", int(sys.argv[1])))
s.listen()
time.sleep(600)' "$port" &
blocker_pid=$!
sleep 1
net start "$service" >"$work/net.out" 2>&1 || true
state=""
for _ in $(seq 1 150); do
  state="$(service_state)"
  if [[ "$state" == 1* ]]; then break; fi
  sleep 1
done
expect_eq "a serving failure stops the service with error 1" "1 1" "$state"
if grep -q "ListenAndServe failed" "$work/app/fielddrop.log"; then
  pass "the serving failure is logged"
else
  fail "the serving failure is logged" "$(tail -n 3 "$work/app/fielddrop.log")"
fi
sc delete "$service" >/dev/null || true
fi

stop_wine
if ((failures == 0)); then
  echo "windows smoke test: PASS"
else
  echo "windows smoke test: FAIL ($failures failed)"
  echo "--- server log" >&2
  tail -n 40 "$work/server.log" "$work/server.err" >&2 || true
  exit 1
fi
