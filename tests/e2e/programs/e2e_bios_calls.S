# The BIOS calls of the end-to-end fixtures, in the console's calling form: jump to the vector with
# the function number in t1 (the vector returns to the caller's ra), or SYSCALL with a0.
#include "bios_abi.h"

    .set noreorder
    .text

    .macro bios_call name, vector, number
    .globl \name
    .type \name, @function
\name:
    li      $t2, \vector
    jr      $t2
    li      $t1, \number
    .size \name, .-\name
    .endm

    bios_call bios_putchar, BIOS_VECTOR_A0, BIOS_A0_PUTCHAR
    bios_call bios_puts, BIOS_VECTOR_A0, BIOS_A0_PUTS
    bios_call bios_b_putchar, BIOS_VECTOR_B0, BIOS_B0_PUTCHAR
    bios_call bios_b_puts, BIOS_VECTOR_B0, BIOS_B0_PUTS
    bios_call bios_open_thread, BIOS_VECTOR_B0, BIOS_B0_OPEN_THREAD
    bios_call bios_close_thread, BIOS_VECTOR_B0, BIOS_B0_CLOSE_THREAD
    bios_call bios_change_thread, BIOS_VECTOR_B0, BIOS_B0_CHANGE_THREAD
    bios_call bios_enq_int_rp, BIOS_VECTOR_C0, BIOS_C0_ENQ_INT_RP
    bios_call bios_deq_int_rp, BIOS_VECTOR_C0, BIOS_C0_DEQ_INT_RP

# bios_vector_call(vector, number): any function number through any vector, without arguments.
    .globl bios_vector_call
    .type bios_vector_call, @function
bios_vector_call:
    move    $t2, $a0
    jr      $t2
    move    $t1, $a1
    .size bios_vector_call, .-bios_vector_call

    .globl bios_exit_critical
    .type bios_exit_critical, @function
bios_exit_critical:
    li      $a0, BIOS_SYSCALL_EXIT_CRITICAL
    syscall 0
    jr      $ra
    nop
    .size bios_exit_critical, .-bios_exit_critical
