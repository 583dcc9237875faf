#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Result files go to the
# directory this command is run from.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh" build-essential cmake ninja-build qt6-base-dev libgl-dev \
  qt6-translations-l10n fonts-liberation

cmake -S "$root" -B "$root/build/app" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUENDRIX_BUILD_UI=ON -DQUENDRIX_BUILD_TESTS=OFF -DQUENDRIX_BUILD_BENCH=OFF
cmake --build "$root/build/app" --target Quendrix --parallel "$(nproc)"

cd "$here"
exec "$root/build/app/ui/Quendrix"
