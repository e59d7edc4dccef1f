# The demo's BIOS calls in the console's calling form: jump to the vector with the function number
# in t1 (the vector returns to the caller's ra), or SYSCALL with the function in a0.
#include "bios_abi.h"

    .set noreorder
    .text

    .macro vector_call name, vector, number
    .globl \name
    .type \name, @function
\name:
    li      $t2, \vector
    jr      $t2
    li      $t1, \number
    .size \name, .-\name
    .endm

    .macro system_call name, number
    .globl \name
    .type \name, @function
\name:
    li      $a0, \number
    syscall 0
    jr      $ra
    nop
    .size \name, .-\name
    .endm

    vector_call bios_enq_int_rp, BIOS_VECTOR_C0, BIOS_C0_ENQ_INT_RP
    system_call bios_enter_critical, BIOS_SYSCALL_ENTER_CRITICAL
    system_call bios_exit_critical, BIOS_SYSCALL_EXIT_CRITICAL
