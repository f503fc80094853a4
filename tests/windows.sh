#!/usr/bin/env bash
# Cross-builds VELNOR.exe for 64-bit Windows into build-windows/ and runs the
# end-to-end tests against it under wine. The tests themselves are built
# natively (in build/) and start the .exe through the wine loader; the cases
# that need POSIX devices or pipes are skipped there.
#
# Needs Debian's g++-mingw-w64-x86-64 and wine64 packages, plus what the
# native build needs (g++, cmake, libgtest-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

wine_loader=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
missing=()
command -v x86_64-w64-mingw32-g++ >/dev/null || missing+=(g++-mingw-w64-x86-64)
[ -x "$wine_loader" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "tests/windows.sh: missing ${missing[*]}; install with: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "== native tests build (build/)"
cmake --preset ci >/dev/null
cmake --build --preset ci

echo "== VELNOR.exe (build-windows/)"
cmake --preset windows -DVELNOR_WERROR=ON >/dev/null
cmake --build --preset windows

# Statically linked: a bare Windows has only its own system DLLs.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/VELNOR.exe | sed -n 's/^\s*DLL Name: //p')
echo "VELNOR.exe imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "tests/windows.sh: VELNOR.exe needs $dll, which a bare Windows lacks" >&2; exit 1 ;;
  esac
done

# A private wine prefix under the build folder keeps wine away from $HOME;
# the first start creates it (wineboot), which takes a few seconds. The file
# names in the tests are UTF-8, which wine reads only in a UTF-8 locale.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
echo "== wine prefix $WINEPREFIX"
if ! "$wine_loader" wineboot --init >build-windows/wineboot.log 2>&1; then
  cat build-windows/wineboot.log >&2
  exit 1
fi
# Stop this prefix's wine server, and the helpers it started, when done.
trap '"$wineserver" -k 2>/dev/null || true' EXIT

echo "== end-to-end tests of VELNOR.exe under wine"
ctest --preset wine
