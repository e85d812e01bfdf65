// markNames and nextLink of platform/namescan.h: the automatic links' rule over a line, by hand.
//
// void markNames(NameScan* s), int16_t nextLink(NameScan* s): regparm(3) as compiled code calls
// them (CALLL): s in AX; nextLink's result in AX. EBX, ESI, EDI and EBP are the caller's: only
// their low halves change, so only those are saved. Compiled code keeps DS = ES = SS, the
// direction flag clear and the high halves of the pointers 0. The steps are those of
// platform/host/namescan.cpp.
	.code16

// NameScan's and NameIndex's offsets, from the C++.
#include "asm_offsets.h"

	.section .text.markNames, "ax"
	.globl	markNames
	.type	markNames, @function
markNames:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %bp		// BP: the scan
	movw	NS_LINE(%bp), %si
	movw	%si, NS_SCAN(%bp)
	movw	$0, NS_WORD(%bp)
	movw	NS_INDEX(%bp), %bx	// BX: the index
	leaw	NS_BITS(%bp), %di
	xorw	%ax, %ax
	cmpw	%ax, NI_HEADS(%bx)
	jne	1f
	decw	%ax			// no index: every name a candidate
1:	movw	$NAME_SCAN_MAX/16, %cx
	rep stosw
	incw	%ax
	jnz	.Lmshort
	movw	%si, %di		// the line's end for nextLink
	decw	%cx
	repne scasb
	decw	%di
	movw	%di, NS_END(%bp)
	jmp	.Lmout
.Lmshort:
	movw	NI_SHORT(%bx), %ax	// the names of 0 or 1 characters
2:	testw	%ax, %ax
	jz	3f
	andw	$0x7FF, %ax
	decw	%ax
	btsw	%ax, NS_BITS(%bp)
	movw	NI_NEXT(%bx), %di
	addw	%ax, %di
	addw	%ax, %di
	movw	(%di), %ax
	jmp	2b
3:	cmpb	$0, (%si)		// the word ends: each separator or the NUL from the third
	je	.Lmnul			// byte on, of a line of two bytes at least
	cmpb	$0, 1(%si)
	je	.Lmnul
	addw	$2, %si
.Lmchar:
	lodsb				// AH 0: bit AX of the table
	btw	%ax, SeparatorBits
	jnc	.Lmchar
	pushw	%si
	pushw	%ax
	leaw	-1(%si), %dx		// DX: the word end
	cmpw	$0, NI_PAIRS(%bx)
	je	4f
	movw	%dx, %si		// the chain of the names of two characters that end there
	movzbw	-2(%si), %ax
	imulw	$31, %ax, %ax
	movzbw	-1(%si), %cx
	addw	%cx, %ax
	callw	.Lbucket
4:	movw	%dx, %ax
	subw	NS_LINE(%bp), %ax
	cmpw	$3, %ax
	jb	5f
	movw	%dx, %si		// and of those of three and more
	movzbw	-3(%si), %ax
	imulw	$31, %ax, %ax
	movzbw	-2(%si), %cx
	addw	%cx, %ax
	imulw	$31, %ax, %ax
	movzbw	-1(%si), %cx
	addw	%cx, %ax
	incw	%ax
	callw	.Lbucket
5:	popw	%ax
	popw	%si
	testb	%al, %al
	jnz	.Lmchar
	decw	%si
.Lmnul:
	movw	%si, NS_END(%bp)
	cmpb	$0, (%si)
	je	.Lmout
	incw	%si			// a line of one byte
	jmp	.Lmnul
.Lmout:
	popw	%bx
	popw	%si
	popw	%di
	popw	%bp
	retl

// The chain of bucket AX (masked here) at the word end DX: each name that stands right before
// it is a candidate. AX, CX, SI and DI change.
.Lbucket:
	andw	NI_MASK(%bx), %ax
	movw	NI_HEADS(%bx), %si
	addw	%ax, %si
	addw	%ax, %si
	movw	(%si), %ax
