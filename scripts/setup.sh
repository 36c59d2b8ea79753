#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need; quick when
# everything is there already.
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libgtest-dev libbenchmark-dev libfontconfig-dev zlib1g-dev libcups2-dev fonts-ipafont-gothic fonts-ipafont-mincho
          cups cups-client cups-bsd printer-driver-cups-pdf
          xvfb xauth imagemagick poppler-utils clang-format
          fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-x11 xdotool acl)
missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
