# The differential fixture for word and half loads from RAM in every state of the load-delay
# scoreboard, in exact order: loads of every width and merge (LW, LH, LHU, LWL, LWR) after a
# non-load and right after another load, two loads in a row into the same register, a load whose
# target the next instruction uses (ending its overlap), a load in a running overlap, branches and
# jumps taken while an overlap runs, and stores into the page that holds the code. No multiply or
# divide, so the interpreter's cycle count must match the translated code's to the cycle.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(loads_data)
    addiu   $s0, $s0, %lo(loads_data)
    addiu   $s4, $zero, 120
    move    $v0, $zero
loads_loop:
    # Each width after a non-load, its target used at once.
    lw      $t0, 0($s0)
    addu    $v0, $v0, $t0
    lh      $t1, 6($s0)
    xor     $v0, $v0, $t1
    lhu     $t2, 6($s0)
    addu    $v0, $v0, $t2
    # Unaligned words through LWL and LWR, the second merging into the first's register at once.
    lwl     $t3, 5($s0)
    lwr     $t3, 2($s0)
    addu    $v0, $v0, $t3
    lwr     $t4, 7($s0)
    lwl     $t4, 10($s0)
    xor     $v0, $v0, $t4
    # Loads in a row into different registers, then uses long after: the overlaps run out.
    lw      $t5, 4($s0)
    lhu     $t6, 8($s0)
    lh      $t7, 10($s0)
    addiu   $t8, $s4, 7
    sll     $t8, $t8, 3
    srl     $t9, $t8, 1
    or      $t9, $t9, $s4
    subu    $t8, $t9, $t8
    addu    $v0, $v0, $t5
    addu    $v0, $v0, $t6
    addu    $v0, $v0, $t7
    addu    $v0, $v0, $t8
    # A branch taken inside a running overlap, its delay slot plain, and a jump the same way.
    lw      $t0, 12($s0)
    andi    $t1, $s4, 1
    bne     $t1, $zero, 1f
    addu    $v0, $v0, $t1
    addiu   $v0, $v0, 5
1:  lhu     $t2, 2($s0)
    j       2f
    addiu   $t3, $t2, 1
    addiu   $v0, $v0, 9
2:  addu    $v0, $v0, $t0
    addu    $v0, $v0, $t3
    # Stores into the page of the code, which the interpreter must see again as freshly executed.
    sw      $v0, 0($s0)
    sh      $v0, 6($s0)
    srl     $t4, $v0, 8
    sb      $t4, 9($s0)
    addiu   $s4, $s4, -1
    bne     $s4, $zero, loads_loop
    addu    $v0, $v0, $s4
    lui     $t9, %hi(loads_result)
    sw      $v0, %lo(loads_result)($t9)
    jr      $zero
    nop
    .size _start, .-_start

    .data
    .align 2
loads_data:
    .word 0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x7F6E5D4C
loads_result:
    .word 0
