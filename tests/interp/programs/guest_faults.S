# Words the console turns into exceptions or ignores, each in a routine of its own that the start
# routine calls: the guest's handler (reached through the RAM vector) logs Cause and EPC and returns
# to the caller of the routine that faulted, so each fault leaves the run going. Then halfword, word
# and byte stores to an SPU register read back, and GPU commands the console ignores. In exact order.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
_start:
    move    $s7, $ra
    # The vector: a jump to the handler.
    lui     $t0, 0x8000
    lui     $t1, %hi(fault_vector_words)
    lw      $t2, %lo(fault_vector_words)($t1)
    lw      $t3, %lo(fault_vector_words) + 4($t1)
    sw      $t2, 0x80($t0)
    sw      $t3, 0x84($t0)
    jal     fault_reserved_primary
    nop
    jal     fault_reserved_special
    nop
    jal     fault_cop0_unknown
    nop
    # The GTE usable, as a program that uses it makes it: its unknown move form does nothing.
    lui     $t0, 0x4000
    mtc0    $t0, $12
    jal     fault_cop2_unknown
    nop
    mtc0    $zero, $12
    jal     fault_cop1_unusable
    nop
    jal     fault_lwc3_unusable
    nop
    # COP1 and COP3 usable: their words do nothing.
    lui     $t0, 0xA000
    mtc0    $t0, $12
    jal     fault_cop_usable
    nop
    mtc0    $zero, $12
    # A jump into the scratchpad: an instruction bus error at the jump's target.
    lui     $t0, 0x1F80
    jalr    $t0
    nop
    jal     spu_stores
    nop
    jal     gpu_ignored_words
    nop
    jr      $s7
    nop
    .size _start, .-_start

    .globl fault_reserved_primary
    .type fault_reserved_primary, @function
fault_reserved_primary:
    .word   0xFC000000
    jr      $ra
    nop
    .size fault_reserved_primary, .-fault_reserved_primary

    .globl fault_reserved_special
    .type fault_reserved_special, @function
fault_reserved_special:
    .word   0x0000003F
    jr      $ra
    nop
    .size fault_reserved_special, .-fault_reserved_special

    .globl fault_cop0_unknown
    .type fault_cop0_unknown, @function
fault_cop0_unknown:
    .word   0x43E00000
    jr      $ra
    addiu   $v0, $zero, 1
    .size fault_cop0_unknown, .-fault_cop0_unknown

    .globl fault_cop2_unknown
    .type fault_cop2_unknown, @function
fault_cop2_unknown:
    .word   0x48200000
    jr      $ra
    addiu   $v0, $v0, 1
    .size fault_cop2_unknown, .-fault_cop2_unknown

    .globl fault_cop1_unusable
    .type fault_cop1_unusable, @function
fault_cop1_unusable:
    .word   0x44000000
    jr      $ra
    nop
    .size fault_cop1_unusable, .-fault_cop1_unusable

    .globl fault_lwc3_unusable
    .type fault_lwc3_unusable, @function
fault_lwc3_unusable:
    .word   0xCC000000
    jr      $ra
    nop
    .size fault_lwc3_unusable, .-fault_lwc3_unusable

    .globl fault_cop_usable
    .type fault_cop_usable, @function
fault_cop_usable:
    .word   0x44000000
    .word   0xEC000000
    jr      $ra
    addiu   $v0, $v0, 1
    .size fault_cop_usable, .-fault_cop_usable

# Voice 0's ADSR halfwords (0x1F801C08 and 0x1F801C0A) through each store width, each read back.
    .globl spu_stores
    .type spu_stores, @function
spu_stores:
    lui     $t0, 0x1F80
    lui     $t1, %hi(spu_readback)
    addiu   $t1, $t1, %lo(spu_readback)
    lui     $t2, 0x1234
    ori     $t2, $t2, 0x5678
    sw      $t2, 0x1C08($t0)
    lw      $t3, 0x1C08($t0)
    lhu     $t4, 0x1C0A($t0)
    sw      $t3, 0($t1)
    sw      $t4, 4($t1)
    sh      $zero, 0x1C0A($t0)
    lui     $t2, 0xCAFE
    ori     $t2, $t2, 0xBEEF
    sb      $t2, 0x1C08($t0)
    lw      $t3, 0x1C08($t0)
    nop
    sw      $t3, 8($t1)
    jr      $ra
    nop
    .size spu_stores, .-spu_stores

# GP1(09h), an unknown GP1 command and an unknown GP0 command.
    .globl gpu_ignored_words
    .type gpu_ignored_words, @function
gpu_ignored_words:
    lui     $t0, 0x1F80
    lui     $t1, 0x0900
    ori     $t1, $t1, 1
    sw      $t1, 0x1814($t0)
    lui     $t1, 0x2000
    sw      $t1, 0x1814($t0)
    lui     $t1, 0xF000
    sw      $t1, 0x1810($t0)
    jr      $ra
    addiu   $v0, $v0, 1
    .size gpu_ignored_words, .-gpu_ignored_words

# The handler: appends (Cause, EPC) to the log and returns to the faulting routine's caller. The
# status register's mode bits stay 0 in this program, so the pushed mode stack needs no pop.
    .globl fault_handler
    .type fault_handler, @function
fault_handler:
    lui     $k0, %hi(fault_log)
    addiu   $k0, $k0, %lo(fault_log)
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    sll     $k1, $k1, 3
    addu    $k1, $k1, $k0
    mfc0    $k0, $13
    nop
    sw      $k0, -4($k1)
    mfc0    $k0, $14
    nop
    sw      $k0, 0($k1)
    jr      $ra
    nop
    .size fault_handler, .-fault_handler

    .data
    .align 2
fault_vector_words:
    j       fault_handler
    nop
    .globl fault_log
fault_log:
    .space  4 + 8 * 16
    .globl spu_readback
spu_readback:
    .space  12
