#!/bin/bash
# Installs the Debian packages listed in tools/packages.txt that are missing. Safe to run again.
# With an argument NAME it installs the list tools/NAME-packages.txt instead (e.g. "bench" for the anchors the
# benchmark comparison runs beside ours).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
list="$here/packages.txt"
if (($#)); then
  list="$here/$1-packages.txt"
  [[ -f "$list" ]] || { echo "no package list $list" >&2; exit 2; }
fi
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$list"
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
