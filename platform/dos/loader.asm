; MIRELDAN.EXE around the 32-bit image: the MZ header, the real-mode start-up
; checks, the switch to protected mode (no DPMI host needed), the way back to
; real mode for DOS and BIOS calls, the interrupt stubs and the way out.
;
; Every selector's base is the load segment, and the image is linked at
; IMAGE_ORIGIN, so a label means the same offset in real and protected mode
; and a pointer in the program is an offset from the load segment.
;
; nasm -f bin -DIMAGE_BIN=file -DIMAGE_END=bytes loader.asm

%ifndef IMAGE_BIN
%error "IMAGE_BIN names the image file"
%endif
%ifndef IMAGE_END
%error "IMAGE_END is the end of the image's memory, stack included"
%endif

IMAGE_ORIGIN equ 0x2000
HEADER_BYTES equ 32
VECTORS      equ 0x78              ; up to the second controller's last IRQ

CODE32 equ 0x08
DATA32 equ 0x10
CODE16 equ 0x18
DATA16 equ 0x20

; RealModeRegisters
RR_EAX   equ 0
RR_EBX   equ 4
RR_ECX   equ 8
RR_EDX   equ 12
RR_ESI   equ 16
RR_EDI   equ 20
RR_DS    equ 24
RR_ES    equ 26
RR_FLAGS equ 28
RR_BYTES equ 32

section header start=0
        db 'MZ'
        dw (HEADER_BYTES + FILE_BYTES) % 512
        dw (HEADER_BYTES + FILE_BYTES + 511) / 512
        dw 0                                        ; no relocations
        dw HEADER_BYTES / 16
        dw (IMAGE_END - FILE_BYTES + 15) / 16       ; the rest of the image,
        dw (IMAGE_END - FILE_BYTES + 15) / 16       ; and no more: DOS keeps the rest
        dw 0                                        ; ss, relative
        dw IMAGE_ORIGIN                             ; sp: the real-mode stack below the image
        dw 0
        dw start
        dw 0                                        ; cs, relative
        dw HEADER_BYTES
        dw 0
        times HEADER_BYTES - ($ - $$) db 0

section code follows=header vstart=0
code_start:

; ---------------------------------------------------------------- real mode
bits 16
cpu 8086
start:
        mov ax, cs
        mov ds, ax
        mov [psp_segment], es

        ; An 8086 keeps flags bits 12 to 15 set, a 286 in real mode keeps
        ; them clear, and a 386, the first with eflags, keeps its alignment
        ; check bit clear. Up to the eflags test nasm allows 8086 code only:
        ; a conditional jump further than 127 bytes is the 386's 0F 8x, POP CS
        ; on an 8086 and an invalid opcode on a 286, so the branches are short
        ; ones over a plain jmp.
        pushf
        pop ax
        mov cx, ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        jne .not_8086
        jmp no_486
.not_8086:
        mov ax, cx
        or ax, 0xF000
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 0xF000
        jnz .not_286
        jmp no_486
.not_286:
cpu 386
        pushfd
        pop eax
        mov ecx, eax
        xor eax, 1 << 18
        push eax
        popfd
        pushfd
        pop eax
        push ecx
        popfd
        xor eax, ecx
        test eax, 1 << 18
        jz no_486
cpu 486

        ; A BIOS may have set CR0's EM bit, and then fninit traps.
        smsw ax
        test al, 4
        jnz no_coprocessor
        ; The co-processor answers a status and control word after fninit.
        fninit
        mov word [probe], 0x5A5A
        fnstsw [probe]
        cmp byte [probe], 0
        jne no_coprocessor
        fnstcw [probe]
        mov ax, [probe]
        and ax, 0x103F
        cmp ax, 0x003F
        jne no_coprocessor

        ; A memory manager running DOS in virtual 8086 mode forbids the switch.
        smsw ax
        test al, 1
        jnz in_v86

        mov ax, cs
        movzx eax, ax
        shl eax, 4
        mov [flat_base], eax
        mov word [exit_vector], rm_exit
        mov [exit_vector + 2], cs

        ; Descriptor bases: the load segment.
        mov si, gdt + 8
        mov cx, 4
