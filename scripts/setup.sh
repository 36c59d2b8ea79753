#!/usr/bin/env bash
# Installs the Debian packages the build, the program and its tests need; quick when
# everything is there already.
set -euo pipefail
PACKAGES=(cmake g++ make pkg-config locales qt6-base-dev qt6-base-dev-tools libgl-dev
          libgtest-dev libbenchmark-dev libfontconfig-dev libharfbuzz-dev libharfbuzz-subset0 zlib1g-dev libdeflate-dev libcups2-dev libcairo2-dev fonts-ipafont-gothic fonts-ipafont-mincho
          fonts-ipaexfont-gothic fonts-ipaexfont-mincho fonts-noto-cjk fonts-vlgothic fonts-dejavu-core
          cups cups-client cups-bsd printer-driver-cups-pdf
          xvfb xauth imagemagick poppler-utils mupdf-tools ghostscript qpdf time clang-format
          fonts-urw-base35 python3-fonttools python3-pypdf
          fcitx5 fcitx5-mozc fcitx5-frontend-qt6 dbus-x11 xdotool
          at-spi2-core python3-pyatspi acl ccache qt6-translations-l10n
          strace gettext)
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
# A locale whose decimal separator is a comma, for the print window's test under it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
