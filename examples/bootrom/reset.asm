; reset.asm - the reset code of a tiny ROM, the last 256 bytes below 1 MiB.
;
; An x86 CPU starts at F000:FFF0 in real mode, with interrupts off and no
; stack. This code sets up a stack, prints its own marker on QEMU's debug
; console (port 0xE9) and far-jumps to E000:0000, where this board expects
; its program. If nothing was put there the jump lands in empty ROM: the
; 0xFF fill bytes decode as an invalid opcode, the CPU raises interrupt 6,
; and our handler for it ends QEMU at once with a status of its own.
;
; Build: nasm -f bin reset.asm -o reset.bin   (256 bytes, to go at F000:FF00)

        bits 16
        org 0xFF00              ; we are the last 256 bytes of segment F000

PROGRAM_SEGMENT equ 0xE000      ; where this board expects its program
DEBUG_CONSOLE   equ 0xE9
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

        mov ax, cs
        mov ds, ax              ; our marker lives in our own segment
        mov si, marker
.next:  lodsb
        test al, al
        jz .go
        out DEBUG_CONSOLE, al
        jmp .next
.go:    jmp PROGRAM_SEGMENT:0x0000

; Interrupt 6: the CPU met an invalid opcode, i.e. ran into empty ROM.
invalid_opcode:
        mov al, EXIT_BAD_JUMP
        out DEBUG_EXIT, al
.stop:  hlt
        jmp .stop

marker: db "reset: jumping to E000:0000", 13, 10, 0

        times 0xFFF0 - 0xFF00 - ($ - $$) db 0xFF
; F000:FFF0, the first instruction the CPU runs.
        jmp reset
        times 0x10000 - 0xFF00 - ($ - $$) db 0xFF
