# Start of the translator's game fixture: calls main and a tail check, then jumps to address 0,
# which ends the dispatch run that started it. xl_after_main and xl_done are extra entry points of
# _start, so its code becomes an alias body entered through alias stubs.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $gp, _gp
    jal     main
    nop
    .globl xl_after_main
xl_after_main:
    lui     $t0, %hi(xl_main_result)
    sw      $v0, %lo(xl_main_result)($t0)
    jal     xl_tail_check
    nop
    .globl xl_done
xl_done:
    jr      $zero
    nop
    .size _start, .-_start
