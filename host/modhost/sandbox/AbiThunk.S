/*
 * modhostAbiCall(function, arguments, count, probe): calls a cdecl function
 * of the module with `count` 32-bit arguments and records what the call left
 * behind, so that the host can tell whether the module kept the calling
 * convention. Before the call the callee-saved registers ebx, esi, edi and
 * ebp are loaded with the probe's marker values; after it, their values, the
 * stack pointer, EFLAGS, MXCSR, the x87 control word and the x87 tag word
 * are stored in the probe. Whatever the module did, the host's own
 * registers, stack pointer, MXCSR and x87 control word are restored before
 * returning, the x87 register stack is emptied (none of the entries returns
 * a floating-point value, so the convention has it empty at every return)
 * and the direction flag is cleared. Answers the function's eax.
 *
 * Probe layout (AbiGate.h, AbiProbe):
 *   0 ebx, 4 esi, 8 edi, 12 ebp     marker values loaded before the call
 *  16 ebx, 20 esi, 24 edi, 28 ebp   values after the call
 *  32 esp at the call, 36 esp after the return
 *  40 host MXCSR, 44 MXCSR after;  48 host x87 control word, 50 after
 *  52 eax after, 56 EFLAGS after, 60 x87 tag word after (0xffff: stack empty)
 *
 * The stack is 16-byte aligned at the call, as the System V i386 convention
 * asks. One call at a time: the frame address is kept in a static slot.
 */
#if defined(_WIN32)
#define SYMBOL(name) _##name
#define SLOT(name) _##name
#define SLOT_AT(name, offset) _##name + offset
#define LOAD_SLOTS
#else
#define SYMBOL(name) name
#define SLOT(name) name@GOTOFF(%ecx)
#define SLOT_AT(name, offset) name@GOTOFF + offset(%ecx)
#define LOAD_SLOTS                                                     \
    call 9f;                                                           \
9:  popl %ecx;                                                         \
    addl $_GLOBAL_OFFSET_TABLE_+(.-9b), %ecx
#endif

    .text
    .globl SYMBOL(modhostAbiCall)
#if !defined(_WIN32)
    .type modhostAbiCall, @function
    .hidden modhostAbiCall
#endif
SYMBOL(modhostAbiCall):
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    /* 20(%esp) function, 24 arguments, 28 count, 32 probe */
    LOAD_SLOTS
    movl %esp, SLOT(modhostAbiFrame)

    movl 32(%esp), %edx
    stmxcsr 40(%edx)
    fnstcw 48(%edx)

    movl 28(%esp), %ecx
    movl 24(%esp), %esi
    movl 20(%esp), %eax
    leal 0(,%ecx,4), %ebx
    subl %ebx, %esp
    andl $-16, %esp
    xorl %ebx, %ebx
1:  cmpl %ecx, %ebx
    jae 2f
    movl (%esi,%ebx,4), %edi
    movl %edi, (%esp,%ebx,4)
    incl %ebx
    jmp 1b
2:  movl %esp, 32(%edx)
    movl 0(%edx), %ebx
    movl 4(%edx), %esi
    movl 8(%edx), %edi
    movl 12(%edx), %ebp
    call *%eax

    LOAD_SLOTS
    movl %eax, SLOT(modhostAbiResult)
    movl %esp, SLOT(modhostAbiStack)
    pushfl
    popl %eax
    movl %eax, SLOT(modhostAbiFlags)
    movl SLOT(modhostAbiFrame), %eax
    movl 32(%eax), %edx
    movl %ebx, 16(%edx)
    movl %esi, 20(%edx)
    movl %edi, 24(%edx)
    movl %ebp, 28(%edx)
    movl SLOT(modhostAbiStack), %ebx
    movl %ebx, 36(%edx)
    movl SLOT(modhostAbiFlags), %ebx
    movl %ebx, 56(%edx)
    movl SLOT(modhostAbiResult), %ebx
    movl %ebx, 52(%edx)
    stmxcsr 44(%edx)
    fnstcw 50(%edx)
    /* The environment's tag word (offset 8) tells which x87 registers hold
     * a value; fninit then empties them all, whatever the module left. */
    fnstenv SLOT(modhostAbiX87Environment)
    movw SLOT_AT(modhostAbiX87Environment, 8), %bx
    movw %bx, 60(%edx)
    fninit
    ldmxcsr 40(%edx)
    fldcw 48(%edx)
    cld
    movl %eax, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    movl 52(%edx), %eax
    ret

    .lcomm SYMBOL(modhostAbiFrame), 4
    .lcomm SYMBOL(modhostAbiResult), 4
    .lcomm SYMBOL(modhostAbiStack), 4
    .lcomm SYMBOL(modhostAbiFlags), 4
    .lcomm SYMBOL(modhostAbiX87Environment), 28

#if !defined(_WIN32)
    .section .note.GNU-stack,"",@progbits
#endif
