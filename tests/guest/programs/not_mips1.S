# Instructions the R3000A does not have, for the test of corvane_mips1_check (never a real fixture).
    .set noreorder
    .set mips32r2
    .text
    .globl _start
_start:
    beql    $zero, $zero, _start      # MIPS II branch-likely
    nop
    rotr    $t0, $t1, 3               # MIPS32r2 rotate
    movz    $t0, $t1, $t2             # MIPS IV conditional move
    mul     $t0, $t1, $t2             # MIPS32 SPECIAL2
    addu    $t0, $t1, $t2             # fine
