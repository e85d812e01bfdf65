// Interrupt entry stubs of the resident kernel, and every stack switch the program makes.
//
// Tiny model: CS = DS = SS = the PSP segment, so CS: reaches the program's data before DS is
// loaded. Compiled C++ needs SS = DS = ES, DF clear and the high half of ESP zero, and it may
// use every 32-bit register: each stub saves all of them (FS and GS too) and runs C++ only
// on the program's own segment. When the interrupted SS is another program's, the stub moves
// to one of the two handler stacks below; when SS is already the program's (an interrupt
// during a pop-up or during another handler) it stays where it is.
	.code16

// Offsets in ResidentState, checked by a static_assert in resident/resident.h.
#define RS_POPUP_PENDING	4
#define RS_DISK_BUSY		6
#define RS_CAPTURED_FLAGS	8
#define RS_DOS_BUSY		10
#define RS_PREVIOUS_TIMER	14
#define RS_PREVIOUS_IDLE	18
#define RS_PREVIOUS_KEYBOARD	22
#define RS_PREVIOUS_DISK	26
#define RS_PREVIOUS_DOS		30
#define RS_POPUP_STACK_SEGMENT	34
#define RS_POPUP_STACK_TOP	36
#define RS_INTERRUPTED_STACK	38

// The first handler stack serves a C++ handler entered from another program; the nested one
// serves an interrupt that comes while that handler waits inside DOS or the BIOS on DOS's own
// stack (the pop-up reading its file, the removal freeing memory). Nested handlers never
// call DOS, so a third level cannot arise; should it, the stub runs no C++ at all.
#define HANDLER_STACK_BYTES	1024
#define NESTED_STACK_BYTES	512
#define STACK_CANARY		0x5AA5

// Bytes the ISR_CALL frame puts above the saved registers' lowest word: GS FS ES DS, then
// the 32 bytes of PUSHAL and isrCall's return address; the function word and the result word
// of the stub lie right above.
#define FRAME_FUNCTION		42
#define FRAME_RESULT		44

	.section .bss.isr, "aw", @nobits
	.balign 2
residentStatePtr:	.space 2	// &program().resident, set by bindHandlers
foreignDepth:		.space 2	// handler stacks in use
handlerStack:		.space HANDLER_STACK_BYTES
handlerStackEnd:
nestedStack:		.space NESTED_STACK_BYTES
nestedStackEnd:

	.section .text.isr, "ax"

handlerTable:	// in the order of enum Handler
	.word	timerHandler, keyboardHandler, idleHandler, diskHandler
	.word	controlHandler, flagCaptureHandler, dosHandler
stackTops:
	.word	handlerStackEnd, nestedStackEnd

// Enters the saved vector at \slot of ResidentState as if by an interrupt (PUSHF, CALL FAR),
// with every register and the flags as they are now. Nothing here changes the flags.
.macro CHAIN slot
	pushfw
	CALL_SAVED \slot
.endm

// The far call of CHAIN, under a flags word already pushed: the handler's IRET comes back to
// the end of the macro, taking the flags word with it.
.macro CALL_SAVED slot
	pushw	%cs
	pushw	$.Lback\@
	JMP_SAVED \slot
.Lback\@:
.endm

// Enters the saved vector at \slot with the stack as it is, so that the handler returns to
// whoever called this one. The far address goes on the stack and is entered by a far return,
// so no register has to carry it.
.macro JMP_SAVED slot
	pushw	%ax			// room for the target: segment
	pushw	%ax			// and offset
	pushw	%bp
	movw	%sp, %bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	pushw	%cs:\slot+2(%bx)
	popw	4(%bp)
	pushw	%cs:\slot(%bx)
	popw	2(%bp)
	popw	%bx
	popw	%bp
	lretw
.endm

// Pushes a copy of the flags word of the caller's INT, which lies \above bytes above the
// stack's top word, the caller's IP. A handler chained to under it gets the flags a direct
// INT would give it: a BIOS or DOS that sets carry in that word and returns by IRET then hands
// back the caller's IF and other flags, not the stub's own (IF 0, its compares' ZF and PF).
.macro PUSH_CALLER_FLAGS above=0
	pushw	%ax			// room for the copy
	pushw	%bp
	movw	%sp, %bp
	pushw	%ax
	movw	8+\above(%bp), %ax	// BP, the room, IP, CS, then the caller's flags
	movw	%ax, 2(%bp)
	popw	%ax
	popw	%bp
.endm

