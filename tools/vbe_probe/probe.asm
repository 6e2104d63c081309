; VBEPROBE.COM: writes what a VESA BIOS answers to VBE.BIN, for turning a
; real BIOS into a card file (tools/vbe_probe/capture.sh).
;
; VBE.BIN holds, in order, little-endian:
;   the AX that 4F00h returned (2 bytes), then its 512-byte block, asked
;   for with "VBE2" in its first four bytes so that a 2.0 BIOS fills all
;   of it;
;   for each mode of the block's mode list, in list order: the mode number
;   (2 bytes), the AX that 4F01h returned for it (2 bytes), and its 256-byte
;   block, cleared before the call.
; The file ends after the last mode. Build: nasm -f bin -o VBEPROBE.COM probe.asm

        org     100h

MAX_MODES equ 512

start:
        cld
        mov     ah, 3Ch                 ; create the file
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      failed
        mov     [handle], ax

        mov     di, info                ; 4F00h into a cleared block marked "VBE2"
        mov     cx, 256
        xor     ax, ax
        rep     stosw
        mov     dword [info], 'VBE2'       ; nasm keeps the characters in order
        mov     ax, 4F00h
        mov     di, info
        int     10h
        mov     [status], ax
        mov     dx, status
        mov     cx, 2
        call    write
        mov     dx, info
        mov     cx, 512
        call    write
        cmp     word [status], 004Fh
        jne     done

        ; The list may lie anywhere, even in the block itself: copied out first.
        push    ds
        lds     si, [info + 14]
        mov     di, modes
        mov     cx, MAX_MODES - 1
.copy:  lodsw
        stosw
        cmp     ax, 0FFFFh
        je      .copied
        loop    .copy
        mov     word [es:di], 0FFFFh
.copied:
        pop     ds

        mov     si, modes
.next:  lodsw
        cmp     ax, 0FFFFh
        je      done
        mov     [mode], ax
        push    si
        mov     di, mode_info           ; 4F01h into a cleared block
        mov     cx, 128
        xor     ax, ax
        rep     stosw
        mov     ax, 4F01h
        mov     cx, [mode]
        mov     di, mode_info
        int     10h
        mov     [mode_status], ax
        mov     dx, mode                ; the mode number and its status, then the block
        mov     cx, 4
        call    write
        mov     dx, mode_info
        mov     cx, 256
        call    write
        pop     si
        jmp     .next

done:   mov     ah, 3Eh                 ; close
        mov     bx, [handle]
        int     21h
        mov     ax, 4C00h
        int     21h

failed: mov     ax, 4C01h
        int     21h

; DS:DX, CX bytes to the file.
write:  mov     ah, 40h
        mov     bx, [handle]
        int     21h
        ret

file_name   db  'VBE.BIN', 0
handle      dw  0
status      dw  0
mode        dw  0
mode_status dw  0

        align   16
info        times 512 db 0
mode_info   times 256 db 0
modes       times MAX_MODES dw 0
