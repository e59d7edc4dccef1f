# The differential fixture of the control flow that hand-written code has and compilers do not
# write, in exact order: a memset tail whose jump table (kept in the text, after the code) jumps into
# the delay slots of an unrolled run of branches; a branch into the delay slot of another branch; a
# dispatch through a jump table kept in .data, and one whose targets lie past the jumping function
# under a label of their own; a jump table in .data into the delay slots of an unrolled chain of
# branches past the jumping function, each branch under a label of its own; a routine named by a
# plain label only; and text
# behind a zero-size label after a jump, which is data. No multiply or divide, so the interpreter's cycle count must match to the cycle.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(flow_buffer)
    addiu   $s0, $s0, %lo(flow_buffer)
    move    $s1, $zero
    move    $v0, $zero
flow_round:
    move    $a0, $s0
    addiu   $a1, $s1, 0x41
    andi    $a2, $s1, 7
    jal     flow_memset_tail
    andi    $a3, $s1, 8
    lw      $t0, 0($s0)
    lw      $t1, 4($s0)
    addu    $v0, $v0, $t0
    xor     $v0, $v0, $t1
    sw      $zero, 0($s0)
    sw      $zero, 4($s0)
    andi    $a0, $s1, 3
    jal     flow_branch_slot
    srl     $a1, $s1, 2
    addu    $v0, $v0, $v1
    jal     flow_switch
    andi    $a0, $s1, 3
    addu    $v0, $v0, $v1
    jal     flow_plain
    move    $a0, $v0
    xor     $v0, $v0, $v1
    jal     flow_far
    andi    $a0, $s1, 1
    addu    $v0, $v0, $v1
    jal     flow_chain
    andi    $a0, $s1, 3
    sll     $v0, $v0, 1
    addu    $v0, $v0, $v1
    addiu   $s1, $s1, 1
    sltiu   $t0, $s1, 64
    bne     $t0, $zero, flow_round
    nop
    lui     $t0, %hi(flow_result)
    sw      $v0, %lo(flow_result)($t0)
    jr      $zero
    nop
    .size _start, .-_start

# Stores a2 (0 to 7) bytes of a1 at a0 from the last one down, entering the unrolled run at the
# delay slot that stores the last byte. a3 = 0 stops the run at its next branch (whose delay slot
# still stores one more byte).
    .globl flow_memset_tail
    .type flow_memset_tail, @function
flow_memset_tail:
    sll     $t0, $a2, 2
    lui     $t1, %hi(flow_tail_table)
    addu    $t1, $t1, $t0
    lw      $t1, %lo(flow_tail_table)($t1)
    nop
    jr      $t1
    nop
    beq     $a3, $zero, flow_tail_done
flow_tail_7:
    sb      $a1, 6($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_6:
    sb      $a1, 5($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_5:
    sb      $a1, 4($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_4:
    sb      $a1, 3($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_3:
    sb      $a1, 2($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_2:
    sb      $a1, 1($a0)
    beq     $a3, $zero, flow_tail_done
flow_tail_1:
    sb      $a1, 0($a0)
flow_tail_done:
    jr      $ra
    nop
    .globl flow_tail_table
flow_tail_table:
    .word   flow_tail_done, flow_tail_1, flow_tail_2, flow_tail_3, flow_tail_4, flow_tail_5, flow_tail_6, flow_tail_7
    .size flow_memset_tail, .-flow_memset_tail

# v1 = 17 for a0 = 0 (the BEQ enters the BNE's delay slot), 17 for a0 = a1, else 257.
    .globl flow_branch_slot
    .type flow_branch_slot, @function
flow_branch_slot:
    move    $v1, $zero
    beq     $a0, $zero, 1f
    nop
    bne     $a0, $a1, 2f
1:  addiu   $v1, $v1, 1
    jr      $ra
    addiu   $v1, $v1, 16
2:  jr      $ra
    addiu   $v1, $v1, 256
    .size flow_branch_slot, .-flow_branch_slot

# v1 = 40 + a0 for a0 = 0 or 1, through a jump table in .data whose targets lie past the function's
# end, in text under a label of size zero.
    .globl flow_far
    .type flow_far, @function
flow_far:
    sll     $t0, $a0, 2
    lui     $t1, %hi(flow_far_table)
    addu    $t1, $t1, $t0
    lw      $t1, %lo(flow_far_table)($t1)
    nop
    jr      $t1
    nop
    .size flow_far, .-flow_far
    .globl flow_far_cases
flow_far_cases:
flow_far_0:
    jr      $ra
    addiu   $v1, $zero, 40
flow_far_1:
    jr      $ra
    addiu   $v1, $zero, 41

# v1 = 1 + 2 + 4 from a0 = 0 on, 2 + 4 from a0 = 1, 4 from a0 = 2, 0 for a0 = 3: a jump table in
# .data enters the delay slots of an unrolled chain of branches, each of which branches to the next
# (the instruction after its delay slot), under a label of its own past the function's end.
    .globl flow_chain
    .type flow_chain, @function
flow_chain:
    sll     $t0, $a0, 2
    lui     $t1, %hi(flow_chain_table)
    addu    $t1, $t1, $t0
    lw      $t1, %lo(flow_chain_table)($t1)
    move    $v1, $zero
    jr      $t1
    nop
    .size flow_chain, .-flow_chain
flow_chain_steps:
    b       flow_chain_1
    addiu   $v1, $v1, 1
flow_chain_1:
    b       flow_chain_2
    addiu   $v1, $v1, 2
flow_chain_2:
    b       flow_chain_end
    addiu   $v1, $v1, 4
flow_chain_end:
    jr      $ra
    nop

# v1 = 5 * a0; named by a plain label, with no symbol type or size.
flow_plain:
    sll     $v1, $a0, 2
    jr      $ra
    addu    $v1, $v1, $a0

# v1 = 3, 5, 7 or 11 for a0 = 0 to 3, through a jump table in .data. Its symbol has no size, so the
# ELF bounds it only by the end of the text: the build note behind it is data.
    .globl flow_switch
    .type flow_switch, @function
flow_switch:
    sltiu   $t0, $a0, 4
    beq     $t0, $zero, flow_switch_out
    sll     $t0, $a0, 2
    lui     $t1, %hi(flow_switch_table)
    addiu   $t1, $t1, %lo(flow_switch_table)
    addu    $t1, $t1, $t0
    lw      $t2, 0($t1)
    nop
    jr      $t2
    nop
flow_case_0:
    j       flow_switch_out
    li      $v1, 3
flow_case_1:
    j       flow_switch_out
    li      $v1, 5
flow_case_2:
    b       flow_switch_out
    li      $v1, 7
flow_case_3:
    li      $v1, 11
flow_switch_out:
    jr      $ra
    nop
    .globl flow_build_note
flow_build_note:
    .ascii  "built by hand\0\0\0"
    .word   0xFC000000

    .data
    .globl flow_switch_table
flow_switch_table:
    .word   flow_case_0, flow_case_1, flow_case_2, flow_case_3
    .globl flow_far_table
flow_far_table:
    .word   flow_far_0, flow_far_1
    .globl flow_chain_table
flow_chain_table:
    .word   flow_chain_steps + 4, flow_chain_1 + 4, flow_chain_2 + 4, flow_chain_end
flow_buffer:
    .word   0, 0
    .globl flow_result
flow_result:
    .word   0