// Puts the flags as they are now, the result of a chained call, into the caller's frame, whose
// IP lies \above bytes above the stack's top word: the caller's IRET takes them.
.macro RESULT_FLAGS_TO_FRAME above=0
	pushfw
	pushw	%bp
	movw	%sp, %bp
	pushw	%ax
	movw	2(%bp), %ax		// the flags just pushed
	movw	%ax, 8+\above(%bp)	// BP, those flags, IP, CS, then the caller's flags
	popw	%ax
	popw	%bp
	popfw
.endm

// Saves every register, loads DS and ES, calls the C++ function \func with AX zero-extended
// as its one argument on the program's own stack, and restores every register. The C++
// result is stored in the word the stub pushed before the macro. Leaves interrupts off.
.macro ISR_CALL func
	pushw	$\func
	callw	isrCall
.endm


// The body of ISR_CALL, called near with the C++ function's offset and the result word
// above the return address. Interrupted on a foreign stack, it moves to a handler stack.
isrCall:
	pushal
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	cld
	movw	%sp, %bp
	movzwl	FRAME_FUNCTION(%bp), %edi
	movw	%cs, %bx
	movw	%bx, %ds
	movw	%bx, %es
	movzwl	%ax, %eax
	movw	%ss, %dx
	cmpw	%bx, %dx
	je	.Lown
	movw	foreignDepth, %si
	cmpw	$2, %si
	jae	.Lskip
	incw	foreignDepth
	addw	%si, %si
	movw	stackTops(%si), %si
	movl	%esp, %ecx
	movw	%bx, %ss		// SS then SP: no interrupt in between
	movzwl	%si, %esp
	pushl	%ecx			// the interrupted SS:ESP, on the handler stack
	pushw	%dx
	pushl	%eax
	calll	*%edi
	cli
	addw	$4, %sp
	popw	%dx
	popl	%ecx
	decw	foreignDepth
	movw	%dx, %ss
	movl	%ecx, %esp
	jmp	.Ldone
.Lskip:
	xorw	%ax, %ax
	jmp	.Ldone
.Lown:
	pushl	%eax			// the high half of ESP is already 0 on the own stack
	calll	*%edi
	cli
	addw	$4, %sp
.Ldone:
	movw	%sp, %bp
	movw	%ax, FRAME_RESULT(%bp)
	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	popal
	retw	$2			// drops the function word; the result word stays

// INT 1Ch: the previous handler first, then perhaps the pop-up.
timerHandler:
	CHAIN	RS_PREVIOUS_TIMER
	pushw	%ax
	ISR_CALL timerHandlerBody
	addw	$2, %sp			// the flags come back with the IRET
	iretw

// INT 09h: C++ decides; every key but the hotkey goes on to the previous handler.
keyboardHandler:
	pushw	%ax
	ISR_CALL keyboardHandlerBody
	pushw	%bp
	movw	%sp, %bp
	cmpw	$0, 2(%bp)
	popw	%bp
	jne	1f
	addw	$2, %sp
	CHAIN	RS_PREVIOUS_KEYBOARD
	iretw
1:	addw	$2, %sp			// the hotkey: taken, never chained
	iretw

// INT 28h: the previous handler first, then perhaps the pop-up.
idleHandler:
	CHAIN	RS_PREVIOUS_IDLE
	pushw	%ax
	ISR_CALL idleHandlerBody
	addw	$2, %sp
	iretw

// The control vector: AX is the request; the caller gets every register back.
controlHandler:
	pushw	%ax
	ISR_CALL controlHandlerBody
	addw	$2, %sp
	iretw

// INT 13h, all here: counts the call in diskBusy, passes every register to the previous
// handler, and returns its result registers and the flags it returned (carry on error),
// taken through flagCaptureHandler.
diskHandler:
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	incw	%cs:RS_DISK_BUSY(%bx)
	popw	%bx
	PUSH_CALLER_FLAGS
	CALL_SAVED RS_PREVIOUS_DISK
	pushw	%ax			// set aside: the capture answers AX = 0
	pushfw
	pushw	%cs
	callw	flagCaptureHandler
	popw	%ax
	pushw	%bp
	movw	%sp, %bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	pushw	%cs:RS_CAPTURED_FLAGS(%bx)
	popw	6(%bp)			// BP, IP, CS, then the flags the caller's IRET takes
	popw	%bx
	popw	%bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	decw	%cs:RS_DISK_BUSY(%bx)
	jmp	returnPath

