; SCRDUMP.COM: writes the text screen (80 x 25 cells of character and
; attribute), the cursor's column and row and whether a key waits (1 or 0)
; to SCREEN.BIN, then waits half a second so that the sound recording holds
; what follows the program.
bits 16
org 0x100
        mov ah, 0x01                    ; keystroke status, the key stays
        int 0x16
        jz .no_key
        mov byte [key], 1
.no_key:
        mov ah, 0x3C
        xor cx, cx
        mov dx, name
        int 0x21
        jc .done
        mov bx, ax
        push ds
        mov ax, 0xB800
        mov ds, ax
        xor dx, dx
        mov cx, 80 * 25 * 2
        mov ah, 0x40
        int 0x21
        mov ax, 0x0040
        mov ds, ax
        mov dx, 0x50                    ; page 0 cursor: column, row
        mov cx, 2
        mov ah, 0x40
        int 0x21
        pop ds
        mov dx, key
        mov cx, 1
        mov ah, 0x40
        int 0x21
        mov ah, 0x3E
        int 0x21
.done:  mov ax, 0x0040
        mov es, ax
        mov bx, [es:0x6C]
.wait:  mov ax, [es:0x6C]
        sub ax, bx
        cmp ax, 9
        jb .wait
        mov ax, 0x4C00
        int 0x21
name:   db "SCREEN.BIN", 0
key:    db 0
