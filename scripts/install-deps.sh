#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libarchive-dev zlib1g-dev libtomlplusplus-dev libyaml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev llvm-16 clang-format-16 clang-tidy-16
  nodejs npm
  xvfb xauth dbus dbus-x11 x11-utils xdotool xclip imagemagick fonts-noto-cjk fonts-noto-color-emoji
  openbox wmctrl libglib2.0-bin
  chromium openssl python3 python3-gi python3-yaml ca-certificates
  tar gzip procps util-linux mount time
  dpkg-dev lintian desktop-file-utils appstream xfce4-panel xfconf
)

missing=()
for package in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere than Debian; a working command is enough.
  case "$package" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
