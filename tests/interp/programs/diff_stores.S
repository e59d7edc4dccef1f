# The differential fixture for stores and for moves from HI and LO, in exact order: stores of every
# width and merge (SW, SH, SB, SWL, SWR) into the page that holds the code, after a non-load and
# inside a running load overlap, their values read back at once; a store in the delay slot of a
# taken and of a not-taken branch; MFLO and MFHI right after MULT, MULTU, DIV and DIVU (a wait of
# many cycles), one instruction after (a wait that ends with it), and long after (no wait), and
# after MTLO and MTHI; and calls by JAL with a plain delay slot and with a store in it.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(stores_data)
    addiu   $s0, $s0, %lo(stores_data)
    addiu   $s4, $zero, 90
    lui     $v0, 0x1234
    ori     $v0, $v0, 0x5678
stores_loop:
    # Each width after a non-load, then read back.
    sw      $v0, 0($s0)
    sh      $v0, 4($s0)
    sb      $v0, 7($s0)
    swl     $v0, 9($s0)
    swr     $v0, 14($s0)
    lw      $t0, 8($s0)
    addu    $v0, $v0, $t0
    lw      $t1, 12($s0)
    xor     $v0, $v0, $t1
    lw      $t2, 4($s0)
    addu    $v0, $v0, $t2
    # A store of the register a load has just loaded, and one inside a load's overlap.
    lw      $t3, 0($s0)
    sw      $t3, 16($s0)
    lhu     $t4, 4($s0)
    sh      $s4, 20($s0)
    sb      $s4, 23($s0)
    addu    $v0, $v0, $t4
    lw      $t5, 20($s0)
    xor     $v0, $v0, $t5
    # Products and quotients read at once, one instruction after, and long after.
    mult    $v0, $s4
    mflo    $t6
    addu    $v0, $v0, $t6
    nop
    multu   $v0, $v0
    addiu   $t7, $s4, 3
    mfhi    $t8
    mflo    $t9
    addu    $v0, $v0, $t8
    xor     $v0, $v0, $t9
    divu    $v0, $t7
    mfhi    $t0
    addu    $v0, $v0, $t0
    nop
    div     $v0, $t7
    addiu   $t1, $zero, 12
1:  addiu   $t1, $t1, -1
    bne     $t1, $zero, 1b
    sll     $t2, $t1, 1
    mflo    $t3
    mfhi    $t4
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    mtlo    $s4
    mthi    $v0
    mflo    $t5
    mfhi    $t6
    xor     $v0, $v0, $t5
    addu    $v0, $v0, $t6
    # A store in the delay slot of a taken branch and of one not taken.
    andi    $t7, $s4, 1
    beq     $t7, $zero, 2f
    sw      $v0, 24($s0)
    addiu   $v0, $v0, 7
2:  bne     $s4, $s4, 3f
    sh      $v0, 28($s0)
3:  jal     stores_leaf
    addiu   $a0, $v0, 3
    addu    $v0, $v0, $v1
    jal     stores_leaf
    sw      $v1, 32($s0)
    lw      $t0, 32($s0)
    xor     $v0, $v0, $v1
    addu    $v0, $v0, $t0
    lw      $t8, 24($s0)
    lhu     $t9, 28($s0)
    addu    $v0, $v0, $t8
    xor     $v0, $v0, $t9
    addiu   $s4, $s4, -1
    bne     $s4, $zero, stores_loop
    sb      $v0, 31($s0)
    lui     $t9, %hi(stores_result)
    sw      $v0, %lo(stores_result)($t9)
    jr      $zero
    nop
    .size _start, .-_start

    # 7 times a0, with no stack.
    .type stores_leaf, @function
stores_leaf:
    sll     $v1, $a0, 3
    jr      $ra
    subu    $v1, $v1, $a0
    .size stores_leaf, .-stores_leaf

    .data
    .align 2
stores_data:
    .word 0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x7F6E5D4C, 0, 0, 0, 0, 0
stores_result:
    .word 0
