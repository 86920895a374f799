#!/usr/bin/env bash
# snvirus scan with the real worker and a one-line signature database made here.
set -u
snvirus=$1 worker=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
marker=SARNOVEL-SNVIRUS-TEST-MARKER-4d21
mkdir -p "$work/db" "$work/certs" "$work/tree/sub"
echo "Snvirus.Test:0:*:$(printf %s "$marker" | od -An -tx1 | tr -d ' \n')" >"$work/db/test.ndb"
echo "test certificate" >"$work/certs/clamav.crt"
export SARNOVEL_VIRUS_DB_FILE=test.ndb XDG_DATA_HOME=$work/data
printf 'clean' >"$work/tree/clean.txt"
printf 'x %s x' "$marker" >"$work/tree/sub/bad.txt"
opts=(--worker "$worker" --database "$work/db" --certs "$work/certs")

out=$("$snvirus" scan "${opts[@]}" "$work/tree") || fail "scan: $out"
grep -q "^threat	Snvirus.Test.UNOFFICIAL	$work/tree/sub/bad.txt	" <<<"$out" || fail "threat line: $out"
grep -qx 'not scanned: 0' <<<"$out" || fail "not scanned: $out"
grep -q '^state: Completed, 2 files, 1 threats$' <<<"$out" || fail "state: $out"

# A missing root: completed, but not clean.
out=$("$snvirus" scan "${opts[@]}" "$work/none") || fail "missing root: $out"
grep -qx 'not scanned: 1' <<<"$out" || fail "missing root not counted: $out"

# --remove deletes the threat.
out=$("$snvirus" scan --remove "${opts[@]}" "$work/tree") || fail "remove: $out"
grep -qx 'removed 1 of 1' <<<"$out" || fail "removed: $out"
[ -e "$work/tree/sub/bad.txt" ] && fail "threat still there"
[ -e "$work/tree/clean.txt" ] || fail "clean file removed"

# A database that does not load: non-zero.
"$snvirus" scan --worker "$worker" --database "$work/nothing" --certs "$work/certs" "$work/tree" >/dev/null 2>&1 \
  && fail "scan without a database succeeded"
echo ok
