#!/usr/bin/env bash
# Moves the example ROM.HEX with VELNOR, its start address too, and runs the
# moved program on an emulated PC, started where the moved file says.
#
#   examples/run-rom.sh [VELNOR [OUTPUT_FOLDER]]
#
# VELNOR: the tool to use (else $VELNOR, else build/VELNOR of this repository).
# OUTPUT_FOLDER: where the files made on the way go (default build/rom).
# Needs nasm, srec_cat (srecord) and qemu-system-i386 (qemu-system-x86).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velnor=${1:-${VELNOR:-$here/../build/VELNOR}}
out=${2:-$here/../build/rom}
mkdir -p "$out"

# 1. The move: code 1000 -> 3000 and data 2000 -> 4000 by VELNOR.DAT, and
#    with --move-start the start address 1000:0000 -> 3000:0000. --strict:
#    a warning stops here too, since the image would not be the one meant.
"$velnor" --strict --move-start "$here/ROM.HEX" "$out/ROM_MOVED.HEX" "$here/VELNOR.DAT"

# 2. Where the program starts: the CS and IP of the start segment address
#    record (type 03, :04000003 CS IP checksum).
start=$(grep -i -m 1 '^:04000003' "$out/ROM_MOVED.HEX") ||
  { echo "run-rom.sh: ROM_MOVED.HEX has no start segment address record"; exit 1; }
cs=${start:9:4}
ip=${start:13:4}
echo "run-rom.sh: start address $cs:$ip"

# 3. The memory from 0x10000 to 0x9FFFF (the first 64 KiB hold the interrupt
#    table, the stack and the start address): the moved file's data, and
#    0xFF wherever it has none, so that a jump to where nothing was loaded,
#    such as the old place, meets an invalid opcode.
srec_cat "$out/ROM_MOVED.HEX" -intel -crop 0x10000 0xA0000 -offset -0x10000 \
         -fill 0xFF 0 0x90000 -o "$out/memory.bin" -binary

# 4. A 128 KiB BIOS image with the reset code of loader.asm at its top, the
#    rest erased (0xFF).
nasm -f bin "$here/loader.asm" -o "$out/loader.bin"
srec_cat "$out/loader.bin" -binary -offset 0x1FF00 -fill 0xFF 0 0x20000 \
         -o "$out/bios.rom" -binary

# 5. Boot: QEMU puts the memory at 0x10000 and the start address, as a far
#    pointer, at 0000:0500, where the reset code takes it from. Port 0xE9 goes
#    to standard output; the program ends QEMU through isa-debug-exit with
#    status 33, the reset code's interrupt 6 handler with 13.
status=0
timeout 20 qemu-system-i386 -nodefaults -display none -bios "$out/bios.rom" \
  -device "loader,file=$out/memory.bin,addr=0x10000,force-raw=on" \
  -device "loader,addr=0x500,data=0x$cs$ip,data-len=4" \
  -debugcon stdio -device isa-debug-exit,iobase=0xf4,iosize=1 || status=$?
case $status in
  33) echo "run-rom.sh: QEMU exit status 33: the program ran" ;;
  13) echo "run-rom.sh: QEMU exit status 13: a jump met empty memory (invalid opcode)"; exit 1 ;;
  *)  echo "run-rom.sh: QEMU exit status $status"; exit 1 ;;
esac
