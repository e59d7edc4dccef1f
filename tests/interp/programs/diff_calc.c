/* The differential C fixture: recursion, a switch through a jump table, multiply and divide,
   byte, half and word traffic through arrays and a structure copy. Results land in diff_results. */
#define RESULT_COUNT 8

/* Not static, unlike the other arrays, so its symbol is visible outside. main fills the eight
   words in order, each from its own computation, and returns their wrapping sum. */
unsigned int diff_results[RESULT_COUNT];
static unsigned char diff_bytes[64];
static short diff_halves[32];

struct pair {
    int a;
    short b;
    unsigned char c;
};

static struct pair diff_pairs[4] = {{1, -2, 3}, {40000, 5, 6}, {-7, 8, 9}, {10, -11, 255}};

__attribute__((noinline)) static unsigned int fib(unsigned int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Unsigned arithmetic lets the products and shifts wrap in a defined way. */
__attribute__((noinline)) static unsigned int classify(unsigned int v)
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

/* b must not be 0. Division truncates toward zero: -123456 by 789 gives -156, remainder -372. */
__attribute__((noinline)) static int muldiv(int a, int b) { return (a * b) ^ (a / b) ^ (a % b); }

int main(void)
{
    unsigned int acc = 0;
    int i;
    /* A step of 7 visits every remainder modulo 8, so 24 rounds take each case three times. */
    for (i = 0; i < 24; ++i)
        acc = acc * 31 + classify((unsigned int)i * 7 + 3);
    diff_results[0] = acc;
    diff_results[1] = fib(11);
    diff_results[2] = (unsigned int)muldiv(-123456, 789);
    diff_results[3] = (unsigned int)muldiv(0x7FFFFFF0, -3);
    for (i = 0; i < 64; ++i)
        diff_bytes[i] = (unsigned char)(i * 37 + 11);
    for (i = 0; i < 32; ++i)
        diff_halves[i] = (short)(diff_bytes[i] * -129 + diff_bytes[63 - i]);
    acc = 0;
    for (i = 0; i < 32; ++i)
        acc += (unsigned int)(int)diff_halves[i] + diff_bytes[i * 2];
    diff_results[4] = acc;
    {
        /* The swap copies whole structures, so element 0 becomes {10, -11, 255}; the next two
           results depend on it. */
        struct pair t = diff_pairs[0];
        diff_pairs[0] = diff_pairs[3];
        diff_pairs[3] = t;
    }
    diff_results[5] = (unsigned int)(diff_pairs[0].a + diff_pairs[0].b + diff_pairs[0].c);
    /* After the swap this is 1 * 5 - 9 = -4, stored as 0xFFFFFFFC. */
    diff_results[6] = (unsigned int)(diff_pairs[3].a * diff_pairs[1].b - diff_pairs[2].c);
    diff_results[7] = 0xC0DEu;
    acc = 0;
    for (i = 0; i < RESULT_COUNT; ++i)
        acc += diff_results[i];
    return (int)acc;
}
