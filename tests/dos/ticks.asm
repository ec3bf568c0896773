; TICKS.COM: appends the BIOS clock's tick count (4 bytes, about 18.2 ticks
; a second) to TICKS.BIN.
bits 16
org 0x100
        mov ax, 0x3D01                  ; open for writing
        mov dx, name
        int 0x21
        jnc .open
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc .done
.open:  mov bx, ax
        mov ax, 0x4202                  ; to the end
        xor cx, cx
        xor dx, dx
        int 0x21
        push ds
        mov ax, 0x0040
        mov ds, ax
        mov dx, 0x6C
        mov cx, 4
        mov ah, 0x40
        int 0x21
        pop ds
        mov ah, 0x3E
        int 0x21
.done:  mov ax, 0x4C00
        int 0x21
name:   db "TICKS.BIN", 0
