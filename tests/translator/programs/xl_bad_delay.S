# Bad input for the translator: a jump in the delay slot of a branch, which MIPS leaves undefined.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    beq     $a0, $zero, 1f
    j       _start
1:  addiu   $v0, $v0, 1
    jr      $ra
    nop
    .size _start, .-_start
