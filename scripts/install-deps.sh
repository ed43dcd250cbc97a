#!/usr/bin/env bash
# Installs the Debian packages of the given lists in scripts/ that are not installed yet:
#   install-deps.sh program-packages.txt               what building and running Kestrova need
#   install-deps.sh program-packages.txt packages.txt  and what the tests and the other tools add
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [[ $# -eq 0 ]]; then
    set -- program-packages.txt packages.txt
fi
lists=()
for list in "$@"; do
    lists+=("$here/$list")
done
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$')

missing=()
for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