.Lwalk:
	testw	%ax, %ax
	jz	.Lwend
	movw	%ax, %cx
	andw	$0x7FF, %cx
	decw	%cx			// CX: the name's number
	pushw	%cx
	movw	%cx, %si
	imulw	NI_STRIDE(%bx), %si
	addw	NI_NAMES(%bx), %si
	movw	(%si), %si		// SI: the name
	shrw	$11, %ax
	jnz	1f
	movw	%si, %di		// 32 characters or more: measured
	movw	$-1, %cx
	repne scasb			// AL 0
	notw	%cx
	decw	%cx
	movw	%cx, %ax
1:	movw	%ax, %cx		// CX: its length
	movw	%dx, %di
	subw	%cx, %di		// DI: where it would begin
	cmpw	NS_LINE(%bp), %di
	jb	2f
	repe cmpsb
	jne	2f
	popw	%cx
	pushw	%cx
	btsw	%cx, NS_BITS(%bp)
2:	popw	%cx
	movw	NI_NEXT(%bx), %si
	addw	%cx, %si
	addw	%cx, %si
	movw	(%si), %ax
	jmp	.Lwalk
.Lwend:
	retw
	.size	markNames, . - markNames

	.section .text.nextLink, "ax"
	.globl	nextLink
	.type	nextLink, @function
nextLink:
	pushw	%bp
	pushw	%di
	pushw	%si
	pushw	%bx
	movw	%ax, %bp		// BP: the scan
.Lnword:
	movw	NS_INDEX(%bp), %bx
	movw	NS_WORD(%bp), %si
	cmpw	$NAME_SCAN_MAX/32, %si
	jae	.Lnnone
	movw	%si, %cx
	shlw	$5, %cx
	cmpw	NI_COUNT(%bx), %cx
	jge	.Lnnone
	shlw	$2, %si
	leaw	NS_BITS(%bp,%si), %si
	movl	(%si), %eax
	testl	%eax, %eax
	jnz	1f
	incw	NS_WORD(%bp)
	jmp	.Lnword
1:	bsfl	%eax, %edx		// the lowest candidate, taken off
	btrl	%edx, %eax
	movl	%eax, (%si)
	addw	%dx, %cx		// CX: its number
	cmpw	NI_COUNT(%bx), %cx
	jl	2f
	incw	NS_WORD(%bp)		// past the table: none in this word
	jmp	.Lnword
2:	pushw	%cx
	movw	%cx, %si
	imulw	NI_STRIDE(%bx), %si
	addw	NI_NAMES(%bx), %si
	movw	(%si), %si		// SI: the name
	movw	NS_SCAN(%bp), %di	// its first place from the scan position on
	movb	(%si), %al
	testb	%al, %al
	jz	.Lnat			// an empty name stands there
	movw	NS_END(%bp), %cx
	subw	%di, %cx
.Lnfind:
	jcxz	.Lnskip
	repne scasb
	jne	.Lnskip
	pushw	%cx
	pushw	%di
	pushw	%si
	incw	%si
3:	lodsb
	testb	%al, %al
	jz	4f			// the whole name stands there
	scasb
	je	3b
	popw	%si
	popw	%di
	popw	%cx
	movb	(%si), %al
	jmp	.Lnfind
4:	movw	%di, %bx		// BX: behind it
	popw	%si
	popw	%di
	popw	%cx
	decw	%di			// DI: where it stands
	jmp	5f
.Lnat:
	movw	%di, %bx
5:	popw	%cx
	cmpw	NS_OWN(%bp), %cx
	je	.Lnword
	cmpw	NS_SCAN(%bp), %di
	je	6f
	movzbw	-1(%di), %ax		// after a separator, unless at the scan position
	btw	%ax, SeparatorBits
	jnc	.Lnword
6:	movzbw	(%bx), %ax		// and before one or the line's end
	testw	%ax, %ax
	jz	7f
	btw	%ax, SeparatorBits
	jnc	.Lnword
7:	movw	%bx, NS_SCAN(%bp)
	subw	NS_LINE(%bp), %di
	movw	%di, NS_PLACE(%bp)
	movw	%cx, %ax
	jmp	.Lnout
.Lnskip:
	popw	%cx
	jmp	.Lnword
.Lnnone:
	movw	$-1, %ax
.Lnout:
	popw	%bx
	popw	%si
	popw	%di
	popw	%bp
	retl
	.size	nextLink, . - nextLink
