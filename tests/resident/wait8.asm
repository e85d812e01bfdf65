; WAIT8.COM: waits for one key in DOS (INT 21h AH=08h, no echo), prints "WAIT8 got XX" with
; the character's code in hex and ends with that code as its exit status.
	cpu	386
	org	100h

start:
	mov	si, waiting
	call	puts
	mov	ah, 08h
	int	21h
	mov	bl, al
	mov	si, got
	call	puts
	mov	al, bl
	call	hex2
	call	crlf
	mov	al, bl
	mov	ah, 4Ch
	int	21h

%include "comout.inc"

waiting:	db	"WAIT8 waiting", 13, 10, 0
got:		db	"WAIT8 got ", 0
