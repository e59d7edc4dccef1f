# The shape of the game's VSync routine that the vsync-query shortcut stands in for: its negative-
# argument path in exact order, the routine's other path as a block of no-ops, and a start that
# only ends the run. The variables it reads live at fixed RAM addresses the test fills in.
    .set noreorder
    .equ VQ_GPUSTAT_PTR, 0x80100000
    .equ VQ_TIMER1_PTR, 0x80100004
    .equ VQ_TIMER1_CACHE, 0x80100008
    .equ VQ_COUNTER, 0x8010000C

    .section .text.start, "ax", @progbits
    .globl vq_vsync
    .type vq_vsync, @function
vq_vsync:
    lui     $v0, %hi(VQ_GPUSTAT_PTR)
    lw      $v0, %lo(VQ_GPUSTAT_PTR)($v0)
    lui     $v1, %hi(VQ_TIMER1_PTR)
    lw      $v1, %lo(VQ_TIMER1_PTR)($v1)
    addiu   $sp, $sp, -32
    sw      $ra, 24($sp)
    sw      $s1, 20($sp)
    sw      $s0, 16($sp)
    lw      $s0, 0($v0)
    lw      $v0, 0($v1)
    lui     $v1, %hi(VQ_TIMER1_CACHE)
    lw      $v1, %lo(VQ_TIMER1_CACHE)($v1)
    nop
    subu    $v0, $v0, $v1
    bltz    $a0, vq_query
    andi    $s1, $v0, 0xFFFF
vq_query:
    lui     $v0, %hi(VQ_COUNTER)
    lw      $v0, %lo(VQ_COUNTER)($v0)
    j       vq_epilogue
    nop
    # The wait path of the real routine (offsets 80 to 303), never reached by a query.
    .rept 56
    nop
    .endr
vq_epilogue:
    lw      $ra, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    nop
    .size vq_vsync, .-vq_vsync

    .globl _start
    .type _start, @function
_start:
    jr      $zero
    nop
    .size _start, .-_start
