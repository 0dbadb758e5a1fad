#!/bin/sh
# Installs the Debian 12 packages Quorrel needs to build, run and test, when
# any of them is missing. Run as root or with sudo available.
set -e
PACKAGES="cmake g++ make pkg-config git clang libclang-rt-14-dev
qt6-base-dev libqt6svg6-dev libgl-dev
libcli11-dev nlohmann-json3-dev
libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev libancient-dev libgif-dev
xvfb xauth
xdg-utils desktop-file-utils libfile-mimeinfo-perl libxml2-utils shared-mime-info man-db
dpkg-dev lintian fakeroot gtk-update-icon-cache"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
