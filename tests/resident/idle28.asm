; IDLE28.COM: waits for a key the way DOS does on a real machine: the InDOS byte (address from
; INT 21h AH=34h) set to 1 and INT 28h raised over and over until INT 16h AH=01h reports a key.
; Then it puts InDOS back to 0, reads the key (INT 16h AH=00h), prints
; "IDLE28 got XX calls=NNNNNNNN" (the character and the INT 28h count in hex) and ends with the
; character as its exit status. With "n" in its command tail it raises no INT 28h: InDOS
; stays 1 while it waits, as in a long DOS call.
	cpu	386
	org	100h

start:
	mov	si, waiting
	call	puts
	mov	cl, [80h]		; command tail length, then the text at 81h
	xor	ch, ch
	jcxz	.idle
	mov	di, 81h
	mov	al, 'n'
	repne	scasb
	jne	.idle
	mov	byte [raise], 0
.idle:	mov	ah, 34h			; ES:BX = the InDOS byte
	int	21h
	mov	[inDos], bx
	mov	[inDos + 2], es
	mov	byte [es:bx], 1
	xor	ebp, ebp
.wait:	cmp	byte [raise], 0
	je	.poll
	int	28h
	inc	ebp
.poll:	mov	ah, 01h			; ZF clear once a key waits
	int	16h
	jz	.wait
	les	bx, [inDos]
	mov	byte [es:bx], 0
	mov	ah, 00h
	int	16h
	mov	bl, al
	mov	si, got
	call	puts
	mov	al, bl
	call	hex2
	mov	si, calls
	call	puts
	mov	eax, ebp
	call	hex8
	call	crlf
	mov	al, bl
	mov	ah, 4Ch
	int	21h

%include "comout.inc"

waiting:	db	"IDLE28 waiting", 13, 10, 0
got:		db	"IDLE28 got ", 0
calls:		db	" calls=", 0
raise:		db	1
inDos:		dd	0
