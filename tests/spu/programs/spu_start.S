# Start of the SPU fixture: calls main, keeps its result, then jumps to address 0, which ends the
# dispatch run.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $gp, _gp
    jal     main
    nop
    lui     $t0, %hi(spu_main_result)
    sw      $v0, %lo(spu_main_result)($t0)
    jr      $zero
    nop
    .size _start, .-_start
