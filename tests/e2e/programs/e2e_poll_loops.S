# The wait loops of the poll-loop fixture, in exact order: each is one block that loads a RAM word
# and branches back to its own start while the word still holds the value the caller saw.
    .set noreorder
    .text

# poll_until_changed(word, seen): waits while the word holds seen; gives its new value.
    .globl poll_until_changed
    .type poll_until_changed, @function
poll_until_changed:
    lw      $v0, 0($a0)
    nop
    beq     $v0, $a1, poll_until_changed
    nop
    jr      $ra
    nop
    .size poll_until_changed, .-poll_until_changed

# poll_counting(word, seen): the same wait, counting its turns (a register that never settles).
    .globl poll_counting
    .type poll_counting, @function
poll_counting:
    move    $v0, $zero
1:  lw      $t0, 0($a0)
    addiu   $v0, $v0, 1
    beq     $t0, $a1, 1b
    nop
    jr      $ra
    nop
    .size poll_counting, .-poll_counting

# poll_byte_until_changed(word, seen): waits on the word's low byte with a byte load, which commits
# the count in the middle of each turn; the delay slot works on the loaded byte.
    .globl poll_byte_until_changed
    .type poll_byte_until_changed, @function
poll_byte_until_changed:
    andi    $t1, $a1, 0xFF
1:  lbu     $v0, 0($a0)
    nop
    beq     $v0, $t1, 1b
    xori    $t2, $v0, 0x5A
    jr      $ra
    nop
    .size poll_byte_until_changed, .-poll_byte_until_changed
