// Table decoding of Huffman-coded bytes, DOS body: the loops of platform/tablerun.h by hand.
//
// tableRun, the start-up's. -m16 code keeps a loop's bit state on the stack; here it stays in
// registers: EDX the bit
// buffer, CH its count, CL the shift, SI the input, DI the output, EBP the table, AX the
// entry (AL the character, AH the length). A character whose code the table gives costs ten
// instructions; every 24 bits the buffer takes three more bytes; a code longer than 8 bits
// walks the tree from the node its first 8 bits lead to, in about eight a bit.
	.code16

// TableRun's and TableCursor's offsets and the table's constants, from the C++ layout.
#include "asm_offsets.h"
// The loops test an entry's flags by the sign of AH: CR and LF by bit 7 (JS, JLE), a longer
// code by bit 6 besides.
#if TABLE_LINE_CHAR_BIT != 0x80 || TABLE_DEEP_BIT != 0x40
#error "tablerun.S takes TableLineChar for bit 15 of an entry and TableDeep for bits 15 and 14"
#endif
// TableRun's last and escape are taken in one word.
#if RUN_ESCAPE != RUN_LAST + 1
#error "tablerun.S takes TableRun's escape for the byte after last"
#endif

// Locals below the four saved registers.
#define IN_LIMIT	0	// the last address a 4-byte read may start at
#define OUT_LIMIT	2	// the last address out may have at a read
#define LINE		4
#define SPECIAL_CHAR	6	// the last CR or LF decoded, or the last character before the run
#define ESCAPE		7	// the value the walk leaves to the caller
#define RUN		8
#define NODES		12
#define SPECIAL_AT	14	// where out stood after it: while out stands there, it is the last
#define LOCALS		16

// Only the start-up reads a file this way: the code is not kept resident.
	.section .startup_only.text, "ax"

// uint16_t tableRun(TableRun& run): run in AX.
	.globl	tableRun
tableRun:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	movl	%eax, %ebx
	subl	$LOCALS, %esp
	movl	%ebx, RUN(%esp)
	movw	RUN_IN_END(%bx), %ax
	subw	$RUN_READ_BYTES, %ax
	movw	%ax, IN_LIMIT(%esp)
	movw	RUN_OUT_END(%bx), %ax
	subw	$RUN_ROOM, %ax
	movw	%ax, OUT_LIMIT(%esp)
	movw	RUN_LINE(%bx), %ax
	movw	%ax, LINE(%esp)
	movw	RUN_NODES(%bx), %ax
	movw	%ax, NODES(%esp)
	movw	RUN_LAST(%bx), %ax	// and RUN_ESCAPE, the byte after it
	movw	%ax, SPECIAL_CHAR(%esp)
	movw	RUN_IN(%bx), %si
	movw	RUN_OUT(%bx), %di
	movw	%di, SPECIAL_AT(%esp)
	movzwl	RUN_TABLE(%bx), %ebp
	movl	RUN_BITS(%bx), %edx
	movb	RUN_COUNT(%bx), %ch
	jmp	.Lread			// count is below 8 on entry

.Lchar:
	movzbl	%dl, %ebx
	movw	(%ebp,%ebx,2), %ax
	testb	%ah, %ah
	jle	.Lspecial		// 0: not decoded here; bit 7: CR, LF or a longer code
.Lstore:
	movb	%ah, %cl
	shrl	%cl, %edx
	subb	%ah, %ch
	stosb
.Lnext:
	cmpb	$TABLE_INDEX_BITS, %ch
	jae	.Lchar
.Lread:
	// Fewer than 8 bits left: take 24 more, or stop when the input or the line's room ends.
	// The 4-byte read also puts the fourth byte's low bits above count: the stream's own, so
	// the next read ORs the same bits over them.
	cmpw	IN_LIMIT(%esp), %si
	ja	.Lstop
	cmpw	OUT_LIMIT(%esp), %di
	ja	.Lstop
	movl	(%si), %ebx
	movb	%ch, %cl
	shll	%cl, %ebx
	orl	%ebx, %edx
	addw	$3, %si
	addb	$24, %ch
	jmp	.Lchar

.Lspecial:
	testb	$TABLE_DEEP_BIT, %ah
	jnz	.Ldeep
	testb	%ah, %ah
	jz	.Lstop
