#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.<kind> for each kind named
# ("build", "test"). apt-get update runs only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=()
for kind in "$@"; do
  for list in "$here"/packages/*."$kind"; do
    [ -e "$list" ] || continue
    while read -r line; do
      line=${line%%#*}
      for p in $line; do wanted+=("$p"); done
    done <"$list"
  done
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
