#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Scriptorix. Idempotent.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6 libgl-dev qt6-translations-l10n
  zlib1g-dev libjpeg-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev
  libzip-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev libisal-dev
  fonts-liberation fonts-crosextra-caladea fonts-dejavu-core fonts-dejavu-extra
  ghostscript qpdf libqpdf-dev poppler-utils giflib-tools libgif-dev xvfb xauth
  python3 python3-pil python3-openpyxl python3-xlwt libxml2-utils liblcms2-dev locales file
  img2pdf jq libharfbuzz-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A Russian locale lets tests check that number formatting ignores the locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    $SUDO locale-gen >/dev/null 2>&1 || true
  fi
fi
