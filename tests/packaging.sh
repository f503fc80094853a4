#!/usr/bin/env bash
# Checks the Linux packages that `cpack` makes from the build in build/:
#   - the .deb and the .tar.gz hold exactly the expected files;
#   - lintian finds nothing in the .deb (no error, warning or information);
#   - the copyright file states the license of LICENSE;
#   - hardening-check passes on the installed binary;
#   - the binary installed from the .deb (dpkg -x into a scratch root) turns
#     the example into the same bytes as build/VELNOR;
#   - a second build of the same sources in another folder gives the same
#     VELNOR, .deb and .tar.gz, byte for byte.
# Skipped with a message when lintian, hardening-check (devscripts) or the
# dpkg tools are missing; .ci/run installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
# Some package members take their modes from the umask: packages are made
# with the usual 022, whatever the caller's.
umask 022

missing=()
command -v lintian >/dev/null || missing+=(lintian)
command -v hardening-check >/dev/null || missing+=(devscripts)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "packaging: skipped, missing ${missing[*]} (apt-get install ${missing[*]})"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging: $*" >&2; exit 1; }

version=$(sed -n 's/^project(VELNOR VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb=velnor_${version}_${arch}.deb
tgz=VELNOR-${version}-Linux.tar.gz

echo "== packages of build/"
cmake --preset ci >/dev/null
cmake --build --preset ci
rm -f build/"$deb" build/"$tgz"
(cd build && cpack -G "DEB;TGZ" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }

echo "== contents"
expected_files="./usr/bin/VELNOR
./usr/share/doc/velnor/changelog.gz
./usr/share/doc/velnor/copyright
./usr/share/man/man1/VELNOR.1.gz"
files=$(dpkg-deb --fsys-tarfile build/"$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected_files" ] || fail "$deb holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"
files=$(tar -tzf build/"$tgz" | grep -v '/$' | sed "s|^VELNOR-${version}-Linux/|./usr/|" | sort)
[ "$files" = "$expected_files" ] || fail "$tgz holds:"$'\n'"$files"
echo "$deb and $tgz hold: $(echo $expected_files)"

echo "== lintian $deb"
# -I --pedantic shows every tag there is; errors, warnings and informational
# tags fail the check.
if ! timeout 300 lintian -I --pedantic --fail-on error,warning,info build/"$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian found problems in $deb"
fi
grep -v "running with root privileges" "$work/lintian.log" || echo "(no tags)"

echo "== install into a scratch root"
root="$work/root"
dpkg-deb -x build/"$deb" "$root"
installed="$root/usr/bin/VELNOR"

# The copyright file names LICENSE's holders, and its license paragraph is
# LICENSE's permission notice, each line indented by one space and an empty
# line written as " .".
doc="$root/usr/share/doc/velnor"
holders=$(sed -n 's/^Copyright (c) //p' LICENSE)
grep -qxF "Copyright: $holders" "$doc/copyright" || fail "the copyright file does not name $holders"
awk 'seen == 2 { if ($0 == " .") print ""; else if ($0 ~ /^ [^ ]/) print substr($0, 2); else print "malformed: [" $0 "]" }
     /^License: Expat$/ { seen++ }' "$doc/copyright" >"$work/license-text"
sed '1,/^Copyright /d' LICENSE | sed '1{/^$/d}' | cmp -s - "$work/license-text" ||
  fail "the copyright file's license text differs from LICENSE"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "the copyright file is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^velnor ($version) " ||
  fail "the changelog's first entry is not version $version"

echo "== hardening-check"
# Control flow protection (CET) needs C start files built with it; Debian 12
# has none, so no program linked there carries the marking.
timeout 60 hardening-check --nocfprotection "$installed" || fail "hardening-check failed on the installed VELNOR"

echo "== the installed binary on the example"
for name in built installed; do
  if [ "$name" = built ]; then binary=build/VELNOR; else binary=$installed; fi
  status=0
  timeout 10 "$binary" --move-start examples/ROM.HEX "$work/$name.HEX" examples/VELNOR.DAT >"$work/$name.out" || status=$?
  [ "$status" -eq 0 ] || fail "$binary on the example: exit status $status"
  [ "$(cat "$work/$name.out")" = $'Complete\r' ] || fail "$binary on the example printed: $(cat -A "$work/$name.out")"
done
cmp "$work/built.HEX" "$work/installed.HEX" || fail "the installed VELNOR writes other bytes than build/VELNOR"
cmp -s examples/ROM.HEX "$work/installed.HEX" && fail "the installed VELNOR left the example unchanged"
echo "same output as build/VELNOR"

echo "== a second build in another folder"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "packaging: not a git checkout, the second build is skipped"
  echo "packaging: all other checks passed"
  exit 0
fi
# The sources (committed or not, without build folders) copied elsewhere,
# built and packaged again with the date the first packages got from the last
# commit.
copy="$work/another/folder/velnor-source"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done | xargs -0 cp --parents -t "$copy"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
(
  cd "$copy"
  cmake --preset ci -DVELNOR_TESTS=OFF >/dev/null
  cmake --build --preset ci --target VELNOR >/dev/null
  cd build && SOURCE_DATE_EPOCH=$epoch cpack -G "DEB;TGZ" >/dev/null 2>&1
) || fail "the second build failed"
for file in VELNOR "$deb" "$tgz"; do
  cmp build/"$file" "$copy/build/$file" || fail "$file differs between two builds of the same sources"
done
echo "identical: VELNOR, $deb, $tgz"
echo "packaging: all checks passed"
