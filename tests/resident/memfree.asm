; MEMFREE.COM: writes the free memory of the three kinds a resident program can hold, one line:
;   C CCCC U UUUU E EEEE
; C the largest free block of conventional memory in paragraphs (INT 21h AH=48h BX=FFFFh, the
; chain unlinked), U the free paragraphs of upper memory (every free block from A000h up, the
; upper memory blocks linked for the walk, AX=5803h, and the link put back), E the free EMS
; pages (INT 67h AH=42h BX; 0 without an EMS driver named EMMXXXX0). It first gives back all
; but 4 KB of its own memory, so the conventional memory it sees is what the next program gets.
	cpu	386
	org	100h

start:
	mov	sp, 1000h - 2
	mov	ah, 4Ah
	mov	bx, 100h
	int	21h

	mov	ah, 48h
	mov	bx, 0FFFFh
	int	21h
	mov	dl, 'C'
	call	putc
	call	space
	mov	ax, bx
	call	hex4
	call	space

	mov	ax, 5802h
	int	21h
	mov	[link], al
	mov	ax, 5803h
	mov	bx, 1
	int	21h
	xor	cx, cx			; free upper paragraphs
	mov	ah, 52h
	int	21h
	mov	ax, [es:bx-2]
.mcb:	mov	es, ax
	cmp	ax, 0A000h
	jb	.next
	cmp	word [es:1], 0
	jne	.next
	add	cx, [es:3]
.next:	cmp	byte [es:0], 'M'
	jne	.walked
	mov	ax, es
	add	ax, [es:3]
	inc	ax
	jmp	.mcb
.walked:
	mov	ax, 5803h
	xor	bh, bh
	mov	bl, [link]
	int	21h
	mov	dl, 'U'
	call	putc
	call	space
	mov	ax, cx
	call	hex4
	call	space

	xor	bx, bx			; EMS free pages, when a driver answers to its name
	xor	ax, ax
	mov	es, ax
	mov	es, [es:67h * 4 + 2]
	mov	di, 0Ah
	mov	si, emsname
	mov	cx, 8
	repe	cmpsb
	jne	.ems
	mov	ah, 42h
	int	67h
	test	ah, ah
	jz	.ems
	xor	bx, bx
.ems:	mov	dl, 'E'
	call	putc
	call	space
	mov	ax, bx
	call	hex4
	call	crlf
	mov	ax, 4C00h
	int	21h

%include "comout.inc"

link:		db	0
emsname:	db	"EMMXXXX0"
