#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vellumcask needs.
# Idempotent: asks apt only for what is missing, so it is quick when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-translations-l10n
  libmd-dev libxcb1-dev libsodium-dev python3-nacl
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool x11-utils fonts-noto-cjk
  openbox dbus-daemon at-spi2-core
  shared-mime-info desktop-file-utils
  dpkg-dev appstream bash-completion
  weston wl-clipboard zsh fish
)

# Extra tools for rendering screenshots of the window and its dialogs (scripts/looks.sh;
# the GTK platform theme gives the dark shots GNOME's dark palette),
# and for checking the Debian package (scripts/package-check.sh).
if [ "${1:-}" = "--looks" ]; then
  packages+=(imagemagick x11-apps openbox xdotool x11-utils qt6-gtk-platformtheme)
fi
if [ "${1:-}" = "--package" ]; then
  packages+=(lintian binutils)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
