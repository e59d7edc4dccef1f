/* Each face goes through the GTE as a game's renderer does: RTPT projects three corners, NCLIP drops
   faces turned away, RTPS projects the fourth, AVSZ4 gives the ordering-table depth and NCS lights
   the face normal, its result (with the packet's command byte in RGBC's code) becoming the packet's
   first word. The light is fixed in the world, so its direction is turned into the cube's own space
   each frame (the light matrix times the rotation). */
#include "demo_cube.h"

#include "demo_gpu.h"
#include "demo_gte.h"
#include "demo_math.h"

#define HALF 64
#define DISTANCE 420
#define PROJECTION 300
#define SCREEN_CX 160
#define SCREEN_CY 120
#define FACES 6
#define CORNERS 8
#define ZSF4_QUARTER_AVERAGE 256   /* OTZ = average Z / 4 */
#define PACKET_WORDS 9u
#define GP0_TEXTURED_QUAD 0x2Cu
#define FACE_RGB 0x909090u
#define TPAGE_15BIT (2u << 7)
#define TPAGE_X_UNIT 64u
#define TPAGE_Y_UNIT 256u
#define LIGHT_AXIS (-2365)         /* -1/sqrt(3) in 4.12: a light from the upper left, in front */
#define LIGHT_LEVEL 3900
#define AMBIENT 1100

typedef struct {
    int16_t x, y, z;
} Vec;

static const Vec s_corners[CORNERS] = {
    {-HALF, -HALF, -HALF}, {HALF, -HALF, -HALF}, {-HALF, HALF, -HALF}, {HALF, HALF, -HALF},
    {-HALF, -HALF, HALF},  {HALF, -HALF, HALF},  {-HALF, HALF, HALF},  {HALF, HALF, HALF},
};

/* Corners in the GPU's quad order (top left, top right, bottom left, bottom right seen from
   outside) and the outward normal. */
static const struct {
    uint8_t corner[4];
    Vec normal;
} s_faces[FACES] = {
    {{0, 1, 2, 3}, {0, 0, -DEMO_ONE}}, {{5, 4, 7, 6}, {0, 0, DEMO_ONE}},  {{4, 0, 6, 2}, {-DEMO_ONE, 0, 0}},
    {{1, 5, 3, 7}, {DEMO_ONE, 0, 0}},  {{4, 5, 0, 1}, {0, -DEMO_ONE, 0}}, {{2, 3, 6, 7}, {0, DEMO_ONE, 0}},
};

static const int32_t s_light[3] = {LIGHT_AXIS, LIGHT_AXIS, LIGHT_AXIS};
static uint32_t s_tpage;
static uint32_t s_uv_max;
static uint32_t s_uv_base;

static uint32_t vxy(const Vec* v) { return gte_pair(v->x, v->y); }
static uint32_t vz(const Vec* v) { return (uint32_t)(int32_t)v->z; }

void demo_cube_init(uint32_t tex_x, uint32_t tex_y, uint32_t tex_size)
{
    gte_enable();
    gte_ctc2(GTE_OFX, (uint32_t)(SCREEN_CX << 16));
    gte_ctc2(GTE_OFY, (uint32_t)(SCREEN_CY << 16));
    gte_ctc2(GTE_H, (uint32_t)PROJECTION);
    gte_ctc2(GTE_ZSF4, (uint32_t)ZSF4_QUARTER_AVERAGE);
    gte_ctc2(GTE_TRX, 0u);
    gte_ctc2(GTE_TRY, 0u);
    gte_ctc2(GTE_TRZ, (uint32_t)DISTANCE);
    const DemoMatrix colour = {{{LIGHT_LEVEL, 0, 0}, {LIGHT_LEVEL, 0, 0}, {LIGHT_LEVEL, 0, 0}}};
    gte_set_matrix(GTE_LR0, &colour);
    gte_ctc2(GTE_RBK, (uint32_t)AMBIENT);
    gte_ctc2(GTE_GBK, (uint32_t)AMBIENT);
    gte_ctc2(GTE_BBK, (uint32_t)AMBIENT);
    s_tpage = TPAGE_15BIT | (tex_x / TPAGE_X_UNIT) | ((tex_y / TPAGE_Y_UNIT) << 4);
    s_uv_base = (tex_y % TPAGE_Y_UNIT) << 8 | (tex_x % TPAGE_X_UNIT);
    s_uv_max = tex_size > 0 ? tex_size - 1u : 0u;
}

/* R = Ry(angle_y) Rx(angle_x). */
static void rotation(uint32_t angle_x, uint32_t angle_y, int32_t r[3][3])
{
    const int32_t sx = demo_sin(angle_x), cx = demo_cos(angle_x);
    const int32_t sy = demo_sin(angle_y), cy = demo_cos(angle_y);
    r[0][0] = cy;
    r[0][1] = (sy * sx) >> 12;
    r[0][2] = (sy * cx) >> 12;
    r[1][0] = 0;
    r[1][1] = cx;
    r[1][2] = -sx;
    r[2][0] = -sy;
    r[2][1] = (cy * sx) >> 12;
    r[2][2] = (cy * cx) >> 12;
}

