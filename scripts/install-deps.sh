#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Travik need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-declarative-dev
  libqt6svg6 qt6-qpa-plugins
  libhidapi-dev libudev-dev libjpeg62-turbo-dev libjs-leaflet
  clang libclang-rt-14-dev
  xvfb xauth poppler-utils fonts-dejavu-core fonts-liberation2
  qt6-translations-l10n
  dpkg-dev fakeroot lintian desktop-file-utils appstream shared-mime-info file
  gdal-bin gpsbabel libxml2-utils
  libgeographiclib-dev libsqlite3-dev
  libgdal-dev postgresql-15 postgresql-15-postgis-3
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
