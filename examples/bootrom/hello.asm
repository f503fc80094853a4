; hello.asm - the program that gets moved.
;
; A 16-bit real-mode program that runs at whatever segment it is loaded at:
; it refers to its own code and data only by offsets from that segment (near
; jumps and calls, DS taken from CS), never by a segment number of its own.
; It prints a line and the CS it runs at to QEMU's debug console (port 0xE9),
; then ends QEMU through the isa-debug-exit device.
;
; Build: nasm -f bin hello.asm -o hello.bin   (a flat image, offset 0 = first byte)

        bits 16
        cpu 186                 ; for "rol ax, 4" (shift by an immediate)
        org 0                   ; offsets count from the start of our segment

DEBUG_CONSOLE   equ 0xE9        ; every byte written here appears on -debugcon
DEBUG_EXIT      equ 0xF4        ; isa-debug-exit,iobase=0xf4: QEMU exits with
EXIT_OK         equ 0x10        ;   status (value << 1) | 1, here 33

start:
        mov ax, cs              ; whatever segment we were jumped to ...
        mov ds, ax              ; ... holds our data too
        mov si, greeting
        call print
        mov ax, cs              ; then CS itself, as four hex digits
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

greeting: db "Hello from the moved program, running at CS=", 0
line_end: db 13, 10, 0
