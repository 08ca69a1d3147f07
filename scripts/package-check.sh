#!/usr/bin/env bash
# Builds the Debian package from a built tree, runs lintian on it (errors fail),
# installs it with dpkg, runs the installed programs (version, and a key file
# made, filled and listed, the window's first run writing nothing), checks
# that the desktop knows the key file type, then removes the package and checks
# that its files are gone. Needs root or sudo: it changes the system's packages.
#   scripts/package-check.sh [BUILD_DIR]      (default build/, as test.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

step() { echo "== $*"; }
die() {
    echo "package check: $*" >&2
    exit 1
}

bash scripts/deps.sh --package
step "building the package"
deb=$(bash scripts/package.sh "$build")
version=$("$build/src/vellumcask-cli" --version | cut -d' ' -f2)
appstream_id=$(sed -n 's/^VC_APPSTREAM_ID:STRING=//p' "$build/CMakeCache.txt")
dpkg-deb --info "$deb" | sed -n 's/^ \(Version\|Depends\|Recommends\|Installed-Size\):/\1:/p'
echo "size: $(stat -c %s "$deb") bytes"

step "lintian"
# Errors fail the check; warnings and notes are shown. A build without a
# contact address (VC_CONTACT_EMAIL, empty unless the maker sets one) names the
# maker alone as maintainer: lintian's two tags about that address are then
# what is expected, not a fault of the package.
suppress=()
if [ -z "$(sed -n 's/^VC_CONTACT_EMAIL:STRING=//p' "$build/CMakeCache.txt")" ]; then
  suppress=(--suppress-tags malformed-contact,bogus-mail-host-in-debian-changelog)
fi
lintian --fail-on error --info "${suppress[@]}" "$deb" || die "lintian reports errors"

step "desktop entry and metadata"
tree=$(mktemp -d)
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/vellumcask.desktop"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net "$tree"
else
    echo "appstreamcli not installed: metadata not validated"
fi
rm -rf "$tree"

if dpkg-query -W -f='${Status}' vellumcask 2>/dev/null | grep -q 'install ok installed'; then
    echo "vellumcask is installed already: it is replaced by this build and removed at the end"
fi
work=$(mktemp -d)
cleanup() {
    rm -rf "$work"
    if dpkg-query -W -f='${Status}' vellumcask 2>/dev/null | grep -q installed; then
        $SUDO dpkg -r vellumcask >/dev/null || true
    fi
}
trap cleanup EXIT

step "installing $deb"
if ! $SUDO dpkg -i "$deb"; then
    # A dependency that is missing: let apt bring it, then dpkg finishes.
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -f -y -qq --no-install-recommends
fi
dpkg-query -W -f='${Status}' vellumcask | grep -q 'install ok installed' || die "the package did not install"
mapfile -t files < <(dpkg-query -L vellumcask | while read -r f; do [ -f "$f" ] && echo "$f"; done)
for f in /usr/bin/vellumcask /usr/bin/vellumcask-cli /usr/share/applications/vellumcask.desktop \
    /usr/share/mime/packages/vellumcask.xml "/usr/share/metainfo/$appstream_id.metainfo.xml" \
    /usr/share/icons/hicolor/scalable/apps/vellumcask.svg /usr/share/icons/hicolor/48x48/apps/vellumcask.png \
    /usr/share/man/man1/vellumcask.1.gz /usr/share/man/man1/vellumcask-cli.1.gz \
    /usr/share/bash-completion/completions/vellumcask-cli; do
    [ -f "$f" ] || die "not installed: $f"
done

step "the installed programs"
[ "$(vellumcask-cli --version)" = "vellumcask-cli $version" ] || die "vellumcask-cli --version: $(vellumcask-cli --version)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY vellumcask --version)" = "vellumcask $version" ] || die "vellumcask --version"
[ "$(command -v vellumcask-cli)" = /usr/bin/vellumcask-cli ] || die "vellumcask-cli is not the installed one"
vault=$work/vault.qlt
vellumcask-cli create "$vault"
printf 'site-pass\n' | vellumcask-cli add "$vault" --title 邮箱 --account me@example.com --type 2
printf 'key-pass\nkey-pass\n' | vellumcask-cli passwd "$vault"
listed=$(printf 'key-pass\n' | vellumcask-cli list "$vault" --json --show-passwords)
for text in '"title":"邮箱"' '"account":"me@example.com"' '"password":"site-pass"' '"type":2'; do
    grep -qF "$text" <<<"$listed" || die "the listed record lacks $text: $listed"
done
vellumcask-cli info "$vault" | grep -qx 'password: yes' || die "info does not report the key password"
echo "created, added, set the key password and listed: $listed" | tr -d '\n'
echo
if command -v man >/dev/null; then
    man -w vellumcask-cli >/dev/null || die "man does not find vellumcask-cli(1)"
fi
# The window starts from the package (offscreen, with its settings and desktop
# files in the temporary folder) and runs until it is told to end.
rc=0
env QT_QPA_PLATFORM=offscreen VELLUMCASK_PROGRAM_DIR="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" timeout -k 2 5 vellumcask >"$work/window.log" 2>&1 || rc=$?
[ $rc -eq 124 ] || { cat "$work/window.log"; die "the installed window ended with status $rc"; }
# With the installed entry and type, the first run writes none of its own.
[ ! -e "$work/data/applications/vellumcask.desktop" ] ||
    die "the first run wrote a desktop entry of the user's beside the installed one"

step "the desktop knows the type"
grep -q ':application/x-vellumcask-key:\*\.qlt' /usr/share/mime/globs2 || die "*.qlt is not in the MIME database"
if command -v update-desktop-database >/dev/null; then
    grep -q '^application/x-vellumcask-key=.*vellumcask.desktop' /usr/share/applications/mimeinfo.cache ||
        die "the desktop database does not list vellumcask.desktop for key files"
fi
if command -v gio >/dev/null; then
    type=$(env XDG_DATA_HOME="$work/data" XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$vault" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-vellumcask-key ] || die "gio takes vault.qlt for '$type'"
    echo "gio: vault.qlt is $type"
fi

step "removing the package"
$SUDO dpkg -r vellumcask
dpkg-query -W -f='${Status}' vellumcask 2>/dev/null | grep -q 'install ok installed' && die "still installed"
for f in "${files[@]}"; do
    [ ! -e "$f" ] || die "left behind: $f"
done
! grep -q 'x-vellumcask-key' /usr/share/mime/globs2 || die "*.qlt is still in the MIME database"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
    ! grep -q 'x-vellumcask-key' /usr/share/applications/mimeinfo.cache || die "still in the desktop database"
fi
echo "package check passed: ${#files[@]} files installed and removed"
