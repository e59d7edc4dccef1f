/* A guest workload shaped like a game's CPU work rather than a loop: a table-driven decompressor
   fed by its own compressor, a recursive sort through a comparison callback, checksums over bytes
   and halfwords, a small bytecode machine dispatched through a jump table, fixed-point and 64-bit
   arithmetic, and packed records read and written unaligned. main runs every part once and returns
   a checksum of the results. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned long long u64;
typedef long long s64;
typedef __SIZE_TYPE__ size_t;

/* No header is included, so these are declared by hand. A compiler may also call them on its own,
   for example to clear r in run_vm, so the program must be linked with both. */
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int value, size_t n);

#define DATA_BYTES 3072
#define SORT_COUNT 384
#define RECORDS 96

static u8 source[DATA_BYTES];
/* Twice the input covers the worst case: with no match at all, 3072 literals need 384 flag bytes,
   3456 bytes in total. */
static u8 packed[DATA_BYTES * 2];
static u8 unpacked[DATA_BYTES];
static s32 sort_keys[SORT_COUNT];
static u32 crc_table[256];
/* volatile keeps the compiler from working out the results at build time. */
volatile u32 workload_seed = 0x1234567;
u32 workload_parts[8];

/* A linear congruential generator that wraps modulo 2^32. The shift drops the low eight bits,
   which repeat with short periods, and leaves a 24-bit value. */