static void load_matrices(uint32_t angle_x, uint32_t angle_y)
{
    int32_t r[3][3];
    rotation(angle_x, angle_y, r);
    DemoMatrix rot, light = {{{0}}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rot.m[i][j] = (int16_t)r[i][j];
    }
    for (int j = 0; j < 3; ++j)
        light.m[0][j] = (int16_t)((s_light[0] * r[0][j] + s_light[1] * r[1][j] + s_light[2] * r[2][j]) >> 12);
    gte_set_matrix(GTE_RT0, &rot);
    gte_set_matrix(GTE_L0, &light);
}

static uint32_t uv(uint32_t u, uint32_t v) { return s_uv_base + (v << 8) + u; }

/* Grows `r` by a screen point in the GTE's SXY form (x low, y high, signed halfwords). */
static void cover(DemoRect* r, uint32_t sxy)
{
    const int32_t x = (int16_t)sxy, y = (int16_t)(sxy >> 16);
    if (x < r->x0)
        r->x0 = x;
    if (x + 1 > r->x1)
        r->x1 = x + 1;
    if (y < r->y0)
        r->y0 = y;
    if (y + 1 > r->y1)
        r->y1 = y + 1;
}

static DemoRect on_screen(DemoRect r)
{
    r.x0 = r.x0 < 0 ? 0 : r.x0;
    r.y0 = r.y0 < 0 ? 0 : r.y0;
    r.x1 = r.x1 > DEMO_SCREEN_W ? DEMO_SCREEN_W : r.x1;
    r.y1 = r.y1 > DEMO_SCREEN_H ? DEMO_SCREEN_H : r.y1;
    return r;
}

static void draw_face(int f, DemoRect* covered)
{
    const Vec* c0 = &s_corners[s_faces[f].corner[0]];
    const Vec* c1 = &s_corners[s_faces[f].corner[1]];
    const Vec* c2 = &s_corners[s_faces[f].corner[2]];
    const Vec* c3 = &s_corners[s_faces[f].corner[3]];
    gte_mtc2(GTE_VXY0, vxy(c0));
    gte_mtc2(GTE_VZ0, vz(c0));
    gte_mtc2(GTE_VXY1, vxy(c1));
    gte_mtc2(GTE_VZ1, vz(c1));
    gte_mtc2(GTE_VXY2, vxy(c2));
    gte_mtc2(GTE_VZ2, vz(c2));
    gte_cmd(GTE_RTPT);
    gte_cmd(GTE_NCLIP);
    int32_t facing;
    gte_mfc2(GTE_MAC0, facing);
    if (facing <= 0)
        return;
    uint32_t xy0, xy1, xy2, xy3, otz, rgb;
    gte_mfc2(GTE_SXY0, xy0);
    gte_mfc2(GTE_SXY1, xy1);
    gte_mfc2(GTE_SXY2, xy2);
    gte_mtc2(GTE_VXY0, vxy(c3));
    gte_mtc2(GTE_VZ0, vz(c3));
    gte_cmd(GTE_RTPS);
    gte_mfc2(GTE_SXY2, xy3);
    gte_cmd(GTE_AVSZ4);
    gte_mfc2(GTE_OTZ, otz);
    gte_mtc2(GTE_VXY0, vxy(&s_faces[f].normal));
    gte_mtc2(GTE_VZ0, vz(&s_faces[f].normal));
    gte_mtc2(GTE_RGBC, (GP0_TEXTURED_QUAD << 24) | FACE_RGB);
    gte_cmd(GTE_NCS);
    gte_mfc2(GTE_RGB2, rgb);

    /* The front slot is the overlay's, the last ones the clear's and the background's; the cube
       sorts in between. */
    uint32_t slot = otz;
    if (slot < DEMO_OT_FRONT + 1u)
        slot = DEMO_OT_FRONT + 1u;
    if (slot > DEMO_OT_BACKGROUND - 1u)
        slot = DEMO_OT_BACKGROUND - 1u;
    uint32_t* p = demo_gpu_packet(slot, PACKET_WORDS);
    if (p == 0)
        return;
    cover(covered, xy0);
    cover(covered, xy1);
    cover(covered, xy2);
    cover(covered, xy3);
    const uint32_t m = s_uv_max;
    p[0] = rgb;
    p[1] = xy0;
    p[2] = uv(0, 0);
    p[3] = xy1;
    p[4] = (s_tpage << 16) | uv(m, 0);
    p[5] = xy2;
    p[6] = uv(0, m);
    p[7] = xy3;
    p[8] = uv(m, m);
}

DemoRect demo_cube_draw(uint32_t angle_x, uint32_t angle_y)
{
    DemoRect covered = {DEMO_SCREEN_W, DEMO_SCREEN_H, 0, 0};
    load_matrices(angle_x, angle_y);
    for (int f = 0; f < FACES; ++f)
        draw_face(f, &covered);
    return on_screen(covered);
}