.base:  mov [si + 2], ax
        mov edx, eax
        shr edx, 16
        mov [si + 4], dl
        mov [si + 7], dh
        add si, 8
        loop .base
        mov edx, eax
        add edx, gdt
        mov [gdtr + 2], edx
        mov edx, eax
        add edx, idt
        mov [pm_idtr + 2], edx

        ; Interrupt gates, one stub each.
        mov di, idt
        mov bx, stubs
        mov cx, VECTORS
.gate:  mov [di], bx
        mov word [di + 2], CODE32
        mov word [di + 4], 0x8E00
        mov word [di + 6], 0
        add di, 8
        add bx, 8
        loop .gate

        ; The timer's real-mode side, and Ctrl-Break, which must not end the
        ; program while the timer is taken over.
        mov ax, 0x3508
        int 0x21
        mov [system_timer_vector], bx
        mov [system_timer_vector + 2], es
        mov ax, 0x2508
        mov dx, rm_timer
        int 0x21
        mov ax, 0x2523
        mov dx, rm_break
        int 0x21

        cli
        lgdt [gdtr]
        lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword CODE32:pm_start

; Reached from the processor checks too, so 8086 code.
cpu 8086
no_486:
        mov dx, no_486_text
        jmp refuse
no_coprocessor:
        mov dx, no_coprocessor_text
        jmp refuse
in_v86:
        mov dx, v86_text
refuse:
        mov ah, 0x09
        int 0x21
        mov ax, 0x4CFF
        int 0x21
cpu 486

; Interrupt 8 while in real mode: with the program's handler installed the
; tick waits for protected mode; otherwise the system's handler takes it.
rm_timer:
        cmp dword [cs:timer_entry], 0
        je .system
        inc word [cs:waiting_ticks]
        push ax
        mov al, 0x20
        out 0x20, al
        pop ax
        iret
.system:
        jmp far [cs:system_timer_vector]

rm_break:
        iret

; Entered through call_real with al = exit status, dx = message or 0.
rm_exit:
        mov bx, cs
        mov ds, bx
        mov [exit_status], al
        cli
        cmp dword [timer_entry], 0
        je .timer_ok
        mov al, 0x36                                ; channel 0 back to 65536 counts
        out 0x43, al
        xor al, al
        out 0x40, al
        out 0x40, al
.timer_ok:
        xor bx, bx
        mov es, bx
        mov eax, [system_timer_vector]
        mov [es:8 * 4], eax
        sti
        test dx, dx
        jz .quit
        push dx
        mov ax, 0x0003
        int 0x10
        pop dx
        mov ah, 0x09
        int 0x21
.quit:  mov ah, 0x4C
        mov al, [exit_status]
        int 0x21

; ----------------------------------------------------------- protected mode
bits 32
pm_start:
        mov ax, DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, IMAGE_END
        mov edi, file_end
        mov ecx, (IMAGE_END - FILE_BYTES) / 4
        xor eax, eax
        cld
        rep stosd
        sti
        push services
        call IMAGE_ORIGIN
        add esp, 4
        mov [exit_registers + RR_EAX], eax
        mov dword [exit_registers + RR_EDX], 0
leave_program:
        push dword [exit_vector]
        push exit_registers
        call call_real                              ; does not return

; void call_real(RealModeRegisters* registers, uint32_t vector): calls the
; real-mode vector as an interrupt would, with the registers in and out.
call_real:
        push ebp
        push ebx
        push esi
        push edi
        pushfd
        cli
        mov eax, [esp]
        shr eax, 9
        and al, 1
        mov [caller_if], al
        mov esi, [esp + 24]
        mov edi, rm_registers
        mov ecx, RR_BYTES / 4
        rep movsd
        mov eax, [esp + 28]
        mov [rm_vector], eax
        mov [saved_esp], esp
        jmp CODE16:.pm16
bits 16
.pm16:  mov ax, DATA16
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, IMAGE_ORIGIN
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        push word [loader_segment_word]
        push word .rm
        retf
