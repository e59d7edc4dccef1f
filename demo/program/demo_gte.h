/* The GTE registers and commands the demo uses, as inline functions over mtc2/ctc2/mfc2 and cop2.
   The moves carry their own nops: GCC schedules this code in noreorder mode, so nothing else would
   cover the coprocessor's load delay. */
#ifndef CORVANE_DEMO_GTE_H
#define CORVANE_DEMO_GTE_H

#include <stdint.h>

/* Control registers. */
#define GTE_RT0 0
#define GTE_TRX 5
#define GTE_TRY 6
#define GTE_TRZ 7
#define GTE_L0 8
#define GTE_RBK 13
#define GTE_GBK 14
#define GTE_BBK 15
#define GTE_LR0 16
#define GTE_OFX 24
#define GTE_OFY 25
#define GTE_H 26
#define GTE_ZSF3 29
#define GTE_ZSF4 30
/* Data registers. */
#define GTE_VXY0 0
#define GTE_VZ0 1
#define GTE_VXY1 2
#define GTE_VZ1 3
#define GTE_VXY2 4
#define GTE_VZ2 5
#define GTE_RGBC 6
#define GTE_OTZ 7
#define GTE_SXY0 12
#define GTE_SXY1 13
#define GTE_SXY2 14
#define GTE_RGB2 22
#define GTE_MAC0 24

/* Commands: perspective transform of three vectors / of vector 0, normal clip, average of four Z,
   and normal colour (light a normal, then modulate RGBC). */
#define GTE_RTPT 0x0280030
#define GTE_RTPS 0x0180001
#define GTE_NCLIP 0x1400006
#define GTE_AVSZ4 0x168002E
#define GTE_NCS 0x0C8041E

#define GTE_STR(x) #x
#define GTE_XSTR(x) GTE_STR(x)

#define gte_ctc2(reg, value) __asm__ volatile("ctc2 %0, $" GTE_XSTR(reg) "\n\tnop\n\tnop" : : "r"(value))
#define gte_mtc2(reg, value) __asm__ volatile("mtc2 %0, $" GTE_XSTR(reg) "\n\tnop\n\tnop" : : "r"(value))
#define gte_cmd(op) __asm__ volatile("nop\n\tnop\n\tcop2 " GTE_XSTR(op) "\n\tnop\n\tnop" : : : "memory")

#define gte_mfc2(reg, out)                                                                  \
    do {                                                                                    \
        uint32_t gte_value_;                                                                \
        __asm__ volatile("mfc2 %0, $" GTE_XSTR(reg) "\n\tnop" : "=r"(gte_value_) : : "memory"); \
        (out) = gte_value_;                                                                 \
    } while (0)

/* The status register's coprocessor-2 usable bit: the console answers GTE words only while it is
   set, so a program sets it before its first one. */
#define GTE_SR_CU2 0x40000000u

static inline void gte_enable(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr | GTE_SR_CU2));
}

/* A 3x3 matrix of 4.12 fixed-point values, row by row. */
typedef struct {
    int16_t m[3][3];
} DemoMatrix;

static inline uint32_t gte_pair(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu); }

/* Loads a matrix into the five control registers that start at `first` (rotation, light, colour). */
#define gte_set_matrix(first, mat)                                                          \
    do {                                                                                    \
        const DemoMatrix* gte_m_ = (mat);                                                   \
        const uint32_t gte_w0_ = gte_pair(gte_m_->m[0][0], gte_m_->m[0][1]);                \
        const uint32_t gte_w1_ = gte_pair(gte_m_->m[0][2], gte_m_->m[1][0]);                \
        const uint32_t gte_w2_ = gte_pair(gte_m_->m[1][1], gte_m_->m[1][2]);                \
        const uint32_t gte_w3_ = gte_pair(gte_m_->m[2][0], gte_m_->m[2][1]);                \
        const uint32_t gte_w4_ = (uint32_t)(int32_t)gte_m_->m[2][2];                        \
        __asm__ volatile("ctc2 %0, $" GTE_XSTR(first) "\n\t"                                \
                         "ctc2 %1, $%5\n\t"                                                 \
                         "ctc2 %2, $%6\n\t"                                                 \
                         "ctc2 %3, $%7\n\t"                                                 \
                         "ctc2 %4, $%8\n\tnop\n\tnop"                                       \
                         :                                                                  \
                         : "r"(gte_w0_), "r"(gte_w1_), "r"(gte_w2_), "r"(gte_w3_), "r"(gte_w4_), \
                           "i"((first) + 1), "i"((first) + 2), "i"((first) + 3), "i"((first) + 4)); \
    } while (0)

#endif
