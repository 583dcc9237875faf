#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Result files go to the
# directory this command is run from.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh" build-essential cmake ninja-build libboost-dev libcli11-dev qt6-base-dev libgl-dev \
  qt6-translations-l10n fonts-liberation librsvg2-bin help2man

cd "$root"
cmake --preset app
# The window needs only its own search: quendrix-search, with the engine of every base, is built
# by `cmake --build --preset app`.
cmake --build --preset app --target Quendrix --parallel "$(nproc)"

cd "$here"
exec "$root/build/app/window/ui/Quendrix"
