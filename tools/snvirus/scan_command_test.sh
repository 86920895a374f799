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

# A threat found: exit 1, as clamscan answers.
out=$("$snvirus" scan "${opts[@]}" "$work/tree")
[ $? = 1 ] || fail "scan: $out"
grep -q "^threat	Snvirus.Test.UNOFFICIAL	$work/tree/sub/bad.txt	" <<<"$out" || fail "threat line: $out"
grep -qx 'not scanned: 0' <<<"$out" || fail "not scanned: $out"
grep -q '^state: Completed, 2 files, 1 threats$' <<<"$out" || fail "state: $out"

# A threat whose name holds a newline and a tab stays one line, its fields apart.
mkdir -p "$work/odd"
odd="$work/odd/two"$'\n'"lines"$'\t'"bad.txt"
printf 'x %s x' "$marker" >"$odd"
out=$("$snvirus" scan "${opts[@]}" "$work/odd")
[ $? = 1 ] || fail "odd scan: $out"
grep -qxF "threat	Snvirus.Test.UNOFFICIAL	$work/odd/two\x0Alines\x09bad.txt	$(printf 'x %s x' "$marker" | wc -c)" \
  <<<"$out" || fail "odd threat line: $out"
[ "$(grep -c '^threat' <<<"$out")" = 1 ] || fail "odd threat lines: $out"

# A missing root is named and nothing is scanned.
err=$("$snvirus" scan "${opts[@]}" "$work/none" 2>&1 >/dev/null)
[ $? = 2 ] || fail "missing root: $err"
grep -qx "snvirus: $work/none: no such file or directory" <<<"$err" || fail "missing root not named: $err"

# A threat at a path of about 5,000 bytes, past PATH_MAX, is found (exit 1: a threat).
seg=$(printf 'f%.0s' $(seq 100))
mkdir "$work/deep"
(cd "$work/deep" && for _ in $(seq 49); do mkdir "$seg" && cd "$seg" || exit 1; done &&
  printf 'x %s x' "$marker" >bad.txt) || fail "deep tree"
deep=$work/deep$(printf "/$seg%.0s" $(seq 49))/bad.txt
out=$("$snvirus" scan "${opts[@]}" "$work/deep")
[ $? = 1 ] || fail "deep scan: $out"
grep -qF "threat	Snvirus.Test.UNOFFICIAL	$deep	" <<<"$out" || fail "deep threat line: $out"
grep -qx 'not scanned: 0' <<<"$out" || fail "deep not scanned: $out"

# --remove deletes the threat (found, so still exit 1).
out=$("$snvirus" scan --remove "${opts[@]}" "$work/tree")
[ $? = 1 ] || fail "remove: $out"
grep -qx 'removed 1 of 1' <<<"$out" || fail "removed: $out"
[ -e "$work/tree/sub/bad.txt" ] && fail "threat still there"
[ -e "$work/tree/clean.txt" ] || fail "clean file removed"

# A threat behind two levels of look-alike folders (names that are not UTF-8), too many to search
# through: the removal line keeps the plain failure, and a line of its own says why.
byte() { printf "\\x$(printf %x "$1")"; }
for i in $(seq 0 10); do
  a=a_$(byte $((i == 10 ? 0xFF : 0x80 + i)))
  for k in $(seq 0 9); do
    mkdir -p "$work/lookalike/$a/b_$(byte $((0x80 + k)))" && printf 'clean' >"$work/lookalike/$a/b_$(byte $((0x80 + k)))/t.bin"
  done
done
mkdir -p "$work/lookalike/a_"$'\xFF'"/b_"$'\xFF'
hidden="$work/lookalike/a_"$'\xFF'"/b_"$'\xFF'"/t.bin"
printf 'x %s x' "$marker" >"$hidden"
"$snvirus" scan --remove "${opts[@]}" "$work/lookalike" >"$work/out" 2>"$work/err"
code=$?
out=$(cat "$work/out") err=$(cat "$work/err")
[ $code = 3 ] || fail "look-alike remove: $code $out $err"
shown=$(grep '^threat' <<<"$out" | cut -f3)
[ -n "$shown" ] || fail "look-alike threat line: $out"
grep -qx 'removed 0 of 1, Failed to delete the threat.' <<<"$out" || fail "look-alike removed: $out"
grep -qxF "snvirus: $shown was not removed: its folders have too many look-alike names to search" <<<"$err" ||
  fail "look-alike cause: $err"
[ -e "$hidden" ] || fail "look-alike threat gone"

# A database that is not there, and one that does not load: exit 2.
"$snvirus" scan --worker "$worker" --database "$work/nothing" --certs "$work/certs" "$work/tree" >/dev/null 2>&1
[ $? = 2 ] || fail "scan without a database"
mkdir -p "$work/empty-db"
"$snvirus" scan --worker "$worker" --database "$work/empty-db" --certs "$work/certs" "$work/tree" >/dev/null 2>&1
[ $? = 2 ] || fail "scan with a database that does not load"
echo ok
