/* 64-bit division for fixture programs: GCC calls these for long long '/' and '%' on a 32-bit MIPS.
   Shift-and-subtract, one quotient bit per step; division by zero gives quotient 0 and leaves the
   dividend as the remainder, so a faulty fixture stays deterministic instead of trapping. */
typedef unsigned long long u64;
typedef long long s64;

u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
s64 __divdi3(s64 n, s64 d);
s64 __moddi3(s64 n, s64 d);

static u64 udivmod(u64 n, u64 d, u64 *rem)
{
    u64 q = 0, r = 0;
    int bit;
    if (d == 0) {
        *rem = n;
        return 0;
    }
    for (bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= (u64)1 << bit;
        }
    }
    *rem = r;
    return q;
}

u64 __udivdi3(u64 n, u64 d)
{
    u64 r;
    return udivmod(n, d, &r);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 r;
    udivmod(n, d, &r);
    return r;
}

/* C truncates toward zero: the quotient is negative when the signs differ, the remainder takes the
   dividend's sign. */
s64 __divdi3(s64 n, s64 d)
{
    u64 r;
    const int negative = (n < 0) != (d < 0);
    const u64 q = udivmod(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    return negative ? -(s64)q : (s64)q;
}

s64 __moddi3(s64 n, s64 d)
{
    u64 r;
    udivmod(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    return n < 0 ? -(s64)r : (s64)r;
}
