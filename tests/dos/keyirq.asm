; KEYIRQ.COM: whether the keyboard's interrupt still comes through. Sends
; the keyboard an echo command, whose answer arrives as IRQ 1 like a struck
; key's scan code, and counts that interrupt in a handler of its own; writes
; KEY.BIN, 1 when it came within a bounded wait and 0 when not. An IRQ left
; in service or masked holds it off.
bits 16
org 0x100
        mov ax, 0x3509
        int 0x21
        mov [old_vector], bx
        mov [old_vector + 2], es
        mov ax, 0x2509
        mov dx, irq1
        int 0x21
.busy:  in al, 0x64                     ; until the controller takes a byte
        test al, 2
        jnz .busy
        mov al, 0xEE
        out 0x60, al
        mov dx, 16
.outer: xor cx, cx
.wait:  cmp byte [key], 0
        jne .done
        loop .wait
        dec dx
        jnz .outer
.done:  push ds
        lds dx, [old_vector]
        mov ax, 0x2509
        int 0x21
        pop ds
        mov ah, 0x3C
        xor cx, cx
        mov dx, name
        int 0x21
        jc .quit
        mov bx, ax
        mov ah, 0x40
        mov cx, 1
        mov dx, key
        int 0x21
        mov ah, 0x3E
        int 0x21
.quit:  mov ax, 0x4C00
        int 0x21

irq1:   push ax
        in al, 0x60
        mov byte [cs:key], 1
        mov al, 0x20
        out 0x20, al
        pop ax
        iret

old_vector: dd 0
key:    db 0
name:   db "KEY.BIN", 0
