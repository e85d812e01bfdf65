; FILELOOP.COM: writes, reads back and compares four 4 KB files in a loop, nearly all its time
; inside INT 21h, until the key q is pressed (seen through INT 16h, never through DOS). Round n
; writes FLk.DAT (k = 0..3) with byte i = (i*7 + n + k*31) mod 256, reads it back and
; compares. Every DOS call must come back with carry clear, the expected AX, and BP, SI, DI,
; DS and ES as they went in. Then it prints "FILELOOP rounds=RRRRRRRR errors=EEEE" (hex) and
; ends with status 0, or 1 when something was wrong.
	cpu	386
	org	100h

SIZE	equ	4096

; dos EXPECTED_AX (or -1 for any): INT 21h, then the checks; counts a failure in [errors].
%macro dos 1
	mov	bp, 0BEEFh
	mov	si, 1357h
	mov	di, 2468h
	int	21h
	call	check
%if %1 >= 0
	cmp	ax, %1
	je	%%ok
	inc	word [errors]
%%ok:
%endif
%endmacro

start:
	mov	si, running
	call	puts
	xor	ebx, ebx		; round number
.round:	xor	cx, cx			; file number k
.file:	push	cx
	mov	[k], cl
	mov	[n], ebx
	; fill: out[i] = i*7 + n + k*31
	mov	al, cl
	mov	ah, 31
	mul	ah
	add	al, bl
	mov	di, out
	mov	cx, SIZE
.fill:	stosb
	add	al, 7
	loop	.fill
	mov	al, [k]
	add	al, '0'
	mov	[name + 2], al

	mov	ah, 3Ch			; create
	xor	cx, cx
	mov	dx, name
	dos	-1
	mov	[handle], ax
	mov	bx, ax
	mov	ah, 40h			; write
	mov	cx, SIZE
	mov	dx, out
	dos	SIZE
	mov	bx, [handle]
	mov	ah, 3Eh
	dos	-1
	mov	ax, 3D00h		; open for reading
	mov	dx, name
	dos	-1
	mov	[handle], ax
	mov	bx, ax
	mov	ah, 3Fh			; read back
	mov	cx, SIZE
	mov	dx, back
	dos	SIZE
	mov	bx, [handle]
	mov	ah, 3Eh
	dos	-1
	mov	si, out
	mov	di, back
	mov	cx, SIZE
	repe	cmpsb
	je	.same
	inc	word [errors]
.same:	mov	ebx, [n]
	pop	cx
	inc	cx
	cmp	cx, 4
	jb	.file
	inc	ebx
	mov	ah, 01h			; a key waiting?
	int	16h
	jz	.round
	xor	ah, ah
	int	16h
	cmp	al, 'q'
	jne	.round

	mov	[n], ebx
	mov	si, rounds
	call	puts
	mov	eax, [n]
	call	hex8
	mov	si, errorsText
	call	puts
	mov	ax, [errors]
	call	hex4
	call	crlf
	cmp	word [errors], 0
	setne	al
	mov	ah, 4Ch
	int	21h

; After a DOS call: carry clear, BP, SI, DI as set by the macro, DS = ES = CS.
check:	pushf
	jc	.bad
	cmp	bp, 0BEEFh
	jne	.bad
	cmp	si, 1357h
	jne	.bad
	cmp	di, 2468h
	jne	.bad
	push	ax
	mov	ax, cs
	mov	bp, ds
	cmp	ax, bp
	jne	.badAx
	mov	bp, es
	cmp	ax, bp
	jne	.badAx
	pop	ax
	popf
	ret
.badAx:	pop	ax
.bad:	inc	word [cs:errors]
	popf
	ret

%include "comout.inc"

running:	db	"FILELOOP running", 13, 10, 0
rounds:		db	"FILELOOP rounds=", 0
errorsText:	db	" errors=", 0
name:		db	"FL0.DAT", 0
errors:		dw	0
handle:		dw	0
k:		db	0
n:		dd	0
out:		times SIZE db 0
back:		times SIZE db 0
