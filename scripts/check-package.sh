#!/usr/bin/env bash
# Builds the Debian package (the `deb` workflow preset), unpacks it into a temporary directory and
# checks it as a desktop would find it: the files and where they lie, the package fields, the
# metadata, and that the packaged programs run. `cmake --install` must put the same files in the
# same places. Needs what scripts/test.sh installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

id=io.github.quendrix.Quendrix
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
rm -f build/deb/quendrix_*.deb
cmake --workflow --preset deb
packages=(build/deb/quendrix_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "check-package: no package was built" >&2; exit 1; }
package="${packages[0]}"
# A package runs on other machines: its search must not use this processor's extra instructions.
grep -q '^QUENDRIX_TUNE_FOR_HOST:BOOL=OFF$' build/deb/CMakeCache.txt ||
  fail "the package's build was tuned to this processor"
tree="$work/package"
dpkg-deb -x "$package" "$tree"

# Every file, and nothing else: a stray install rule (a static library, a test) shows up here.
expected=(
  usr/bin/Quendrix
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/Quendrix.1.gz
  usr/share/doc/quendrix/copyright
  usr/share/doc/quendrix/README.md
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# The command-line search, once the source tree has it.
if [ -f cli/CMakeLists.txt ]; then
  expected+=(usr/bin/quendrix-search usr/share/man/man1/quendrix-search.1.gz)
fi
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$tree" && find . -type f -printf '%P\n' | sort) >"$work/packaged"
diff -u "$work/expected" "$work/packaged" >&2 || fail "the package's files differ from the expected list (- missing, + unexpected)"

prefix="$work/install"
cmake --install build/deb --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -printf 'usr/%P\n' | sort) >"$work/installed"
diff -u "$work/packaged" "$work/installed" >&2 || fail "cmake --install and the package put different files"

for size in 16 22 24 32 48 64 128 256; do
  file -b "$tree/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "^PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is not a $size px PNG"
done

field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = quendrix ] || fail "package name: $(field Package)"
[ "$(field Section)" = math ] || fail "section: $(field Section)"
name_and_address='^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
[[ "$(field Maintainer)" =~ $name_and_address ]] || fail "maintainer is no 'name <address>': $(field Maintainer)"
[ -n "$(field Description | sed -n 2p)" ] || fail "the description has no long text"
depends="$(field Depends)"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
[ "$(field Recommends)" = "fonts-liberation, qt6-translations-l10n" ] || fail "recommends: $(field Recommends)"

# Runs a validator quietly and shows what it said only when it fails.
validate() {
  "$@" >"$work/validate.log" 2>&1 || { cat "$work/validate.log" >&2; fail "$1 $2"; }
}
validate desktop-file-validate "$tree/usr/share/applications/$id.desktop"
validate appstreamcli validate-tree --no-net --strict "$tree"
# What a software centre's catalogue builder makes of the tree: the desktop entry and the icon must be found.
validate appstreamcli compose --no-net --no-color --print-report=full --origin=quendrix \
  --result-root="$work/catalog" "$tree"
zcat "$work/catalog/usr/share/swcatalog/xml/quendrix.xml.gz" 2>/dev/null | grep -q "<icon type=\"cached\" width=\"64\"" ||
  fail "the catalogue has no 64 px icon for $id"
for page in "$tree"/usr/share/man/man1/*.1.gz; do
  warnings="$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The packaged programs, run from the unpacked tree with every file they might write kept in $work.
mkdir -p "$work/home" "$work/run" "$work/cwd"
chmod 700 "$work/run"
run_env=(env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
  XDG_CACHE_HOME="$work/home/.cache" QT_QPA_PLATFORM=offscreen)
missing="$(ldd "$tree/usr/bin/Quendrix" | grep 'not found' || true)"
[ -z "$missing" ] || fail "Quendrix lacks libraries: $missing"
# The window program takes no options and runs until it is closed: it must still be running when the time is up.
status=0
(cd "$work/cwd" && "${run_env[@]}" timeout 5 "$tree/usr/bin/Quendrix" >"$work/quendrix.log" 2>&1) || status=$?
[ "$status" -eq 124 ] || { cat "$work/quendrix.log" >&2; fail "the packaged Quendrix ended with status $status at start"; }
[ -z "$(ls -A "$work/cwd")" ] || fail "Quendrix wrote into its working directory at start: $(ls -A "$work/cwd")"

if [ -x "$tree/usr/bin/quendrix-search" ]; then
  printf '153\n370\n371\n407\n' >"$work/three-digits"
  (cd "$work/cwd" && "${run_env[@]}" "$tree/usr/bin/quendrix-search" 3 2>/dev/null) >"$work/search.out" ||
    fail "the packaged quendrix-search 3 failed"
  diff -u "$work/three-digits" "$work/search.out" >&2 || fail "the packaged quendrix-search 3 printed other numbers"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed for $package" >&2
  exit 1
fi
echo "check-package: $package passed ($(wc -l <"$work/packaged") files)"
