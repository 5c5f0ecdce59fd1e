#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine, as root: lintian on the package,
# dpkg -i, systemd-analyze verify on the installed unit, then the installed binary run the way
# the unit runs it (its command line from the settings file, its user, working directory and
# descriptor limit; systemd need not be running), an event upload, an alarm upload with the
# token from the settings file and a serial report, and dpkg --purge. Prints PASS/FAIL per check
# and exits non-zero when any check fails; skips with one line where it cannot run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

skip() {
  echo "package test: SKIP ($1)"
  exit 0
}
if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  skip "no dpkg on this machine"
fi
if [[ $(id -u) != 0 ]]; then skip "installing the package needs root"; fi
if dpkg-query -W -f='${Status}' fielddrop 2>/dev/null | grep -q 'ok installed'; then
  skip "a fielddrop package is installed here already, which the test would remove"
fi

deb="$("$root/scripts/package.sh" | tail -n 1)"
unit=/lib/systemd/system/fielddrop.service
settings=/etc/default/fielddrop
state=/var/lib/fielddrop
had_user=0
if getent passwd fielddrop >/dev/null; then had_user=1; fi
had_state=0
if [[ -e "$state" ]]; then had_state=1; fi

work="$(mktemp -d)"
server_pid=""
failures=0
finish() {
  local status=$?
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if dpkg-query -W -f='${Status}' fielddrop 2>/dev/null | grep -q installed; then
    dpkg --purge fielddrop >/dev/null 2>&1 || true
  fi
  # What the package leaves on purge (data and user), unless it was here before.
  if ((had_state == 0)); then rm -rf "$state"; fi
  if ((had_user == 0)) && getent passwd fielddrop >/dev/null; then
    userdel fielddrop 2>/dev/null || true
    if getent group fielddrop >/dev/null; then groupdel fielddrop 2>/dev/null || true; fi
  fi
  if ((status == 0)); then
    rm -rf "$work"
    return
  fi
  if ((failures == 0)); then echo "package test: FAIL (stopped early, status $status)"; fi
  echo "package test: files kept in $work" >&2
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

# --- the package ----------------------------------------------------------------------------
code=0
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 || code=$?
if ((code == 0)); then pass "lintian finds no errors"; else
  fail "lintian finds no errors" "$(grep '^E:' "$work/lintian.out" || cat "$work/lintian.out")"
fi
sed 's/^/      lintian: /' "$work/lintian.out"

code=0
dpkg -i "$deb" >"$work/dpkg.out" 2>&1 || code=$?
expect_eq "dpkg -i installs the package" 0 "$code"
if ((code != 0)); then
  cat "$work/dpkg.out" >&2
  exit 1
fi
expect_eq "the settings file is readable by root only" "600 root root" \
  "$(stat -c '%a %U %G' "$settings")"
expect_eq "the state directory belongs to the service's user" "750 fielddrop fielddrop" \
  "$(stat -c '%a %U %G' "$state")"

code=0
systemd-analyze verify "$unit" >"$work/verify.out" 2>&1 || code=$?
if ((code == 0)) && ! grep -q fielddrop "$work/verify.out"; then
  pass "systemd-analyze verify passes on the unit"
else
  fail "systemd-analyze verify passes on the unit" "status $code: $(cat "$work/verify.out")"
fi

# --- the service, run as the unit runs it ---------------------------------------------------
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
base="http://127.0.0.1:$port"
# As an operator would: a port and a token of their own in the settings file.
sed -i -e "s/^FIELDDROP_PORT=.*/FIELDDROP_PORT=$port/" \
  -e "s/^FIELDDROP_TOKEN=.*/FIELDDROP_TOKEN=pkg-token/" "$settings"

# The unit's command line with the settings file's values in place of "${NAME}", unchanged.
python3 - "$unit" >"$work/unit.env" 2>"$work/unit.err" <<'PY'
import re, shlex, sys
unit = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if line and line[0] not in "#;[" and "=" in line:
        key, value = line.split("=", 1)
        unit[key.strip()] = value.strip()
env = {}
for line in open(unit["EnvironmentFile"]):
    line = line.strip()
    if line and line[0] not in "#;":
        key, value = line.split("=", 1)
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
            value = value[1:-1]
        env[key.strip()] = value
argv = [re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), w) for w in unit["ExecStart"].split()]
print("argv=(" + " ".join(shlex.quote(a) for a in argv) + ")")
for key in ("User", "Group", "WorkingDirectory", "LimitNOFILE"):
    print(key + "=" + shlex.quote(unit[key]))
