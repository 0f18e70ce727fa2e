#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing; does nothing when all are there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libode-dev libpng-dev zlib1g-dev libsdl2-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libx11-dev x11proto-dev
  xvfb xauth libxtst6 x11-xkb-utils
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
  clang libclang-rt-14-dev
  fonts-dejavu-core libfreetype-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "This user cannot install them (not root, no sudo). Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
