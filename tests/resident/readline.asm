; READLINE.COM: reads one line from standard input through a handle (INT 21h AH=3Fh, BX=0),
; as SORT, FIND and C programs read stdin, then prints "READLINE got" and the bytes it got in
; hex, and ends with their count as its exit status.
	cpu	386
	org	100h

start:
	mov	si, waiting
	call	puts
	mov	ah, 3Fh
	xor	bx, bx
	mov	cx, 100
	mov	dx, line
	int	21h
	jc	.failed
	mov	cx, ax
	mov	bx, ax
	mov	si, got
	call	puts
	mov	si, line
	jcxz	.done
.byte:	call	space
	lodsb
	call	hex2
	loop	.byte
.done:	call	crlf
	mov	al, bl
	mov	ah, 4Ch
	int	21h
.failed:
	mov	ax, 4CFFh
	int	21h

%include "comout.inc"

waiting:	db	"READLINE waiting", 13, 10, 0
got:		db	"READLINE got", 0
line:
