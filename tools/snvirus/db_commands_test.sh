#!/usr/bin/env bash
# snvirus db-install and db-active as a new user would run them, on archives made here.
set -u
snvirus=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data HOME=$work/home
fail() { echo "FAIL: $*"; exit 1; }

"$snvirus" db-active >/dev/null 2>&1 && fail "db-active succeeded on an empty store"

mkdir -p "$work/src/db" && printf 'sig-one' >"$work/src/db/main.cvd"
(cd "$work/src" && 7zz a -bd "$work/one.7z" db >/dev/null) || fail "7zz a"
md5() { md5sum "$1" | cut -d' ' -f1; }
# A missing archive is named as missing; a wrong MD5 is refused before anything is unpacked.
# The missing archive's message is in the language of the user's locale.
for case in "en_US.UTF-8|No such archive: " "de_DE.UTF-8|Archiv nicht gefunden: " "zh_CN.UTF-8|找不到压缩包："; do
  err=$(LC_ALL=${case%%|*} "$snvirus" db-install "$work/absent.7z" d41d8cd98f00b204e9800998ecf8427e 2026.0 2>&1); rc=$?
  [ $rc = 2 ] || fail "missing archive: exit $rc"
  grep -qxF "snvirus: ${case#*|}$work/absent.7z" <<<"$err" || fail "missing archive (${case%%|*}): $err"
done
err=$("$snvirus" db-install "$work/one.7z" 00000000000000000000000000000000 2026.0 2>&1); rc=$?
[ $rc = 3 ] || fail "wrong MD5: exit $rc"
grep -q "expected 00000000000000000000000000000000, archive has $(md5 "$work/one.7z")" <<<"$err" || fail "sums: $err"
[ -e "$work/data/Orvantis/Brevalo/VirusWorker/database" ] && fail "a wrong MD5 touched the store"

gen=$("$snvirus" db-install "$work/one.7z" "$(md5 "$work/one.7z" | tr a-f A-F)" 2026.1) || fail "db-install one"
root=$work/data/Orvantis/Brevalo/VirusWorker/database
case $gen in "$root/.versions/generation-"*) ;; *) fail "generation $gen";; esac
out=$("$snvirus" db-active) || fail "db-active"
[ "$(head -1 <<<"$out")" = "$gen" ] || fail "active is not the installed one: $out"
grep -qx 'tag=2026.1' <<<"$out" || fail "manifest: $out"
grep -qx 'file_name=one.7z' <<<"$out" || fail "manifest: $out"
[ "$(cat "$gen/main.cvd")" = sig-one ] || fail "main.cvd"

# A damaged archive changes nothing and says why.
head -c 40 "$work/one.7z" >"$work/bad.7z"
err=$("$snvirus" db-install "$work/bad.7z" "$(md5 "$work/bad.7z")" 2026.2 2>&1) && fail "damaged archive installed"
grep -q 'exit=' <<<"$err" || fail "no reason: $err"
[ "$(head -1 <<<"$("$snvirus" db-active)")" = "$gen" ] || fail "active changed after a failure"

# An archive without main.cvd.
printf x >"$work/src/other" && (cd "$work/src" && 7zz a -bd "$work/none.7z" other >/dev/null)
err=$("$snvirus" db-install "$work/none.7z" "$(md5 "$work/none.7z")" 2026.3 2>&1) && fail "archive without main.cvd installed"
grep -q 'staging main.cvd missing or empty' <<<"$err" || fail "reason: $err"
# Without a database, the message names the system's ClamAV folder and what is there: no
# folder, an empty one, or what stands in its place.
export XDG_DATA_HOME=$work/nodata XDG_CONFIG_HOME=$work/config
mkdir -p "$work/kinds/empty"
mkfifo "$work/kinds/fifo"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/kinds/socket"
printf x >"$work/kinds/file"
for case in "$work/kinds/none|$work/kinds/none does not exist" \
            "$work/kinds/empty|$work/kinds/empty holds none" \
            "$work/kinds/fifo|$work/kinds/fifo is not used: $work/kinds/fifo is a FIFO, not a folder: owner " \
            "$work/kinds/socket|$work/kinds/socket is not used: $work/kinds/socket is a socket, not a folder: owner " \
            "/dev/null|/dev/null is not used: /dev/null is a device, not a folder: owner " \
            "$work/kinds/file|$work/kinds/file is not used: $work/kinds/file is a regular file, not a folder: owner "; do
  "$snvirus" setting VirusDb SystemFolder "${case%%|*}" >/dev/null || fail "setting SystemFolder ${case%%|*}"
  err=$("$snvirus" db-active 2>&1) && fail "db-active succeeded without a database"
  grep -qF "; the system's ClamAV folder ${case#*|}" <<<"$err" || fail "system folder ${case%%|*}: $err"
done
echo ok
