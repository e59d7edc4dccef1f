# The kernel of our test BIOS: copied by the reset code from ROM offset 0x1E4D4 to RAM 0x500 and run
# there (bios.ld; the moved layout of bios_moved.ld puts it elsewhere). It holds the exception handler that the RAM vector at 0x80000080 leads to (interrupts walk
# the chains of SysEnqIntRP, system calls return past their SYSCALL, anything else stops with
# BREAK), the functions behind the A0, B0 and C0 call vectors, and the thread calls over the TCB
# table.
#include "bios_internal.h"

    .set noreorder
    .set noat
    .section .kernel, "ax", @progbits

# Exception handler. k0 arrives holding the handler's own address (the vector's LUI/ADDIU). The
# interrupted context goes to the current TCB, whose resume PC is EPC; the return reloads it from
# there, so a handler that changed the current thread returns into that one.
    .globl k_exception
    .type k_exception, @function
k_exception:
    lw      $k0, K_CURRENT_PCB_PTR($zero)
    nop
    lw      $k0, 0($k0)
    nop
    .irp n, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,27,28,29,30,31
    sw      $\n, TCB_REG(\n)($k0)
    .endr
    mfhi    $t0
    mflo    $t1
    sw      $t0, TCB_HI($k0)
    sw      $t1, TCB_LO($k0)
    mfc0    $t0, COP0_EPC
    mfc0    $t1, COP0_CAUSE
    mfc0    $t2, COP0_SR
    sw      $t0, TCB_PC($k0)
    sw      $t1, TCB_CAUSE($k0)
    sw      $t2, TCB_SR($k0)
    move    $s7, $k0
    la      $sp, k_exc_stack_top
    andi    $t1, $t1, CAUSE_EXCCODE_MASK
    bne     $t1, $zero, 5f
    nop
    # Interrupt: every record of priorities 0 to 3, in chain order.
    la      $s0, k_irq_chains
    li      $s1, BIOS_INT_RP_PRIORITIES
1:  lw      $s2, 0($s0)
    nop
2:  beq     $s2, $zero, 4f
    nop
    lw      $t0, BIOS_INT_RP_VERIFIER($s2)
    nop
    beq     $t0, $zero, 3f
    nop
    jalr    $t0
    nop
    beq     $v0, $zero, 3f
    nop
    lw      $t0, BIOS_INT_RP_HANDLER($s2)
    nop
    beq     $t0, $zero, 3f
    nop
    jalr    $t0
    move    $a0, $v0
3:  lw      $s2, BIOS_INT_RP_NEXT($s2)
    b       2b
    nop
4:  addiu   $s1, $s1, -1
    bne     $s1, $zero, 1b
    addiu   $s0, $s0, 4
    b       6f
    nop
    # System call (the runtime answers 1 to 3 itself): resume after the SYSCALL instruction.
5:  li      $t0, CAUSE_EXCCODE_SYSCALL
    bne     $t1, $t0, 7f
    nop
    lw      $t0, TCB_PC($s7)
    nop
    addiu   $t0, $t0, MIPS_INSN_BYTES
    sw      $t0, TCB_PC($s7)
6:  lw      $k0, K_CURRENT_PCB_PTR($zero)
    nop
    lw      $k0, 0($k0)
    nop
    lw      $t0, TCB_HI($k0)
    lw      $t1, TCB_LO($k0)
    mthi    $t0
    mtlo    $t1
    .irp n, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,27,28,29,30,31
    lw      $\n, TCB_REG(\n)($k0)
    .endr
    lw      $k0, TCB_PC($k0)
    nop
    jr      $k0
    rfe
    # Any other exception is a fault of the guest: stop with its cause.
7:  break   1
    nop
    .size k_exception, .-k_exception

# A0 functions, by t1.
    .globl k_a0_call
    .type k_a0_call, @function
