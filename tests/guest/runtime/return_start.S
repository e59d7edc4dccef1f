# Start of a fixture program that returns: calls main, keeps its result in fixture_main_result, then
# jumps to address 0, which ends the dispatch run that started it. The harness sets SP and clears RAM.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $gp, _gp
    jal     main
    nop
    lui     $t0, %hi(fixture_main_result)
    sw      $v0, %lo(fixture_main_result)($t0)
    jr      $zero
    nop
    .size _start, .-_start

    .section .bss
    .globl fixture_main_result
    .type fixture_main_result, @object
    .align 2
fixture_main_result:
    .space 4
    .size fixture_main_result, 4
