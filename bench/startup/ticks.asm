; TICKS.COM: writes the BIOS tick count (0040:006Ch, 18.2 a second) as "T" and 8 hex digits.
        org 100h
        push ds
        mov ax, 40h
        mov ds, ax
        cli                     ; the timer handler updates the dword: read both words at once
        mov dx, [6Eh]
        mov ax, [6Ch]
        sti
        pop ds
        mov di, digits
        mov cx, 4
.high:  rol dx, 4
        call .put
        loop .high
        mov dx, ax
        mov cx, 4
.low:   rol dx, 4
        call .put
        loop .low
        mov ah, 40h             ; write to standard output
        mov bx, 1
        mov cx, line_end - line
        mov dx, line
        int 21h
        mov ax, 4C00h
        int 21h
.put:   mov bl, dl
        and bl, 0Fh
        add bl, '0'
        cmp bl, '9'
        jbe .digit
        add bl, 'A' - '9' - 1
.digit: mov [di], bl
        inc di
        ret
line:   db 'T'
digits: db '00000000', 13, 10
line_end:
