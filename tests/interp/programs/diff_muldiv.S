# The differential fixture for the waits of moves from HI and LO and for reads of the root counters,
# in exact order. First a loop reads the count of counter 0 and of counter 2 (both on the system
# clock) each turn, by word and by halfword, after a non-load, after a RAM load, inside a load's
# overlap and in a branch's delay slot, and keeps every value read: before any multiply or divide,
# so the values agree to the cycle however each side times the waits below. Then, in loops of three
# turns with a multiplier of each latency: MFLO or MFHI after MULT, MULTU, DIV and DIVU at every
# distance from 0 to 40 instructions in one straight run (the later turns from the instruction
# cache, so that nothing but the branches commits a generated body's batch); a multiply in a
# branch's delay slot and a move in another's; a move across a taken branch; a move inside a
# load's overlap; and moves in a callee and after its return.
    .set noreorder

# n instructions that name neither HI nor LO.
.macro filler n
    .rept \n
    addu    $t8, $t8, $t9
    .endr
.endm

# op on s5 and s6 as the plain instruction: a divide names $zero first, or gas adds its own checks
# of the divisor.
.macro issue op
    .ifc \op,mult
    mult    $s5, $s6
    .else
    .ifc \op,multu
    multu   $s5, $s6
    .else
    \op     $zero, $s5, $s6
    .endif
    .endif
.endm

# op, then mv at distance d, its value folded into v0.
.macro move_at op, mv, d
    issue   \op
    filler  \d
    \mv     $t0
    addu    $v0, $v0, $t0
.endm

# move_at for every distance from 0 to 40.
.macro every_distance op, mv
    .irp d, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40
    move_at \op, \mv, \d
    .endr
.endm

# every_distance in a loop of three turns, one with a multiplier of each latency (7, 10 and 14
# cycles), the later turns from the instruction cache.
.macro distance_loop op, mv
    addiu   $s4, $zero, 3
    move    $s7, $s0
1:  lw      $s5, 8($s7)
    lw      $s6, 12($s7)
    every_distance \op, \mv
    addiu   $s4, $s4, -1
    bne     $s4, $zero, 1b
    addiu   $s7, $s7, 8
.endm

    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(muldiv_data)
    addiu   $s0, $s0, %lo(muldiv_data)
    lui     $s1, %hi(counter_reads)
    addiu   $s1, $s1, %lo(counter_reads)
    lui     $s2, 0x1F80
    move    $v0, $zero
    move    $t8, $zero
    addiu   $t9, $zero, 3
    # Counters 0 and 2 counting the system clock, from 0 (a mode write clears the count).
    sw      $zero, 0x1104($s2)
    sw      $zero, 0x1124($s2)
    addiu   $s4, $zero, 24
counter_loop:
    lw      $t0, 0x1100($s2)
    lw      $t1, 0($s0)
    lhu     $t2, 0x1120($s2)
    lw      $t3, 4($s0)
    addu    $t8, $t8, $t9
    lhu     $t4, 0x1100($s2)
    sw      $t0, 0($s1)
    sw      $t2, 4($s1)
    sw      $t4, 8($s1)
    andi    $t5, $s4, 1
    beq     $t5, $zero, 1f
    lw      $t6, 0x1120($s2)
    addu    $t8, $t8, $t1
1:  sw      $t6, 12($s1)
    addu    $t8, $t8, $t3
    addiu   $s4, $s4, -1
    bne     $s4, $zero, counter_loop
    addiu   $s1, $s1, 16

    distance_loop mult, mflo
    distance_loop multu, mfhi
    distance_loop div, mflo
    distance_loop divu, mfhi

    # Three turns of the other cases.
    addiu   $s4, $zero, 3
    move    $s7, $s0
muldiv_loop:
    lw      $s5, 8($s7)
    lw      $s6, 12($s7)
    # A multiply in a delay slot, the move at the branch target, and a move in a delay slot.
    beq     $zero, $zero, 2f
    mult    $s5, $s6
    addiu   $v0, $v0, 1
2:  mflo    $t0
    addu    $v0, $v0, $t0
    divu    $zero, $s5, $s6
    filler  3
    bne     $s4, $zero, 3f
    mfhi    $t1
    addiu   $v0, $v0, 5
3:  addu    $v0, $v0, $t1
    # A move across a taken branch whose delay slot is plain, a few instructions after it.
    div     $zero, $s5, $s6
    filler  2
    beq     $zero, $zero, 4f
    addu    $t8, $t8, $t9
    addiu   $v0, $v0, 9
4:  filler  4
    mflo    $t2
    addu    $v0, $v0, $t2
    # A move inside the overlap of a load and one right after the load's own register is used.
    multu   $s5, $s6
    lw      $t3, 0($s0)
    mfhi    $t4
    addu    $v0, $v0, $t4
    mult    $s6, $s5
    lw      $t5, 4($s0)
    addu    $v0, $v0, $t5
    mflo    $t6
    addu    $v0, $v0, $t6
    addu    $v0, $v0, $t3
    # A callee that reads LO, and HI read after its return.
    divu    $zero, $s6, $s5
    jal     muldiv_leaf
    addiu   $a0, $v0, 1
    mfhi    $t7
    addu    $v0, $v0, $t7
    addu    $v0, $v0, $v1
    mult    $s5, $s5
    jal     muldiv_leaf
    nop
    addu    $v0, $v0, $v1
    addiu   $s4, $s4, -1
    bne     $s4, $zero, muldiv_loop
    addiu   $s7, $s7, 8
    lui     $t9, %hi(muldiv_result)
    sw      $v0, %lo(muldiv_result)($t9)
    sw      $t8, %lo(muldiv_result + 4)($t9)
    jr      $zero
    nop
    .size _start, .-_start

    # LO plus a0, with no stack.
    .type muldiv_leaf, @function
muldiv_leaf:
    mflo    $v1
    jr      $ra
    addu    $v1, $v1, $a0
    .size muldiv_leaf, .-muldiv_leaf

    .data
    .align 2
muldiv_data:
    # Two RAM words, then per turn a dividend/multiplier and a divisor/multiplicand: multiplier
    # latencies 7, 10 and 14 (the last negative).
    .word 0x13579BDF, 0x2468ACE0
    .word 0x000007FF, 0x00000013
    .word 0x000FFFFF, 0xFFFFFFF9
    .word 0x80000001, 0x00012345
counter_reads:
    .space 24 * 16
muldiv_result:
    .word 0, 0
