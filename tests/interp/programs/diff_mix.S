# The differential assembly fixture, in exact order: loads used by the next instruction, unaligned
# word loads and stores, byte and half traffic, BLTZAL and BGEZAL links, JAL and JALR calls with
# work in their delay slots, and set-on-less-than results folded into a checksum. No multiply or
# divide, so the interpreter's cycle count must match the translated code's to the cycle.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(mix_data)
    addiu   $s0, $s0, %lo(mix_data)
    addiu   $s1, $zero, 40
    move    $v0, $zero
    lui     $s2, %hi(mix_leaf)
    addiu   $s2, $s2, %lo(mix_leaf)
mix_outer:
    lw      $t0, 0($s0)
    addu    $t1, $t0, $s1
    sw      $t1, 4($s0)
    lbu     $t2, 5($s0)
    lh      $t3, 6($s0)
    jal     mix_leaf
    addu    $a0, $t2, $t3
    addu    $v0, $v0, $v1
    lwl     $t4, 3($s0)
    lwr     $t4, 0($s0)
    swl     $t4, 11($s0)
    swr     $t4, 8($s0)
    lb      $t5, 9($s0)
    sb      $t5, 12($s0)
    sh      $t1, 14($s0)
    sltu    $t6, $t4, $t1
    slt     $t7, $t5, $zero
    addu    $v0, $v0, $t6
    addu    $v0, $v0, $t7
    jalr    $s2
    xor     $a0, $v0, $t4
    addu    $v0, $v0, $v1
    bltzal  $t5, mix_neg
    addiu   $s3, $s3, 1
    bgezal  $t5, mix_pos
    addiu   $s4, $s4, 1
    addiu   $s1, $s1, -1
    bgtz    $s1, mix_outer
    sll     $t8, $v0, 3
    lui     $t9, %hi(mix_result)
    sw      $v0, %lo(mix_result)($t9)
    sw      $t8, %lo(mix_result) + 4($t9)
    jr      $zero
    nop
    .size _start, .-_start

    .globl mix_leaf
    .type mix_leaf, @function
mix_leaf:
    sra     $v1, $a0, 1
    xor     $v1, $v1, $a0
    bltz    $v1, 1f
    nop
    jr      $ra
    addiu   $v1, $v1, 3
1:  jr      $ra
    subu    $v1, $zero, $v1
    .size mix_leaf, .-mix_leaf

    .globl mix_neg
    .type mix_neg, @function
mix_neg:
    jr      $ra
    addiu   $s5, $s5, 7
    .size mix_neg, .-mix_neg

    .globl mix_pos
    .type mix_pos, @function
mix_pos:
    jr      $ra
    addiu   $s6, $s6, 5
    .size mix_pos, .-mix_pos

    .data
    .align 2
mix_data:
    .word 0x12345678, 0, 0xCAFEBABE, 0
mix_result:
    .word 0, 0
