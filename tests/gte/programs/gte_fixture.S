# GTE fixture: control and data moves (CTC2, MTC2, LWC2), commands (RTPS, NCLIP, AVSZ3, NCDS) and the
# reads back (MFC2, CFC2, SWC2). Each result lands in a word of `results` for the host test to check;
# the jump to address 0 at the end ends the dispatch run that started the program.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    # Projection set-up: identity rotation, no translation, H = 0x100, screen centre (160, 120),
    # depth cue MAC0 = n * 0x100 + 0x100000.
    li      $t0, 0x1000
    ctc2    $t0, $0
    ctc2    $zero, $1
    ctc2    $t0, $2
    ctc2    $zero, $3
    ctc2    $t0, $4
    ctc2    $zero, $5
    ctc2    $zero, $6
    ctc2    $zero, $7
    li      $t0, 160 << 16
    ctc2    $t0, $24
    li      $t0, 120 << 16
    ctc2    $t0, $25
    li      $t0, 0x100
    ctc2    $t0, $26
    ctc2    $t0, $27
    li      $t0, 0x100000
    ctc2    $t0, $28

    la      $t1, vertex
    la      $t2, results
    lwc2    $0, 0($t1)                # VXY0 = (0x100, -0x80)
    lwc2    $1, 4($t1)                # VZ0 = 0x400
    nop
    cop2    0x0180001                 # RTPS with sf (bit 20 is not looked at)
    swc2    $14, 0($t2)               # SXY2
    mfc2    $t3, $19                  # SZ3
    mfc2    $t4, $8                   # IR0
    sw      $t3, 4($t2)
    mfc2    $t5, $24                  # MAC0
    sw      $t4, 8($t2)
    cfc2    $t6, $31                  # FLAG
    sw      $t5, 12($t2)
    nop
    sw      $t6, 16($t2)

    # NCLIP of (0, 0), (10, 0), (0, 10).
    mtc2    $zero, $12
    li      $t0, 10
    mtc2    $t0, $13
    li      $t0, 10 << 16
    mtc2    $t0, $14
    nop
    cop2    0x1400006                 # NCLIP
    mfc2    $t3, $24
    nop
    sw      $t3, 20($t2)

    # AVSZ3 of 100, 200, 300 with ZSF3 = 0x555.
    li      $t0, 100
    mtc2    $t0, $17
    li      $t0, 200
    mtc2    $t0, $18
    li      $t0, 300
    mtc2    $t0, $19
    li      $t0, 0x555
    ctc2    $t0, $29
    nop
    cop2    0x158002D                 # AVSZ3
    mfc2    $t3, $7                   # OTZ
    mfc2    $t4, $24                  # MAC0
    sw      $t3, 24($t2)
    sw      $t4, 28($t2)

    # Packed colour, leading-sign count, and a push of the screen FIFO through SXYP.
    li      $t0, 0x7FFF
    mtc2    $t0, $28                  # IRGB
    li      $t0, 0x8000
    mtc2    $t0, $30                  # LZCS
    nop
    mfc2    $t3, $9                   # IR1
    mfc2    $t4, $29                  # ORGB
    mfc2    $t5, $31                  # LZCR
    sw      $t3, 32($t2)
    sw      $t4, 36($t2)
    sw      $t5, 40($t2)
    li      $t0, 0xFFFC0004           # (4, -4)
    mtc2    $t0, $15                  # SXYP
    nop
    swc2    $12, 44($t2)              # SXY0: the old SXY1
    swc2    $15, 48($t2)

    # NCDS: the light matrix picks V0.x, identity light colours, background (0x10, 0x20, 0x30), far
    # colour 0xFF0, half-way depth cue.
    li      $t0, 0x1000
    ctc2    $t0, $8
    ctc2    $zero, $9
    ctc2    $zero, $10
    ctc2    $zero, $11
    ctc2    $zero, $12
    li      $t1, 0x10
    ctc2    $t1, $13
    li      $t1, 0x20
    ctc2    $t1, $14
    li      $t1, 0x30
    ctc2    $t1, $15
    ctc2    $t0, $16
    ctc2    $zero, $17
    ctc2    $t0, $18
    ctc2    $zero, $19
    ctc2    $t0, $20
    li      $t1, 0xFF0
    ctc2    $t1, $21
    ctc2    $t1, $22
    ctc2    $t1, $23
    mtc2    $t0, $0                   # V0 = (0x1000, 0, 0)
    mtc2    $zero, $1
    li      $t1, 0x30204080
    mtc2    $t1, $6                   # RGBC
    li      $t1, 0x800
    mtc2    $t1, $8                   # IR0
    nop
    cop2    0x0E80413                 # NCDS with sf and lm
    swc2    $22, 52($t2)              # RGB2

    jr      $zero
    nop
    .size _start, .-_start

    .data
vertex:
    .word   0xFF800100
    .word   0x00000400
    .globl results
results:
    .space  56
