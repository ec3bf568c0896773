; STUFFKEY.COM: puts a space into the keyboard buffer, as if typed before
; the next program starts.
bits 16
org 0x100
        mov ah, 0x05
        mov cx, 0x3920
        int 0x16
        mov ax, 0x4C00
        int 0x21