.Lline:
	// CR or LF, AH its length with bit 7 set: the shift takes the count's low 5 bits.
	movb	%ah, %cl
	shrl	%cl, %edx
	andb	$TABLE_LENGTH_MASK, %ah
	subb	%ah, %ch
	movw	%di, SPECIAL_AT(%esp)
	movb	%al, SPECIAL_CHAR(%esp)
	cmpb	$13, %al
	je	.Lnext			// a CR is dropped
	stosb				// a LF ends a line that begins with '.'
	movw	LINE(%esp), %bx
	cmpb	$46, (%bx)		// '.'
	je	.Lended
	movw	%bx, %di		// not a directive: the next line goes over it
	movw	%di, SPECIAL_AT(%esp)
	jmp	.Lnext

.Ldeep:
	// A code longer than 8 bits: on from node AL with bit 8 (BT takes bit ECX mod 32 of
	// EDX, that is bit CL). A run marker, the end, a damaged leaf or too few bits leave the
	// character to the caller.
	movzbw	%al, %bx
	shlw	$2, %bx
	addw	NODES(%esp), %bx
	movb	$TABLE_INDEX_BITS, %cl
.Lwalk:
	cmpb	%ch, %cl
	jae	.Lstop
	btl	%ecx, %edx
	jnc	1f
	addw	$2, %bx
1:	movw	(%bx), %bx
	incb	%cl
	testw	%bx, %bx
	js	.Lleaf
	shlw	$2, %bx
	addw	NODES(%esp), %bx
	jmp	.Lwalk
.Lleaf:
	notw	%bx			// a leaf holds -(value + 1)
	testb	%bh, %bh		// above 255
	jnz	.Lstop
	cmpb	ESCAPE(%esp), %bl
	je	.Lstop
	movb	%bl, %al
	movb	%cl, %ah
	cmpb	$13, %al
	je	1f
	cmpb	$10, %al
	jne	.Lstore
1:	orb	$TABLE_LINE_CHAR_BIT, %ah
	jmp	.Lline

.Lended:
	movb	$1, %cl
	jmp	.Lout
.Lstop:
	movb	$0, %cl
.Lout:
	// The last character: the one stored last, unless out stands where a CR or LF left it.
	movb	SPECIAL_CHAR(%esp), %al
	cmpw	SPECIAL_AT(%esp), %di
	je	1f
	movb	-1(%di), %al
1:	movl	RUN(%esp), %ebx
	movw	%si, RUN_IN(%bx)
	movw	%di, RUN_OUT(%bx)
	movl	%edx, RUN_BITS(%bx)
	movb	%ch, RUN_COUNT(%bx)
	movb	%al, RUN_LAST(%bx)
	movzbl	%cl, %eax
	addl	$LOCALS, %esp
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl

// BP-relative: the locals, then the arguments as they came in EAX, EDX and ECX, under the four
// saved registers.
#define L_IN_LIMIT	0	// the last byte a 16-bit window may start at
#define L_OUT_LIMIT	2	// the last address out may have at a check
#define L_START		4	// out when the run began
#define ARG_CURSOR	6
#define ARG_LINE	10
#define ARG_STATE	14
#define POPUP_LOCALS	18

// The pop-up reads its frames through this loop, so it stays resident, and it is kept small:
// no bit buffer but a 16-bit window read at SI, the byte of the next bit, shifted by CL, that
// bit's place (1..8); EDX the table (0 once a LF ended the line), AX the entry, DI the
// output, BP the frame. Ten instructions a character, six more each time the window moves
// on a byte; a CR goes the slow way.
	.section .text.tableReadLine, "ax"

// char* tableReadLine(TableCursor& cursor, char* line, void* state): cursor in AX, line in DX,
// state in CX.
	.globl	tableReadLine
tableReadLine:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	pushl	%ecx
	pushl	%edx
	pushl	%eax
	subl	$ARG_CURSOR, %esp
	movl	%esp, %ebp
	movw	ARG_LINE(%bp), %di
	leaw	CUR_LINE_CHARS-CUR_LINE_ROOM(%di), %ax
	movw	%ax, L_OUT_LIMIT(%bp)

