; loader.asm - the reset code of a board whose loader starts a program where
; its Intel HEX file says: at the CS:IP of the file's start segment address
; record (type 03). examples/run-rom.sh reads that record and has QEMU put
; its CS:IP, as a far pointer (IP, then CS), at 0000:0500 in RAM; this code
; jumps there. If nothing was loaded at that place the jump meets memory
; filled with 0xFF: the CPU raises interrupt 6 (invalid opcode), and our
; handler for it ends QEMU at once with a status of its own.
;
; Build: nasm -f bin loader.asm -o loader.bin   (256 bytes, to go at F000:FF00)

        bits 16
        org 0xFF00              ; we are the last 256 bytes of segment F000

START_POINTER   equ 0x0500      ; the program's CS:IP, put there by QEMU
DEBUG_EXIT      equ 0xF4        ; isa-debug-exit: QEMU exits with (value << 1) | 1
EXIT_BAD_JUMP   equ 6           ;   here 13: "interrupt 6"

reset:
        cli
        xor ax, ax
        mov ss, ax              ; stack at 0000:7000, growing down into RAM
        mov sp, 0x7000
        mov ds, ax              ; DS = 0: the interrupt vector table
        mov word [6 * 4], invalid_opcode        ; entry 6 = offset, segment
        mov word [6 * 4 + 2], cs
        jmp far [START_POINTER]

; Interrupt 6: the CPU met an invalid opcode, i.e. ran into empty memory.
invalid_opcode:
        mov al, EXIT_BAD_JUMP
        out DEBUG_EXIT, al
.stop:  hlt
        jmp .stop

        times 0xFFF0 - 0xFF00 - ($ - $$) db 0xFF
; F000:FFF0, the first instruction the CPU runs.
        jmp reset
        times 0x10000 - 0xFF00 - ($ - $$) db 0xFF
