#!/usr/bin/env bash
# Cross-builds VELNOR.exe for 64-bit Windows into build-windows/ and runs the
# end-to-end tests against it under wine. The tests themselves are built
# natively (in build/) and start the .exe through the wine loader; the cases
# that need POSIX devices or pipes are skipped there. Then checks the zip
# package: its files and their CR LF line ends, the version resource of the
# VELNOR.exe in it, that this VELNOR.exe turns the example into the bytes
# build/VELNOR writes, and that examples\relocate.bat does so under wine's
# cmd and cleans up after a failed run.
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

# Statically linked: a bare Windows has only its own system DLLs (advapi32
# gives the stack protector its random guard).
imports=$(x86_64-w64-mingw32-objdump -p build-windows/VELNOR.exe | sed -n 's/^\s*DLL Name: //p')
echo "VELNOR.exe imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;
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
# One wine server for the whole step, started here without limits and kept
# (-p) until the end. Left to itself, wine's server quits a few seconds
# after its last client, and the next run starts a new one with that run's
# limits: under a test's file-size limit the new server dies ("wineserver
# crashed"), depending on the timing alone. The server wineboot started is
# stopped first (-k waits until it is gone), so that the kept one is the
# only one.
"$wineserver" -k 2>/dev/null || true
if ! (ulimit -f unlimited 2>/dev/null; "$wineserver" -p); then
  echo "tests/windows.sh: cannot start a wine server for $WINEPREFIX" >&2
  exit 1
fi
# The tests under a limit ask for it (tests/test_files.cpp).
export VELNOR_TEST_RUNNER_SERVER=kept

echo "== end-to-end tests of VELNOR.exe under wine"
ctest --preset wine

echo "== long paths and file identity of VELNOR.exe"
# Wine takes paths of 260 characters and more with or without the manifest,
# and answers FileIdInfo with the number of the 64-bit file index: the tests
# above cannot tell either apart, so both are checked here. The manifest is
# resource type 24 (RT_MANIFEST), id 1, and must declare longPathAware.
long_paths='<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
checks=build-windows/checks
rm -rf "$checks" && mkdir -p "$checks"
if command -v wrestool >/dev/null; then
  wrestool -x --raw --type=24 --name=1 build-windows/VELNOR.exe >"$checks/manifest.xml"
else
  cp build-windows/VELNOR.exe "$checks/manifest.xml"  # its text, unchecked as a resource
fi
for line in "$long_paths" '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; do
  if ! grep -qF "$line" "$checks/manifest.xml"; then
    echo "tests/windows.sh: VELNOR.exe has no manifest (type 24, id 1) with $line" >&2
    exit 1
  fi
done
# An output that names the input is found out through the files' identity,
# which asks for FileIdInfo (class 0x12), and gets it: in wine's trace of the
# calls into its DLLs (the tool makes no other GetFileInformationByHandleEx
# call).
printf ':00000001FF\r\n' >"$checks/in.hex"
printf '1000 2000\r\n' >"$checks/table.dat"
status=0
(cd "$checks" && WINEDEBUG=+relay timeout 60 "$wine_loader" ../VELNOR.exe in.hex in.hex table.dat \
  >out.txt 2>relay.log) || status=$?
if [ "$status" -ne 255 ] || [ "$(cat "$checks/out.txt")" != $'Can\'t open OutputHexFile\r' ] ||
    ! grep -q 'Call KERNEL32.GetFileInformationByHandleEx([0-9a-f]*,00000012,' "$checks/relay.log" ||
    ! grep -q 'Ret  KERNEL32.GetFileInformationByHandleEx() retval=00000001' "$checks/relay.log"; then
  echo "tests/windows.sh: VELNOR.exe with the input as output: exit $status, output: $(cat -A "$checks/out.txt");" \
    "GetFileInformationByHandleEx calls: $(grep -c 'Call KERNEL32.GetFileInformationByHandleEx(' "$checks/relay.log")" >&2
  exit 1
fi
echo "VELNOR.exe: manifest with longPathAware and asInvoker; file identity through FileIdInfo"

