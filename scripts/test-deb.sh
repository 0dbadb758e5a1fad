#!/bin/sh
# Builds the Debian package from the release preset, checks it with lintian,
# installs it with dpkg into a throw-away root, checks that the desktop there
# knows a DEGAS picture by its type (and that the Qt plugins and the
# gdk-pixbuf loader are in the package, with the maintainer scripts that
# update the loader cache), removes the package and checks that nothing of
# it is left. Changes nothing outside build/ and a temporary folder.
#
# The root has no shared-mime-info, desktop-file-utils or hicolor-icon-theme
# (their maintainer scripts cannot run in an empty root), so a stand-in package
# registers the same file triggers they register and runs the same cache
# updates, against the root. dpkg then activates those triggers for the files
# quorrel installs and removes, as it does on a real system.
set -eu
cd "$(dirname "$0")/.."

skip() {
  echo "test-deb: skipped: $*"
  exit 0
}
for tool in dpkg dpkg-deb dpkg-shlibdeps lintian xdg-mime mimetype update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
AS_ROOT=""
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null 2>&1 || skip "not root and no fakeroot to run dpkg --root"
  AS_ROOT=fakeroot
fi

failures=0
checks=0
check() {
  # check DESCRIPTION COMMAND...: runs COMMAND, counts it, reports a failure.
  what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "test-deb: ok: $what"
  else
    echo "test-deb: FAILED: $what"
    failures=$((failures + 1))
  fi
}

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=build/release
echo "test-deb: building the package from the release preset"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS" >/dev/null
rm -f "$BUILD"/quorrel_*.deb "$BUILD"/quorrel-dbgsym_*.ddeb
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD"/quorrel_*.deb)
DDEB=$(ls "$BUILD"/quorrel-dbgsym_*.ddeb)

TMP=$(mktemp -d "${TMPDIR:-/tmp}/quorrel-deb-XXXXXX")
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$TMP"' EXIT

echo "test-deb: lintian $DEB $DDEB"
lint() {
  status=0
  lintian --fail-on error,warning "$DEB" "$DDEB" >"$TMP/lintian" 2>&1 || status=$?
  grep -v 'running with root privileges' "$TMP/lintian" || true
  return $status
}
check "lintian reports no error and no warning" lint
ROOT=$TMP/root
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
touch "$ROOT/var/lib/dpkg/status" "$ROOT/var/lib/dpkg/available"
dpkg_root() {
  # Maintainer scripts run on this system with DPKG_ROOT naming the root.
  # dpkg's output is shown only when it fails.
  if ! $AS_ROOT dpkg --root="$ROOT" --log="$TMP/dpkg.log" --force-script-chrootless --force-depends "$@" \
    >"$TMP/dpkg.out" 2>&1; then
    cat "$TMP/dpkg.out"
    return 1
  fi
}

# The stand-in for the packages that own the desktop's caches, and their
# folders, as the real ones do.
CACHES=$TMP/caches
mkdir -p "$CACHES/DEBIAN" "$CACHES/usr/share/mime/packages" "$CACHES/usr/share/applications" \
  "$CACHES/usr/share/icons/hicolor"
cat >"$CACHES/DEBIAN/control" <<EOF
Package: desktop-caches-stand-in
Version: 1
Architecture: all
Maintainer: Quorrel developers <quorrel-devel@lists.quorrel.org>
Description: updates the desktop caches of a throw-away root
EOF
cat >"$CACHES/DEBIAN/triggers" <<EOF
interest-noawait /usr/share/mime/packages
interest-noawait /usr/share/applications
interest-noawait /usr/share/icons/hicolor
EOF
cat >"$CACHES/DEBIAN/postinst" <<'EOF'
#!/bin/sh
set -e
[ "$1" = triggered ] || exit 0
echo "$2" >>"$DPKG_ROOT/triggered"
for trigger in $2; do
  case $trigger in
  /usr/share/mime/packages) XDG_DATA_DIRS="$DPKG_ROOT/usr/share" update-mime-database "$DPKG_ROOT/usr/share/mime" ;;
  /usr/share/applications) update-desktop-database -q "$DPKG_ROOT/usr/share/applications" ;;
  /usr/share/icons/hicolor)
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -d "$DPKG_ROOT/usr/share/icons/hicolor" ]; then
      gtk-update-icon-cache -q -t -f "$DPKG_ROOT/usr/share/icons/hicolor"
    fi ;;
  esac
