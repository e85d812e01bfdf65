; BUSY.COM: computes without calling DOS or the BIOS for about 4 s of timer ticks, then prints
; how many rounds it ran and the two checksums, so a host can recompute them:
;   "BUSY rounds=RRRRRRRR sum=HHHHHHHH total=TTTTTTTT fs=1234 gs=5678 esp=ABCD"
; A round hashes a 4096-byte table (t[i] = i*7+3): h = h*K + t[i] for every byte, then
; h += round number, total += h, all modulo 2^32; h starts at 12345678h.
; FS, GS and the high half of ESP hold values of their own during the loop, as a 386 program
; may: an interrupt handler that loses them shows here.
	cpu	386
	org	100h

K	equ	01000193h
TABLE	equ	4096
TICKS	equ	73			; 0040:006C counts 18.2 ticks a second

start:
	mov	si, running
	call	puts
	mov	di, table		; t[i] = i*7+3
	xor	cx, cx
	xor	al, al
	add	al, 3
.fill:	stosb
	add	al, 7
	inc	cx
	cmp	cx, TABLE
	jb	.fill

	mov	ax, 1234h
	mov	fs, ax
	mov	ax, 5678h
	mov	gs, ax
	mov	eax, esp
	and	eax, 0FFFFh
	or	eax, 0ABCD0000h		; pushes go through SP only: the high half is free to hold this
	mov	esp, eax
	mov	ax, 40h
	mov	es, ax
	mov	bx, [es:6Ch]
	mov	edx, 12345678h
	xor	edi, edi
	xor	ebp, ebp
.round:	mov	si, table
	mov	cx, TABLE
.byte:	movzx	eax, byte [si]
	imul	edx, edx, K
	add	edx, eax
	inc	si
	loop	.byte
	add	edx, ebp
	add	edi, edx
	inc	ebp
	mov	ax, [es:6Ch]
	sub	ax, bx
	cmp	ax, TICKS
	jb	.round

	mov	eax, esp
	shr	eax, 16
	mov	[espHigh], ax
	and	esp, 0FFFFh
	mov	si, rounds
	call	puts
	mov	eax, ebp
	call	hex8
	mov	si, sum
	call	puts
	mov	eax, edx
	call	hex8
	mov	si, total
	call	puts
	mov	eax, edi
	call	hex8
	mov	si, fsText
	call	puts
	mov	ax, fs
	call	hex4
	mov	si, gsText
	call	puts
	mov	ax, gs
	call	hex4
	mov	si, espText
	call	puts
	mov	ax, [espHigh]
	call	hex4
	call	crlf
	mov	ax, 4C00h
	int	21h

%include "comout.inc"

running:	db	"BUSY running", 13, 10, 0
rounds:		db	"BUSY rounds=", 0
sum:		db	" sum=", 0
total:		db	" total=", 0
fsText:		db	" fs=", 0
gsText:		db	" gs=", 0
espText:	db	" esp=", 0
espHigh:	dw	0
table:
