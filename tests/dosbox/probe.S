// PROBE.COM: shows the harness where DOSBox keeps guest RAM and the text page in its own memory.
// Writes a computed pattern over the 4000 bytes at B800:0000 and a 16-byte marker into the
// BIOS intra-application area at 0040:00F0, then waits until the harness has cleared the
// marker's last byte (or about 5 s of timer ticks, 0040:006C), clears the screen and ends.
// The pattern and the marker are computed here, so neither lies in the file or in its image.
	.code16
	.text
	.globl _start
_start:
	cld
	// Text page: cell i holds character (i*37+11) & FFh and attribute ((i*13+5) & 7Fh) | 01h.
	movw	$0xb800, %ax
	movw	%ax, %es
	xorw	%di, %di
	xorw	%bx, %bx		// i
1:	movw	%bx, %ax
	movb	$37, %dl
	mulb	%dl
	addb	$11, %al
	stosb
	movw	%bx, %ax
	movb	$13, %dl
	mulb	%dl
	addb	$5, %al
	andb	$0x7f, %al
	orb	$0x01, %al
	stosb
	incw	%bx
	cmpw	$2000, %bx
	jb	1b

	// Marker: the stored bytes XOR A5h.
	movw	$0x40, %ax
	movw	%ax, %es
	movw	$0xf0, %di
	movw	$marker, %si
	movw	$16, %cx
2:	lodsb
	xorb	$0xa5, %al
	stosb
	loop	2b

	// Wait for the harness: it writes 0 into 0040:00FF.
	movw	%es:0x6c, %dx
3:	cmpb	$0, %es:0xff
	je	4f
	movw	%es:0x6c, %ax
	subw	%dx, %ax
	cmpw	$91, %ax
	jb	3b
4:	// Wipe the marker, so no later scan finds a stale copy, and clear the screen (mode 3).
	movw	$0xf0, %di
	movw	$16, %cx
	xorb	%al, %al
	rep stosb
	movw	$0x0003, %ax
	int	$0x10
	movw	$0x4c00, %ax
	int	$0x21

marker:	// "TAVIK-PROBE-RAM!" XOR A5h
	.byte 0xf1,0xe4,0xf3,0xec,0xee,0x88,0xf5,0xf7,0xea,0xe7,0xe0,0x88,0xf7,0xe4,0xe8,0x84
