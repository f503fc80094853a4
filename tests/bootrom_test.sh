#!/usr/bin/env bash
# The program of examples/bootrom, moved by VELNOR, boots on an emulated PC
# at its new segment; left unmoved or moved to the wrong segment it does not.
#
#   tests/bootrom_test.sh VELNOR
#
# Exits 77 (skipped) where srec_cat or qemu-system-i386 is missing. Without
# nasm the committed BOOT.HEX is booted; with nasm it is also rebuilt from
# source and must come out byte for byte the same.
set -uo pipefail
velnor=$1
example=$(cd "$(dirname "$0")/../examples/bootrom" && pwd)

for tool in srec_cat qemu-system-i386 timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (apt-get install srecord qemu-system-x86)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The example script, as a user runs it; it writes BOOT.HEX and MOVED.HEX.
if ! out=$(timeout 300 "$example/run.sh" "$velnor" "$work" 2>&1); then
  fail "run.sh did not finish successfully"
fi
echo "$out"
grep -q "Hello from the moved program, running at CS=E000" <<<"$out" ||
  fail "run.sh did not print the program's line"

if command -v nasm >/dev/null; then
  cmp "$example/BOOT.HEX" "$work/BOOT.HEX" ||
    fail "BOOT.HEX built from hello.asm and reset.asm differs from the committed one"
else
  echo "nasm is not installed: booted the committed BOOT.HEX, did not rebuild it"
fi

# The example with a table mistake: the line moves nothing, VELNOR warns,
# and the example stops before it boots an image in which nothing moved.
printf '0x1000 0xE000\r\n' >"$work/MISTAKE.DAT"
mkdir -p "$work/mistake"
if out=$(timeout 300 "$example/run.sh" "$velnor" "$work/mistake" "$work/MISTAKE.DAT" 2>&1); then
  fail "run.sh succeeded with the table line 0x1000 0xE000"
fi
echo "$out"
grep -q "warning: no line begins with an old segment of four hexadecimal digits" <<<"$out" ||
  fail "run.sh with the table line 0x1000 0xE000 did not show VELNOR's warning"
grep -q "QEMU exit status" <<<"$out" && fail "run.sh booted the image of a table that moves nothing"

# The program moved to E800, where the reset code does not jump.
printf '1000 E800 the wrong segment\r\n' >"$work/WRONG.DAT"
timeout 60 "$velnor" "$work/BOOT.HEX" "$work/WRONG.HEX" "$work/WRONG.DAT" >/dev/null ||
  fail "VELNOR failed to write WRONG.HEX"

# The reset code alone in an otherwise erased 128 KiB ROM, for QEMU's own
# Intel HEX loader to put a HEX file on top of.
timeout 120 srec_cat "$work/BOOT.HEX" -intel -crop 0xF0000 0x100000 -offset -0xE0000 \
                    -fill 0xFF 0 0x20000 -o "$work/reset-only.rom" -binary ||
  fail "srec_cat could not make reset-only.rom"

marker=$'reset: jumping to E000:0000\r\n'
hello=$'Hello from the moved program, running at CS=E000\r\n'

# boot NAME HEX HOW STATUS EXPECTED: boots HEX, either made into the whole
# BIOS image by srec_cat ("rom") or loaded by QEMU's generic loader on top of
# reset-only.rom ("loader"), and requires QEMU's exit status and exactly
# the bytes written to port 0xE9.
boot() {
  local name=$1 hex=$2 how=$3 status=$4 expected=$5 got=0
  local rom=$work/$name.rom args=()
  if [ "$how" = rom ]; then
    timeout 120 srec_cat "$hex" -intel -crop 0xE0000 0x100000 -offset -0xE0000 \
                        -fill 0xFF 0 0x20000 -o "$rom" -binary || { fail "$name: srec_cat rejected $hex"; return; }
  else
    rom=$work/reset-only.rom
    args=(-device "loader,file=$hex")
  fi
  timeout 120 qemu-system-i386 -nodefaults -display none -bios "$rom" "${args[@]}" \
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

#    name           HEX booted            how     status  port 0xE9 output
boot moved          "$work/MOVED.HEX"     rom     33      "$marker$hello"
boot not-moved      "$work/BOOT.HEX"      rom     13      "$marker"
boot wrong-segment  "$work/WRONG.HEX"     rom     13      "$marker"
boot qemu-loader    "$work/MOVED.HEX"     loader  33      "$marker$hello"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
