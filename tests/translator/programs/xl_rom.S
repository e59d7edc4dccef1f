# The translator's BIOS fixture ROM. The reset routine copies the kernel from ROM to RAM 0x500,
# calls a kernel routine (which calls a kernel leaf and enters a critical section by SYSCALL), then
# a ROM routine, adds with the overflow trap, calls a routine that branches into a delay slot (its
# result in t9), and returns to the address the test gave in ra.
    .set noreorder
    .section .text.reset, "ax", @progbits
    .globl xl_reset
    .type xl_reset, @function
xl_reset:
    move    $s7, $ra
    li      $t0, 0xBFC1E4D4
    li      $t1, 0x80000500
    la      $t2, xl_kernel_end
1:  lw      $t3, 0($t0)
    addiu   $t0, $t0, 4
    sw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    bne     $t1, $t2, 1b
    nop
    la      $t0, xl_kernel_entry
    jalr    $t0
    nop
    jal     xl_rom_helper
    addiu   $a0, $v0, 5
    add     $v1, $v0, $v0
    move    $s5, $v0
    jal     xl_rom_noted
    move    $a0, $zero
    move    $t9, $v0
    move    $v0, $s5
    jr      $s7
    nop
    .size xl_reset, .-xl_reset

    .text
# v0 = 2 * a0.
    .globl xl_rom_helper
    .type xl_rom_helper, @function
xl_rom_helper:
    jr      $ra
    sll     $v0, $a0, 1
    .size xl_rom_helper, .-xl_rom_helper

# Halts: a signed overflow, which BIOS code traps.
    .globl xl_rom_overflow
    .type xl_rom_overflow, @function
xl_rom_overflow:
    lui     $t0, 0x7FFF
    add     $v0, $t0, $t0
    jr      $ra
    nop
    .size xl_rom_overflow, .-xl_rom_overflow

# v0 = 9 for a0 = 0 (the BEQ enters the BNE's delay slot), else 109. Its symbol has no size, so the
# ELF bounds it only by the end of the text: the build note behind its last jump (a label of size 0,
# text and a word that decodes as nothing) is data.
    .globl xl_rom_noted
    .type xl_rom_noted, @function
xl_rom_noted:
    beq     $a0, $zero, 1f
    li      $v0, 0
    bne     $a0, $zero, 2f
1:  addiu   $v0, $v0, 9
    jr      $ra
    nop
2:  jr      $ra
    addiu   $v0, $v0, 100
    .globl xl_rom_build_note
xl_rom_build_note:
    .ascii  "xl rom, built by hand\0\0\0"
    .word   0xFC000000

    .section .shell, "ax", @progbits
# A shell routine with a call inside it; the run test does not enter it (which code runs the shell
# window is the dispatch loop's routing), the table tests check its names and keys.
    .globl xl_shell_entry
    .type xl_shell_entry, @function
xl_shell_entry:
    move    $t5, $ra
    jal     xl_shell_leaf
    nop
    jr      $t5
    addiu   $v0, $v0, 400
    .size xl_shell_entry, .-xl_shell_entry

    .globl xl_shell_leaf
    .type xl_shell_leaf, @function
xl_shell_leaf:
    jr      $ra
    addiu   $v0, $v0, 600
    .size xl_shell_leaf, .-xl_shell_leaf

    .section .kernel, "ax", @progbits
# v0 = 16 * leaf(7) + the interrupt enable that EnterCriticalSection reports.
    .globl xl_kernel_entry
    .type xl_kernel_entry, @function
xl_kernel_entry:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     xl_kernel_leaf
    li      $a0, 7
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    sll     $t4, $v0, 4
    li      $a0, 1
    syscall 0
    jr      $ra
    addu    $v0, $v0, $t4
    .size xl_kernel_entry, .-xl_kernel_entry

# v0 = 3 * a0.
    .globl xl_kernel_leaf
    .type xl_kernel_leaf, @function
xl_kernel_leaf:
    sll     $v0, $a0, 1
    jr      $ra
    addu    $v0, $v0, $a0
    .size xl_kernel_leaf, .-xl_kernel_leaf
# Halts when a0 + 2 is not word-aligned: BIOS code checks the alignment of its loads.
    .globl xl_kernel_misaligned
    .type xl_kernel_misaligned, @function
xl_kernel_misaligned:
    lw      $v0, 2($a0)
    jr      $ra
    nop
    .size xl_kernel_misaligned, .-xl_kernel_misaligned
    .globl xl_kernel_end
xl_kernel_end:
