# A CPU-bound loop for the interpreter benchmark: a0 iterations of six instructions, then a jump to
# address 0, which ends the run. Only relative branches, so the words also run when copied elsewhere.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    move    $t0, $a0
loop:
    addiu   $t0, $t0, -1
    addu    $t1, $t1, $t0
    xor     $t2, $t1, $t0
    sll     $t3, $t2, 1
    bne     $t0, $zero, loop
    addu    $t4, $t4, $t3
    jr      $zero
    nop
    .size _start, .-_start
