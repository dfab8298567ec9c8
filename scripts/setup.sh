#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run its demo.
# Idempotent, and quiet when everything is already present.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev
  libopencv-dev libexiv2-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3
  nlohmann-json3-dev libcereal-dev rapidjson-dev libarmadillo-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  libopencolorio-dev nettle-dev libopenexr-dev libpng-dev libtiff-dev zlib1g-dev
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
