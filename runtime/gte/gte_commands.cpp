// The GTE's 22 commands, computed with the published fixed-point rules on the working record.
#include "runtime/gte/gte_state.h"

#include "runtime/gpu/ws_evidence.h"
#include "runtime/gpu/ws_gate.h"
#include "runtime/gte/gte_divide.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_timeline.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/gte/pgxp.h"

namespace Corvane::GTE {

namespace {

// Command numbers (word & 0x3F).
enum Command : uint32_t {
    kRTPS = 0x01, kNCLIP = 0x06, kOP = 0x0C, kDPCS = 0x10, kINTPL = 0x11, kMVMVA = 0x12,
    kNCDS = 0x13, kCDP = 0x14, kNCDT = 0x16, kNCCS = 0x1B, kCC = 0x1C, kNCS = 0x1E, kNCT = 0x20,
    kSQR = 0x28, kDCPL = 0x29, kDPCT = 0x2A, kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kRTPT = 0x30,
    kGPF = 0x3D, kGPL = 0x3E, kNCCT = 0x3F,
};

constexpr uint32_t kSfBit = 1u << 19;
constexpr uint32_t kLmBit = 1u << 10;
constexpr int kFractionBits = 12;

constexpr int64_t kMacMax = (int64_t(1) << 43) - 1;
constexpr int64_t kMacMin = -(int64_t(1) << 43);
constexpr int kMacWrapShift = 64 - 44;
constexpr int32_t kIrMin = -0x8000;
constexpr int32_t kIrMax = 0x7FFF;
constexpr int32_t kIr0Max = 0x1000;
constexpr int32_t kScreenMin = -0x400;
constexpr int32_t kScreenMax = 0x3FF;
constexpr int32_t kZMax = 0xFFFF;
constexpr int32_t kColourMax = 0xFF;
constexpr int kColourShift = 4;   // MAC >> 4 gives the 8-bit colour
constexpr int kProductShift = 4;  // colour byte * IR is scaled by 16
constexpr int kColourPushShift = 16;
constexpr int kScreenShift = 16;  // X and Y are 16.16

// The fields of one command word that every computation reads.
struct Op {
    int shift;  // 12 with sf, else 0
    bool lm;    // clamp IR at 0 instead of -0x8000
};

int64_t mac_check(GTEState& s, int i, int64_t sum)
{
    if (sum > kMacMax)
        s.FLAG |= kFlagMacPos[i];
    else if (sum < kMacMin)
        s.FLAG |= kFlagMacNeg[i];
    return int64_t(uint64_t(sum) << kMacWrapShift) >> kMacWrapShift;
}

int32_t clamp_flag(GTEState& s, int64_t v, int64_t lo, int64_t hi, uint32_t bit)
{
    if (v < lo) {
        s.FLAG |= bit;
        return int32_t(lo);
    }
    if (v > hi) {
        s.FLAG |= bit;
        return int32_t(hi);
    }
    return int32_t(v);
}

int16_t ir_clamp(GTEState& s, int i, int32_t mac, bool lm)
{
    return int16_t(clamp_flag(s, mac, lm ? 0 : kIrMin, kIrMax, kFlagIr[i]));
}

void mac0_check(GTEState& s, int64_t v)
{
    if (v > INT32_MAX)
        s.FLAG |= kFlagMac0Pos;
    else if (v < INT32_MIN)
        s.FLAG |= kFlagMac0Neg;
}

// MAC1..3 = sum >> shift, truncated to 32 bits; IR1..3 = MAC clamped.
void set_mac_ir(GTEState& s, const int64_t sum[3], Op op)
{
    s.MAC1 = int32_t(sum[0] >> op.shift);
    s.MAC2 = int32_t(sum[1] >> op.shift);
    s.MAC3 = int32_t(sum[2] >> op.shift);
    s.IR1 = ir_clamp(s, 0, s.MAC1, op.lm);
    s.IR2 = ir_clamp(s, 1, s.MAC2, op.lm);
    s.IR3 = ir_clamp(s, 2, s.MAC3, op.lm);
}

// base + M * v for each row, with the 44-bit check after every term.
void mat_vec(GTEState& s, const Matrix& m, const int64_t base[3], int32_t vx, int32_t vy, int32_t vz,
             int64_t out[3])
{
    for (int i = 0; i < 3; ++i) {
        int64_t sum = mac_check(s, i, base[i]);
        sum = mac_check(s, i, sum + int64_t(m.m[i][0]) * vx);
        sum = mac_check(s, i, sum + int64_t(m.m[i][1]) * vy);
        out[i] = mac_check(s, i, sum + int64_t(m.m[i][2]) * vz);
    }
}

void shifted12(const int32_t v[3], int64_t out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = int64_t(v[i]) * (int64_t(1) << kFractionBits);
}

uint32_t colour_byte(GTEState& s, int32_t mac, int i)
{
    return uint32_t(clamp_flag(s, mac >> kColourShift, 0, kColourMax, kFlagColour[i]));
}

void colour_push(GTEState& s)
{
    s.RGB0 = s.RGB1;
    s.RGB1 = s.RGB2;
    s.RGB2 = colour_byte(s, s.MAC1, 0) | (colour_byte(s, s.MAC2, 1) << 8) | (colour_byte(s, s.MAC3, 2) << 16) |
             (s.RGBC & 0xFF000000u);
}

void light_vector(GTEState& s, const Vec3& v, Op op)
{
    static constexpr int64_t kNoBase[3] = {0, 0, 0};
    int64_t sum[3];
    mat_vec(s, s.LLM, kNoBase, v.x, v.y, v.z, sum);
    set_mac_ir(s, sum, op);
}

void light_colour(GTEState& s, Op op)
{
    int64_t base[3], sum[3];
    shifted12(s.BK, base);
    mat_vec(s, s.LCM, base, s.IR1, s.IR2, s.IR3, sum);
    set_mac_ir(s, sum, op);
}

// (R * IR1, G * IR2, B * IR3) << 4 with R, G, B the bytes of RGBC.
void colour_product(const GTEState& s, int64_t out[3])
{
    const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
    for (int i = 0; i < 3; ++i)
        out[i] = int64_t((s.RGBC >> (8 * i)) & 0xFF) * ir[i] * (int64_t(1) << kProductShift);
}

void colour_multiply(GTEState& s, Op op)
{
    int64_t sum[3];
    colour_product(s, sum);
    for (int i = 0; i < 3; ++i)
        sum[i] = mac_check(s, i, sum[i]);
    set_mac_ir(s, sum, op);
}

// Interpolates the unshifted value m towards the far colour by IR0.
void depth_cue(GTEState& s, const int64_t m[3], Op op)
{
    int32_t ir[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t far = mac_check(s, i, int64_t(s.FC[i]) * (int64_t(1) << kFractionBits));
        const int64_t diff = mac_check(s, i, far - m[i]);
        ir[i] = ir_clamp(s, i, int32_t(diff >> op.shift), false);
    }
    int64_t sum[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t start = mac_check(s, i, m[i]);
        sum[i] = mac_check(s, i, start + int64_t(ir[i]) * s.IR0);
    }
    set_mac_ir(s, sum, op);
}

void depth_cue_colour_product(GTEState& s, Op op)
{
    int64_t m[3];
    colour_product(s, m);
    depth_cue(s, m, op);
}

void depth_cue_rgb(GTEState& s, uint32_t rgb, Op op)
{
    int64_t m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = int64_t((rgb >> (8 * i)) & 0xFF) << kColourPushShift;
    depth_cue(s, m, op);
}

void project(GTEState& s, const Vec3& v, Op op, bool last)
{
    int64_t base[3], sum[3];
    shifted12(s.TR, base);
    mat_vec(s, s.RT, base, v.x, v.y, v.z, sum);
    s.MAC1 = int32_t(sum[0] >> op.shift);
    s.MAC2 = int32_t(sum[1] >> op.shift);
    s.MAC3 = int32_t(sum[2] >> op.shift);
    s.IR1 = ir_clamp(s, 0, s.MAC1, op.lm);
    s.IR2 = ir_clamp(s, 1, s.MAC2, op.lm);
    // IR3's flag follows the depth (sum >> 12) whatever sf and lm say; its value follows MAC3.
    const int64_t depth = sum[2] >> kFractionBits;
    if (depth < kIrMin || depth > kIrMax)
        s.FLAG |= kFlagIr[2];
    const int32_t ir3_lo = op.lm ? 0 : kIrMin;
    s.IR3 = int16_t(s.MAC3 < ir3_lo ? ir3_lo : (s.MAC3 > kIrMax ? kIrMax : s.MAC3));

    s.SZ0 = s.SZ1;
    s.SZ1 = s.SZ2;
    s.SZ2 = s.SZ3;
    s.SZ3 = uint16_t(clamp_flag(s, depth, 0, kZMax, kFlagSzOtz));

    uint32_t n;
    if (s.H < 2u * s.SZ3) {
        n = unr_divide(s.H, s.SZ3);
    } else {
        n = kDivMax;
        s.FLAG |= kFlagDivide;
    }

    const int64_t p = ws_project_x(int64_t(n) * s.IR1, s.SZ3);
    const int64_t x = int64_t(s.OFX) + p;
    const int64_t y = int64_t(s.OFY) + int64_t(n) * s.IR2;
    mac0_check(s, x);
    mac0_check(s, y);
    const int32_t sx = clamp_flag(s, x >> kScreenShift, kScreenMin, kScreenMax, kFlagSx2);
    const int32_t sy = clamp_flag(s, y >> kScreenShift, kScreenMin, kScreenMax, kFlagSy2);
    s.SXY0 = s.SXY1;
    s.SXY1 = s.SXY2;
    s.SXY2 = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFFu);
    s.SXYP = s.SXY2;