k_a0_call:
    li      $t0, BIOS_A0_PUTCHAR
    beq     $t1, $t0, k_putchar
    li      $t0, BIOS_A0_PUTS
    beq     $t1, $t0, k_puts
    nop
    jr      $ra
    li      $v0, BIOS_NO_FUNCTION
    .size k_a0_call, .-k_a0_call

# B0 functions, by t1.
    .globl k_b0_call
    .type k_b0_call, @function
k_b0_call:
    li      $t0, BIOS_B0_OPEN_THREAD
    beq     $t1, $t0, k_open_thread
    li      $t0, BIOS_B0_CLOSE_THREAD
    beq     $t1, $t0, k_close_thread
    li      $t0, BIOS_B0_CHANGE_THREAD
    beq     $t1, $t0, k_change_thread
    li      $t0, BIOS_B0_PUTCHAR
    beq     $t1, $t0, k_putchar
    li      $t0, BIOS_B0_PUTS
    beq     $t1, $t0, k_puts
    nop
    jr      $ra
    li      $v0, BIOS_NO_FUNCTION
    .size k_b0_call, .-k_b0_call

# C0 functions, by t1.
    .globl k_c0_call
    .type k_c0_call, @function
k_c0_call:
    li      $t0, BIOS_C0_ENQ_INT_RP
    beq     $t1, $t0, k_enq_int_rp
    li      $t0, BIOS_C0_DEQ_INT_RP
    beq     $t1, $t0, k_deq_int_rp
    nop
    jr      $ra
    li      $v0, BIOS_NO_FUNCTION
    .size k_c0_call, .-k_c0_call

# putchar(a0): one character to the TTY port; returns it.
    .globl k_putchar
    .type k_putchar, @function
k_putchar:
    lui     $t0, IO_BASE_HI
    sb      $a0, IO_DUART_THR_A($t0)
    jr      $ra
    andi    $v0, $a0, 0xFF
    .size k_putchar, .-k_putchar

# puts(a0): the zero-terminated text to the TTY port, character by character; returns 0.
    .globl k_puts
    .type k_puts, @function
k_puts:
    lui     $t0, IO_BASE_HI
1:  lbu     $t1, 0($a0)
    nop
    beq     $t1, $zero, 2f
    addiu   $a0, $a0, 1
    b       1b
    sb      $t1, IO_DUART_THR_A($t0)
2:  jr      $ra
    move    $v0, $zero
    .size k_puts, .-k_puts

# OpenThread(pc, sp, gp): the first TCB after the boot thread's that is not in use, with all
# registers zero but gp, sp and fp, at pc with interrupts enabled. Returns its handle or -1.
    .globl k_open_thread
    .type k_open_thread, @function
k_open_thread:
    lw      $t3, K_TCB_TABLE($zero)
    lw      $t4, K_TCB_TABLE_SIZE($zero)
    li      $t0, 1                      # index
    li      $t5, TCB_SIZE               # offset
    li      $t9, TCB_IN_USE
1:  sltu    $t6, $t5, $t4
    beq     $t6, $zero, 3f
    addu    $t7, $t3, $t5
    lw      $t8, TCB_STATUS($t7)
    nop
    bne     $t8, $t9, 2f
    nop
    addiu   $t0, $t0, 1
    b       1b
    addiu   $t5, $t5, TCB_SIZE
2:  sw      $t9, TCB_STATUS($t7)
    addiu   $t6, $t7, TCB_REG(0)
    addiu   $t8, $t7, TCB_PC
4:  sw      $zero, 0($t6)
    addiu   $t6, $t6, 4
    bne     $t6, $t8, 4b
    nop
    sw      $a0, TCB_PC($t7)
    sw      $a2, TCB_REG(28)($t7)
    sw      $a1, TCB_REG(29)($t7)
    sw      $a1, TCB_REG(30)($t7)
    sw      $zero, TCB_HI($t7)
    sw      $zero, TCB_LO($t7)
    li      $t8, TCB_NEW_THREAD_SR
    sw      $t8, TCB_SR($t7)
    sw      $zero, TCB_CAUSE($t7)
    lui     $v0, BIOS_THREAD_HANDLE_TAG >> 16
    jr      $ra
    or      $v0, $v0, $t0