// INT 21h. EXEC (4Bh) lasts as long as the program it runs, and 00h, 31h and 4Ch never
// return: none of them is "inside DOS" for the pop-up. Nor are the console functions
// 01h..0Ch, whose key wait raises INT 28h. Those pass straight on, on the caller's own frame.
// Every other call is counted in dosBusy around the previous handler.
dosHandler:
	cmpb	$0x0C, %ah
	jbe	.LdosPass
	cmpb	$0x31, %ah
	je	.LdosPass
	cmpb	$0x4C, %ah
	je	.LdosPass
	cmpb	$0x4B, %ah
	je	.LdosExec
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	incw	%cs:RS_DOS_BUSY(%bx)
	popw	%bx
	PUSH_CALLER_FLAGS
	CALL_SAVED RS_PREVIOUS_DOS
	RESULT_FLAGS_TO_FRAME
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	decw	%cs:RS_DOS_BUSY(%bx)
// The end of a counted DOS or disk call, with BX pushed above the caller's frame, whose flags
// word already holds the call's result, and ZF set when the count just reached 0. With a
// pop-up pending, returnHandlerBody decides whether DOS and the disk are free now; it runs
// with interrupts off, so that no tick starts the same pop-up between its test and its start.
returnPath:
	jnz	1f
	cmpw	$0, %cs:RS_POPUP_PENDING(%bx)
	je	1f
	popw	%bx
	cli
	pushw	%ax
	ISR_CALL returnHandlerBody
	addw	$2, %sp
	iretw
1:	popw	%bx
	iretw

.LdosPass:
	JMP_SAVED RS_PREVIOUS_DOS

// A program that DOS ends inside a counted call (Ctrl-C, Abort at a critical error) never
// returns from that call: DOS comes back at the end of the EXEC that started the program
// instead. The count from before the EXEC, kept on this stack, is then the right one again.
.LdosExec:
	pushw	%ax			// room for the count
	pushw	%bp
	movw	%sp, %bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	pushw	%cs:RS_DOS_BUSY(%bx)
	popw	2(%bp)
	popw	%bx
	popw	%bp
	PUSH_CALLER_FLAGS 2
	CALL_SAVED RS_PREVIOUS_DOS
	RESULT_FLAGS_TO_FRAME 2
	pushw	%bp
	movw	%sp, %bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	pushw	2(%bp)
	popw	%cs:RS_DOS_BUSY(%bx)
	popw	%bx
	popw	%bp
	addw	$2, %sp
	iretw

// Entered like an interrupt (by the disk wrapper, and as INT 24h during a pop-up): records
// the flags word it was entered with and answers AX = 0 (AL = 0: ignore the critical error).
flagCaptureHandler:
	pushw	%bp
	movw	%sp, %bp
	pushw	%bx
	movw	%cs:residentStatePtr, %bx
	pushw	6(%bp)			// BP, IP, CS, then the entry flags
	popw	%cs:RS_CAPTURED_FLAGS(%bx)
	popw	%bx
	popw	%bp
	xorw	%ax, %ax		// the IRET puts the entry flags back
	iretw

// uint16_t handlerOffset(Handler h)
	.globl	_Z13handlerOffset7Handler
_Z13handlerOffset7Handler:
	movzbl	4(%esp), %eax
	movzwl	%cs:handlerTable(,%eax,2), %eax
	retl

// Only the start-up binds the handlers and sizes the image: gone once resident.
	.section .startup_only.text, "ax"

// void bindHandlers(ResidentState& state)
	.globl	_Z12bindHandlersR13ResidentState
_Z12bindHandlersR13ResidentState:
	movl	4(%esp), %eax
	movw	%ax, residentStatePtr
	movw	$STACK_CANARY, handlerStack
	movw	$STACK_CANARY, nestedStack
	retl

// uint16_t residentImageBytes(): the heap begins where .bss ends (platform/dos/start.cpp).
	.globl	_Z18residentImageBytesv
_Z18residentImageBytesv:
	movl	$__bss_end, %eax
	retl

// In a section of its own, so that a link can keep it without the interrupt entries.
	.section .text.isr.switch, "ax"

// void runOnPopupStack(void (*body)()): the pop-up's own stack, popupStackSegment:
// popupStackTop, switched with interrupts off in both directions. The stack left behind
// is kept in interruptedStack; the body finds nothing of an earlier pop-up on its stack.
	.globl	_Z15runOnPopupStackPFvvE
_Z15runOnPopupStackPFvvE:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	movl	20(%esp), %eax
	movw	residentStatePtr, %bx
	cli
	movw	%sp, RS_INTERRUPTED_STACK(%bx)
	movw	%ss, RS_INTERRUPTED_STACK+2(%bx)
	movw	RS_POPUP_STACK_SEGMENT(%bx), %ss
	movzwl	RS_POPUP_STACK_TOP(%bx), %esp
	sti
	calll	*%eax
	movw	residentStatePtr, %bx
	cli
	movw	RS_INTERRUPTED_STACK+2(%bx), %ss
	movzwl	RS_INTERRUPTED_STACK(%bx), %esp
	sti
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl
