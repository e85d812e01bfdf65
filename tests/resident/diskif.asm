; DISKIF.COM: raises INT 13h AH=08h (drive parameters of drive A:) with interrupts on, known
; flags (ZF and PF set, carry clear) and known BX, CX, ES:DI, and prints what comes back:
;   "F=FFFF BX=BBBB CX=CCCC DX=DDDD ES:DI=EEEE:IIII"
; Run with and without a resident INT 13h wrapper, the lines must be the same.
	cpu	386
	org	100h

start:
	push	es
	mov	ax, 1234h
	mov	es, ax
	mov	di, 5678h
	mov	bx, 1111h
	mov	cx, 2222h
	mov	dx, 0000h		; DL = 0: drive A:
	mov	ax, 0800h
	sti
	xor	si, si			; ZF and PF set, carry clear
	int	13h
	pushf
	pop	bp
	mov	[res_es], es
	pop	es
	mov	[res_dx], dx
	mov	si, t_f
	mov	ax, bp
	call	field
	mov	si, t_bx
	mov	ax, bx
	call	field
	mov	si, t_cx
	mov	ax, cx
	call	field
	mov	si, t_dx
	mov	ax, [res_dx]
	call	field
	mov	si, t_es
	mov	ax, [res_es]
	call	field
	mov	dl, ':'
	call	putc
	mov	ax, di
	call	hex4
	mov	dl, 13
	call	putc
	mov	dl, 10
	call	putc
	mov	ax, 4C00h
	int	21h

; field: the text at SI, then AX in hex.
field:
	push	ax
	call	puts		; its LODSB takes AL
	pop	ax
	call	hex4
	ret

t_f:	db	"F=", 0
t_bx:	db	" BX=", 0
t_cx:	db	" CX=", 0
t_dx:	db	" DX=", 0
t_es:	db	" ES:DI=", 0
res_es:	dw	0
res_dx:	dw	0

%include "comout.inc"
