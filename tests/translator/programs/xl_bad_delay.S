# Bad input for the translator: a branch into the delay slot of another branch.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    beq     $a0, $zero, 1f
    nop
    bne     $a0, $a1, _start
1:  addiu   $v0, $v0, 1
    jr      $ra
    nop
    .size _start, .-_start
