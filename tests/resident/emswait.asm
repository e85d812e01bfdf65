; EMSWAIT.COM: maps EMS pages of its own, fills them, waits for one key in DOS (INT 21h AH=08h)
; and then checks that its pages are still mapped where it put them with its bytes in them:
; prints "EMSWAIT got XX ok" (or "EMSWAIT got XX bad") and ends with the key's code as its exit
; status, or with status 1 when there is no EMS to use ("EMSWAIT no EMS").
; Its logical page 1 goes to physical page 0 and page 0 to physical page 3, so a mapping put
; back wrongly, or not at all, shows.
	cpu	386
	org	100h

start:
	mov	ah, 41h			; the page frame
	int	67h
	test	ah, ah
	jnz	.noems
	mov	[frame], bx
	mov	ah, 43h			; two pages of its own
	mov	bx, 2
	int	67h
	test	ah, ah
	jnz	.noems
	mov	[handle], dx
	mov	ax, 4400h		; its page 1 in physical page 0
	mov	bx, 1
	int	67h
	mov	dx, [handle]
	mov	ax, 4403h		; its page 0 in physical page 3
	xor	bx, bx
	mov	dx, [handle]
	int	67h
	mov	al, 0A1h		; physical page 0 holds A1h, page 3 holds 03h
	xor	di, di
	call	fill
	mov	al, 03h
	mov	di, 0C000h
	call	fill

	mov	si, waiting
	call	puts
	mov	ah, 08h
	int	21h
	mov	[key], al

	mov	si, got
	call	puts
	mov	al, [key]
	call	hex2
	mov	al, 0A1h
	xor	di, di
	call	check
	jne	.bad
	mov	al, 03h
	mov	di, 0C000h
	call	check
	jne	.bad
	mov	si, ok
	jmp	.said
.bad:	mov	si, bad
	mov	byte [key], 0EEh
.said:	call	puts
	mov	ah, 45h			; the pages back
	mov	dx, [handle]
	int	67h
	mov	al, [key]
	mov	ah, 4Ch
	int	21h

.noems:	mov	si, noems
	call	puts
	mov	ax, 4C01h
	int	21h

; fill: AL into the 16 KB at frame:DI. check: the same, ZF set when every byte holds AL.
fill:	push	es
	mov	es, [frame]
	mov	cx, 4000h
	cld
	rep	stosb
	pop	es
	ret
check:	push	es
	mov	es, [frame]
	mov	cx, 4000h
	cld
	repe	scasb
	pop	es
	ret

%include "comout.inc"

frame:		dw	0
handle:		dw	0
key:		db	0
waiting:	db	"EMSWAIT waiting", 13, 10, 0
got:		db	"EMSWAIT got ", 0
ok:		db	" ok", 13, 10, 0
bad:		db	" bad", 13, 10, 0
noems:		db	"EMSWAIT no EMS", 13, 10, 0
