#!/bin/sh
# Installs the Debian 12 packages Quorrel needs to build, run and test, when
# any of them is missing. Run as root or with sudo available.
set -e
PACKAGES="cmake g++ make pkg-config git clang libclang-rt-14-dev
qt6-base-dev libqt6svg6-dev libgl-dev qtbase5-dev
libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin
libcli11-dev nlohmann-json3-dev
libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev libancient-dev libgif-dev
libarchive-dev nettle-dev libzstd-dev liblzma-dev libbz2-dev mtools hatari zip
xvfb xauth xdotool
xdg-utils desktop-file-utils libfile-mimeinfo-perl libxml2-utils shared-mime-info man-db
dpkg-dev lintian fakeroot gtk-update-icon-cache"
# The web page and its browser test (scripts/test-web.sh): emscripten,
# chromium and node. Without them that test skips, so they are installed on a
# best-effort basis.
WEB_PACKAGES="emscripten chromium nodejs"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
updated=""
install() {
  echo "Installing:$*"
  [ -n "$updated" ] || $SUDO apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}

missing=""
for p in $PACKAGES; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] || install $missing

missing=""
for p in $WEB_PACKAGES; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] || install $missing || echo "install-deps: the web test's packages could not be installed"
# Debian's nodejs comes without npm; a node that brings its own does not need it.
if command -v node >/dev/null 2>&1 && ! command -v npm >/dev/null 2>&1; then
  install npm || echo "install-deps: npm could not be installed"
fi
# puppeteer-core for the browser test, at the version the lockfile names;
# again only when the lockfile changed since the last install.
WEB_TEST=$(dirname "$0")/../tests/web
if command -v npm >/dev/null 2>&1 &&
   ! cmp -s "$WEB_TEST/package-lock.json" "$WEB_TEST/node_modules/.installed-lock.json" 2>/dev/null; then
  (cd "$WEB_TEST" && npm ci --no-audit --no-fund --loglevel=error &&
   cp package-lock.json node_modules/.installed-lock.json) || echo "install-deps: npm ci in tests/web failed"
fi