done
EOF
chmod 755 "$CACHES/DEBIAN/postinst"
# A file of its own: dpkg drops a package all of whose paths another package
# also ships (here the folders above).
mkdir -p "$CACHES/usr/share/doc/desktop-caches-stand-in"
echo "Stand-in for the packages that own the desktop caches." >"$CACHES/usr/share/doc/desktop-caches-stand-in/README"
$AS_ROOT dpkg-deb --root-owner-group --build "$CACHES" "$TMP/caches.deb" >/dev/null
dpkg_root -i "$TMP/caches.deb"

# Files the packages own, as paths in the root.
for package in "$DEB" "$DDEB"; do
  dpkg-deb --fsys-tarfile "$package" | tar -t | sed -n 's|^\./|/|; /[^/]$/p'
done >"$TMP/files"

echo "test-deb: installing into $ROOT"
check "dpkg installs the package" dpkg_root -i "$DEB"
check "dpkg installs the debug symbols beside it" dpkg_root -i "$DDEB"
installed() {
  while read -r f; do
    [ -e "$ROOT$f" ] || { echo "missing: $f"; return 1; }
  done <"$TMP/files"
}
check "every file of the package is in place" installed
plugins() {
  for f in qt6/plugins/imageformats/libquorrel.so qt5/plugins/imageformats/libquorrel.so \
    'gdk-pixbuf-2.0/.*/loaders/libpixbufloader-quorrel.so'; do
    grep -q "^/usr/lib/.*/$f\$" "$TMP/files" || { echo "not in the package: $f"; return 1; }
  done
}
check "the package holds the Qt 6 and Qt 5 plugins and the gdk-pixbuf loader" plugins
cache_scripts() {
  for script in postinst postrm; do
    dpkg-deb --ctrl-tarfile "$DEB" | tar -xO "./$script" | grep -q 'gdk-pixbuf-query-loaders$' ||
      { echo "$script does not name gdk-pixbuf-query-loaders"; return 1; }
    dpkg-deb --ctrl-tarfile "$DEB" | tar -xO "./$script" | grep -q -- '--update-cache' ||
      { echo "$script does not update the cache"; return 1; }
  done
}
check "its postinst and postrm update the gdk-pixbuf loader cache" cache_scripts
triggered() { grep -q "$1" "$ROOT/triggered" 2>/dev/null; }
check "installing activates the MIME database trigger" triggered /usr/share/mime/packages
check "installing activates the desktop database trigger" triggered /usr/share/applications
check "installing activates the icon cache trigger" triggered /usr/share/icons/hicolor

# A DEGAS picture: low resolution, sixteen palette entries, one screen.
PICTURE=$TMP/picture.pi1
{
  printf '\000\000'
  head -c 32 /dev/zero
  head -c 32000 /dev/zero
} >"$PICTURE"
filetype() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION XDG_DATA_HOME="$TMP/home" \
    XDG_DATA_DIRS="$ROOT/usr/share" xdg-mime query filetype "$PICTURE" 2>&1
}
typed() {
  got=$(filetype)
  [ "$got" = image/x-degas ] || { echo "xdg-mime query filetype: $got"; return 1; }
}
check "xdg-mime names a DEGAS picture image/x-degas" typed
handled() { grep -q '^image/x-degas=.*quorrel\.desktop' "$ROOT/usr/share/applications/mimeinfo.cache"; }
check "the desktop database opens DEGAS pictures with the viewer" handled
icon_cached() { grep -q -a quorrel "$ROOT/usr/share/icons/hicolor/icon-theme.cache"; }
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  check "the icon cache holds the icon" icon_cached
fi

