#!/usr/bin/env bash
# Installs the build into a temporary folder and checks what a user gets: every
# file in its place, the desktop entry and the AppStream metadata valid, the
# icons at their sizes, the manual pages readable, the completion working, and
# both programs telling the build's version.
#   install_check.sh BUILD_DIR SOURCE_DIR VERSION APPSTREAM_ID GUI(ON|OFF)
set -uo pipefail
build=$1 source=$2 version=$3 appstream_id=$4 gui=$5 hardened=${6:-ON}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root/install.log" 2>&1; then
    cat "$root/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
usr=$root/usr

expected=(
    bin/vellumcask-cli
    share/mime/packages/vellumcask.xml
    share/icons/hicolor/scalable/apps/vellumcask.svg
    share/man/man1/vellumcask-cli.1.gz
    share/bash-completion/completions/vellumcask-cli
    share/zsh/vendor-completions/_vellumcask-cli
    share/fish/vendor_completions.d/vellumcask-cli.fish
    share/doc/vellumcask/copyright
    share/doc/vellumcask/changelog.gz
)
sizes=(16 24 32 48 64 128 256)
pages=(vellumcask-cli)
if [ "$gui" = ON ]; then
    expected+=(bin/vellumcask share/applications/vellumcask.desktop share/man/man1/vellumcask.1.gz
        "share/metainfo/$appstream_id.metainfo.xml")
    pages+=(vellumcask)
    for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/vellumcask.png"); done
fi
for f in "${expected[@]}"; do
    [ -f "$usr/$f" ] || fail "not installed: $f"
done