.rm:    mov ax, cs
        mov ss, ax
        mov ds, ax
        mov fs, ax
        mov gs, ax
        lidt [rm_idtr]
        mov ax, [rm_registers + RR_ES]
        mov es, ax
        mov eax, [rm_registers + RR_EAX]
        mov ebx, [rm_registers + RR_EBX]
        mov ecx, [rm_registers + RR_ECX]
        mov edx, [rm_registers + RR_EDX]
        mov esi, [rm_registers + RR_ESI]
        mov edi, [rm_registers + RR_EDI]
        push word [rm_registers + RR_DS]
        pop ds
        test byte [cs:caller_if], 1
        jz .call
        sti
.call:  pushf
        cli
        call far [cs:rm_vector]
        pushf
        cli
        mov [cs:rm_registers + RR_EAX], eax
        mov [cs:rm_registers + RR_EBX], ebx
        mov [cs:rm_registers + RR_ECX], ecx
        mov [cs:rm_registers + RR_EDX], edx
        mov [cs:rm_registers + RR_ESI], esi
        mov [cs:rm_registers + RR_EDI], edi
        mov [cs:rm_registers + RR_DS], ds
        mov [cs:rm_registers + RR_ES], es
        pop word [cs:rm_registers + RR_FLAGS]
        mov ax, cs
        mov ds, ax
        lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword CODE32:.back
bits 32
.back:  mov ax, DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, [saved_esp]
        mov edi, [esp + 24]
        mov esi, rm_registers
        mov ecx, RR_BYTES / 4
        rep movsd
        ; Ticks that came during a call from the foreground run now.
        cmp byte [interrupt_depth], 0
        jne .done
        cmp word [waiting_ticks], 0
        je .done
        cmp dword [timer_entry], 0
        je .done
        inc byte [interrupt_depth]
        dec word [waiting_ticks]
        call timer_service
        dec byte [interrupt_depth]
.done:  popfd
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret

; One stub per vector, 8 bytes each, pushing its number.
        align 8
stubs:
%assign n 0
%rep VECTORS
        push byte n
%if n == 8
        jmp near timer_interrupt
%elif n >= 9 && n <= 15
        jmp near low_interrupt
%elif n >= 0x70
        jmp near high_interrupt
%else
        jmp near exception
%endif
        times stubs + 8 * (n + 1) - $ db 0x90
%assign n n + 1
%endrep

SAVED_VECTOR equ 40                                 ; pushad and two segment registers

%macro enter_interrupt 0
        pushad
        push ds
        push es
        mov ax, DATA32
        mov ds, ax
        mov es, ax
        cld
%endmacro

%macro leave_interrupt 0
        pop es
        pop ds
        popad
        add esp, 4
        iretd
%endmacro

; The BIOS mapping of the interrupt controller shares vectors 8 to 15 with
; processor exceptions; the controller's in-service bit tells them apart.
%macro in_service 1                                 ; sets CF when IRQ %1 is in service
        mov al, 0x0B
        out 0x20, al
        in al, 0x20
        mov ah, al
        mov al, 0x0A
        out 0x20, al
        bt ax, 8 + %1
%endmacro

timer_interrupt:
        enter_interrupt
        in_service 0
        jnc .fault
        inc byte [interrupt_depth]
        call timer_service
        dec byte [interrupt_depth]
        leave_interrupt
.fault: mov ecx, 8
        jmp fatal

; The installed handler for this tick and any that waited in real mode; the
; system's handler when none is installed.
timer_service:
.again: mov eax, [timer_entry]
        test eax, eax
        jz .system
        push dword [timer_context]
        call eax
        add esp, 4
        cli
        cmp word [waiting_ticks], 0
        je .done
        dec word [waiting_ticks]
        jmp .again
.system:
        push dword [system_timer_vector]
        push scratch_registers
        call call_real
        add esp, 8
.done:  ret

low_interrupt:
        enter_interrupt
        mov ecx, [esp + SAVED_VECTOR]
        mov al, 0x0B
        out 0x20, al
        in al, 0x20
        mov ah, al
        mov al, 0x0A
        out 0x20, al
        movzx eax, ah
        lea edx, [ecx - 8]
        bt eax, edx
        jc reflect
        cmp ecx, 15                                 ; a spurious IRQ 7
        je .leave
        jmp fatal
.leave: leave_interrupt

