/* The interface of our test BIOS as guest code sees it: the call vectors and their function
   numbers, the thread handles, the interrupt-chain record and the RAM the shell boots from. Shared
   by the BIOS's own assembly and by the fixture programs that call it (C or assembly). */
#ifndef CORVANE_TEST_BIOS_ABI_H
#define CORVANE_TEST_BIOS_ABI_H

/* Call vectors: t1 holds the function number, a0-a3 the arguments, v0 the result. */
#define BIOS_VECTOR_A0 0xA0
#define BIOS_VECTOR_B0 0xB0
#define BIOS_VECTOR_C0 0xC0

#define BIOS_A0_PUTCHAR 0x3C        /* putchar(ch) */
#define BIOS_A0_PUTS 0x3E           /* puts(text): the zero-terminated text, as it stands */
#define BIOS_B0_OPEN_THREAD 0x0E    /* OpenThread(pc, sp, gp) -> handle or -1 */
#define BIOS_B0_CLOSE_THREAD 0x0F   /* CloseThread(handle) -> 1 */
#define BIOS_B0_CHANGE_THREAD 0x10  /* ChangeThread(handle) -> 1 */
#define BIOS_B0_PUTCHAR 0x3D        /* putchar(ch) */
#define BIOS_B0_PUTS 0x3F           /* puts(text) */
#define BIOS_C0_ENQ_INT_RP 0x02     /* SysEnqIntRP(priority, record) */
#define BIOS_C0_DEQ_INT_RP 0x03     /* SysDeqIntRP(priority, record) */

/* Unknown function numbers answer this. */
#define BIOS_NO_FUNCTION 0xFFFFFFFF

/* SYSCALL with a0 = one of these. */
#define BIOS_SYSCALL_ENTER_CRITICAL 1
#define BIOS_SYSCALL_EXIT_CRITICAL 2
#define BIOS_SYSCALL_CHANGE_THREAD 3

/* Thread handles: this tag OR the index of the thread control block; the boot thread is 0. */
#define BIOS_THREAD_HANDLE_TAG 0xFF000000
#define BIOS_THREAD_COUNT 4

/* Interrupt-chain record passed to SysEnqIntRP: next (written by the kernel), handler, verifier,
   a word the kernel does not use. At each interrupt the kernel calls every verifier of the
   priorities 0 to 3 in order and, when it returns non-zero, the handler with that value. */
#define BIOS_INT_RP_NEXT 0
#define BIOS_INT_RP_HANDLER 4
#define BIOS_INT_RP_VERIFIER 8
#define BIOS_INT_RP_PRIORITIES 4

/* The shell boots the PS-X EXE whose 2048-byte header a loader has put here (its payload at the
   header's load address). */
#define BIOS_BOOT_EXE_HEADER 0x8000F800

#endif
