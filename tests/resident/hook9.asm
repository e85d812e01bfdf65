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

install:
	mov	ax, 3509h		; get vector 09h into ES:BX
	int	21h
	mov	[previous], bx
	mov	[previous + 2], es
	mov	dx, keyboard
	mov	ax, 2509h		; set vector 09h to DS:DX
	int	21h
	mov	dx, message
	mov	ah, 09h
	int	21h
	mov	dx, (residentEnd - start + 100h + 15) / 16
	mov	ax, 3100h		; stay resident, status 0
	int	21h

message:	db	"HOOK9 resident", 13, 10, "$"