.Lqrun:	// A run of characters from the table, when the state allows one.
	movw	%di, L_START(%bp)
	movw	ARG_CURSOR(%bp), %bx
	movzwl	CUR_LOOKUP(%bx), %edx
	testw	%dx, %dx
	jz	.Lqslow
	cmpw	$0, CUR_REPEAT(%bx)
	jg	.Lqslow
	movw	CUR_BIT_INDEX(%bx), %cx
	cmpw	$7, %cx
	ja	.Lqslow
	movw	CUR_FILL(%bx), %si
	movw	(%si), %ax
	movw	CUR_NEXT(%bx), %si
	movw	(%si), %si
	testw	%si, %si
	jz	.Lqslow
	movw	CUR_BUFFER(%bx), %bx
	movw	(%bx), %bx
	addw	%bx, %ax
	decw	%ax
	decw	%ax
	movw	%ax, L_IN_LIMIT(%bp)	// buffer + fill - 2
	leaw	-1(%bx,%si), %si	// the byte of the bit last used
	movzbw	(%si), %ax
	shrw	%cl, %ax
	movw	ARG_CURSOR(%bp), %bx
	cmpw	CUR_CURRENT(%bx), %ax
	jne	.Lqslow			// not that byte's bits (-1 after a failed seek)
	incb	%cl
	jmp	.Lqcheck

.Lqchar:
	movw	(%si), %bx
	shrw	%cl, %bx
	movzbl	%bl, %ebx
	movw	(%edx,%ebx,2), %ax
	testb	%ah, %ah
	jle	.Lqspecial		// 0, CR, LF or a code longer than 8 bits
	addb	%ah, %cl
	stosb
	cmpb	$8, %cl
	jbe	.Lqchar
	subb	$8, %cl
	incw	%si
.Lqcheck:
	cmpw	L_IN_LIMIT(%bp), %si
	ja	.Lqstop
	cmpw	L_OUT_LIMIT(%bp), %di
	jbe	.Lqchar
	jmp	.Lqstop

.Lqspecial:
	cmpb	$10, %al		// LF has 80h + its length; 0, a CR or a longer code
	jne	.Lqstop			// (C0h) stop the run
	testb	%ah, %ah
	jns	.Lqstop
	andb	$TABLE_LENGTH_MASK, %ah
	addb	%ah, %cl
	stosb				// a LF ends the line
	xorl	%edx, %edx
	cmpb	$8, %cl
	jbe	.Lqstop
	subb	$8, %cl
	incw	%si

.Lqstop:
	// Nothing decoded: the state stays as it was. Else the last character is the one
	// stored last.
	cmpw	L_START(%bp), %di
	je	.Lqslow
	movw	ARG_CURSOR(%bp), %bx
	movzbw	-1(%di), %ax
	movw	%ax, CUR_LAST(%bx)
	decb	%cl			// the bit last used
	movzbw	%cl, %ax
	movw	%ax, CUR_BIT_INDEX(%bx)
	movzbw	(%si), %ax
	shrw	%cl, %ax
	movw	%ax, CUR_CURRENT(%bx)
	incw	%si
	movw	CUR_BUFFER(%bx), %bx
	subw	(%bx), %si
	movw	ARG_CURSOR(%bp), %bx
	movw	CUR_NEXT(%bx), %bx
	movw	%si, (%bx)
	testw	%dx, %dx
	jz	.Lqdone

.Lqslow:	// One character the slow way: a run, a CR, a longer code, the buffer's end, the end.
	movw	ARG_LINE(%bp), %ax
	addw	$CUR_LINE_CHARS, %ax
	cmpw	%ax, %di
	je	.Lqdone			// 255 characters: the rest is the next line
	movl	ARG_STATE(%bp), %eax
	calll	tableSlowChar
	cmpw	$-1, %ax
	jne	1f
	xorl	%eax, %eax
	cmpw	ARG_LINE(%bp), %di
	je	.Lqreturn		// nothing: the end
	jmp	.Lqdone			// a last line without LF is given as it is
1:	movb	%al, (%di)
	cmpw	$13, %ax
	je	.Lqrun			// a CR is overwritten by the next character
	incw	%di
	cmpw	$10, %ax
	jne	.Lqrun
.Lqdone:
	movb	$0, (%di)
	movzwl	ARG_LINE(%bp), %eax
.Lqreturn:
	addl	$POPUP_LOCALS, %esp
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl
