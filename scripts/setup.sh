#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins fonts-liberation2 binutils python3
  locales tzdata coreutils
  geographiclib-tools gpsbabel
  ffmpeg clang gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-x gstreamer1.0-plugins-good gstreamer1.0-libav
  libxml2-utils libclang-rt-14-dev
  nodejs npm chromium
  qt6-webengine-dev qt6-webchannel-dev xvfb xauth
  libimage-exiftool-perl
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev desktop-file-utils x11-apps twm
  xdg-utils shared-mime-info
  imagemagick x11-utils
  qt6-translations-l10n
  libsodium-dev openssl curl
)

# Packages whose command may come from elsewhere (a newer Node.js bundles npm).
declare -A command_of=( [nodejs]=node [npm]=npm [chromium]=chromium )

missing=()
for p in "${packages[@]}"; do
  if [ -n "${command_of[$p]:-}" ] && command -v "${command_of[$p]}" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Leaflet for the map page and playwright-core for its tests, from the npm registry.
bash "$(dirname "$0")/npm_ensure.sh"
