# Assembly parts of the translator's game fixture, in exact order: unaligned word transfers, the two
# critical-section system calls, a function that runs on into the next one, the edge cases of
# multiply, divide and RFE, two fatal traps, and a last function that runs past the end of the code.
    .set noreorder
    .text

# a0: unaligned source, a1: unaligned destination; returns the word read.
    .globl xl_asm_unaligned
    .type xl_asm_unaligned, @function
xl_asm_unaligned:
    lwl     $v0, 3($a0)
    lwr     $v0, 0($a0)
    swl     $v0, 3($a1)
    swr     $v0, 0($a1)
    jr      $ra
    nop
    .size xl_asm_unaligned, .-xl_asm_unaligned

# Returns EnterCriticalSection's result in bit 0 and ExitCriticalSection's above it.
    .globl xl_asm_critical
    .type xl_asm_critical, @function
xl_asm_critical:
    li      $a0, 1
    syscall 0
    move    $t0, $v0
    li      $a0, 2
    syscall 0
    sll     $v0, $v0, 1
    jr      $ra
    or      $v0, $v0, $t0
    .size xl_asm_critical, .-xl_asm_critical

# Returns a0 + 3: adds 1, then runs on into xl_asm_fall_next, which adds 2.
    .globl xl_asm_fall
    .type xl_asm_fall, @function
xl_asm_fall:
    addiu   $v0, $a0, 1
    .size xl_asm_fall, .-xl_asm_fall
    .globl xl_asm_fall_next
    .type xl_asm_fall_next, @function
xl_asm_fall_next:
    jr      $ra
    addiu   $v0, $v0, 2
    .size xl_asm_fall_next, .-xl_asm_fall_next

# v0 = 1, then a call; the code after the call (a resume label) adds 16 and returns.
    .globl xl_asm_resume
    .type xl_asm_resume, @function
xl_asm_resume:
    addiu   $v0, $zero, 1
    jal     xl_asm_fall_next
    nop
    addiu   $v0, $v0, 16
    jr      $ra
    nop
    .size xl_asm_resume, .-xl_asm_resume

# The edge cases of multiply and divide; a0: 12 words for LO and HI of each.
    .globl xl_asm_muldiv_edges
    .type xl_asm_muldiv_edges, @function
xl_asm_muldiv_edges:
    lui     $t0, 0x8000
    addiu   $t1, $zero, -1
    addiu   $t2, $zero, 5
    div     $zero, $t0, $t1          # 0x80000000 / -1
    mflo    $t3
    mfhi    $t4
    sw      $t3, 0($a0)
    sw      $t4, 4($a0)
    divu    $zero, $t2, $zero        # 5 / 0, unsigned
    mflo    $t3
    mfhi    $t4
    sw      $t3, 8($a0)
    sw      $t4, 12($a0)
    div     $zero, $t1, $zero        # -1 / 0
    mflo    $t3
    mfhi    $t4
    sw      $t3, 16($a0)
    sw      $t4, 20($a0)
    div     $zero, $t2, $zero        # 5 / 0
    mflo    $t3
    mfhi    $t4
    sw      $t3, 24($a0)
    sw      $t4, 28($a0)
    mult    $t0, $t1                 # 0x80000000 * -1, signed
    mflo    $t3
    mfhi    $t4
    sw      $t3, 32($a0)
    sw      $t4, 36($a0)
    multu   $t0, $t1                 # 0x80000000 * 0xFFFFFFFF
    mflo    $t3
    mfhi    $t4
    sw      $t3, 40($a0)
    jr      $ra
    sw      $t4, 44($a0)
    .size xl_asm_muldiv_edges, .-xl_asm_muldiv_edges

# SR = a0, then RFE; returns SR as MFC0 reads it.
    .globl xl_asm_rfe
    .type xl_asm_rfe, @function
xl_asm_rfe:
    mtc0    $a0, $12
    nop
    rfe
    mfc0    $v0, $12
    jr      $ra
    nop
    .size xl_asm_rfe, .-xl_asm_rfe

# Halts: BREAK with a code.
    .globl xl_asm_break
    .type xl_asm_break, @function
xl_asm_break:
    break   0x155
    jr      $ra
    nop
    .size xl_asm_break, .-xl_asm_break

# Halts when no exception vector is in RAM: a system call the kernel does not serve itself.
    .globl xl_asm_syscall_unserved
    .type xl_asm_syscall_unserved, @function
xl_asm_syscall_unserved:
    li      $a0, 9
    syscall 0
    jr      $ra
    nop
    .size xl_asm_syscall_unserved, .-xl_asm_syscall_unserved

# Never called: it runs past the end of the code, where no function is.
    .globl xl_asm_runs_off
    .type xl_asm_runs_off, @function
xl_asm_runs_off:
    addiu   $v0, $v0, 1
    .size xl_asm_runs_off, .-xl_asm_runs_off
