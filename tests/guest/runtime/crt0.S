# Start-up code of a fixture program: sets GP and SP, clears BSS, calls main and then spins at
# __guest_exit with main's result in v0, where a test harness can stop the program.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .ent _start
_start:
    la      $gp, _gp
    la      $sp, __stack_top
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
    .globl __guest_exit
__guest_exit:
    b       __guest_exit
    nop
    .end _start
