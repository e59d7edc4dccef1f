# The differential fixture for loads inside long straight runs, in exact order: runs that begin
# with a quiet load scoreboard and hold loads of every width across cache lines, their targets used
# at once, one instruction later and long after; a load into register 0 and two loads in a row into
# one register inside a run; unaligned words and merging stores inside a run; and runs whose loads
# leave plain RAM part-way (the interrupt controller's registers, the scratchpad, RAM through KSEG1,
# the ROM), before and after a store or a branch ends them. No multiply or divide, so the
# interpreter's cycle count must match the translated code's to the cycle.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(load_runs_data)
    addiu   $s0, $s0, %lo(load_runs_data)
    lui     $s1, 0xA000
    or      $s1, $s1, $s0
    lui     $s2, 0x1F80
    lui     $s3, 0xBFC0
    addiu   $s4, $zero, 100
    move    $v0, $zero
load_runs_loop:
    # A quiet run of loads and arithmetic over three cache lines, closed by a store.
    addiu   $t0, $s4, 11
    sll     $t1, $t0, 1
    lw      $t2, 0($s0)
    addu    $v0, $v0, $t2
    lh      $t3, 6($s0)
    srl     $t4, $t1, 2
    xor     $v0, $v0, $t3
    lhu     $t5, 10($s0)
    addu    $t6, $t4, $t0
    or      $t7, $t6, $t1
    addu    $v0, $v0, $t5
    lw      $zero, 4($s0)
    lw      $t8, 8($s0)
    lw      $t8, 12($s0)
    addu    $v0, $v0, $t8
    subu    $v0, $v0, $t7
    sw      $v0, 16($s0)
    # A run whose second load reads a device register.
    addiu   $t0, $s4, 5
    lw      $t1, 4($s0)
    sll     $t2, $t0, 3
    lw      $t3, 0x1074($s2)
    addu    $v0, $v0, $t1
    xor     $v0, $v0, $t3
    lw      $t4, 0($s0)
    addu    $v0, $v0, $t4
    # Runs that leave plain RAM at their first, middle and last load: the scratchpad, KSEG1, the ROM.
    addiu   $t5, $s4, 1
    lw      $t6, 0($s2)
    addu    $v0, $v0, $t6
    sll     $t7, $t5, 4
    lw      $t0, 8($s0)
    lh      $t1, 2($s1)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    srl     $t2, $t7, 3
    lhu     $t3, 0x1070($s2)
    lw      $t4, 0($s3)
    addu    $v0, $v0, $t2
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    sw      $v0, 0($s2)
    # Unaligned words inside a run: merges into registers loaded just before, a merge from the
    # scratchpad, and merging stores between them.
    addiu   $t0, $s4, 9
    lw      $t1, 0($s0)
    lwl     $t1, 5($s0)
    lwr     $t1, 2($s0)
    addu    $v0, $v0, $t1
    swl     $v0, 17($s0)
    lwr     $t2, 7($s0)
    lwl     $t2, 10($s0)
    swr     $t0, 18($s0)
    xor     $v0, $v0, $t2
    lwl     $t3, 3($s2)
    lwr     $t3, 0($s2)
    addu    $v0, $v0, $t3
    lw      $t4, 16($s0)
    addu    $v0, $v0, $t4
    # A run with a load in a branch's shadow, the branch taken every other turn.
    andi    $t5, $s4, 1
    lw      $t6, 12($s0)
    addiu   $t7, $t5, 2
    beq     $t5, $zero, 1f
    addu    $v0, $v0, $t6
    lhu     $t0, 14($s0)
    addu    $v0, $v0, $t0
1:  addu    $v0, $v0, $t7
    addiu   $s4, $s4, -1
    bne     $s4, $zero, load_runs_loop
    addu    $v0, $v0, $s4
    lui     $t9, %hi(load_runs_result)
    sw      $v0, %lo(load_runs_result)($t9)
    jr      $zero
    nop
    .size _start, .-_start

    .data
    .align 2
load_runs_data:
    .word 0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x7F6E5D4C, 0, 0
load_runs_result:
    .word 0
