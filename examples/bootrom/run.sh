#!/usr/bin/env bash
# Moves the example program with VELNOR and boots it on an emulated PC.
#
#   examples/bootrom/run.sh [VELNOR [OUTPUT_FOLDER [TABLE]]]
#
# VELNOR: the tool to use (else $VELNOR, else build/VELNOR of this repository).
# OUTPUT_FOLDER: where the files made on the way go (default build/bootrom).
# TABLE: the conversion table (default VELNOR.DAT beside this script).
# Needs srec_cat (srecord) and qemu-system-i386 (qemu-system-x86); nasm too if
# BOOT.HEX is to be built from hello.asm and reset.asm, else the committed
# BOOT.HEX is used.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velnor=${1:-${VELNOR:-$here/../../build/VELNOR}}
out=${2:-$here/../../build/bootrom}
table=${3:-$here/VELNOR.DAT}
mkdir -p "$out"

# 1. BOOT.HEX, as a segment-addressing toolchain would write it: the program
#    linked at 1000:0000 (address 0x10000), the reset code at F000:FF00
#    (0xFFF00), in Intel HEX with Extended Segment Address (02) records and
#    DOS line ends.
if command -v nasm >/dev/null; then
  nasm -f bin "$here/hello.asm" -o "$out/hello.bin"
  nasm -f bin "$here/reset.asm" -o "$out/reset.bin"
  srec_cat "$out/hello.bin" -binary -offset 0x10000 \
           "$out/reset.bin" -binary -offset 0xFFF00 \
           -o - -intel -address-length=3 -obs=16 | sed 's/$/\r/' >"$out/BOOT.HEX"
else
  echo "run.sh: nasm not found, using the committed BOOT.HEX"
  cp "$here/BOOT.HEX" "$out/BOOT.HEX"
fi

# 2. Move the program from segment 1000 to E000, where the reset code jumps.
#    An error stops here; so does a warning (a table line that moves
#    nothing, say), since the image would not be the one meant.
"$velnor" "$out/BOOT.HEX" "$out/MOVED.HEX" "$table" 2>"$out/velnor-warnings.txt"
if [ -s "$out/velnor-warnings.txt" ]; then
  cat "$out/velnor-warnings.txt" >&2
  echo "run.sh: VELNOR warned about the table; not booting the image"
  exit 1
fi

# 3. A 128 KiB BIOS image: QEMU maps it at E0000-FFFFF, so it holds both
#    E000:0000 and F000:FFF0. Unused bytes are 0xFF, as in an erased ROM.
srec_cat "$out/MOVED.HEX" -intel -crop 0xE0000 0x100000 -offset -0xE0000 \
         -fill 0xFF 0 0x20000 -o "$out/bios.rom" -binary

# 4. Boot it. With -bios QEMU runs our image directly from the reset vector.
#    Port 0xE9 goes to standard output; the program ends QEMU through
#    isa-debug-exit with status 33, the reset code's interrupt 6 handler
#    with 13.
status=0
timeout 20 qemu-system-i386 -nodefaults -display none -bios "$out/bios.rom" \
  -debugcon stdio -device isa-debug-exit,iobase=0xf4,iosize=1 || status=$?
case $status in
  33) echo "run.sh: QEMU exit status 33: the program ran" ;;
  13) echo "run.sh: QEMU exit status 13: the jump met empty ROM (invalid opcode)"; exit 1 ;;
  *)  echo "run.sh: QEMU exit status $status"; exit 1 ;;
esac