    if (!s_gte_replay_sandbox) {
        pgxp_gte_push_sxy(int32_t(x), int32_t(y), s.SZ3, s.SXY2);
        if (s_speculative_depth == 0)
            geometry_record(s.SXY2, int32_t(x), int32_t(y));
    }

    if (last) {
        const int64_t dq = int64_t(n) * s.DQA + s.DQB;
        mac0_check(s, dq);
        s.MAC0 = int32_t(dq);
        s.IR0 = int16_t(clamp_flag(s, dq >> kFractionBits, 0, kIr0Max, kFlagIr0));
    }
}

int32_t screen_x(uint32_t sxy) { return int16_t(sxy); }
int32_t screen_y(uint32_t sxy) { return int16_t(sxy >> 16); }

void nclip(GTEState& s)
{
    int32_t x[3] = {screen_x(s.SXY0), screen_x(s.SXY1), screen_x(s.SXY2)};
    int32_t y[3] = {screen_y(s.SXY0), screen_y(s.SXY1), screen_y(s.SXY2)};
    if (gpu_ws_precise_nclip_enabled()) {
        // The precise positions are not clamped to the screen, so far-reaching polygons keep
        // their true winding. All three must be precise, else the screen registers are used.
        int32_t px[3], py[3];
        bool all = true;
        for (int i = 0; i < 3 && all; ++i)
            all = pgxp_get_gte_sxy(i, &px[i], &py[i]);
        if (all)
            for (int i = 0; i < 3; ++i) {
                x[i] = px[i] >> kScreenShift;
                y[i] = py[i] >> kScreenShift;
            }
    }
    const int64_t v = int64_t(x[0]) * (y[1] - y[2]) + int64_t(x[1]) * (y[2] - y[0]) +
                      int64_t(x[2]) * (y[0] - y[1]);
    mac0_check(s, v);
    s.MAC0 = int32_t(v);
}

void average_z(GTEState& s, int16_t factor, uint32_t sz_sum)
{
    const int64_t v = int64_t(factor) * sz_sum;
    mac0_check(s, v);
    s.MAC0 = int32_t(v);
    s.OTZ = uint16_t(clamp_flag(s, v >> kFractionBits, 0, kZMax, kFlagSzOtz));
}

void outer_product(GTEState& s, Op op)
{
    const int64_t d1 = s.RT.m[0][0], d2 = s.RT.m[1][1], d3 = s.RT.m[2][2];
    const int64_t terms[3][2] = {{s.IR3 * d2, s.IR2 * d3}, {s.IR1 * d3, s.IR3 * d1}, {s.IR2 * d1, s.IR1 * d2}};
    int64_t sum[3];
    for (int i = 0; i < 3; ++i)
        sum[i] = mac_check(s, i, mac_check(s, i, terms[i][0]) - terms[i][1]);
    set_mac_ir(s, sum, op);
}

void mvmva(GTEState& s, uint32_t word, Op op)
{
    const uint32_t mx = (word >> 17) & 3, vsel = (word >> 15) & 3, cv = (word >> 13) & 3;
    enum : uint32_t { kMatrixGarbage = 3, kVectorIr = 3, kTranslationFc = 2, kTranslationNone = 3 };

    Matrix garbage;
    const Matrix* m;
    switch (mx) {
    case 0: m = &s.RT; break;
    case 1: m = &s.LLM; break;
    case 2: m = &s.LCM; break;
    default: {
        const int16_t r = int16_t((s.RGBC & 0xFF) << kProductShift);
        const int16_t rt13 = s.RT.m[0][2], rt22 = s.RT.m[1][1];
        garbage = Matrix{{{int16_t(-r), r, s.IR0}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
        m = &garbage;
        break;
    }
    }
    static_assert(kMatrixGarbage == 3);

    int32_t v[3];
    if (vsel == kVectorIr) {
        v[0] = s.IR1;
        v[1] = s.IR2;
        v[2] = s.IR3;
    } else {
        v[0] = s.V[vsel].x;
        v[1] = s.V[vsel].y;
        v[2] = s.V[vsel].z;
    }

    int64_t base[3] = {0, 0, 0};
    if (cv == 0)
        shifted12(s.TR, base);
    else if (cv == 1)
        shifted12(s.BK, base);
    else if (cv == kTranslationFc)
        shifted12(s.FC, base);

    int64_t sum[3];
    if (cv == kTranslationFc) {
        // The hardware fault: the far colour and the first column only raise flags; the result is
        // the other two columns alone.
        for (int i = 0; i < 3; ++i) {
            const int64_t first = mac_check(s, i, mac_check(s, i, base[i]) + int64_t(m->m[i][0]) * v[0]);
            ir_clamp(s, i, int32_t(first >> op.shift), false);
            const int64_t rest = mac_check(s, i, int64_t(m->m[i][1]) * v[1]);
            sum[i] = mac_check(s, i, rest + int64_t(m->m[i][2]) * v[2]);
        }
    } else {
        mat_vec(s, *m, base, v[0], v[1], v[2], sum);
    }
    static_assert(kTranslationNone == 3);
    set_mac_ir(s, sum, op);
}

void square(GTEState& s, Op op)
{
    const int64_t ir[3] = {s.IR1, s.IR2, s.IR3};
    int64_t sum[3];
    for (int i = 0; i < 3; ++i)
        sum[i] = mac_check(s, i, ir[i] * ir[i]);
    set_mac_ir(s, sum, op);
}

void general_purpose(GTEState& s, Op op, bool accumulate)
{
    const int32_t mac[3] = {s.MAC1, s.MAC2, s.MAC3};
    const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
    int64_t sum[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t start = accumulate ? mac_check(s, i, int64_t(mac[i]) * (int64_t(1) << op.shift)) : 0;
        sum[i] = mac_check(s, i, start + int64_t(s.IR0) * ir[i]);
    }
    set_mac_ir(s, sum, op);
}

void normal_colour_depth(GTEState& s, const Vec3& v, Op op)
{
    light_vector(s, v, op);
    light_colour(s, op);
    depth_cue_colour_product(s, op);
    colour_push(s);
}

void normal_colour_colour(GTEState& s, const Vec3& v, Op op)
{
    light_vector(s, v, op);
    light_colour(s, op);
    colour_multiply(s, op);
    colour_push(s);
}

void normal_colour(GTEState& s, const Vec3& v, Op op)
{
    light_vector(s, v, op);
    light_colour(s, op);
    colour_push(s);
}

bool run(GTEState& s, uint32_t word)
{
    const Op op{(word & kSfBit) ? kFractionBits : 0, (word & kLmBit) != 0};
    s.FLAG = 0;
    switch (word & kCommandMask) {
    case kRTPS: project(s, s.V[0], op, true); break;
    case kNCLIP: nclip(s); break;
    case kOP: outer_product(s, op); break;
    case kDPCS: depth_cue_rgb(s, s.RGBC, op); colour_push(s); break;
    case kINTPL: {
        int64_t m[3];
        const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
        shifted12(ir, m);
        depth_cue(s, m, op);
        colour_push(s);
        break;
    }
    case kMVMVA: mvmva(s, word, op); break;
    case kNCDS: normal_colour_depth(s, s.V[0], op); break;
    case kCDP: light_colour(s, op); depth_cue_colour_product(s, op); colour_push(s); break;
    case kNCDT:
        for (const Vec3& v : s.V)
            normal_colour_depth(s, v, op);
        break;
    case kNCCS: normal_colour_colour(s, s.V[0], op); break;
    case kCC: light_colour(s, op); colour_multiply(s, op); colour_push(s); break;
    case kNCS: normal_colour(s, s.V[0], op); break;
    case kNCT:
        for (const Vec3& v : s.V)
            normal_colour(s, v, op);
        break;
    case kSQR: square(s, op); break;
    case kDCPL: depth_cue_colour_product(s, op); colour_push(s); break;
    case kDPCT:
        for (int i = 0; i < 3; ++i) {
            depth_cue_rgb(s, s.RGB0, op);
            colour_push(s);
        }
        break;
    case kAVSZ3: average_z(s, s.ZSF3, uint32_t(s.SZ1) + s.SZ2 + s.SZ3); break;
    case kAVSZ4: average_z(s, s.ZSF4, uint32_t(s.SZ0) + s.SZ1 + s.SZ2 + s.SZ3); break;
    case kRTPT:
        project(s, s.V[0], op, false);
        project(s, s.V[1], op, false);
        project(s, s.V[2], op, true);
        break;
    case kGPF: general_purpose(s, op, false); colour_push(s); break;
    case kGPL: general_purpose(s, op, true); colour_push(s); break;
    case kNCCT:
        for (const Vec3& v : s.V)
            normal_colour_colour(s, v, op);
        break;
    default:
        return false;
    }
    if (s.FLAG & kFlagErrorMask)
        s.FLAG |= kFlagError;
    return true;
}

}  // namespace

bool execute(uint32_t* data, uint32_t* ctrl, uint32_t word)
{
    GTEState s;
    unpack(data, ctrl, s);
    const uint32_t cmd = word & kCommandMask;
    if ((cmd == kRTPS || cmd == kRTPT) && !s_gte_replay_sandbox)
        psx_ws_note_gte_project(cmd == kRTPS ? 1 : 3);
    if (!run(s, word))
        return false;
    pack(s, data, ctrl);
    return true;
}

}  // namespace Corvane::GTE
