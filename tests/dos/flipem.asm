; FLIPEM.COM: flips CR0's emulation bit, as a BIOS may leave it set to say
; that no co-processor is there; a second run puts it back.
bits 16
org 0x100
        mov eax, cr0
        xor al, 4
        mov cr0, eax
        mov ax, 0x4C00
        int 0x21
