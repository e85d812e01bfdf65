; FILES.COM: writes "F n", n (hex) the entries of DOS's system file table still free: with its
; own handle table raised to 255 entries (INT 21h AH=67h), it opens NUL until DOS refuses, and
; ends (AH=4Ch closes them all again).
	cpu	386
	org	100h

	mov	bx, 1000h		; keep 64 KB: AH=67h takes the larger table from free memory
	mov	ah, 4Ah
	int	21h
	mov	bx, 255
	mov	ah, 67h
	int	21h
	jc	.refused
	xor	cx, cx
.open:	mov	ax, 3D00h
	mov	dx, nul
	int	21h
	jc	.done
	inc	cx
	cmp	cx, 250			; the handle table's own limit, well above DOSBox's files
	jb	.open
.done:	mov	si, count
	call	puts
	mov	ax, cx
	call	hex4
	call	crlf
	mov	ax, 4C00h
	int	21h
.refused:
	mov	si, refused
	call	puts
	mov	ax, 4C01h
	int	21h

nul:	db	'NUL', 0
count:	db	'F ', 0
refused: db	'no larger handle table', 13, 10, 0

%include "comout.inc"