PY
# shellcheck disable=SC1091
source "$work/unit.env"
expect_eq "the settings reach the command line unchanged" \
  "/usr/bin/fielddrop -p=$port -r=$state/media -d=90 -t=pkg-token" "${argv[*]}"

# Without the right to raise it (a container), the descriptor limit stays at the hard limit.
nofile="$LimitNOFILE"
if ((nofile > $(ulimit -Hn))); then
  nofile="$(ulimit -Hn)"
  echo "NOTE  LimitNOFILE=$LimitNOFILE is above this machine's hard limit: run with $nofile"
fi
(
  cd "$WorkingDirectory"
  exec prlimit --nofile="$nofile:$nofile" setpriv --reuid="$User" --regid="$Group" \
    --init-groups --no-new-privs --inh-caps=-all --bounding-set=-all -- "${argv[@]}"
) >"$work/server.log" 2>&1 &
server_pid=$!
up=0
for _ in $(seq 1 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  if [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$base/favicon.ico" || true)" == 204 ]]; then
    up=1
    break
  fi
  sleep 0.1
done
if ((up == 0)); then
  fail "the installed server answers on port $port" "no answer"
  cat "$work/server.log" >&2
  exit 1
fi
pass "the installed server answers on port $port"
expect_eq "it runs as the unit's user" "$User" "$(stat -c %U "/proc/$server_pid")"

printf 'from the package test\n' >"$work/one.txt"
reply="$(curl -sS --max-time 30 -F "a=@$work/one.txt" \
  "$base/api/event/upload?id=pkg&alarmTime=2024-01-02+10:20:30")"
expect_eq "an event upload succeeds" '{"code":0,"msg":""}' "$reply"
stored="$state/media/pkg/2024-01-02/10-20-30/one.txt"
if cmp -s "$work/one.txt" "$stored"; then pass "the event is stored in the state directory"; else
  fail "the event is stored in the state directory" "$(ls -lR "$state" 2>&1 | head -n 20)"
fi
expect_eq "the stored file belongs to the service's user" fielddrop "$(stat -c %U "$stored" 2>&1)"
reply="$(curl -sS --max-time 30 -H 'upload_token: pkg-token' -F "f=@$work/one.txt" \
  "$base/api/upload-file")"
expect_eq "an alarm upload with the settings file's token succeeds" success "$reply"
reply="$(curl -sS --max-time 30 -H 'xserial: SN1' -H 'xmac: m' -H 'xccid: c' \
  "$base/api/serial/record?id=SN1")"
expect_eq "a serial report succeeds" Success "$reply"
if grep -qx 'SN1,m,c' "$state"/serial_* 2>/dev/null; then
  pass "the ledger is in the working directory"
else
  fail "the ledger is in the working directory" "$(ls "$state")"
fi
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

# --- removal --------------------------------------------------------------------------------
code=0
dpkg --purge fielddrop >"$work/dpkg.out" 2>&1 || code=$?
expect_eq "dpkg --purge removes the package" 0 "$code"
left=""
for f in /usr/bin/fielddrop "$unit" "$settings"; do
  if [[ -e "$f" ]]; then left+=" $f"; fi
done
expect_eq "the program, the unit and the settings file are gone" "" "$left"
if [[ -f "$stored" ]]; then pass "the stored data stays"; else fail "the stored data stays" "gone"; fi

if ((failures == 0)); then
  echo "package test: PASS"
else
  echo "package test: FAIL ($failures failed)"
  tail -n 40 "$work/server.log" >&2 || true
  exit 1
fi
