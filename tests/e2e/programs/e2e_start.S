# Start of the end-to-end fixture program: gp and sp as the BIOS left them are replaced by the
# program's own, main runs, and a return from it ends the run at address 0.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $gp, _gp
    la      $sp, __stack_top
    jal     main
    nop
    jr      $zero
    nop
    .size _start, .-_start
