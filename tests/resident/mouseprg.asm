; MOUSEPRG.COM: a program that uses the mouse around a key wait. It sets the driver up (ranges
; 16..320 and 16..100, the pointer at 80,48, an event handler for left presses, the pointer
; shown), waits for a key in DOS (AH=08h), then prints what the driver holds: the position,
; the presses its handler saw, and where a move to 600,190 lands (the ranges clamp it).
	cpu	386
	org	100h

start:
	xor	ax, ax			; reset
	int	33h
	mov	ax, 0007h		; columns 16..320
	mov	cx, 16
	mov	dx, 320
	int	33h
	mov	ax, 0008h		; rows 16..100
	mov	cx, 16
	mov	dx, 100
	int	33h
	mov	ax, 0004h		; the pointer over column 10, row 6 (0-based)
	mov	cx, 80
	mov	dx, 48
	int	33h
	push	cs
	pop	es
	mov	ax, 000Ch		; left presses call handler
	mov	cx, 0002h
	mov	dx, handler
	int	33h
	mov	ax, 0001h
	int	33h
	mov	si, waiting
	call	puts
	mov	ah, 08h
	int	21h
	mov	ax, 0003h
	int	33h
	mov	si, xtext
	call	puts
	mov	ax, cx
	call	hex4
	mov	si, ytext
	call	puts
	mov	ax, dx
	call	hex4
	mov	si, ctext
	call	puts
	mov	ax, [cs:presses]
	call	hex4
	mov	ax, 0004h
	mov	cx, 600
	mov	dx, 190
	int	33h
	mov	ax, 0003h
	int	33h
	mov	si, x2text
	call	puts
	mov	ax, cx
	call	hex4
	mov	si, y2text
	call	puts
	mov	ax, dx
	call	hex4
	call	crlf
	xor	ax, ax			; the driver as it was found
	int	33h
	mov	ax, 4C00h
	int	21h

; Called far by the driver on a left press.
handler:
	inc	word [cs:presses]
	retf

%include "comout.inc"

presses:	dw	0
waiting:	db	"MOUSEPRG waiting", 13, 10, 0
xtext:		db	"MOUSEPRG X=", 0
ytext:		db	" Y=", 0
ctext:		db	" C=", 0
x2text:		db	" X2=", 0
y2text:		db	" Y2=", 0