echo "== the zip package"
version=$(sed -n 's/^project(VELNOR VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=VELNOR-${version}-win64
rm -f build-windows/"$package".zip
cpack --preset windows >build-windows/cpack.log 2>&1 || { cat build-windows/cpack.log >&2; exit 1; }
work=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$OLDPWD/build-windows/$package.zip")
files=$(cd "$work" && find . -type f | sort)
expected="./$package/LICENSE
./$package/README.md
./$package/VELNOR.exe
./$package/VELNOR.txt
./$package/examples/ROM.HEX
./$package/examples/VELNOR.DAT
./$package/examples/relocate.bat"
if [ "$files" != "$expected" ]; then
  echo "tests/windows.sh: $package.zip holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected" >&2
  exit 1
fi
# The text files with CR LF line ends, for Windows editors; the example's
# files as they are, already CR LF.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
for file in LICENSE README.md examples/windows/relocate.bat; do
  crlf "$file" | cmp - "$work/$package/${file/windows\//}"
done
cmp examples/ROM.HEX "$work/$package/examples/ROM.HEX"
cmp examples/VELNOR.DAT "$work/$package/examples/VELNOR.DAT"
# The manual page as plain ASCII text: no overstrikes or terminal escapes.
manual="$work/$package/VELNOR.txt"
if LC_ALL=C grep -qv $'\r$' "$manual"; then
  echo "tests/windows.sh: VELNOR.txt has lines without CR LF" >&2
  exit 1
fi
tr -d '\r' <"$manual" >"$work/VELNOR.lf.txt"
if LC_ALL=C grep -q '[^[:print:][:space:]]' "$manual" || ! grep -q "^VELNOR(1) .* VELNOR(1)$" "$work/VELNOR.lf.txt" ||
    ! grep -q "^VELNOR $version .* VELNOR(1)$" "$work/VELNOR.lf.txt"; then
  echo "tests/windows.sh: VELNOR.txt is not the manual page of version $version as plain text" >&2
  exit 1
fi
echo "$package.zip holds: $(echo $files)"

# The version resource, read from the file: the fixed part's file and product
# versions (after the signature FEEF04BD) and the strings Explorer shows.
exe="$work/$package/VELNOR.exe"
if command -v wrestool >/dev/null; then
  wrestool -x --raw --type=version "$exe" >"$work/version.res"
  [ -s "$work/version.res" ] || { echo "tests/windows.sh: VELNOR.exe has no version resource" >&2; exit 1; }
  IFS=. read -r major minor patch <<<"$version"
  packed=$(printf '%08x%08x' $(((major << 16) | minor)) $((patch << 16)))
  fixed=$(od -An -v -tx4 --endian=little "$work/version.res" | tr -s ' \n' ' ' |
    sed -n 's/.* feef04bd \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) .*/\2\3 \4\5/p')
  if [ "$fixed" != "$packed $packed" ]; then
    echo "tests/windows.sh: fixed file and product versions '$fixed', expected '$packed $packed'" >&2
    exit 1
  fi
  strings=$(strings -el "$work/version.res" | paste -sd '|')
  for pair in "ProductName|VELNOR" "FileVersion|$version" "ProductVersion|$version" \
      "FileDescription|VELNOR - relocate segments in Intel HEX files" \
      "LegalCopyright|$(grep '^Copyright (c) ' LICENSE). MIT License." \
      "OriginalFilename|VELNOR.exe"; do
    if [[ "|$strings|" != *"|$pair|"* ]]; then
      echo "tests/windows.sh: the version resource lacks ${pair/|/ = }; it holds: $strings" >&2
      exit 1
    fi
  done
  echo "version resource: $version, $(strings -el "$work/version.res" | sed -n '/^LegalCopyright$/{n;p}')"
else
  echo "tests/windows.sh: wrestool not found (apt-get install icoutils), the version resource is not checked"
fi

# The zipped VELNOR.exe on the example writes what the native build writes.
timeout 10 build/VELNOR --move-start examples/ROM.HEX "$work/native.HEX" examples/VELNOR.DAT >/dev/null
cp examples/ROM.HEX examples/VELNOR.DAT "$work/"
status=0
(cd "$work" && timeout 60 "$wine_loader" "$exe" --move-start ROM.HEX ROM_MOVED.HEX VELNOR.DAT >"$work/wine.out") || status=$?
if [ "$status" -ne 0 ] || [ "$(cat "$work/wine.out")" != $'Complete\r' ]; then
  echo "tests/windows.sh: the zipped VELNOR.exe on the example: exit $status, output: $(cat -A "$work/wine.out")" >&2
  exit 1
fi
cmp "$work/native.HEX" "$work/ROM_MOVED.HEX"
echo "the zipped VELNOR.exe converts the example as build/VELNOR does"

# examples\relocate.bat from the zip, run by wine's cmd from another folder:
# it writes the same ROM_MOVED.HEX beside itself; with the table missing it
# fails with exit status 1 and removes the ROM_MOVED.HEX of the run before.
examples="$work/$package/examples"
status=0
(cd "$work" && timeout 60 "$wine_loader" cmd /c "$package\\examples\\relocate.bat" >"$work/bat.out") || status=$?
if [ "$status" -ne 0 ] || [ "$(cat "$work/bat.out")" != $'Complete\r\nrelocate.bat: ROM_MOVED.HEX written\r' ]; then
  echo "tests/windows.sh: relocate.bat: exit $status, output: $(cat -A "$work/bat.out")" >&2
  exit 1
fi
cmp "$work/native.HEX" "$examples/ROM_MOVED.HEX"
rm "$examples/VELNOR.DAT"
status=0
(cd "$work" && timeout 60 "$wine_loader" cmd /c "$package\\examples\\relocate.bat" >"$work/bat.out") || status=$?
if [ "$status" -ne 1 ] || [ -e "$examples/ROM_MOVED.HEX" ] ||
    [ "$(cat "$work/bat.out")" != $'Can\'t open ConvertInformationFile\r\nrelocate.bat: VELNOR failed, ROM_MOVED.HEX removed\r' ]; then
  echo "tests/windows.sh: relocate.bat without its table: exit $status, output: $(cat -A "$work/bat.out")" >&2
  exit 1
fi
echo "examples\\relocate.bat relocates the example, and fails cleanly without its table"
