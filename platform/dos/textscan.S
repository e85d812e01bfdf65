// takeLine of platform/textscan.h: a line taken from a read buffer with REPNE SCASB and REP MOVSB.
//
// uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n), regparm(3) as compiled code
// calls it (CALLL): t in AX, p in DX, n in CX; the count of bytes used in AX. EBX, ESI, EDI and
// EBP are the caller's: only their low halves change, so only those are saved. Compiled code
// keeps DS = ES = SS, the direction flag clear (the interrupt entry clears it for the pop-up)
// and the high halves of the pointers 0.
// The steps are those of platform/host/textscan.cpp.
	.code16

// LineTake's offsets (T_LINE, T_COUNT, T_KEEP, T_COMPLETE, T_ENDED) and T_LINE_MAX, from the C++.
#include "asm_offsets.h"
#define CR		0x0D
#define LF		0x0A
#define CTRL_Z		0x1A

	.section .text.takeLine, "ax"
	.globl	takeLine
	.type	takeLine, @function
takeLine:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %bx		// BX: the line
	movw	%dx, %si		// SI: the next byte
	pushw	%dx			// p, for the count of bytes used
	movw	%cx, %dx		// DX: the bytes left from SI on
	movw	T_LINE(%bx), %bp
	addw	T_COUNT(%bx), %bp	// BP: where its next character goes
.Lpass:
	cmpw	$0, T_COUNT(%bx)
	jne	.Lrun
.Llead:					// CRs before the first character; '.' first: the line is kept
	movb	(%si), %al
	cmpb	$CR, %al
	jne	.Lfirst
	incw	%si
	decw	%dx
	jnz	.Llead
	jmp	.Lout
.Lfirst:
	cmpb	$0x2E, %al		// '.'
	jne	.Lrun
	movb	$1, T_KEEP(%bx)
.Lrun:					// CX: the run, no more than the line has room for
	movw	$T_LINE_MAX, %cx
	subw	T_COUNT(%bx), %cx
	cmpw	%dx, %cx
	jbe	1f
	movw	%dx, %cx
1:	movw	%si, %di
	movb	$LF, %al
	repne scasb
	setz	%ah			// AH: the run ends in its LF
	movw	%di, %cx
	subw	%si, %cx		// CX: the run up to and with its LF
	movw	%si, %di		// a 0x1A ends the file: the run ends before it
	movb	$CTRL_Z, %al
	pushw	%cx
	repne scasb
	popw	%cx
	jne	2f
	decw	%di
	subw	%si, %di
	movw	%di, %cx		// CX: the bytes before the 0x1A, the last the line takes
	movw	%di, %dx
	movb	$0, %ah
	movb	$1, T_ENDED(%bx)
	jcxz	.Lout
2:
	cmpb	$0, T_KEEP(%bx)
	jne	.Lcr
	testb	%ah, %ah
	jz	.Lcr
	addw	%cx, T_COUNT(%bx)	// a line not kept: its CRs do not matter once its LF is found
	addw	%cx, %si
	jmp	.Lcomplete
.Lcr:
	movw	%si, %di
	movb	$CR, %al
	pushw	%cx
	repne scasb
	popw	%cx
	jne	.Lwhole			// no CR in the run
	decw	%di
	subw	%si, %di		// DI: the CR's index
	subw	%di, %cx		// CX: the bytes from the CR on
	cmpw	$2, %cx
	je	1f
	movb	$0, %ah			// not CR LF: the line goes on after the CR
1:	movw	%di, %cx
	callw	.Ltake			// the characters before the CR
	incw	%si			// the CR
	decw	%dx
	testb	%ah, %ah
	jz	.Lmore
	movw	$1, %cx
	callw	.Ltake			// CR LF: the LF
	jmp	.Lcomplete
.Lwhole:
	callw	.Ltake
	testb	%ah, %ah
	jnz	.Lcomplete
	cmpw	$T_LINE_MAX, T_COUNT(%bx)
	je	.Lcomplete
.Lmore:
	testw	%dx, %dx
	jnz	.Lpass
	jmp	.Lout
.Lcomplete:
	movb	$1, T_COMPLETE(%bx)
.Lout:
	popw	%ax
	negw	%ax
	addw	%si, %ax		// AX: SI - p (the high half is not the caller's to read)
	popw	%bx
	popw	%si
	popw	%di
	popw	%bp
	retl
// CX characters from SI: counted, stored at BP when the line is kept (REP MOVSW, a word a
// step, and the odd byte), passed over either way.
.Ltake:
	addw	%cx, T_COUNT(%bx)
	subw	%cx, %dx
	cmpb	$0, T_KEEP(%bx)
	je	1f
	movw	%bp, %di
	shrw	$1, %cx
	rep movsw
	jnc	3f
	movsb
3:	movw	%di, %bp
	retw
1:	addw	%cx, %si
	retw
	.size	takeLine, . - takeLine

// uint16_t skipLines(const uint8_t* p, uint16_t n): p in AX, n in DX; the count in AX. Only the
// start-up's frame index uses it: gone once resident.
	.section .startup_only.text, "ax"
	.globl	skipLines
	.type	skipLines, @function
skipLines:
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %si		// SI: p
	movw	%ax, %di		// DI: the next byte
	addw	%ax, %dx		// DX: the end
.Lline:
	movw	%di, %bx		// BX: the start of this line
.Lcrs:
	cmpw	%dx, %di
	jae	.Lstop
	movb	(%di), %al
	cmpb	$CR, %al
	jne	1f
	incw	%di
	jmp	.Lcrs
1:	cmpb	$0x2E, %al		// '.': a line to keep
	je	.Lstop
	movw	%dx, %cx
	subw	%di, %cx
	cmpw	$T_LINE_MAX, %cx
	jbe	2f
	movw	$T_LINE_MAX, %cx
2:	movb	$LF, %al
	repne scasb
	je	.Lline			// DI: past the LF, the next line
.Lstop:
	movw	%bx, %ax
	subw	%si, %ax
	popw	%bx
	popw	%si
	popw	%di
	retl
	.size	skipLines, . - skipLines
