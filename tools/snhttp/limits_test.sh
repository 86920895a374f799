#!/usr/bin/env bash
# snhttp against a server that answers the headers and then falls silent: the no-progress limit
# ends the request with curl code 28 instead of waiting for ever; bad limits are refused.
set -u
snhttp=$1
server_bin=$2
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for bad in 0 -1 1.5 x ''; do
  "$snhttp" get http://127.0.0.1:1/ --stall-timeout "$bad" 2>/dev/null
  [ $? -eq 2 ] || fail "--stall-timeout '$bad' accepted"
  "$snhttp" get http://127.0.0.1:1/ --connect-timeout "$bad" 2>/dev/null
  [ $? -eq 2 ] || fail "--connect-timeout '$bad' accepted"
done

"$server_bin" --root "$work" --port-file "$work/port" >/dev/null &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "server did not start"
port=$(cat "$work/port")

start=$(date +%s)
"$snhttp" get "http://127.0.0.1:$port/stall" --stall-timeout 2 --connect-timeout 5 -o "$work/body" 2>"$work/err"
rc=$?
took=$(($(date +%s) - start))
[ $rc -eq 1 ] || fail "exit $rc: $(cat "$work/err")"
grep -q '^curl code: 28 ' "$work/err" || fail "not a time-out: $(cat "$work/err")"
# Far below the server's own 30 s stall: the limit ended it.
[ "$took" -lt 20 ] || fail "took ${took}s"
echo ok
