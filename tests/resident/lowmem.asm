; LOWMEM.COM: stays resident with all but 48 KB of the free memory, so the next program
; gets a block smaller than 64 KB (the word at PSP:0002h tells where a program's block ends).
	cpu	8086
	org	100h

	mov	ax, [2]			; segment just past this program's block
	mov	bx, cs
	sub	ax, bx			; paragraphs this program was given
	sub	ax, 0C00h		; leave 48 KB (3072 paragraphs) for the next program
	mov	dx, ax
	mov	ax, 3100h		; stay resident with DX paragraphs, status 0
	int	21h
