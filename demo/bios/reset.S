# ROM code of our test BIOS, run in place from 0xBFC00000. The reset routine copies the kernel and
# the shell to RAM, writes the exception vector and the A0/B0/C0 call-vector stubs, builds the
# thread table with the boot thread in it, enters the shell, and then boots the PS-X EXE that a
# loader has put in RAM, else the one the disc's SYSTEM.CNF names (disc_boot.c).
#include "bios_internal.h"

    .set noreorder
    .section .text.reset, "ax", @progbits
    .globl rom_reset
    .type rom_reset, @function
rom_reset:
    mtc0    $zero, COP0_SR
    mtc0    $zero, COP0_CAUSE
    li      $sp, ROM_STACK_TOP
    lui     $t0, IO_BASE_HI
    sw      $zero, IO_I_MASK($t0)
    sw      $zero, IO_I_STAT($t0)
    li      $a0, ROM_KERNEL_IMAGE
    la      $a1, kernel_start
    la      $a2, kernel_end
    jal     rom_copy
    nop
    li      $a0, ROM_SHELL_IMAGE
    la      $a1, shell_start
    la      $a2, shell_end
    jal     rom_copy
    nop
    jal     rom_kernel_init
    nop
    la      $t0, shell_start
    jalr    $t0
    nop
    jal     rom_boot_exe
    nop
1:  j       1b
    nop
    .size rom_reset, .-rom_reset

    .text
# Copies words from a0 to a1 until a1 reaches a2.
    .globl rom_copy
    .type rom_copy, @function
rom_copy:
1:  beq     $a1, $a2, 2f
    nop
    lw      $t0, 0($a0)
    addiu   $a0, $a0, 4
    sw      $t0, 0($a1)
    b       1b
    addiu   $a1, $a1, 4
2:  jr      $ra
    nop
    .size rom_copy, .-rom_copy

# The kernel's RAM state: vectors, an empty thread table holding the boot thread, the kernel words
# that point at it, and empty interrupt chains.
    .globl rom_kernel_init
    .type rom_kernel_init, @function
rom_kernel_init:
    move    $t9, $ra
    la      $a0, rom_exception_vector_template
    li      $a1, K_EXCEPTION_VECTOR
    jal     rom_copy
    addiu   $a2, $a1, K_STUB_WORDS * 4
    la      $a0, rom_call_vector_templates
    li      $a1, 0x80000000 | BIOS_VECTOR_A0
    jal     rom_copy
    addiu   $a2, $a1, 3 * K_STUB_WORDS * 4
    la      $t0, k_tcb_table
    li      $t1, BIOS_THREAD_COUNT * TCB_SIZE
    addu    $t1, $t0, $t1
    move    $t2, $t0
1:  sw      $zero, 0($t2)
    addiu   $t2, $t2, 4
    bne     $t2, $t1, 1b
    nop
    li      $t3, TCB_FREE
    move    $t2, $t0
2:  sw      $t3, TCB_STATUS($t2)
    addiu   $t2, $t2, TCB_SIZE
    bne     $t2, $t1, 2b
    nop
    li      $t3, TCB_IN_USE
    sw      $t3, TCB_STATUS($t0)
    la      $t2, k_pcb
    sw      $t0, 0($t2)
    sw      $t2, K_CURRENT_PCB_PTR($zero)
    sw      $t0, K_TCB_TABLE($zero)
    li      $t1, BIOS_THREAD_COUNT * TCB_SIZE
    sw      $t1, K_TCB_TABLE_SIZE($zero)
    la      $t0, k_irq_chains
    sw      $zero, 0($t0)
    sw      $zero, 4($t0)
    sw      $zero, 8($t0)
    sw      $zero, 12($t0)
    jr      $t9
    nop
    .size rom_kernel_init, .-rom_kernel_init

# Prints the zero-terminated text at a0 through A0 putchar.
    .globl rom_puts
    .type rom_puts, @function
rom_puts:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    sw      $s0, 4($sp)
    move    $s0, $a0
1:  lbu     $a0, 0($s0)
    nop
    beq     $a0, $zero, 2f
    nop
    li      $t2, BIOS_VECTOR_A0
    jalr    $t2
    li      $t1, BIOS_A0_PUTCHAR
    b       1b
    addiu   $s0, $s0, 1
2:  lw      $ra, 0($sp)
    lw      $s0, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8
    .size rom_puts, .-rom_puts

# Boots the PS-X EXE whose header lies at BIOS_BOOT_EXE_HEADER, or, when none lies there, the one
# the disc boot loads there: clears its BSS, sets its stack (the header's, else the default) and
# gp, and jumps to its entry with ra = 0, so that a program that returns ends the run. Without
# either it says so and stays on the shell's screen.
    .globl rom_boot_exe
    .type rom_boot_exe, @function
rom_boot_exe:
    li      $s0, BIOS_BOOT_EXE_HEADER
    lw      $t0, 0($s0)
    lw      $t1, 4($s0)
    li      $t2, EXE_MAGIC_LO
    li      $t3, EXE_MAGIC_HI
    bne     $t0, $t2, 8f
    nop
    beq     $t1, $t3, 7f
    nop
8:  jal     rom_boot_disc
    nop
    bne     $v0, $zero, 9f
    nop
7:  lw      $t0, EXE_BSS_START($s0)
    lw      $t1, EXE_BSS_SIZE($s0)
    nop
    addu    $t1, $t0, $t1
1:  sltu    $t2, $t0, $t1
    beq     $t2, $zero, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  la      $a0, rom_msg_boot
    jal     rom_puts
    nop
    lw      $t0, EXE_STACK_BASE($s0)
    lw      $t1, EXE_STACK_OFFSET($s0)
    li      $sp, EXE_DEFAULT_STACK
    beq     $t0, $zero, 3f
    nop
    addu    $sp, $t0, $t1
3:  move    $fp, $sp
    lw      $gp, EXE_GP($s0)
    lw      $t0, EXE_PC($s0)
    move    $ra, $zero
    jr      $t0
    nop
9:  la      $a0, rom_msg_no_exe
    jal     rom_puts
    nop
    # Nothing to boot: the console stays on its shell's screen, as one without a disc does.
1:  j       1b
    nop
    .size rom_boot_exe, .-rom_boot_exe

# Templates the reset code copies: the RAM exception vector and the three call-vector stubs in the
# LUI/ADDIU/JR/NOP form that the dispatch loop runs in place.
    .section .rodata.vectors, "a", @progbits
    .align 2
rom_exception_vector_template:
    lui     $k0, %hi(k_exception)
    addiu   $k0, $k0, %lo(k_exception)
    jr      $k0
    nop
rom_call_vector_templates:
    lui     $t0, %hi(k_a0_call)
    addiu   $t0, $t0, %lo(k_a0_call)
    jr      $t0
    nop
    lui     $t0, %hi(k_b0_call)
    addiu   $t0, $t0, %lo(k_b0_call)
    jr      $t0
    nop
    lui     $t0, %hi(k_c0_call)
    addiu   $t0, $t0, %lo(k_c0_call)
    jr      $t0
    nop

    .section .rodata.text, "a", @progbits
    .globl rom_msg_shell
rom_msg_shell:
    .asciz "corvane test bios: shell\n"
rom_msg_boot:
    .asciz "corvane test bios: booting the PS-X EXE in RAM\n"
rom_msg_no_exe:
    .asciz "corvane test bios: nothing to boot\n"