# Each PNG is a PNG of its folder's size (width and height from the IHDR chunk).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
if [ "$gui" = ON ]; then
    for s in "${sizes[@]}"; do
        png=$usr/share/icons/hicolor/${s}x$s/apps/vellumcask.png
        [ -f "$png" ] || continue
        [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "not a PNG: $png"
        [ "$(png_size "$png")" = "${s}x$s" ] || fail "$png is $(png_size "$png"), not ${s}x$s"
    done
fi
cmp -s "$source/src/resources/vellumcask.svg" "$usr/share/icons/hicolor/scalable/apps/vellumcask.svg" ||
    fail "the installed SVG icon differs from src/resources/vellumcask.svg"

# The window's desktop entry and metadata pass the freedesktop tools, where installed.
if [ "$gui" = ON ]; then
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$usr/share/applications/vellumcask.desktop" || fail "desktop-file-validate"
    else
        echo "desktop-file-validate not installed: desktop entry not validated"
    fi
    if command -v appstreamcli >/dev/null; then
        # The whole tree, so that the metadata's desktop entry is checked too.
        appstreamcli validate-tree --no-net "$root" >"$root/as.log" 2>&1 ||
            { cat "$root/as.log"; fail "appstreamcli validate-tree"; }
    else
        echo "appstreamcli not installed: metadata not validated"
    fi
fi
if command -v update-mime-database >/dev/null; then
    cp -r "$usr/share/mime" "$root/mime"
    update-mime-database "$root/mime" >/dev/null 2>&1 || fail "update-mime-database"
    grep -qx 'application/x-vellumcask-key:\*\.qlt' "$root/mime/globs" || fail "*.qlt not in the MIME globs"
    grep -qx 'application/x-vellumcask-sealed-key:\*\.qlts' "$root/mime/globs" || fail "*.qlts not in the MIME globs"
    # Typed by content too: a key file without its name's ending is still one.
    [ -s "$root/mime/magic" ] && grep -q 'QLT' "$root/mime/magic" || fail "the key file magic is not in the MIME magic"
    grep -aq 'QLTSEAL' "$root/mime/magic" || fail "the sealed key file magic is not in the MIME magic"
fi

# The zsh and fish completions parse, where those shells are installed
# (tst_completions checks what they offer).
if command -v zsh >/dev/null; then
    zsh -n "$usr/share/zsh/vendor-completions/_vellumcask-cli" || fail "the zsh completion does not parse"
fi
if command -v fish >/dev/null; then
    fish -n "$usr/share/fish/vendor_completions.d/vellumcask-cli.fish" || fail "the fish completion does not parse"
fi

# The package's documentation: the copyright in Debian's machine-readable form,
# the changelog compressed.
head -1 "$usr/share/doc/vellumcask/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
grep -qx 'License: GPL-3.0-or-later' "$usr/share/doc/vellumcask/copyright" || fail "the copyright file names no GPL-3.0-or-later"
# No placeholder is left in what is installed.
grep -rIlE 'example\.org|LicenseRef-proprietary' "$usr" && fail "a placeholder is installed"
gzip -t "$usr/share/doc/vellumcask/changelog.gz" 2>/dev/null &&
    zcat "$usr/share/doc/vellumcask/changelog.gz" | head -1 | grep -q "^vellumcask ($version)" ||
    fail "changelog.gz does not start with this version"

# The programs are hardened as Debian's are (relocations read-only and bound at
# start, position independent, stack protection) and carry no .comment section.
if [ "$hardened" = ON ] && command -v readelf >/dev/null; then
    programs=(vellumcask-cli)
    [ "$gui" = ON ] && programs+=(vellumcask)
    for p in "${programs[@]}"; do
        elf=$usr/bin/$p
        [ -f "$elf" ] || continue
        # Read whole first: grep -q ending the pipe early would fail it (pipefail).
        headers=$(readelf -hlSdW "$elf") symbols=$(readelf -W --dyn-syms "$elf")
        grep -q GNU_RELRO <<<"$headers" || fail "$p: no RELRO"
        grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$headers" || fail "$p: not bound now"
        grep -Eq 'Type: +DYN' <<<"$headers" || fail "$p: not position independent"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$p: no stack protection"
        grep -q ' \.comment ' <<<"$headers" && fail "$p: has a .comment section"
    done
fi

# The manual pages format without a warning.
if command -v groff >/dev/null; then
    for page in "${pages[@]}"; do
        warnings=$(gzip -dc "$usr/share/man/man1/$page.1.gz" | groff -k -man -ww -z -Tutf8 2>&1)
        [ -z "$warnings" ] || fail "$page.1: $warnings"
        gzip -dc "$usr/share/man/man1/$page.1.gz" | grep -q '@VC_' && fail "$page.1 has an unreplaced @VC_ variable"
    done
fi

# The completion: commands, a command's options, the types after --type.
completion=$usr/share/bash-completion/completions/vellumcask-cli
bash -n "$completion" || fail "the completion script does not parse"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    complete_words() {
        bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
                 COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                 _vellumcask_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort | tr '\n' ' '
    }
    [ "$(complete_words vellumcask-cli p)" = "passwd " ] || fail "completion of 'p': $(complete_words vellumcask-cli p)"
    [ "$(complete_words vellumcask-cli list f.qlt --)" = "-- --help --json --password-file --show-passwords " ] ||
        fail "completion of list options: $(complete_words vellumcask-cli list f.qlt --)"
    [ "$(complete_words vellumcask-cli add f.qlt --type 银)" = "银行卡 " ] ||
        fail "completion of --type: $(complete_words vellumcask-cli add f.qlt --type 银)"
    [ "$(complete_words vellumcask-cli import f.qlt in.csv --)" = "-- --dates --from --help --password-file " ] ||
        fail "completion of import options: $(complete_words vellumcask-cli import f.qlt in.csv --)"
fi

# Both programs, as built and as installed, tell the build's version; the window
# does without a display.
check_version() {
    local program=$1 name=$2 out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1)
    local rc=$?
    [ $rc -eq 0 ] || fail "$program --version exited with $rc"
    [ "$out" = "$name $version" ] || fail "$program --version printed '$out', not '$name $version'"
}
check_version "$build/src/vellumcask-cli" vellumcask-cli
check_version "$usr/bin/vellumcask-cli" vellumcask-cli
if [ "$gui" = ON ]; then
    check_version "$build/src/vellumcask" vellumcask
    check_version "$usr/bin/vellumcask" vellumcask
fi

if [ $failures -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "install check passed"
