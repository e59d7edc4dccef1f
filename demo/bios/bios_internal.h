/* Constants of our test BIOS's own code: kernel words, the thread control block layout, the
   hardware registers it touches and the COP0 registers it reads. Assembly, and the disc boot's C
   for the EXE header. */
#ifndef CORVANE_TEST_BIOS_INTERNAL_H
#define CORVANE_TEST_BIOS_INTERNAL_H

#include "bios_abi.h"

/* Kernel words in low RAM. */
#define K_CURRENT_PCB_PTR 0x108   /* address of the word that holds the current TCB */
#define K_TCB_TABLE 0x110         /* base of the TCB table */
#define K_TCB_TABLE_SIZE 0x114    /* its size in bytes */

/* RAM exception vector and the call-vector stubs the reset code writes. */
#define K_EXCEPTION_VECTOR 0x80000080
#define K_STUB_WORDS 4

/* Thread control block, 192 bytes. */
#define TCB_SIZE 192
#define TCB_STATUS 0
#define TCB_REG(n) (8 + 4 * (n))
#define TCB_PC 136
#define TCB_HI 140
#define TCB_LO 144
#define TCB_SR 148
#define TCB_CAUSE 152
#define TCB_IN_USE 0x4000
#define TCB_FREE 0x1000
/* A new thread's SR as it is stored (mode stack pushed): popped it gives IEc and IM2. */
#define TCB_NEW_THREAD_SR 0x404

/* COP0. */
#define COP0_SR $12
#define COP0_CAUSE $13
#define COP0_EPC $14
#define CAUSE_EXCCODE_MASK 0x7C
#define CAUSE_EXCCODE_SYSCALL (8 << 2)
#define MIPS_INSN_BYTES 4

/* Hardware. */
#define IO_BASE_HI 0x1F80
#define IO_I_STAT 0x1070
#define IO_I_MASK 0x1074
#define IO_GP0 0x1810
#define IO_GP1 0x1814
#define IO_DUART_THR_A 0x2023   /* character output of the second expansion area */

/* GPU words of the shell's intro: reset, display on, 320x240, and a fill of that area. */
#define GP1_RESET 0x00000000
#define GP1_DISPLAY_ON 0x03000000
#define GP1_MODE_320X240 0x08000001
#define GP0_FILL_INTRO 0x02401000   /* fill command with a dark blue-green */
#define GP0_XY_ORIGIN 0x00000000
#define GP0_WH_320X240 0x00F00140

/* The PS-X EXE header. */
#define EXE_MAGIC_LO 0x582D5350  /* "PS-X" */
#define EXE_MAGIC_HI 0x45584520  /* " EXE" */
#define EXE_PC 0x10
#define EXE_GP 0x14
#define EXE_LOAD_ADDRESS 0x18
#define EXE_SIZE 0x1C
#define EXE_BSS_START 0x28
#define EXE_BSS_SIZE 0x2C
#define EXE_STACK_BASE 0x30
#define EXE_STACK_OFFSET 0x34
#define EXE_DEFAULT_STACK 0x801FFF00

/* Where the reset code copies the kernel and the shell from (a build in another layout defines
   them itself). */
#ifndef ROM_KERNEL_IMAGE
#define ROM_KERNEL_IMAGE 0xBFC1E4D4
#endif
#ifndef ROM_SHELL_IMAGE
#define ROM_SHELL_IMAGE 0xBFC0A500
#endif
#define ROM_STACK_TOP 0x801FFF00

#endif
