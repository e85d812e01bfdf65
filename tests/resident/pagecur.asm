; PAGECUR.COM: sets the cursor shape given as four hex digits at the start of its command tail
; (INT 10h AH=01h), prints "PAGECUR ready XXXX" with that shape, and with a "p" further in the
; tail then shows page 1 (INT 10h AH=05h): its cells patterned, "C>copy" on its first row and
; page 1's cursor behind that word; page 2 is patterned too. Waits for one key (INT 21h
; AH=08h), shows page 0 again and ends with the key's code as its exit status.
	cpu	386
	org	100h

start:
	mov	si, 82h			; the tail: a blank, then the digits
	xor	bx, bx
	mov	cx, 4
.digit:	lodsb
	cmp	al, '9'
	ja	.letter
	sub	al, '0'
	jmp	.add
.letter:
	or	al, 20h			; a to f, either case
	sub	al, 'a' - 10
.add:	shl	bx, 4
	or	bl, al
	loop	.digit
	mov	[shape], bx
	mov	cx, bx
	mov	ah, 01h
	int	10h

	mov	si, ready
	call	puts
	mov	ax, [shape]
	call	hex4
	call	crlf

	mov	cl, [80h]
	xor	ch, ch
	mov	di, 81h
	mov	al, 'p'
	repne	scasb
	jne	.wait

	; Pages 1 and 2 of B800h: 2000 cells each, a letter and an attribute that change per cell.
	push	es
	mov	ax, 0B800h
	mov	es, ax
	mov	di, 1000h
	mov	cx, 4000
	xor	bx, bx
.fill:	mov	al, bl
	and	al, 0Fh
	add	al, 'a'
	mov	ah, bl
	and	ah, 07h
	or	ah, 10h
	stosw
	inc	bx
	loop	.fill
	mov	di, 1000h		; row 1 of page 1: "C>copy", then blanks
	mov	si, word_row
	mov	cx, 80
.row:	lodsb
	test	al, al
	jnz	.put
	dec	si
	mov	al, ' '
.put:	mov	ah, 07h
	stosw
	loop	.row
	pop	es
	mov	ax, 0501h		; show page 1
	int	10h
	mov	ah, 02h			; page 1's cursor on the blank behind "copy"
	mov	bh, 1
	mov	dx, 0006h
	int	10h

.wait:	mov	ah, 08h
	int	21h
	mov	bl, al
	mov	ax, 0500h		; page 0 again
	int	10h
	mov	al, bl
	mov	ah, 4Ch
	int	21h

%include "comout.inc"

ready:		db	"PAGECUR ready ", 0
word_row:	db	"C>copy", 0
shape:		dw	0