static u32 next_random(u32 *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

/* Text-like input: runs of a small alphabet, so the compressor finds matches. */
static void make_source(u32 seed)
{
    static const char words[] = "moth crown lantern ember veil dusk hollow spire ";
    u32 i = 0;
    while (i < DATA_BYTES) {
        const u32 r = next_random(&seed);
        /* start is 0..39 and len at most 9, so the last index read is 47, the final space, and
           never the terminator. */
        const u32 start = r % (sizeof words - 9);
        u32 len = 3 + (r >> 12) % 7;
        /* Bit 20 flips the case of the whole run and turns its spaces into zero bytes. */
        while (len-- > 0 && i < DATA_BYTES)
            source[i++] = (u8)(words[start + len] ^ ((r >> 20) & 1 ? 0x20 : 0));
    }
}

/* LZ77 with a 4 KiB window (the search looks back 47 bytes): a flag byte per eight items; a literal byte, or a 12-bit distance and
   4-bit length (3..18) pair. */
static u32 compress(const u8 *in, u32 n, u8 *out)
{
    u32 ip = 0, op = 0;
    while (ip < n) {
        const u32 flag_at = op++;
        u8 flags = 0;
        int item;
        out[flag_at] = 0;
        for (item = 0; item < 8 && ip < n; ++item) {
            u32 best_len = 0, best_dist = 0, d;
            const u32 max_dist = ip < 4095 ? ip : 4095;
            for (d = 1; d <= max_dist && d < 48; ++d) {
                u32 l = 0;
                /* A match may run on into the bytes being encoded, so l can exceed d: a repeated
                   byte is coded with distance 1. */
                while (l < 18 && ip + l < n && in[ip + l - d] == in[ip + l])
                    ++l;
                if (l > best_len) {
                    best_len = l;
                    best_dist = d;
                }
            }
            /* A pair takes two bytes, so shorter matches save nothing, and best_len - 3 must fit
               four bits. Distance 40 with length 7 gives 0x28, 0x04. */
            if (best_len >= 3) {
                flags |= (u8)(1u << item);
                out[op++] = (u8)(best_dist & 0xFF);
                out[op++] = (u8)(((best_dist >> 8) << 4) | (best_len - 3));
                ip += best_len;
            } else {
                out[op++] = in[ip++];
            }
        }
        out[flag_at] = flags;
    }
    return op;
}

/* Rebuilds the input from a stream made by compress. Each distance must point at bytes already
   written, and out needs room for the whole result. */
static u32 decompress(const u8 *in, u32 n, u8 *out)
{
    u32 ip = 0, op = 0;
    while (ip < n) {
        const u8 flags = in[ip++];
        int item;
        for (item = 0; item < 8 && ip < n; ++item) {
            if (flags & (1u << item)) {
                const u32 dist = in[ip] | ((u32)(in[ip + 1] >> 4) << 8);
                u32 len = (in[ip + 1] & 0xF) + 3;
                ip += 2;
                /* The copy goes byte by byte because source and destination overlap when len
                   exceeds dist; a block copy could read bytes not yet written. */
                while (len-- > 0) {
                    out[op] = out[op - dist];
                    ++op;
                }
            } else {
                out[op++] = in[ip++];
            }
        }
    }
    return op;
}

typedef int (*compare_fn)(s32, s32);

static int ascending(s32 a, s32 b) { return a < b ? -1 : a > b; }
/* Orders by the low byte as a signed value, so 0x1FF counts as -1 and comes before 0x200. */
static int by_low_byte(s32 a, s32 b) { return (s8)a - (s8)b; }

/* Partitions in place around the middle element's value, then recurses into the smaller part and
   loops on the larger, which keeps the stack depth logarithmic even with bad pivots. */
static void quick_sort(s32 *v, int lo, int hi, compare_fn cmp)
{
    while (lo < hi) {
        const s32 pivot = v[(lo + hi) >> 1];
        int i = lo, j = hi;
        while (i <= j) {
            /* Equal keys stop both scans, which keeps them inside the range without index checks. */
            while (cmp(v[i], pivot) < 0)
                ++i;
            while (cmp(v[j], pivot) > 0)
                --j;
            if (i <= j) {
                const s32 t = v[i];
                v[i++] = v[j];
                v[j--] = t;
            }
        }
        if (j - lo < hi - i) {
            quick_sort(v, lo, j, cmp);
            lo = i;
        } else {
            quick_sort(v, i, hi, cmp);
            hi = j;
        }
    }
}

static u32 sort_part(u32 seed)
{
    int i;
    u32 sum = 0;
    for (i = 0; i < SORT_COUNT; ++i)
        sort_keys[i] = (s32)next_random(&seed) - 0x400000;
    quick_sort(sort_keys, 0, SORT_COUNT - 1, ascending);
    for (i = 1; i < SORT_COUNT; ++i)
        sum += sort_keys[i] >= sort_keys[i - 1];
    /* This sort is not stable, so which key ends in the middle depends on the exact order of
       swaps, and changing quick_sort can change the checksum. */
    quick_sort(sort_keys, 0, SORT_COUNT - 1, by_low_byte);
    return sum * 31 + (u32)sort_keys[SORT_COUNT / 2];
}

static u32 same_bytes(const u8 *a, const u8 *b, u32 n)
{
    u32 i;
    for (i = 0; i < n; ++i)
        if (a[i] != b[i])
            return 0;
    return 1;
}

/* Fills the reflected CRC-32 table, one entry per byte value. It has to run before checksums,
   which would otherwise read zeros. */
static void make_crc_table(void)
{
    u32 n;
    for (n = 0; n < 256; ++n) {
        u32 c = n;
        int k;
        for (k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static u32 checksums(const u8 *data, u32 n)
{
    u32 crc = 0xFFFFFFFFu, fnv = 0x811C9DC5u, i;
    s32 signed_sum = 0;
    const s16 *halves = (const s16 *)data;
    for (i = 0; i < n; ++i) {
        crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
        fnv = (fnv ^ (u32)(s8)data[i]) * 16777619u;
    }
    for (i = 0; i < n / 2; ++i)
        signed_sum += halves[i] >> 3;
    return ~crc ^ fnv ^ (u32)signed_sum;
}

/* A bytecode machine: eight registers, a small stack, and a program computing a table of
   Fibonacci numbers and an integer square root by Newton's method. */
enum { OP_HALT, OP_LOADI, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_JNZ, OP_DEC, OP_MOV, OP_PUSH, OP_POP,
       OP_CALL, OP_RET, OP_SHR, OP_STORE, OP_CMPLT };

/* Every instruction is three bytes and jump operands are byte offsets, so inserting one means
   correcting the targets after it among 12, 48, 54 and 78. The last stored number is 165580141,
   which fits s32, and the root of 40000 settles at 200. */
static const u8 bytecode[] = {
    OP_LOADI, 0, 0,  OP_LOADI, 1, 1,  OP_LOADI, 2, 40, OP_LOADI, 7, 0,
    /* 12: loop */ OP_MOV, 3, 1, OP_ADD, 1, 0, OP_MOV, 0, 3, OP_STORE, 7, 1, OP_LOADI, 6, 1,
    OP_ADD, 7, 6, OP_DEC, 2, 0, OP_JNZ, 2, 12,
    OP_LOADI, 0, 200, OP_MUL, 0, 0, OP_CALL, 48, 0, OP_HALT, 0, 0,
    /* 48: isqrt(r0) -> r4 */ OP_MOV, 4, 0, OP_PUSH, 0, 0,
    /* 54: */ OP_MOV, 3, 0, OP_DIV, 3, 4, OP_ADD, 3, 4, OP_SHR, 3, 1, OP_CMPLT, 3, 4, OP_JNZ, 6, 78,
    OP_POP, 0, 0, OP_RET, 0, 0,
    /* 78: */ OP_MOV, 4, 3, OP_LOADI, 6, 1, OP_JNZ, 6, 54,
};

static s32 vm_memory[64];

static s32 run_vm(void)
{
    s32 r[8] = {0};
    u32 stack[16];
    int sp = 0;
    u32 pc = 0;
    u32 steps = 0;
    for (;;) {
        const u8 op = bytecode[pc], a = bytecode[pc + 1], b = bytecode[pc + 2];
        /* Advanced before dispatch, so CALL at 42 pushes 45 and RET resumes at the HALT there. */
        pc += 3;
        ++steps;
        switch (op) {
        case OP_HALT: return r[4] + vm_memory[39] + (s32)steps;
        case OP_LOADI: r[a] = b; break;
        case OP_ADD: r[a] += r[b]; break;
        case OP_SUB: r[a] -= r[b]; break;
        case OP_MUL: r[a] *= r[b]; break;
        case OP_DIV: r[a] = r[b] != 0 ? r[a] / r[b] : 0; break;
        case OP_JNZ: if (r[a] != 0) pc = b; break;
        case OP_DEC: --r[a]; break;
        case OP_MOV: r[a] = r[b]; break;
        case OP_PUSH: stack[sp++ & 15] = (u32)r[a]; break;
        case OP_POP: r[a] = (s32)stack[--sp & 15]; break;
        case OP_CALL: stack[sp++ & 15] = pc; pc = a; break;
        case OP_RET: pc = stack[--sp & 15]; break;
        case OP_SHR: r[a] >>= b; break;
        case OP_STORE: vm_memory[r[a] & 63] = r[b]; break;
        /* The result goes to r6 whatever the operands, so the program can't keep a value there
           across a compare. */
        case OP_CMPLT: r[6] = r[a] < r[b]; break;
        default: return -1;
        }
    }
}

/* Fixed-point rotation of a small point cloud, and 64-bit products and quotients. */
static u32 arithmetic_part(u32 seed)
{
    static const s16 sine[16] = {0, 799, 1567, 2276, 2896, 3406, 3784, 4017,
                                 4096, 4017, 3784, 3406, 2896, 2276, 1567, 799};
    s32 acc = 0;
    u64 wide = 0x9E3779B97F4A7C15ull;
    int i, a;
    for (a = 0; a < 16; ++a) {
        const s32 s = sine[a], c = sine[(a + 4) & 15];
        for (i = 0; i < 24; ++i) {
            const s32 x = (s32)(next_random(&seed) & 0xFFF) - 0x800;
            const s32 y = (s32)(next_random(&seed) & 0xFFF) - 0x800;
            acc += (x * c - y * s) >> 12;
            acc ^= (x * s + y * c) >> 12;
        }
        wide = wide * 6364136223846793005ull + (u64)(u32)acc;
        /* The divisor a + 3 runs from 3 to 18 and is never zero. */
        acc += (s32)(wide / (u64)(a + 3)) ^ (s32)(wide % 1000003u);
        acc += (s32)((s64)acc * -7 / 5);
    }
    return (u32)acc ^ (u32)(wide >> 32);
}

/* Packing drops the padding: a record is 12 bytes, with id at offset 1 and value at offset 7, so
   these fields are not naturally aligned. */
struct __attribute__((packed)) record {
    u8 kind;
    u32 id;
    s16 dx;
    u32 value;
    u8 flags;
};

static struct record records[RECORDS];

static u32 records_part(u32 seed)
{
    u32 sum = 0;
    int i;
    for (i = 0; i < RECORDS; ++i) {
        records[i].kind = (u8)i;
        records[i].id = next_random(&seed);
        records[i].dx = (s16)(next_random(&seed) - 0x8000);
        records[i].value = records[i].id ^ 0xA5A5A5A5u;
        records[i].flags = (u8)(i * 7);
    }
    for (i = 0; i < RECORDS; ++i)
        sum += records[i].id + (u32)records[i].dx + (records[i].value >> (records[i].kind & 7)) + records[i].flags;
    return sum;
}

int main(void)
{
    /* Read once; each part gets its own copy, so the parts don't disturb each other's random
       sequence. */
    const u32 seed = workload_seed;
    u32 packed_bytes, unpacked_bytes, vm = 0, result = 0;
    int i;
    make_source(seed);
    packed_bytes = compress(source, DATA_BYTES, packed);
    memset(unpacked, 0, sizeof unpacked);
    unpacked_bytes = decompress(packed, packed_bytes, unpacked);
    workload_parts[0] = packed_bytes;
    workload_parts[1] = unpacked_bytes == DATA_BYTES && same_bytes(source, unpacked, DATA_BYTES);
    workload_parts[2] = sort_part(seed);
    make_crc_table();
    workload_parts[3] = checksums(source, DATA_BYTES);
    for (i = 0; i < 24; ++i)
        vm += (u32)run_vm();
    workload_parts[4] = vm;
    workload_parts[5] = arithmetic_part(seed);
    workload_parts[6] = records_part(seed);
    /* Multiplying by 33 at each step makes the result depend on the order of the parts as well as
       their values. */
    for (i = 0; i < 7; ++i)
        result = result * 33 + workload_parts[i];
    return (int)result;
}
