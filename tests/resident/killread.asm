; KILLREAD.COM: a tiny resident program that hooks INT 21h and ends the next program that sets a
; vector of 60h..67h (AH=25h) at that program's next file read (AH=3Fh), with AX=4C07h, as DOS
; ends a program on Ctrl-C or on Abort at a critical error. The program's own end (AH=4Ch,
; AX=3100h) disarms it, so later programs run untouched.
	cpu	386
	org	100h

start:
	jmp	install

armed:		db	0
previous:	dd	0

hook:					; INT 21h
	cmp	ah, 25h
	jne	.notSet
	cmp	al, 60h
	jb	.chain
	cmp	al, 67h
	ja	.chain
	mov	byte [cs:armed], 1
	jmp	.chain
.notSet:
	cmp	ah, 4Ch
	je	.disarm
	cmp	ah, 31h
	je	.disarm
	cmp	ah, 3Fh
	jne	.chain
	cmp	byte [cs:armed], 0
	je	.chain
	mov	byte [cs:armed], 0
	mov	ax, 4C07h		; end the program that is reading, status 7
	jmp	.chain
.disarm:
	mov	byte [cs:armed], 0
.chain:
	jmp	far [cs:previous]
residentEnd:

%include "tsr.inc"

install:
	hookAndStayResident 21h, hook, previous, message

message:	db	"KILLREAD resident", 13, 10, "$"
