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
// saved registers, the return address and the fourth argument, on the stack.
#define Q_IN_LIMIT	0	// the last address a 4-byte read may start at
#define Q_OUT_LIMIT	2	// the last address out may have at a read
#define Q_START		4	// out when the run began
#define Q_LAST_AT	6	// out when a character not stored was decoded (0 none): while out
				// stands there, Q_LAST is the last character
#define Q_NODES		8
#define Q_ESCAPE	10
#define Q_LAST		11
#define Q_LOCALS	12
#define Q_CURSOR	Q_LOCALS
#define Q_LINE		4+Q_LOCALS
#define Q_STATE		8+Q_LOCALS
#define Q_SIEVE		32+Q_LOCALS

// The pop-up's reader, resident: the loop of tableRun over the cursor's state. Its bits go
// into a bit buffer (EDX, CH of them; SI the input, DI the output, EBX the table, BP the
// frame), a code longer than the table's 8 bits is walked in the tree, a CR is dropped, a LF
// ends the line; what the loop does not decode (a run, the end, a damaged leaf, the last
// bytes of the buffer) goes one character at a time through tableSlowChar. With a sieve, a
// whole line it passes over is not given: the next one is decoded over it.
	.section .text.tableReadLine, "ax"

// char* tableReadLine(TableCursor& cursor, char* line, void* state, LineSieve* sieve): cursor
// in AX, line in DX, state in CX, sieve on the stack.
	.globl	tableReadLine
tableReadLine:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	pushl	%ecx
	pushl	%edx
	pushl	%eax
	subl	$Q_LOCALS, %esp
	movl	%esp, %ebp
	movw	Q_CURSOR(%bp), %bx
	movw	CUR_NODES(%bx), %ax
	movw	%ax, Q_NODES(%bp)
	movb	CUR_ESCAPE(%bx), %al
	movb	%al, Q_ESCAPE(%bp)
	movw	Q_LINE(%bp), %di
	leaw	CUR_LINE_CHARS-RUN_ROOM(%di), %ax
	movw	%ax, Q_OUT_LIMIT(%bp)

.Lqrun:	// A run of characters from the table, when the state allows one.
	movw	%di, Q_START(%bp)
	movw	$0, Q_LAST_AT(%bp)
	movw	Q_CURSOR(%bp), %bx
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
	addw	(%bx), %si		// SI: the byte after the one of the bit last used
	addw	(%bx), %ax
	subw	$RUN_READ_BYTES, %ax
	movw	%ax, Q_IN_LIMIT(%bp)	// buffer + fill - 4
	movzbw	-1(%si), %dx
	shrw	%cl, %dx
	movw	Q_CURSOR(%bp), %bx
	cmpw	CUR_CURRENT(%bx), %dx
	jne	.Lqslow			// not that byte's bits (-1 after a failed seek)
	movzwl	CUR_LOOKUP(%bx), %ebx
	testw	%bx, %bx
	jz	.Lqslow
	shrw	$1, %dx
	movzwl	%dx, %edx		// EDX: the bits after it, CH of them
	movb	$7, %ch
	subb	%cl, %ch
	jmp	.Lqread

.Lqchar:
	movzbl	%dl, %eax
	movw	(%ebx,%eax,2), %ax
	testb	%ah, %ah
	jle	.Lqspecial		// 0, CR, LF or a code longer than 8 bits
.Lqstore:
	movb	%ah, %cl
	shrl	%cl, %edx
	subb	%ah, %ch
	stosb
.Lqnext:
	cmpb	$TABLE_INDEX_BITS, %ch
	jae	.Lqchar
.Lqread:
	// Fewer than 8 bits left: 24 more (the fourth byte's low bits go above count, the
	// stream's own, which the next read ORs over again), or a stop.
	cmpw	Q_IN_LIMIT(%bp), %si
	ja	.Lqstop
	cmpw	Q_OUT_LIMIT(%bp), %di
	ja	.Lqstop
	movl	(%si), %eax
	movb	%ch, %cl
	shll	%cl, %eax
	orl	%eax, %edx
	addw	$3, %si
	addb	$24, %ch
	jmp	.Lqchar

.Lqspecial:
	testb	$TABLE_DEEP_BIT, %ah
	jnz	.Lqdeep
	testb	%ah, %ah
	jz	.Lqstop			// 0: not decoded here
.Lqeol:
	// CR or LF, AH its length with bit 7 set: the shift takes the count's low 5 bits.
	movb	%ah, %cl
	shrl	%cl, %edx
	andb	$TABLE_LENGTH_MASK, %ah
	subb	%ah, %ch
	cmpb	$13, %al
	je	.Lqcr
	stosb				// a LF ends the line
	movw	Q_SIEVE(%bp), %ax
	testw	%ax, %ax
	jz	.Lqlf
	pushl	%edx			// a line the sieve passes over goes on: the next one over
	pushl	%ecx			// it, with the bits at hand
	pushw	%si
	movw	%ax, %si
	movw	Q_LINE(%bp), %cx
	movw	%cx, SV_P(%si)
	movw	%di, SV_END(%si)
	calll	passLine
	cmpw	SV_P(%si), %di
	popw	%si
	popl	%ecx
	popl	%edx
	jne	.Lqlf
	movw	Q_LINE(%bp), %di
	movb	$10, %al
	movw	$0, Q_START(%bp)	// something decoded, whatever out
