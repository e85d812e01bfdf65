; KILL3F.COM: stands for a program that DOS ends inside a DOS call (Ctrl-C at a read, Abort at
; a critical error). Without arguments it says so and stays resident with a hook on INT 21h that
; ends the current program (AX=4C07h) when it asks for a handle read (AH=3Fh) of 0BADh bytes, the
; call never returning. "KILL3F x" makes such a read; should it come back, it prints
; "KILL3F not ended" and ends with status 1.
	cpu	386
	org	100h

%include "tsr.inc"

start:
	cmp	byte [80h], 0
	jne	victim
	hookAndStayResident 21h, hook, previous, message

hook:	cmp	ah, 3Fh
	jne	.chain
	cmp	cx, 0BADh
	jne	.chain
	mov	ax, 4C07h		; ends the program that made the read
	int	21h
.chain:	jmp	far [cs:previous]
previous:	dd	0
residentEnd:

victim:
	mov	ah, 3Fh
	xor	bx, bx
	mov	cx, 0BADh
	mov	dx, buffer
	int	21h
	mov	si, notEnded
	call	puts
	mov	ax, 4C01h
	int	21h

%include "comout.inc"

message:	db	"KILL3F resident", 13, 10, "$"
notEnded:	db	"KILL3F not ended", 13, 10, 0
buffer:
