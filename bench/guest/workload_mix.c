/* A second guest workload with the instruction mix of compiled game logic rather than of inner
   loops: each of its 4,000 rounds reads and writes packed records unaligned (words and halfwords),
   sums signed bytes and halfwords, forms 64-bit products, divides and takes remainders signed and
   unsigned, steps an entity through a dense switch that the compiler turns into a jump table,
   walks a small tree recursively, counts bits and runs short counted loops. main returns a
   checksum of every round's results. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned long long u64;
typedef long long s64;

#define ROUNDS 4000
#define ENTITIES 12
#define SAMPLES 24
#define TREE_NODES 31

/* An entity as a file or a network packet lays it out: no padding, so most fields sit unaligned. */
struct __attribute__((packed)) entity {
    u8 state;
    s32 x;
    s16 vx;
    u32 flags;
    s16 hp;
    u8 timer;
    u32 score;
};

struct node {
    s32 value;
    u8 left, right; /* index + 1, 0 = none */
};

static struct entity entities[ENTITIES];
static s8 byte_samples[SAMPLES];
static s16 half_samples[SAMPLES];
static struct node tree[TREE_NODES];
volatile u32 mix_seed = 0x2468ACE1u;
u32 mix_result;

static u32 next_random(u32 *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 7;
}

static void setup(u32 seed)
{
    int i;
    for (i = 0; i < ENTITIES; ++i) {
        entities[i].state = (u8)(next_random(&seed) % 13);
        entities[i].x = (s32)next_random(&seed) - 0x40000;
        entities[i].vx = (s16)(next_random(&seed) & 0x3FF) - 0x200;
        entities[i].flags = next_random(&seed);
        entities[i].hp = (s16)(next_random(&seed) % 200);
        entities[i].timer = (u8)next_random(&seed);
        entities[i].score = 0;
    }
    for (i = 0; i < SAMPLES; ++i) {
        byte_samples[i] = (s8)next_random(&seed);
        half_samples[i] = (s16)next_random(&seed);
    }
    /* A complete binary tree in an array, children by index. */
    for (i = 0; i < TREE_NODES; ++i) {
        tree[i].value = (s32)(next_random(&seed) & 0xFFFF) - 0x8000;
        tree[i].left = (u8)(2 * i + 1 < TREE_NODES ? 2 * i + 2 : 0);
        tree[i].right = (u8)(2 * i + 2 < TREE_NODES ? 2 * i + 3 : 0);
    }
}

/* The entity state machine: a dense switch of thirteen cases. */
static __attribute__((noinline)) void step_entity(struct entity *e, u32 round)
{
    switch (e->state) {
    case 0: e->x += e->vx; e->state = 1; break;
    case 1: e->vx = (s16)-e->vx; e->state = 2; break;
    case 2: e->hp -= 3; e->state = e->hp < 0 ? 12 : 3; break;
    case 3: e->flags ^= round; e->state = 4; break;
    case 4: e->timer += 7; e->state = e->timer & 1 ? 5 : 0; break;
    case 5: e->score += (u32)e->hp; e->state = 6; break;
    case 6: e->x -= e->x >> 4; e->state = 7; break;
    case 7: e->flags = (e->flags << 3) | (e->flags >> 29); e->state = 8; break;
    case 8: e->vx = (s16)(e->vx + (s16)(round & 15) - 8); e->state = 9; break;
    case 9: e->hp += 2; e->state = 10; break;
    case 10: e->score ^= e->flags; e->state = 11; break;
    case 11: e->timer = (u8)(e->timer * 3); e->state = 0; break;
    default: e->hp = 150; e->state = 0; break;
    }
}

/* Sum of the tree under a node, depth first. */
static __attribute__((noinline)) s32 tree_sum(int index, int depth)
{
    const struct node *n = &tree[index];
    s32 sum = n->value >> depth;
    if (n->left != 0)
        sum += tree_sum(n->left - 1, depth + 1);
    if (n->right != 0)
        sum -= tree_sum(n->right - 1, depth + 1);
    return sum;
}

static __attribute__((noinline)) u32 count_bits(u32 v)
{
    u32 n = 0;
    while (v != 0) {
        v &= v - 1;
        ++n;
    }
    return n;
}

static __attribute__((noinline)) u32 signed_samples(u32 round)
{
    s32 bytes = 0, halves = 0;
    int i;
    for (i = 0; i < SAMPLES; ++i) {
        bytes += byte_samples[i];
        halves += half_samples[i] >> 2;
    }
    byte_samples[round % SAMPLES] = (s8)(bytes >> 3);
    half_samples[(round * 7) % SAMPLES] = (s16)(halves + (s32)round);
    return (u32)bytes ^ (u32)halves;
}

/* 64-bit products, and one unsigned and one signed division whose quotient and remainder both
   count (the compiler takes them from one divide each). */
static __attribute__((noinline)) u32 arithmetic(u32 a, u32 b)
{
    const s32 sa = (s32)a;
    const u64 wide = (u64)a * (u64)(b | 0x10001u);
    const s64 signed_wide = (s64)sa * (s64)(s32)(b >> 3);
    const u32 ud = (b & 0x3FF) + 1u;
    const s32 sd = ((s32)(b << 20) >> 26) | 1;
    const u32 q = a / ud, r = a % ud;
    const s32 sq = sa / sd, sr = sa % sd;
    return (u32)(wide >> 32) ^ (u32)wide ^ (u32)(signed_wide >> 17) ^ q ^ (r << 5) ^ (u32)sq ^ ((u32)sr << 11);
}

int main(void)
{
    u32 seed = mix_seed, check = 0;
    u32 round;
    setup(seed);
    for (round = 0; round < ROUNDS; ++round) {
        struct entity *e = &entities[round % ENTITIES];
        int i;
        /* Short counted loops over the packed records: unaligned word and halfword traffic. */
        for (i = 0; i < 4; ++i) {
            struct entity *o = &entities[(round + (u32)i * 5) % ENTITIES];
            o->score += (u32)o->x ^ o->flags;
            o->vx = (s16)(o->vx + o->hp);
        }
        step_entity(e, round);
        step_entity(&entities[(round * 7 + 3) % ENTITIES], round);
        check += count_bits(e->flags) + count_bits(e->score ^ round);
        check ^= signed_samples(round);
        check += arithmetic(next_random(&seed), e->flags ^ (u32)e->x);
        if ((round & 7) == 0)
            check += (u32)tree_sum(0, 0);
        check = (check << 1) | (check >> 31);
    }
    for (round = 0; round < ENTITIES; ++round)
        check += entities[round].score + (u32)entities[round].x + (u32)(s32)entities[round].hp;
    mix_result = check;
    return (int)check;
}
