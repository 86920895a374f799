#!/usr/bin/env bash
# snvirus update as a new user would run it: a config.ini naming a resource service (the
# loopback stand-in over HTTPS with its own CA), then update, update again, and a failing one.
set -u
snvirus=$1
server_bin=$2
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config HOME=$work/home
fail() { echo "FAIL: $*"; exit 1; }
key=tool-key-of-28-printable-chr

# An unconfigured program sends nothing and says where the settings go.
for command in update "fetch $work/fetched"; do
  out=$("$snvirus" $command 2>&1)
  code=$?
  [ "$code" = 2 ] || fail "$command without a service: exit $code: $out"
  grep -qF "[Online] in config.ini is empty" <<<"$out" || fail "$command unconfigured: $out"
  grep -qF "$work/config/OvBrevaloTessin/config.ini" <<<"$out" || fail "$command: where config.ini is: $out"
done

mkdir -p "$work/src/database" "$work/www"
# Big enough for the service to report progress on the way.
head -c $((4 * 1048576)) /dev/urandom >"$work/src/database/main.cvd"
(cd "$work/src" && 7zz a -bd "$work/www/db.7z" database >/dev/null) || fail "7zz a"
"$server_bin" --tls --ca-out "$work/ca.pem" --root "$work/www" --port-file "$work/port" \
  --resource-key "$key" --resource-file db.7z >/dev/null &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "server did not start"
port=$(cat "$work/port")

mkdir -p "$work/config/OvBrevaloTessin"
{
  printf '\xff\xfe'
  printf '[Online]\r\nResourceBaseUrl=https://127.0.0.1:%s/svc/\r\nResourceServiceKey=%s\r\nCaFile=%s\r\n' \
    "$port" "$key" "$work/ca.pem" | iconv -f UTF-8 -t UTF-16LE
} >"$work/config/OvBrevaloTessin/config.ini"

out=$("$snvirus" update) || fail "update: $out"
[ "$(head -1 <<<"$out")" = Checking ] || fail "first status: $out"
grep -qx 'Downloading [0-9]*/[0-9]*' <<<"$out" || fail "no progress: $out"
[ "$(grep -v '^Downloading' <<<"$out" | tr '\n' ,)" = "Checking,Installing,Ready," ] || fail "statuses: $out"
active=$("$snvirus" db-active) || fail "db-active"
cmp -s "$(head -1 <<<"$active")/main.cvd" "$work/src/database/main.cvd" || fail "installed main.cvd differs"
grep -qx 'tag=virusdb-test' <<<"$active" || fail "manifest: $active"

out=$("$snvirus" update) || fail "second update: $out"
[ "$(tr '\n' , <<<"$out")" = "Checking,Ready," ] || fail "second update downloaded again: $out"

# The service gone: the run fails, the message without curl's diagnostics, the database kept.
kill "$server" && wait "$server" 2>/dev/null
server=
out=$("$snvirus" update) && fail "update succeeded without a server: $out"
last=$(tail -1 <<<"$out")
case $last in "Failed: -2;"*) ;; *) fail "failure: $out";; esac
case $last in *curl_code*) fail "diagnostics shown: $last";; esac
[ "$(head -1 <<<"$("$snvirus" db-active)")" = "$(head -1 <<<"$active")" ] || fail "active changed"

# Whole runs killed at random moments: the last database installed still resolves after each
# kill, and a run that is let finish installs cleanly. Two services take turns, each with its
# own database, so every run has something to install.
for side in a b; do
  mkdir -p "$work/src-$side/database" "$work/www-$side"
  head -c $((6 * 1048576)) /dev/urandom >"$work/src-$side/database/main.cvd"
  (cd "$work/src-$side" && 7zz a -bd -mx=1 "$work/www-$side/db.7z" database >/dev/null) || fail "7zz a $side"
done
serve() {
  rm -f "$work/port"
  "$server_bin" --tls --ca-out "$work/ca.pem" --root "$work/www-$1" --port-file "$work/port" \
    --resource-key "$key" --resource-file db.7z >/dev/null &
  server=$!
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  {
    printf '\xff\xfe'
    printf '[Online]\r\nResourceBaseUrl=https://127.0.0.1:%s/svc/\r\nResourceServiceKey=%s\r\nCaFile=%s\r\n' \
      "$(cat "$work/port")" "$key" "$work/ca.pem" | iconv -f UTF-8 -t UTF-16LE
  } >"$work/config/OvBrevaloTessin/config.ini"
}
stop_serving() { kill "$server" && wait "$server" 2>/dev/null; server=; }
resolves_to_a_known_database() {
  local db
  db=$(head -1 <<<"$("$snvirus" db-active)") || return 1
  cmp -s "$db/main.cvd" "$work/src/database/main.cvd" || cmp -s "$db/main.cvd" "$work/src-a/database/main.cvd" ||
    cmp -s "$db/main.cvd" "$work/src-b/database/main.cvd"
}
for round in $(seq 12); do
  side=$([ $((round % 2)) = 0 ] && echo a || echo b)
  serve $side
  "$snvirus" update >/dev/null 2>&1 &
  run=$!
  sleep "$((RANDOM % 2)).$(printf %03d $((RANDOM % 1000)))"
  kill -KILL $run 2>/dev/null
  wait $run 2>/dev/null
  stop_serving
  resolves_to_a_known_database || fail "round $round: no usable database after the kill"
done
serve b
out=$("$snvirus" update) || fail "update after the kills: $out"
stop_serving
db=$(head -1 <<<"$("$snvirus" db-active)")
cmp -s "$db/main.cvd" "$work/src-b/database/main.cvd" || fail "the last run did not install b: $out"
echo ok
