// takeLine and passLines of platform/textscan.h, and the plain reader that runs them: lines taken from a read buffer, and passed over, with REPNE SCASB.
//
// uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n), regparm(3) as compiled code
// calls it (CALLL): t in AX, p in DX, n in CX; the count of bytes used in AX. EBX, ESI, EDI and
// EBP are the caller's: only their low halves change, so only those are saved. Compiled code
// keeps DS = ES = SS, the direction flag clear (the interrupt entry clears it for the pop-up)
// and the high halves of the pointers 0.
// The steps are those of platform/host/textscan.cpp.
	.code16

// LineTake's and LineSieve's offsets and T_LINE_MAX, from the C++.
#include "asm_offsets.h"
#define CR		0x0D
#define LF		0x0A
#define TILDE		0x7E
// readPlainLine builds its LineTake with four pushes.
#if T_LINE != 0 || T_COUNT != 4 || T_KEEP != 6 || T_COMPLETE != 7 || T_SIZE != 8
#error "textscan.S pushes a LineTake of line, count, keep and complete, 8 bytes"
#endif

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

// void passLines(LineSieve* s): s in AX, registers kept as takeLine keeps them. Per line: its
// CRs first and '.', REPNE SCASB for its LF, its length, and whether the first place where the
// text may stand lies in it. That place is found once for many lines (.Lhit) and kept in the
// sieve.
	.section .text.passLines, "ax"
	.globl	passLines
	.type	passLines, @function
passLines:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %bp		// BP: the sieve
	movw	SV_P(%bp), %si		// SI: the line's first byte
	movw	SV_END(%bp), %dx	// DX: the end
	movw	SV_HIT(%bp), %bx	// BX: the first place where the text may stand
	cmpw	SV_FROM(%bp), %si
	jb	1f			// before where it was looked for from
	cmpw	%bx, %si
	jbe	.Lpline			// still ahead
1:	callw	.Lhit
	movw	%si, SV_FROM(%bp)
	movw	%bx, SV_HIT(%bp)
.Lpline:
	movw	%si, %di
.Lplead:				// CRs before the first character; '.' first: a directive
	cmpw	%dx, %di
	jae	.Lpout
	movb	(%di), %al
	cmpb	$CR, %al
	jne	1f
	incw	%di
	jmp	.Lplead
1:	cmpb	$0x2E, %al
	je	.Lpout
	movw	%dx, %cx
	subw	%di, %cx
	movb	$LF, %al
	repne scasb
	jne	.Lpout			// no LF before the end
	cmpw	%bx, %di
	ja	.Lpout			// the place lies in the line
	movw	%di, %ax
	subw	%si, %ax
	cmpw	$T_LINE_MAX, %ax
	ja	.Lpout			// more than a line holds: read in pieces
	addw	$1, SV_LINES(%bp)	// a count that stops at FFFFh
	sbbw	$0, SV_LINES(%bp)
	movw	%di, %si
	jmp	.Lpline
.Lpout:
	movw	%si, SV_P(%bp)
	popw	%bx
	popw	%si
	popw	%di
	popw	%bp
	retl

// void passLine(LineSieve* s): s in AX, as passLines. The one line from s->p to s->end, which
// a reader has whole (a squeezed file's decoded line), passed over unless it begins with '.'
// or a place where the text may stand lies in it.
	.globl	passLine
	.type	passLine, @function
passLine:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %bp
	movw	SV_P(%bp), %si
	movw	SV_END(%bp), %dx
	cmpw	%dx, %si
	jae	.Lpout
	cmpb	$0x2E, (%si)
	je	.Lpout
	callw	.Lhit
	cmpw	%dx, %bx
	jb	.Lpout			// a place lies in it
	movw	%dx, %si
	addw	$1, SV_LINES(%bp)
	sbbw	$0, SV_LINES(%bp)
	jmp	.Lpout

// BX: the first place from SI on, before DX, where the text may stand, or DX. AX, CX and DI change.
.Lhit:
	movw	%dx, %bx
	movw	SV_TEXT(%bp), %di
	movb	(%di), %al
	callw	.Lfold
	callw	.Lplaces			// in capitals
	cmpb	$0x41, %al		// 'A'
	jb	1f
	cmpb	$0x5A, %al		// 'Z'
	ja	1f
	orb	$0x20, %al
	callw	.Lplaces			// in small letters
1:	retw

// The places of AL from SI on, before BX: BX lowered to the first where the text may stand.
.Lplaces:
	movw	%si, %di
.Lfscan:
	movw	%bx, %cx
	subw	%di, %cx
	jbe	.Lfnone			// no byte left (REPNE SCASB would leave ZF as it is)
	repne scasb
	jne	.Lfnone
	pushw	%si
	pushw	%di
	pushw	%ax
	movw	SV_TEXT(%bp), %si
.Lfnext:				// DI: the byte after the one that agrees last
	incw	%si
	movb	(%si), %al
	testb	%al, %al
	jz	.Lfplace		// the whole text agrees
	callw	.Lfold
	movb	%al, %ah
	cmpw	%dx, %di
	jae	.Lfplace		// the bytes end first
	movb	(%di), %al
	incw	%di
	cmpb	$CR, %al		// dropped by the reader
	je	.Lfplace
	cmpb	$TILDE, %al		// a link marker, dropped by the display
	je	.Lfplace
	callw	.Lfold
	cmpb	%ah, %al
	je	.Lfnext
	popw	%ax
	popw	%di
	popw	%si
	jmp	.Lfscan
.Lfplace:
	popw	%ax
	popw	%di
	popw	%si
	leaw	-1(%di), %bx