echo "test-deb: removing"
check "dpkg purges the package and its debug symbols" dpkg_root --purge quorrel-dbgsym quorrel
gone() {
  left=0
  while read -r f; do
    [ ! -e "$ROOT$f" ] || { echo "left: $f"; left=1; }
  done <"$TMP/files"
  for f in "$ROOT"/var/lib/dpkg/info/quorrel*; do
    [ ! -e "$f" ] || { echo "left: $f"; left=1; }
  done
  # Nothing else in the root, the rebuilt caches included, names it.
  grep -r -l -a quorrel "$ROOT/usr" && left=1
  [ "$left" -eq 0 ]
}
check "nothing of the package is left" gone
untyped() { [ "$(filetype)" != image/x-degas ]; }
check "xdg-mime no longer knows the DEGAS type" untyped
not_installed() {
  ! dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Status}\n' quorrel quorrel-dbgsym 2>/dev/null | grep -q installed
}
check "dpkg no longer lists the packages" not_installed

# With QUORREL_DEB_CHROOT=1 (root, debootstrap and the Debian archive needed,
# about a minute more): the same in a Debian 12 chroot with apt and the real
# shared-mime-info, desktop-file-utils and hicolor-icon-theme.
if [ -n "${QUORREL_DEB_CHROOT:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null 2>&1; then
    echo "test-deb: skipped the Debian 12 chroot: it needs root and debootstrap"
  else
    CHROOT=$TMP/chroot
    echo "test-deb: making a Debian 12 chroot in $CHROOT"
    in_chroot() {
      # apt's output is shown only when it fails.
      if ! chroot "$CHROOT" env DEBIAN_FRONTEND=noninteractive "$@" >"$TMP/apt.out" 2>&1; then
        cat "$TMP/apt.out"
        return 1
      fi
    }
    debootstrap --variant=minbase bookworm "$CHROOT" >"$TMP/debootstrap.log" 2>&1 || {
      cat "$TMP/debootstrap.log"
      exit 1
    }
    # No services start in the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$CHROOT/usr/sbin/policy-rc.d"
    chmod 755 "$CHROOT/usr/sbin/policy-rc.d"
    cp /etc/resolv.conf "$CHROOT/etc/resolv.conf" 2>/dev/null || true
    cp "$DEB" "$CHROOT/tmp/quorrel.deb"
    in_chroot apt-get update -q
    in_chroot apt-get install -y -q shared-mime-info desktop-file-utils hicolor-icon-theme gtk-update-icon-cache
    check "apt installs the package in the chroot" in_chroot apt-get install -y -q /tmp/quorrel.deb
    for owner in shared-mime-info desktop-file-utils hicolor-icon-theme; do
      check "installing runs the trigger of $owner" grep -q "Processing triggers for $owner" "$TMP/apt.out"
    done
    ROOT=$CHROOT
    check "xdg-mime names a DEGAS picture image/x-degas (chroot)" typed
    check "the desktop database opens DEGAS pictures with the viewer (chroot)" handled
    check "the icon cache holds the icon (chroot)" icon_cached
    check "apt purges the package in the chroot" in_chroot apt-get purge -y -q quorrel
    gone_from_chroot() {
      while read -r f; do
        case $f in /usr/lib/debug/*|/usr/share/doc/quorrel-dbgsym) continue ;; esac
        [ ! -e "$CHROOT$f" ] || { echo "left: $f"; return 1; }
      done <"$TMP/files"
      ! grep -s -l -a quorrel "$CHROOT/usr/share/applications/mimeinfo.cache" \
        "$CHROOT/usr/share/icons/hicolor/icon-theme.cache" "$CHROOT/usr/share/mime/mime.cache"
    }
    check "nothing of the package is left (chroot)" gone_from_chroot
    check "xdg-mime no longer knows the DEGAS type (chroot)" untyped
  fi
fi

echo "test-deb: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