3:  jr      $ra
    li      $v0, -1
    .size k_open_thread, .-k_open_thread

# The TCB address of handle a0 into a1 (index * 192 from the table base); 0 for an index past the
# table, which the runtime's ChangeThread refuses and CloseThread answers with 0.
    .globl k_thread_tcb
    .type k_thread_tcb, @function
k_thread_tcb:
    andi    $t0, $a0, 0xFFFF
    sll     $t1, $t0, 7
    sll     $t2, $t0, 6
    addu    $t1, $t1, $t2
    lw      $a1, K_TCB_TABLE($zero)
    lw      $t2, K_TCB_TABLE_SIZE($zero)
    nop
    sltu    $t2, $t1, $t2
    beq     $t2, $zero, 1f
    nop
    jr      $ra
    addu    $a1, $a1, $t1
1:  jr      $ra
    move    $a1, $zero
    .size k_thread_tcb, .-k_thread_tcb

# CloseThread(handle): the TCB becomes free. Returns 1, or 0 for a handle past the table.
    .globl k_close_thread
    .type k_close_thread, @function
k_close_thread:
    move    $t9, $ra
    jal     k_thread_tcb
    nop
    beq     $a1, $zero, 1f
    move    $v0, $zero
    li      $t0, TCB_FREE
    sw      $t0, TCB_STATUS($a1)
    li      $v0, 1
1:  jr      $t9
    nop
    .size k_close_thread, .-k_close_thread

# ChangeThread(handle): system call 3 with the target TCB in a1. The caller resumes at its return
# address with v0 = 1 whichever way the runtime switches.
    .globl k_change_thread
    .type k_change_thread, @function
k_change_thread:
    move    $t9, $ra
    jal     k_thread_tcb
    nop
    move    $ra, $t9
    li      $v0, 1
    li      $a0, BIOS_SYSCALL_CHANGE_THREAD
    syscall 0
    jr      $ra
    li      $v0, 1
    .size k_change_thread, .-k_change_thread

# SysEnqIntRP(priority, record): the record goes to the head of its priority's chain.
    .globl k_enq_int_rp
    .type k_enq_int_rp, @function
k_enq_int_rp:
    andi    $a0, $a0, BIOS_INT_RP_PRIORITIES - 1
    sll     $a0, $a0, 2
    la      $t0, k_irq_chains
    addu    $t0, $t0, $a0
    lw      $t1, 0($t0)
    nop
    sw      $t1, BIOS_INT_RP_NEXT($a1)
    sw      $a1, 0($t0)
    jr      $ra
    move    $v0, $zero
    .size k_enq_int_rp, .-k_enq_int_rp

# SysDeqIntRP(priority, record): the record leaves its chain (nothing when it is not there).
    .globl k_deq_int_rp
    .type k_deq_int_rp, @function
k_deq_int_rp:
    andi    $a0, $a0, BIOS_INT_RP_PRIORITIES - 1
    sll     $a0, $a0, 2
    la      $t0, k_irq_chains
    addu    $t0, $t0, $a0               # t0: the word that points at the candidate
1:  lw      $t1, 0($t0)
    nop
    beq     $t1, $zero, 2f
    nop
    beq     $t1, $a1, 3f
    nop
    b       1b
    addiu   $t0, $t1, BIOS_INT_RP_NEXT
3:  lw      $t2, BIOS_INT_RP_NEXT($a1)
    nop
    sw      $t2, 0($t0)
2:  jr      $ra
    move    $v0, $zero
    .size k_deq_int_rp, .-k_deq_int_rp
