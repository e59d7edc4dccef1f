# The differential fixture for straight runs of arithmetic, in exact order: runs with a quiet load
# scoreboard and runs just after a load (whose overlap the run's instructions use up), runs that end
# in a store or in a branch whose delay slot joins them, a run cut by a cache line, and byte loads of
# every kind: the same register loaded twice in a row, a base of register 0, RAM through KSEG1, the
# scratchpad and the ROM. No multiply or divide, so the interpreter's cycle count must match the
# translated code's to the cycle.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    lui     $s0, %hi(runs_data)
    addiu   $s0, $s0, %lo(runs_data)
    lui     $s1, 0xA000
    or      $s1, $s1, $s0
    lui     $s2, 0x1F80
    lui     $s3, 0xBFC0
    addiu   $s4, $zero, 150
    move    $v0, $zero
runs_loop:
    # A quiet run closed by a store.
    addiu   $t0, $s4, 3
    sll     $t1, $t0, 2
    xor     $t2, $t1, $v0
    sw      $t2, 0($s0)
    # A run right after a load: the first instructions run inside its overlap.
    lw      $t3, 0($s0)
    addu    $t4, $s4, $s4
    srl     $t5, $t4, 1
    subu    $t6, $t5, $s4
    or      $t7, $t6, $t4
    addu    $v0, $v0, $t3
    # The same register loaded twice in a row, then a byte load with register 0 as its base.
    lbu     $t0, 1($s0)
    lbu     $t0, 2($s0)
    lb      $t1, 0x200($zero)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    # A byte load whose own cycle a running overlap takes, and one through KSEG1.
    lw      $t2, 4($s0)
    lb      $t3, 3($s0)
    lbu     $t4, 5($s1)
    addu    $v0, $v0, $t2
    xor     $v0, $v0, $t3
    addu    $v0, $v0, $t4
    # Byte loads outside RAM: the scratchpad and the ROM.
    sb      $v0, 0($s2)
    lbu     $t5, 0($s2)
    lbu     $t6, 0($s3)
    addu    $v0, $v0, $t5
    addu    $v0, $v0, $t6
    # A run cut by the next cache line.
    .balign 16
    addiu   $t7, $v0, 1
    addiu   $t7, $t7, 2
    addiu   $t7, $t7, 3
    addiu   $t8, $t7, 4
    addiu   $t8, $t8, 5
    addu    $v0, $v0, $t8
    # A branch whose delay slot store joins the run before it.
    andi    $t9, $v0, 1
    beq     $t9, $zero, 1f
    sb      $v0, 8($s0)
    addiu   $v0, $v0, 11
1:  lbu     $t0, 8($s0)
    addiu   $s4, $s4, -1
    sltu    $t1, $zero, $s4
    bne     $t1, $zero, runs_loop
    addu    $v0, $v0, $t0
    lui     $t9, %hi(runs_result)
    sw      $v0, %lo(runs_result)($t9)
    jr      $zero
    nop
    .size _start, .-_start

    .data
    .align 2
runs_data:
    .word 0, 0x89ABCDEF, 0, 0
runs_result:
    .word 0
