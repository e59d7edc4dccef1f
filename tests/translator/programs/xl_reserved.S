# A word with no valid decoding in game code, which the translation turns into the guest's own
# Reserved Instruction exception. Linked without the MIPS I check, which would refuse the word.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    addiu   $v0, $zero, 7
    .word   0xFC000000
    addiu   $v0, $zero, 9
    jr      $ra
    nop
    .size _start, .-_start
