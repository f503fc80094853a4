#!/usr/bin/env bash
# The example ROM.HEX runs on an emulated PC wherever VELNOR moves it, when
# its start address is moved with it (--move-start); moved without its start
# address, the start meets empty memory.
#
#   tests/example_test.sh VELNOR
#
# Exits 77 (skipped) where nasm, srec_cat or qemu-system-i386 is missing.
set -uo pipefail
velnor=$1
examples=$(cd "$(dirname "$0")/../examples" && pwd)

for tool in nasm srec_cat qemu-system-i386 timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (apt-get install nasm srecord qemu-system-x86)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The committed ROM.HEX is what ROM.asm builds, byte for byte, by the
# commands its header gives.
if ! timeout 60 nasm -f ith "$examples/ROM.asm" -o "$work/ROM.ith"; then
  fail "nasm could not build ROM.asm"
elif ! timeout 60 srec_cat "$work/ROM.ith" -intel -o - -intel -address-length=3 -obs=16 |
    sed '$i :0400000310000000E9' | sed 's/$/\r/' >"$work/ROM.HEX"; then
  fail "srec_cat could not convert ROM.asm's output"
elif ! cmp "$examples/ROM.HEX" "$work/ROM.HEX"; then
  fail "ROM.HEX built from ROM.asm differs from the committed one"
else
  echo "ok: ROM.HEX is what ROM.asm builds"
fi

# The example script, as a user runs it.
if ! out=$(timeout 300 "$examples/run-rom.sh" "$velnor" "$work/run" 2>&1); then
  fail "run-rom.sh did not finish successfully"
fi
echo "$out"
grep -q "VELNOR example: code at CS=3000, data at DS=4000" <<<"$out" ||
  fail "run-rom.sh did not print the moved program's line"

timeout 60 nasm -f bin "$examples/loader.asm" -o "$work/loader.bin" &&
  timeout 60 srec_cat "$work/loader.bin" -binary -offset 0x1FF00 -fill 0xFF 0 0x20000 \
    -o "$work/bios.rom" -binary || fail "could not build the BIOS image of loader.asm"

# boot NAME TABLE OPTION STATUS EXPECTED: moves ROM.HEX by TABLE (none: boots
# ROM.HEX itself) with VELNOR and OPTION, then boots it as run-rom.sh does,
# at the CS:IP of its start segment address record, with 0xFF wherever it
# has no data below 0xA0000, and requires QEMU's exit status and exactly the
# bytes written to port 0xE9.
boot() {
  local name=$1 table=$2 option=$3 status=$4 expected=$5 got=0 hex start
  if [ "$table" = none ]; then
    hex=$examples/ROM.HEX
  else
    hex=$work/$name.HEX
    printf '%s' "$table" >"$work/$name.DAT"
    timeout 60 "$velnor" $option "$examples/ROM.HEX" "$hex" "$work/$name.DAT" >/dev/null 2>"$work/$name.err" ||
      { fail "$name: VELNOR failed"; cat "$work/$name.err"; return; }
  fi
  start=$(grep -i -m 1 '^:04000003' "$hex") || { fail "$name: no start segment address record"; return; }
  timeout 120 srec_cat "$hex" -intel -crop 0x10000 0xA0000 -offset -0x10000 -fill 0xFF 0 0x90000 \
    -o "$work/$name.bin" -binary || { fail "$name: srec_cat rejected $hex"; return; }
  timeout 120 qemu-system-i386 -nodefaults -display none -bios "$work/bios.rom" \
    -device "loader,file=$work/$name.bin,addr=0x10000,force-raw=on" \
    -device "loader,addr=0x500,data=0x${start:9:4}${start:13:4},data-len=4" \
    -debugcon "file:$work/$name.out" -device isa-debug-exit,iobase=0xf4,iosize=1 \
    >"$work/$name.qemu" 2>&1 || got=$?
  printf '%s' "$expected" >"$work/$name.expected"
  if [ "$got" != "$status" ] || ! cmp -s "$work/$name.expected" "$work/$name.out"; then
    fail "$name: QEMU exit status $got (expected $status), port 0xE9 wrote:"
    od -c "$work/$name.out" | head -8
    cat "$work/$name.qemu"
  else
    echo "ok: $name: exit status $got"
  fi
}

ran=$'VELNOR example: code at CS=%s, data at DS=%s\r\n'
table=$(<"$examples/VELNOR.DAT")

#    name                 table                       option        status  port 0xE9 output
boot unmoved              none                        ""            33      "$(printf "$ran" 1000 2000)"$'\n'
boot moved                "$table"                    --move-start  33      "$(printf "$ran" 3000 4000)"$'\n'
boot moved-elsewhere      $'1000 8000\n2000 9000\n'   --move-start  33      "$(printf "$ran" 8000 9000)"$'\n'
boot start-left-behind    "$table"                    ""            13      ""

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
