#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: a normal build, the Slurm
# job array on a one-node cluster, then the tests without the window again under AddressSanitizer
# and UndefinedBehaviorSanitizer, a minute of fuzzing the journal reader and the merge, and
# finally the Debian package is built and checked.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
  libbenchmark-dev libboost-dev libcli11-dev qt6-base-dev libgl-dev qt6-translations-l10n fonts-liberation locales \
  librsvg2-bin help2man desktop-file-utils appstream appstream-compose groff-base dpkg-dev file clang-format ccache \
  util-linux clang-14 libclang-rt-14-dev

# The German date and time formats are tested against the real locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi

# The code keeps the layout .clang-format describes.
find engine storage window cli desktop tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The presets build in different directories; ccache matches their compilations by relative paths.
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# The sanitizer build has debug information, for which ccache would also match the working
# directory, and so never reuse what another checkout compiled. Its objects then name the
# first checkout's directory, which no test reads.
export CCACHE_NOHASHDIR=true
export QT_QPA_PLATFORM=offscreen

cmake --preset release
cmake --build --preset release
ctest --preset release --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"

# The Slurm job array, sharded and resumed, on a one-node cluster the test starts and stops.
bash tests/cluster/slurm_array_test.sh build/release/cli/quendrix-search

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"

bash scripts/fuzz.sh 45

bash scripts/check-package.sh
