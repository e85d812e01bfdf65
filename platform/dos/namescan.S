// markNames and nextLink of platform/namescan.h: the automatic links' rule over a line, by hand.
//
// void markNames(NameScan* s), int16_t nextLink(NameScan* s): regparm(3) as compiled code calls
// them (CALLL): s in AX; nextLink's result in AX. EBX, ESI, EDI and EBP are the caller's: only
// their low halves change, so only those are saved (ESI whole in markNames, whose word walk
// takes its high half). Compiled code keeps DS = ES = SS, the direction flag clear and the
// high halves of the pointers 0. The steps are those of platform/host/namescan.cpp.
	.code16

// NameScan's and NameIndex's offsets, from the C++.
#include "asm_offsets.h"
// markNames clears the summary and the bits in one run.
#if NS_BITS != NS_SUMMARY + 4
#error "namescan.S takes NameScan's bits for the double words right after its summary"
#endif

	.section .text.markNames, "ax"
	.globl	markNames
	.type	markNames, @function
markNames:
	pushw	%bp
	pushw	%di
	pushl	%esi			// the word walk uses its high half
	pushw	%bx
	movw	%ax, %bp		// BP: the scan
	movw	NS_LINE(%bp), %si
	movw	%si, NS_SCAN(%bp)
	movw	NS_INDEX(%bp), %bx	// BX: the index
	leaw	NS_SUMMARY(%bp), %di	// the summary, then the bits
	xorw	%ax, %ax
	cmpw	%ax, NI_HEADS(%bx)
	jne	1f
	decw	%ax			// no index: every name a candidate
1:	movw	$NAME_SCAN_MAX/16+2, %cx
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
	movw	%ax, %cx
	shrw	$5, %cx
	btsw	%cx, NS_SUMMARY(%bp)
	movw	NI_NEXT(%bx), %di
	addw	%ax, %di
	addw	%ax, %di
	movw	(%di), %ax
	jmp	2b
3:	// The words: each separator or the NUL ends one, which begins behind the separator before.
.Lmword:
	movw	%si, %dx		// DX: the word's first byte
.Lmchar:
	lodsb				// AH 0: bit AX of the table
	btw	%ax, SeparatorBits
	jnc	.Lmchar
	movw	%si, %cx
	subw	%dx, %cx
	decw	%cx			// CX: the word's length
	cmpw	$2, %cx
	jb	4f
	pushw	%si
	pushw	%ax
	callw	.Lword
	popw	%ax
	popw	%si
4:	cmpw	$0, NI_ODD(%bx)
	je	6f			// no name with a separator
	leaw	-1(%si), %dx		// DX: the word end
	movw	%dx, %cx
	subw	NS_LINE(%bp), %cx
	cmpw	$2, %cx
	jb	6f
	pushw	%si
	pushw	%ax
	movw	%dx, %si		// the chain of the names with a separator that could end there
	movzbw	-2(%si), %ax
	imulw	$31, %ax, %ax
	movzbw	-1(%si), %cx
	addw	%cx, %ax
	callw	.Lbucket
	popw	%ax
	popw	%si
6:	testb	%al, %al
	jnz	.Lmword
	decw	%si
	movw	%si, NS_END(%bp)
.Lmout:
	popw	%bx
	popl	%esi
	popw	%di
	popw	%bp
	retl

// The names without separators that are the word of CX characters (2 or more) from DX: the
// chain of its bucket (wordBucket), each name of that length compared with it. The chain is
// followed through ESI, next's address (its high half 0), and EAX, the chain word. AX, CX,
// SI (and the high half of ESI) and DI change.
.Lword:
	movw	%cx, %di		// DI: the length
	movw	%dx, %si
	movzbw	(%si), %ax
	imulw	$31, %ax, %ax
	movzbw	1(%si), %cx
	addw	%cx, %ax
	imulw	$31, %ax, %ax
	addw	%di, %si		// SI: the word end
	movzbw	-2(%si), %cx
	addw	%cx, %ax
	imulw	$31, %ax, %ax
	movzbw	-1(%si), %cx
	addw	%cx, %ax
	addw	%di, %ax
	andw	NI_MASK(%bx), %ax
	movw	NI_HEADS(%bx), %si
	addw	%ax, %si
	addw	%ax, %si
	movw	(%si), %ax		// AX: the chain word
	testw	%ax, %ax
	jz	.Lwend
	movw	%di, %cx		// CH: the length as bits 11-15 of a chain word keep it (0
	cmpw	$32, %cx		// for 32 or more), in its high byte
	jb	1f
	xorw	%cx, %cx
1:	shlb	$3, %cl
	movb	%cl, %ch
	movzwl	NI_NEXT(%bx), %esi
.Lwwalk:
	movb	%ah, %cl
	andb	$0xF8, %cl
	cmpb	%ch, %cl
	jne	.Lwnext			// another length: not this word
	pushw	%ax
	pushw	%cx
	pushw	%si
	pushw	%di
	andw	$0x7FF, %ax
	decw	%ax			// AX: the name's number
	movw	%ax, %si
	imulw	NI_STRIDE(%bx), %si
	addw	NI_NAMES(%bx), %si
	movw	(%si), %si		// SI: the name
	movw	%di, %cx		// CX: the length
	movw	%dx, %di		// DI: the word
	repe cmpsb
	jne	2f
	cmpb	$0, (%si)		// and the name ends with it (one of 32 characters or more)
	jne	2f
	btsw	%ax, NS_BITS(%bp)
	shrw	$5, %ax
	btsw	%ax, NS_SUMMARY(%bp)
2:	popw	%di
	popw	%si
	popw	%cx
	popw	%ax
.Lwnext:
	andl	$0x7FF, %eax
	movw	-2(%esi,%eax,2), %ax
	testw	%ax, %ax
	jnz	.Lwwalk
	retw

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
	shrw	$5, %cx
	btsw	%cx, NS_SUMMARY(%bp)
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
	movl	NS_SUMMARY(%bp), %eax
	bsfl	%eax, %ecx		// CX: the lowest double word that may hold candidates
	jz	.Lnnone
	movw	%cx, %si
	shlw	$2, %si
	leaw	NS_BITS(%bp,%si), %si
	movl	(%si), %eax
	testl	%eax, %eax
	jnz	1f
	btrl	%ecx, NS_SUMMARY(%bp)	// none in it
	jmp	.Lnword
1:	bsfl	%eax, %edx		// the lowest candidate, taken off
	btrl	%edx, %eax
	movl	%eax, (%si)
	shlw	$5, %cx
	addw	%dx, %cx		// CX: its number
	cmpw	NI_COUNT(%bx), %cx
	jl	2f
	xorl	%eax, %eax		// past the table (every name a candidate): none left
	movl	%eax, NS_SUMMARY(%bp)
	jmp	.Lnnone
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
