#!/usr/bin/env bash
# Puts the stand-in tool at <bin>/binaries/vornmcp unless something (the real tool) is already there.
set -euo pipefail
bin=${1:?usage: place-stand-in.sh BIN_DIR}
target="$bin/binaries/vornmcp"
if [ -e "$target" ] || [ -L "$target" ]; then
  exit 0
fi
mkdir -p "$bin/binaries"
cp "$(dirname "$0")/../tests/fixtures/vornmcp" "$target"
chmod 755 "$target"
echo "placed the stand-in tool at $target (put the real vornmcp there to replace it)"