high_interrupt:
        enter_interrupt
        mov ecx, [esp + SAVED_VECTOR]
reflect:
        inc byte [interrupt_depth]
        mov ebx, [flat_base]
        neg ebx
        push dword [ebx + ecx * 4]
        push scratch_registers
        call call_real
        add esp, 8
        dec byte [interrupt_depth]
        leave_interrupt

exception:
        pop ecx
        mov ax, DATA32
        mov ds, ax
        mov es, ax
        cld
fatal:                                              ; ecx = vector
        cli
        mov esp, IMAGE_END                          ; whatever the fault left there
        mov al, cl
        shr al, 4
        call hex_digit
        mov [exception_digits], al
        mov al, cl
        call hex_digit
        mov [exception_digits + 1], al
        ; An IRQ that the fault came in stays in service and holds off the
        ; clock and the keyboard for good.
        mov dx, 0xA0
        call end_interrupts
        mov dx, 0x20
        call end_interrupts
        ; The program's own way to silence the card, unless it is what faulted.
        bts word [faulted], 0
        jc .leave
        mov eax, [fault_entry]
        test eax, eax
        jz .leave
        push dword [fault_context]
        call eax
        cli
.leave: mov dword [exit_registers + RR_EAX], 255
        mov dword [exit_registers + RR_EDX], exception_text
        jmp leave_program

; Ends every interrupt in service at the controller whose command port is dx.
end_interrupts:
        mov ecx, 8
.next:  mov al, 0x0B
        out dx, al
        in al, dx
        mov ah, al
        mov al, 0x0A
        out dx, al
        test ah, ah
        jz .done
        mov al, 0x20
        out dx, al
        loop .next
.done:  ret

hex_digit:
        and al, 15
        add al, '0'
        cmp al, '9'
        jbe .ok
        add al, 'A' - '9' - 1
.ok:    ret

; ------------------------------------------------------------------- data
        align 4
; LoaderServices, as platform/dos/loader_services.h lays it out.
services:
flat_base:        dd 0
psp_segment:      dw 0
                  dw 0
                  dd call_real
system_timer_vector: dd 0
timer_entry:      dd 0
timer_context:    dd 0
waiting_ticks:    dw 0
                  dw 0
fault_entry:      dd 0
fault_context:    dd 0

loader_segment_word equ exit_vector + 2
exit_vector:      dd 0
rm_vector:        dd 0
saved_esp:        dd 0
exit_registers:   times RR_BYTES db 0
scratch_registers: times RR_BYTES db 0
rm_registers:     times RR_BYTES db 0
caller_if:        db 0
interrupt_depth:  db 0
exit_status:      db 0
faulted:          dw 0
probe:            dw 0

        align 8
gdt:    dq 0
        dw 0xFFFF, 0
        db 0, 0x9A, 0xCF, 0                         ; 32-bit code, 4 GiB
        dw 0xFFFF, 0
        db 0, 0x92, 0xCF, 0                         ; 32-bit data, 4 GiB
        dw 0xFFFF, 0
        db 0, 0x9A, 0x00, 0                         ; 16-bit code, 64 KiB
        dw 0xFFFF, 0
        db 0, 0x92, 0x00, 0                         ; 16-bit data, 64 KiB
gdt_end:
gdtr:   dw gdt_end - gdt - 1
        dd 0
pm_idtr: dw VECTORS * 8 - 1
        dd 0
rm_idtr: dw 0x3FF
        dd 0

no_486_text: db "Needs a 486 or better processor", 13, 10, "$"
no_coprocessor_text: db "Numeric co-processor required", 13, 10, "$"
v86_text: db "Cannot start: the processor runs in virtual 8086 mode.", 13, 10
          db "Start without the memory manager (EMM386 and the like).", 13, 10, "$"
exception_text: db "Processor exception 0x"
exception_digits: db "00", 13, 10, "$"

        align 8
idt:    times VECTORS * 8 db 0

        ; At least 1 KiB of real-mode stack below the image (negative: too big).
        times IMAGE_ORIGIN - 1024 - ($ - $$) db 0
        times 1024 db 0
        incbin IMAGE_BIN
        align 16, db 0
file_end:
FILE_BYTES equ file_end - code_start
