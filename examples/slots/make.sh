#!/bin/sh
# Makes FIRMWARE.HEX and APP.HEX, the linear examples. FIRMWARE.HEX is a 1 KiB Cortex-M style image
# placed at 0x08000000 (slot A of a dual-slot flash), as objcopy writes an
# image from a binary: one type 04 record for its 64 KiB window, 16-byte
# data records and a start linear address (type 05) at the image's start.
# APP.HEX is the same image built for slot A behind a 32 KiB bootloader, at
# 0x08008000 (reset handler 0x08008101).
#
# The binary: a vector table (initial stack pointer 0x20005000, reset
# handler at 0x08000101, Thumb), then a reset handler that loops, then zeros.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf '\000\120\000\040'           # initial SP 0x20005000
  printf '\001\001\000\010'           # reset 0x08000101
  head -c 248 /dev/zero               # the other vectors
  printf '\376\347'                   # reset handler: b .
  head -c 766 /dev/zero
} >"$work/firmware.bin"
# objcopy writes CR LF line ends, as the other examples have.
objcopy -I binary -O ihex --change-addresses 0x08000000 "$work/firmware.bin" FIRMWARE.HEX
{
  printf '\000\120\000\040'           # initial SP 0x20005000
  printf '\001\201\000\010'           # reset 0x08008101
  head -c 248 /dev/zero
  printf '\376\347'
  head -c 766 /dev/zero
} >"$work/app.bin"
objcopy -I binary -O ihex --change-addresses 0x08008000 "$work/app.bin" APP.HEX
