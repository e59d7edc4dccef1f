# The differential fixture of conditional branches and their delay slots, in exact order: BEQ, BNE,
# BLEZ, BGTZ, BLTZ and BGEZ, taken and not, over a table of operand pairs (equal, zero, the sign
# edges), with delay slots that write the branch's own operand (the condition is decided first),
# that load, that store and that hold a plain register operation; a backward loop whose slot
# counts it down; a branch whose target is its own delay slot; a branch on a register loaded just
# before it; J with a plain and with a load delay slot; and returns whose slot is plain or a load.
# No multiply or divide, so the interpreter's cycle count must match the translated code's to the
# cycle.
    .set noreorder

# v0 = rotate_left(v0, 5) xor reg: every outcome changes the checksum differently.
    .macro mix reg
    sll     $t9, $v0, 5
    srl     $t8, $v0, 27
    or      $v0, $t9, $t8
    xor     $v0, $v0, \reg
    .endm

    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(branch_values)
    addiu   $s0, $s0, %lo(branch_values)
    lui     $s2, %hi(branch_scratch)
    addiu   $s2, $s2, %lo(branch_scratch)
    move    $s1, $zero
    move    $v0, $zero
    addiu   $s3, $zero, 3
branch_pass:
    move    $s1, $zero
branch_round:
    sll     $t0, $s1, 2
    addu    $t0, $s0, $t0
    lw      $a0, 0($t0)
    lw      $a1, 4($t0)
    jal     branch_kinds
    nop
    jal     branch_leaf
    nop
    mix     $v1
    addiu   $s1, $s1, 1
    sltiu   $t0, $s1, 11
    bne     $t0, $zero, branch_round
    nop
    addiu   $s3, $s3, -1
    bgtz    $s3, branch_pass
    nop
    lui     $t0, %hi(branch_result)
    sw      $v0, %lo(branch_result)($t0)
    jr      $zero
    nop
    .size _start, .-_start

# One round over the operands a0 and a1.
    .globl branch_kinds
    .type branch_kinds, @function
branch_kinds:
    move    $t1, $a0
    beq     $t1, $a1, 1f
    addiu   $t1, $t1, 1
    xori    $v0, $v0, 0x11
1:  mix     $t1
    bne     $a0, $a1, 2f
    lw      $t2, 0($s2)
    xori    $v0, $v0, 0x22
2:  mix     $t2
    blez    $a0, 3f
    sw      $v0, 0($s2)
    xori    $v0, $v0, 0x33
3:  move    $t3, $a1
    bgtz    $t3, 4f
    lui     $t3, 0x1234
    xori    $v0, $v0, 0x44
4:  mix     $t3
    move    $t4, $a0
    bltz    $t4, 5f
    sra     $t4, $t4, 3
    xori    $v0, $v0, 0x55
5:  mix     $t4
    bgez    $a1, 6f
    slt     $t5, $a0, $a1
    xori    $v0, $v0, 0x66
6:  mix     $t5
# A loop run down by its own delay slot.
    andi    $t6, $a0, 7
    move    $t7, $zero
7:  addu    $t7, $t7, $t6
    bgtz    $t6, 7b
    addiu   $t6, $t6, -1
    mix     $t7
# The delay slot is the target: it runs twice when the branch is taken.
    move    $t6, $zero
    beq     $a0, $a1, 8f
8:  addiu   $t6, $t6, 3
    mix     $t6
# A branch on the register the instruction before it loaded.
    lw      $t2, 4($s2)
    bne     $t2, $a1, 9f
    sw      $a1, 4($s2)
    xori    $v0, $v0, 0x77
# Jumps with a plain and with a load delay slot.
9:  j       10f
    addiu   $t6, $a0, 9
    xori    $v0, $v0, 0x88
10: mix     $t6
    j       11f
    lw      $t6, 0($s2)
    xori    $v0, $v0, 0x99
11: mix     $t6
# The return's delay slot finishes the last mix.
    sll     $t9, $v0, 5
    srl     $t8, $v0, 27
    or      $v0, $t9, $t8
    jr      $ra
    xor     $v0, $v0, $t2
    .size branch_kinds, .-branch_kinds

# A return with a load in its delay slot.
    .globl branch_leaf
    .type branch_leaf, @function
branch_leaf:
    jr      $ra
    lw      $v1, 4($s2)
    .size branch_leaf, .-branch_leaf

    .data
    .align 2
branch_values:
    .word 0, 0, 1, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000000, 5, 0xFFFFFFFB, 3, 0
branch_scratch:
    .word 0x5A5A5A5A, 0
branch_result:
    .word 0