.Lfnone:
	retw

// AL in capitals when a small letter.
.Lfold:
	cmpb	$0x61, %al		// 'a'
	jb	1f
	cmpb	$0x7A, %al		// 'z'
	ja	1f
	subb	$0x20, %al
1:	retw
	.size	passLines, . - passLines

// uint16_t plainRefill(PlainText* t): t in AX. The plain buffer read again through rawRefill
// (C++), next 0, and the text's end noted once met: at a 0x1A in the buffer, or at the end of
// the file (the reading never stands past the text's first 0x1A). Gives the bytes in the
// buffer, 0 at the end or after a failed read (error set).
	.section .text.plainRefill, "ax"
	.globl	plainRefill
	.type	plainRefill, @function
plainRefill:
	pushw	%di
	pushw	%bx
	movw	%ax, %bx		// BX: the file
	addw	$HF_PLAIN, %ax		// rawRefill's RawFile& in EAX
	calll	rawRefill		// a byte, RawEnd or RawError; fill 0 unless a byte came
	movw	$0, HF_NEXT(%bx)	// the byte just read comes again
	cmpw	$RAW_ERROR, %ax
	jne	1f
	movb	$1, HF_ERROR(%bx)
	jmp	.Lfout
1:	cmpl	$TEXT_END_UNKNOWN, HF_TEXT_END(%bx)
	jne	.Lfout			// noted already
	movl	HF_START(%bx), %edx	// EDX: the end of the file, unless a 0x1A comes first
	movw	HF_FILL(%bx), %cx
	jcxz	.Lnote
	movw	HF_BUFFER(%bx), %di
	movb	$0x1A, %al
	repne scasb
	jne	.Lfout
	decw	%di
	subw	HF_BUFFER(%bx), %di
	movzwl	%di, %eax
	addl	%eax, %edx		// the 0x1A
.Lnote:
	movl	%edx, HF_TEXT_END(%bx)
.Lfout:
	movw	HF_FILL(%bx), %ax
	popw	%bx
	popw	%di
	retl
	.size	plainRefill, . - plainRefill

// char* readPlainLine(char* buf, PlainText* t, LineSieve* sieve): buf in AX, t in DX, the sieve
// or 0 in CX, registers kept as takeLine keeps them. The line goes to buf through takeLine, a
// run of the buffer at a time, up to the text's end; at its start the sieve passes over the
// lines it can. The LineTake lies on the stack.
	.section .text.readPlainLine, "ax"
	.globl	readPlainLine
	.type	readPlainLine, @function
readPlainLine:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%dx, %bx		// BX: the file
	movw	%cx, %bp		// BP: the sieve, or 0
	pushw	$1			// T_KEEP 1, T_COMPLETE 0
	pushw	$0			// T_COUNT
	pushw	$0
	pushw	%ax			// T_LINE: buf
	movw	%sp, %di		// DI: the LineTake
.Lrrun:
	movb	HF_ENDED(%bx), %al
	orb	HF_ERROR(%bx), %al
	jnz	.Lrend
	movl	HF_TEXT_END(%bx), %ecx	// CX: where the buffer's text ends, fill at most
	subl	HF_START(%bx), %ecx
	movzwl	HF_FILL(%bx), %eax
	cmpl	%eax, %ecx
	jb	1f
	movw	%ax, %cx
1:	movw	HF_NEXT(%bx), %si
	cmpw	%cx, %si
	jb	.Lrtext
	cmpw	%ax, %cx
	jb	2f			// the text ends in the buffer
	movw	%bx, %ax
	calll	plainRefill		// AX: the bytes now in the buffer, 0 at the end
	testw	%ax, %ax
	jnz	.Lrrun
2:	movb	$1, HF_ENDED(%bx)	// the file stays ended
	jmp	.Lrend
.Lrtext:
	subw	%si, %cx		// CX: the bytes from next on
	movw	HF_BUFFER(%bx), %dx
	addw	%si, %dx		// DX: the next byte
	testw	%bp, %bp
	jz	.Lrtake
	cmpw	$0, T_COUNT(%di)
	jne	.Lrtake			// within a line: no sieve
	movl	HF_START(%bx), %eax
	cmpl	%eax, SV_AT(%bp)
	je	4f
	movl	%eax, SV_AT(%bp)	// other bytes than the sieve's place was found in
	movw	$0, SV_HIT(%bp)
4:	movw	%dx, SV_P(%bp)
	addw	%dx, %cx
	movw	%cx, SV_END(%bp)
	movw	%bp, %ax
	calll	passLines
	movw	SV_P(%bp), %dx
	movw	%dx, %si
	subw	HF_BUFFER(%bx), %si
	movw	%si, HF_NEXT(%bx)	// at the line that stopped the sieve
	movw	SV_END(%bp), %cx
	subw	%dx, %cx
	jz	.Lrrun			// every line passed: read on
.Lrtake:
	movw	%di, %ax
	calll	takeLine
	addw	%ax, HF_NEXT(%bx)
	cmpb	$0, T_COMPLETE(%di)
	je	.Lrrun
.Lrend:
	movw	T_COUNT(%di), %si
	xorl	%eax, %eax
	cmpb	$0, HF_ERROR(%bx)
	jne	.Lrout			// a failed read: no line
	testw	%si, %si
	jz	.Lrout			// the end: no line
	movw	T_LINE(%di), %ax
	addw	%ax, %si
	movb	$0, (%si)
.Lrout:
	addw	$T_SIZE, %sp
	popw	%bx
	popw	%si
	popw	%di
	popw	%bp
	retl
	.size	readPlainLine, . - readPlainLine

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
