// Entry of TAVIK.COM: memory check, start-up-only code moved up, processor check, .bss, constructors, then dosStart() in C++.
// DOS enters a .COM at PSP:0100h with CS = DS = ES = SS = the PSP and SP = FFFEh.
	.code16
	.section .text.entry, "ax"
	.globl _start
_start:
	// The first bytes after the PSP are the resident stub's (tavik.ld): a jump is all the
	// entry keeps there.
	jmp	entry

	.section .text.entry.tail, "ax"
entry:
	// DOS gives a .COM its largest free block; the word at PSP:0002h is the segment just past
	// that block. The start-up code and stack run at the top of the 64 KB segment, so the
	// block must reach that far, or they would overwrite memory that is not the program's.
	movw	%cs, %ax
	movw	0x0002, %bx
	subw	%ax, %bx
	cmpw	$0x1000, %bx
	jae	.Lmemory
	movw	$(.LmemoryEnd - .LmemoryText), %cx
	movw	$.LmemoryText, %dx
	// Refusal before anything else has run: writes CX bytes from DS:DX to standard output and
	// ends with status 1. 8086 instructions only.
refuseToStart:
	movb	$0x40, %ah		// AH=40h: write CX bytes from DS:DX to handle BX
	movw	$1, %bx			// standard output
	int	$0x21
	movw	$0x4c01, %ax		// AH=4Ch, status 1
	int	$0x21
.LmemoryText:
	.ascii	"Tavik needs 64 KB of free memory to start\r\n"
.LmemoryEnd:

.Lmemory:
	// The start-up-only code (tavik.ld) is stored right after .data but linked to run just
	// below the start-up stack: move it there before any of it runs, and before .bss, which
	// lies over the stored copy, is cleared; the stored shelf's resident code before it comes
	// along, to wait below it. The run address lies above the stored one and the two may
	// overlap, so the copy goes from the last byte down. Only 8086 instructions up to the
	// processor check, which is part of what is moved.
	movw	$__startup_copy_bytes, %cx
	movw	$__startup_copy_load, %si
	addw	%cx, %si
	decw	%si
	movw	$__startup_copy_start, %di
	addw	%cx, %di
	decw	%di
	std
	rep movsb			// ES = DS here
	cld
	jmp	startupEntry

	// Nothing from here on is needed once the program is resident.
	.section .startup_only.text, "ax"
startupEntry:
	// Until the check below has passed, only 8086 instructions.
	// FLAGS bits 12-15 always read as 1 on an 8086/8088 and as 0 on a 286 in real mode;
	// a 386 keeps what was written.
	pushf
	pop	%ax
	mov	%ax, %cx		// the flags to restore
	and	$0x0fff, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	and	$0xf000, %ax
	cmp	$0xf000, %ax
	je	.Lno386			// 8086/8088: the bits stayed set
	mov	%cx, %ax
	or	$0xf000, %ax
	push	%ax
	popf
	pushf
	pop	%ax
	test	$0xf000, %ax
	jz	.Lno386			// 286: the bits stayed clear
	push	%cx
	popf

	// 32-bit addressing of locals uses all of ESP: its high half must be 0.
	movzwl	%sp, %esp

	// DOS does not clear the memory above the image. ES = DS here.
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep stosb

	// Constructors of namespace-scope objects (GCC 12 lists them in .init_array).
	movw	$__init_array_start, %si
.Lctors:
	cmpw	$__init_array_end, %si
	jae	.Lmain
	calll	*(%si)			// C++ code returns with a 32-bit RET; ESI is kept
	addw	$4, %si
	jmp	.Lctors

.Lmain:
	calll	dosStart		// does not return (tavikMain ends the run)
	movw	$0x4c01, %ax		// AH=4Ch, status 1, should it ever come back
	int	$0x21

.Lno386:
	movw	$(.Lno386End - .Lno386Text), %cx
	movw	$.Lno386Text, %dx
	jmp	refuseToStart

.Lno386Text:
	.ascii	"Tavik needs a 386 or later processor\r\n"
.Lno386End:

	// No executable stack wanted (the linker asks for this note).
	.section .note.GNU-stack, "", @progbits
