; ROM.asm - the example program of ROM.HEX: code at 1000:0000, data at
; 2000:0000, and its entry, 1000:0000, in a start segment address record.
;
; A 16-bit real-mode program that runs wherever it is loaded, as long as its
; data stays 1000h paragraphs (64 KiB) above its code: it names no segment
; of its own. Jumps and calls are near; CS is the segment it was started at,
; and DS is taken from CS plus that distance. Moved by a table that moves
; both segments by the same amount (VELNOR.DAT: 1000 -> 3000, 2000 -> 4000),
; with its start address moved too (--move-start), it runs at the new place.
;
; It writes a line with the CS and DS it runs at to QEMU's debug console
; (port 0xE9), then ends QEMU through the isa-debug-exit device.
;
; Build, as tests/example_test.sh does to check the committed ROM.HEX:
;   nasm -f ith ROM.asm -o ROM.ith
;   srec_cat ROM.ith -intel -o - -intel -address-length=3 -obs=16 |
;     sed '$i :0400000310000000E9' | sed 's/$/\r/' >ROM.HEX
; srec_cat turns nasm's Extended Linear Address records (type 04) into
; segment records; the start segment address record, CS 1000 and IP 0000,
; is put before the end-of-file record by sed, since srec_cat would write
; the start as one 32-bit number (0001:0000) instead of a CS and an IP.

        bits 16
        cpu 186                 ; for "rol ax, 4" (shift by an immediate)

DATA_DISTANCE   equ 0x1000      ; paragraphs from the code segment to the data
DEBUG_CONSOLE   equ 0xE9        ; every byte written here appears on -debugcon
DEBUG_EXIT      equ 0xF4        ; isa-debug-exit,iobase=0xf4: QEMU exits with
EXIT_OK         equ 0x10        ;   status (value << 1) | 1, here 33

; The code, linked at 1000:0000; offsets count from the start of its segment.
        section code start=0x10000 vstart=0
start:
        mov ax, cs              ; whatever segment we were started at ...
        add ax, DATA_DISTANCE   ; ... our data lies this far above it
        mov ds, ax
        mov si, greeting
        call print
        mov ax, cs
        call print_hex16
        mov si, data_at
        call print
        mov ax, ds
        call print_hex16
        mov si, line_end
        call print
        mov al, EXIT_OK
        out DEBUG_EXIT, al      ; QEMU ends here
.stop:  hlt                     ; (only reached without the exit device)
        jmp .stop

; Writes the zero-terminated string at DS:SI to the debug console.
print:
        lodsb                   ; AL = [DS:SI], SI = SI + 1
        test al, al
        jz .done
        out DEBUG_CONSOLE, al
        jmp print
.done:  ret

; Writes AX as four hex digits, most significant first.
print_hex16:
        mov cx, 4
.digit: rol ax, 4               ; bring the next digit to the bottom four bits
        push ax
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1   ; 10..15 become 'A'..'F'
.out:   out DEBUG_CONSOLE, al
        pop ax
        loop .digit             ; CX = CX - 1, again while CX is not 0
        ret

; The data, linked at 2000:0000.
        section data start=0x20000 vstart=0
greeting: db "VELNOR example: code at CS=", 0
data_at:  db ", data at DS=", 0
line_end: db 13, 10, 0
