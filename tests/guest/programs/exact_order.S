# A fixture program in assembly whose instruction order is exact: a load whose delay slot reads the
# old register value, branch delay slots that do work, and GTE transfers and a command.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    lui     $t0, %hi(exact_word)
    lw      $t1, %lo(exact_word)($t0)
    move    $t2, $t1                  # load delay slot: still the old t1
    beq     $zero, $zero, 1f
    addiu   $v0, $zero, 7             # branch delay slot, executed
    addiu   $v0, $zero, 99            # skipped
1:  mtc2    $t1, $0                   # GTE VXY0
    nop
    cop2    0x0180001                 # RTPS
    mfc2    $t3, $14                  # GTE SXY2
    jr      $ra
    addu    $v0, $v0, $t2             # return delay slot
    .end main

    .data
    .globl exact_word
exact_word:
    .word   0x00100020
