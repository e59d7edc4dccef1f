/* The translator's game fixture in C: a loop over a switch that GCC turns into a jump table, a
   recursion, signed and unsigned multiply and divide, and calls into the assembly parts. The
   results land in xl_results; the host test computes the same values. */
typedef unsigned int u32;
typedef int s32;
typedef long long s64;
typedef unsigned long long u64;

#define XL_RESULT_COUNT 12

u32 xl_results[XL_RESULT_COUNT];
u32 xl_main_result;
unsigned char xl_bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
unsigned char xl_out[8];

u32 xl_asm_unaligned(const unsigned char *src, unsigned char *dst);
u32 xl_asm_critical(void);
u32 xl_asm_fall(u32 x);
int main(void);
void xl_tail_check(void);

__attribute__((noinline)) u32 xl_classify(u32 v)
{
    switch (v % 8) {
    case 0: return v * 3;
    case 1: return v + 17;
    case 2: return v ^ 0x5A5A;
    case 3: return v << 3;
    case 4: return v >> 1;
    case 5: return ~v;
    case 6: return v * v;
    default: return v - 1;
    }
}

__attribute__((noinline)) u32 xl_fib(u32 n) { return n < 2 ? n : xl_fib(n - 1) + xl_fib(n - 2); }

__attribute__((noinline)) u32 xl_muldiv(s32 a, s32 b)
{
    const s64 p = (s64)a * b;
    return (u32)(p >> 32) ^ (u32)p ^ (u32)(a / b) ^ ((u32)(a % b) << 4);
}

__attribute__((noinline)) u32 xl_umuldiv(u32 a, u32 b)
{
    const u64 p = (u64)a * b;
    return (u32)(p >> 32) + (u32)p + a / b + a % b;
}

int main(void)
{
    u32 acc = 0;
    int i;
    for (i = 0; i < 24; ++i)
        acc = acc * 31 + xl_classify((u32)i * 7 + 3);
    xl_results[0] = acc;
    xl_results[1] = xl_fib(12);
    xl_results[2] = xl_muldiv(-123456, 789);
    xl_results[3] = xl_muldiv(0x7FFFFFF0, -3);
    xl_results[4] = xl_umuldiv(0xFFFFFFF0u, 7u);
    xl_results[5] = xl_asm_unaligned(xl_bytes + 1, xl_out + 3);
    xl_results[6] = xl_asm_critical();
    xl_results[7] = xl_asm_fall(40);
    return (int)(acc ^ xl_results[1]);
}

void xl_tail_check(void)
{
    u32 sum = 0;
    int i;
    for (i = 0; i < 8; ++i)
        sum += xl_results[i] * (u32)(i + 1);
    xl_results[8] = sum ^ xl_main_result;
}
