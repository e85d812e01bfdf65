; VECDUMP.COM: writes the vectors a resident copy hooks, the control vectors, the memory
; control block chain and the largest free block to standard output, one item a line:
;   V 09 SSSS:OOOO        a vector (09h, 13h, 1Ch, 21h, 28h, 60h..67h)
;   P SSSS                this program's own PSP
;   M SSSS OOOO LLLL      an MCB at segment SSSS, owner PSP OOOO (0 = free), LLLL paragraphs
;   Z SSSS OOOO LLLL      the last MCB
;   L LLLL                the largest free block, in paragraphs (INT 21h AH=48h, BX=FFFFh)
; It first gives back all but 4 KB of its own memory (AH=4Ah), so the free memory it sees is
; what DOS would give the next program. The chain goes on into upper memory: it links the
; upper memory blocks for the walk (AX=5803h, where DOS has them) and puts the link back.
	cpu	386
	org	100h

start:
	mov	sp, 1000h - 2		; the stack must lie inside the 4 KB kept
	mov	ah, 4Ah			; resize this program's block, ES = PSP
	mov	bx, 100h
	int	21h

	mov	si, vectors
.vec:	lodsb
	test	al, al
	jz	.psp
	push	si
	mov	dl, 'V'
	call	putc
	call	space
	call	hex2
	call	space
	mov	ah, 35h			; get vector AL into ES:BX
	push	es
	int	21h
	mov	ax, es
	call	hex4
	mov	dl, ':'
	call	putc
	mov	ax, bx
	call	hex4
	call	crlf
	pop	es
	pop	si
	jmp	.vec

.psp:	mov	dl, 'P'
	call	putc
	call	space
	mov	ax, cs
	call	hex4
	call	crlf

	mov	ax, 5802h		; the UMB link, to put back after the walk
	int	21h
	mov	[link], al
	mov	ax, 5803h
	mov	bx, 1
	int	21h
	mov	ah, 52h			; list of lists: the first MCB's segment is at ES:BX-2
	int	21h
	mov	ax, [es:bx-2]
.mcb:	mov	es, ax
	mov	dl, [es:0]		; 'M' or 'Z'
	call	putc
	call	space
	call	hex4			; its segment
	call	space
	mov	ax, [es:1]		; owner
	call	hex4
	call	space
	mov	ax, [es:3]		; size in paragraphs
	call	hex4
	call	crlf
	cmp	byte [es:0], 'M'
	jne	.largest
	mov	ax, es
	add	ax, [es:3]
	inc	ax
	jmp	.mcb

.largest:
	mov	ax, 5803h
	xor	bh, bh
	mov	bl, [link]
	int	21h
	mov	ah, 48h			; ask for too much: BX comes back as the largest block
	mov	bx, 0FFFFh
	int	21h
	mov	dl, 'L'
	call	putc
	call	space
	mov	ax, bx
	call	hex4
	call	crlf
	mov	ax, 4C00h
	int	21h

%include "comout.inc"

link:		db	0
vectors:	db	09h, 13h, 1Ch, 21h, 28h, 60h, 61h, 62h, 63h, 64h, 65h, 66h, 67h, 0