.Lqcr:
	movw	%di, Q_LAST_AT(%bp)	// a CR is dropped
	movb	%al, Q_LAST(%bp)
	jmp	.Lqnext
.Lqlf:
	xorw	%bx, %bx		// the line ended
	jmp	.Lqstop

.Lqdeep:
	// A code longer than 8 bits: on from node AL with bit 8 (BT takes bit ECX mod 32 of
	// EDX, that is bit CL). The escape, the end, a damaged leaf or too few bits leave the
	// character to the slow way.
	pushw	%bx
	movzbw	%al, %bx
.Lqwalk:
	shlw	$2, %bx
	addw	Q_NODES(%bp), %bx
	movb	$TABLE_INDEX_BITS, %cl
1:	cmpb	%ch, %cl
	jae	2f
	btl	%ecx, %edx
	jnc	5f
	incw	%bx			// the child of a 1 bit lies 2 bytes on
	incw	%bx
5:	movw	(%bx), %bx
	incb	%cl
	testw	%bx, %bx
	jns	3f
	notw	%bx			// a leaf holds -(value + 1)
	movw	%bx, %ax
	popw	%bx
	testb	%ah, %ah		// above 255
	jnz	.Lqstop
	cmpb	Q_ESCAPE(%bp), %al
	je	.Lqstop
	movb	%cl, %ah
	cmpb	$13, %al
	je	4f
	cmpb	$10, %al
	jne	.Lqstore
4:	orb	$TABLE_LINE_CHAR_BIT, %ah
	jmp	.Lqeol
3:	shlw	$2, %bx
	addw	Q_NODES(%bp), %bx
	jmp	1b
2:	popw	%bx

.Lqstop:
	// Nothing decoded: the state stays as it was. Else the last character is one decoded
	// after the one stored last, not stored, or that one; the whole bytes of the bit buffer
	// go back, and the bit last used is bit 7 - (CH mod 8) of the byte before SI.
	movb	Q_LAST(%bp), %al
	cmpw	Q_LAST_AT(%bp), %di
	je	1f
	cmpw	Q_START(%bp), %di
	je	.Lqslow
	movb	-1(%di), %al
1:	pushw	%bx			// 0: a LF ended the line
	movw	Q_CURSOR(%bp), %bx
	movzbw	%al, %ax
	movw	%ax, CUR_LAST(%bx)
	movb	%ch, %cl
	shrb	$3, %cl
	movzbw	%cl, %ax
	subw	%ax, %si
	movb	%ch, %cl
	andb	$7, %cl
	negb	%cl
	addb	$7, %cl
	movzbw	%cl, %ax
	movw	%ax, CUR_BIT_INDEX(%bx)
	movzbw	-1(%si), %ax
	shrw	%cl, %ax
	movw	%ax, CUR_CURRENT(%bx)
	movw	CUR_BUFFER(%bx), %ax
	xchgw	%ax, %bx
	subw	(%bx), %si
	xchgw	%ax, %bx
	movw	CUR_NEXT(%bx), %bx
	movw	%si, (%bx)
	popw	%bx
	testw	%bx, %bx
	jz	.Lqdone

.Lqslow:	// One character the slow way: a run, the buffer's end, the end, damage.
	movw	Q_LINE(%bp), %ax
	addw	$CUR_LINE_CHARS, %ax
	cmpw	%ax, %di
	je	.Lqdone			// 255 characters: the rest is the next line
	movl	Q_STATE(%bp), %eax
	calll	tableSlowChar
	cmpw	$-1, %ax
	jne	1f
	xorl	%eax, %eax
	cmpw	Q_LINE(%bp), %di
	je	.Lqreturn		// nothing: the end
	jmp	.Lqdone			// a last line without LF is given as it is
1:	movb	%al, (%di)
	cmpw	$13, %ax
	je	.Lqrun			// a CR is overwritten by the next character
	incw	%di
	cmpw	$10, %ax
	jne	.Lqrun
.Lqdone:
	movw	Q_SIEVE(%bp), %ax
	testw	%ax, %ax
	jz	.Lqgive
	movw	%ax, %bx		// the line, to the sieve (one line, even when a damaged tree's
	movw	Q_LINE(%bp), %cx	// value above 255 put a 0Ah byte into it)
	movw	%cx, SV_P(%bx)
	movw	%di, SV_END(%bx)
	calll	passLine
	cmpw	SV_P(%bx), %di
	jne	.Lqgive
	movw	Q_LINE(%bp), %di	// passed over: the next line in its place
	jmp	.Lqrun
.Lqgive:
	movb	$0, (%di)
	movzwl	Q_LINE(%bp), %eax
.Lqreturn:
	addl	$Q_LOCALS+12, %esp
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl
