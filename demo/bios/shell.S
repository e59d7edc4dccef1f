# The shell of our test BIOS: stored at ROM 0xBFC0A500 and run from RAM 0x80030000, where the
# reset code enters it (bios.ld; shell_moved.ld links it on its own for the moved layout). Its
# intro says hello on the TTY, switches the display on at 320x240 and fills that area; then it
# returns 0 and the reset code boots the program. The boot skip of the
# high-level BIOS returns from the call into it at once.
#include "bios_internal.h"

    .set noreorder
    .section .shell, "ax", @progbits
    .globl shell_main
    .type shell_main, @function
shell_main:
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    la      $a0, rom_msg_shell
    la      $t0, rom_puts
    jalr    $t0
    nop
    lui     $t0, IO_BASE_HI
    li      $t1, GP1_RESET
    sw      $t1, IO_GP1($t0)
    li      $t1, GP1_DISPLAY_ON
    sw      $t1, IO_GP1($t0)
    li      $t1, GP1_MODE_320X240
    sw      $t1, IO_GP1($t0)
    li      $t1, GP0_FILL_INTRO
    sw      $t1, IO_GP0($t0)
    li      $t1, GP0_XY_ORIGIN
    sw      $t1, IO_GP0($t0)
    li      $t1, GP0_WH_320X240
    sw      $t1, IO_GP0($t0)
    lw      $ra, 0($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 8
    .size shell_main, .-shell_main
