#!/usr/bin/env bash
# snvirus setting on config.ini in each state a user meets it: absent, written by the program
# (UTF-16LE with its mark), hand-written without a mark; the value reads back and the rest of
# the file stays as it was, in its own encoding.
set -u
snvirus=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
unset SARNOVEL_UI_PROBE
ini=$work/config/OvBrevaloTessin/config.ini
fail() { echo "FAIL: $*"; exit 1; }
utf16() { printf '\xff\xfe'; printf "$1" | iconv -f UTF-8 -t UTF-16LE; }

# Absent: folder and file are made, the file as the program makes it.
"$snvirus" setting VirusDb SystemFolder /srv/clamav >/dev/null || fail "set on an absent file"
[ "$(stat -c %a "$work/config/OvBrevaloTessin")" = 700 ] || fail "folder mode $(stat -c %a "$work/config/OvBrevaloTessin")"
[ "$(head -c 2 "$ini" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "new file without a UTF-16LE mark"
[ "$("$snvirus" setting virusdb systemfolder)" = /srv/clamav ] || fail "absent: read back"

# As the program wrote it: the new key joins its section, every other line stays.
utf16 '[LangConfig]\r\nUserSelectLang=DE\r\n\r\n[VirusDb]\r\nMaxUnpackedBytes=100\r\n' >"$ini"
"$snvirus" setting VirusDb SystemFolder /tmp/clam >/dev/null || fail "set on the program's file"
want=$(utf16 '[LangConfig]\r\nUserSelectLang=DE\r\n\r\n[VirusDb]\r\nMaxUnpackedBytes=100\r\nSystemFolder=/tmp/clam\r\n' | od -An -tx1)
[ "$(od -An -tx1 <"$ini")" = "$want" ] || fail "program's file: $(iconv -f UTF-16 -t UTF-8 <"$ini")"
[ "$("$snvirus" setting LangConfig UserSelectLang)" = DE ] || fail "program's file: another key lost"

# Hand-written, no mark: it stays a plain text file and the value replaces the old one.
printf '; mine\n[VirusDb]\nSystemFolder=/old\n' >"$ini"
"$snvirus" setting VirusDb SystemFolder /var/lib/clamav >/dev/null || fail "set on a hand-written file"
[ "$(cat "$ini")" = "$(printf '; mine\n[VirusDb]\nSystemFolder=/var/lib/clamav')" ] || fail "hand-written: $(cat "$ini")"

# Refusals say why and change nothing.
before=$(od -An -tx1 <"$ini")
err=$("$snvirus" setting VirusDb SystemFolder ' /lead' 2>&1); rc=$?
[ $rc = 2 ] && grep -q 'cannot hold that value' <<<"$err" || fail "blank-led value: exit $rc: $err"
err=$("$snvirus" setting VirusDb Missing 2>&1); rc=$?
[ $rc = 2 ] && grep -qF "[VirusDb] Missing is not set in $ini" <<<"$err" || fail "missing key: exit $rc: $err"
"$snvirus" setting VirusDb >/dev/null 2>&1 && fail "one argument accepted"
[ "$(od -An -tx1 <"$ini")" = "$before" ] || fail "a refusal changed the file"
echo "snvirus setting: ok"
