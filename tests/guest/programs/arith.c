/* A fixture program in C: 64-bit division and remainder through the guest runtime, a block copy and
   a clear through memcpy and memset, and data in .data, .rodata and BSS. The results land in
   arith_results, and main returns their sum. */
typedef unsigned long long u64;
typedef long long s64;
typedef __SIZE_TYPE__ size_t;

void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int value, size_t n);

#define RESULT_COUNT 8

unsigned int arith_results[RESULT_COUNT];   /* BSS */
volatile u64 arith_dividend = 0x0123456789ABCDEFull;
volatile s64 arith_signed = -1000000000000ll;
static const char arith_text[16] = "corvane fixture";
char arith_copy[16];

int main(void)
{
    const u64 q = arith_dividend / 1000003u;
    const u64 r = arith_dividend % 1000003u;
    const s64 sq = arith_signed / 7;
    const s64 sr = arith_signed % 7;
    unsigned int sum = 0;
    int i;

    memcpy(arith_copy, arith_text, sizeof arith_copy);
    memset(arith_copy + 8, '#', 4);

    arith_results[0] = (unsigned int)q;
    arith_results[1] = (unsigned int)(q >> 32);
    arith_results[2] = (unsigned int)r;
    arith_results[3] = (unsigned int)sq;
    arith_results[4] = (unsigned int)((u64)sq >> 32);
    arith_results[5] = (unsigned int)sr;
    arith_results[6] = (unsigned char)arith_copy[0] | ((unsigned int)(unsigned char)arith_copy[8] << 8);
    arith_results[7] = 0xC0DEu;
    for (i = 0; i < RESULT_COUNT; ++i)
        sum += arith_results[i];
    return (int)sum;
}
