; HOOK9.COM: a tiny resident program that hooks INT 09h and chains to the handler it found,
; so a resident copy installed before it no longer owns the keyboard vector.
	cpu	386
	org	100h

start:
	jmp	install

previous:	dd	0
keyboard:				; INT 09h: straight on to the previous handler
	jmp	far [cs:previous]
residentEnd:

%include "tsr.inc"

install:
	hookAndStayResident 09h, keyboard, previous, message

message:	db	"HOOK9 resident", 13, 10, "$"
