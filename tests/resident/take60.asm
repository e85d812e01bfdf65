; TAKE60.COM: a tiny resident program that points vector 60h at an IRET of its own, so the
; first control vector is taken before Tavik looks for one.
	cpu	386
	org	100h

start:
	jmp	install

ignore:					; INT 60h: does nothing
	iret
residentEnd:

install:
	mov	dx, ignore
	mov	ax, 2560h		; set vector 60h to DS:DX
	int	21h
	mov	dx, message
	mov	ah, 09h
	int	21h
	mov	dx, (residentEnd - start + 100h + 15) / 16
	mov	ax, 3100h		; stay resident, status 0
	int	21h

message:	db	"TAKE60 resident", 13, 10, "$"
