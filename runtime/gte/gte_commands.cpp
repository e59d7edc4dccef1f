// The GTE's 22 commands, computed with the published fixed-point rules on the working record.
#include "runtime/gte/gte_state.h"

#include <array>
#include <utility>

#include "runtime/gte/gte_divide.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/gte_pack.h"
#include "runtime/gte/gte_simd.h"
#include "runtime/gte/gte_timeline_state.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/gte/gte_ws_hooks.h"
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
constexpr int kMacSafeBits = 43;
constexpr int64_t kMacSafe = int64_t(1) << 42;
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

// One command in progress: the working record and FLAG, with sf and lm as template arguments so
// the shifts and limits are constants in each command's code. The record is held by value, every
// step is inlined and the three-component loops are unrolled, so the values a command works on
// stay in registers instead of going through memory for each step.
template <bool SF, bool LM>
struct Cmd {
    static constexpr int shift = SF ? kFractionBits : 0;  // results shifted right by 12 with sf
    static constexpr bool lm = LM;                         // clamp IR at 0 instead of -0x8000
    GTEState s;
    bool recording = false;  // projected vertices go to PGXP or the geometry table
    bool widening = false;   // projected vertices pass the widescreen X rule
    uint32_t flag = 0;

    static int64_t mac_wrap(int64_t v) { return int64_t(uint64_t(v) << kMacWrapShift) >> kMacWrapShift; }

    // The exact rule for MAC1..3 sums: the 44-bit check after every added term, continuing wrapped.
    // Out of line and free of the record, so the rare overflow path keeps the fast path in registers.
    struct ExactSum {
        int64_t sum;
        uint32_t flag;
    };
    [[gnu::noinline]] static ExactSum sum_exact(int i, const int64_t* terms, int n)
    {
        ExactSum r{0, 0};
        for (int k = 0; k < n; ++k) {
            r.sum += terms[k];
            if (r.sum > kMacMax)
                r.flag |= kFlagMacPos[i];
            else if (r.sum < kMacMin)
                r.flag |= kFlagMacNeg[i];
            r.sum = mac_wrap(r.sum);
        }
        return r;
    }

    int64_t exact(int i, const int64_t* terms, int n)
    {
        const ExactSum r = sum_exact(i, terms, n);
        flag |= r.flag;
        return r.sum;
    }

    // The terms after the first are always products of two 16-bit values or smaller (below 2^31 in
    // magnitude); only a first term built from a 32-bit register (TR, BK or FC << 12, MAC << 12)
    // can come near the 44-bit limits. While it stays below 2^42 no partial sum can leave the
    // 44-bit range, so nothing wraps and no flag is set, and one test decides whether the exact
    // rule must run.
    static bool small(int64_t v) { return (uint64_t(v + kMacSafe) >> kMacSafeBits) == 0; }

    [[gnu::always_inline]] int64_t sum4(int i, int64_t base, int64_t b, int64_t c, int64_t d)
    {
        if (!small(base)) [[unlikely]] {
            const int64_t terms[4] = {base, b, c, d};
            return exact(i, terms, 4);
        }
        return base + b + c + d;
    }

    [[gnu::always_inline]] int64_t sum2(int i, int64_t base, int64_t b)
    {
        if (!small(base)) [[unlikely]] {
            const int64_t terms[2] = {base, b};
            return exact(i, terms, 2);
        }
        return base + b;
    }

    // Terms all below 2^31 in magnitude: their sum cannot leave the 44-bit range.
    static int64_t bounded(int64_t a, int64_t b) { return a + b; }

    // Limits v to lo..hi and raises bit when it had to. Limiting is rare, so the common path is one
    // unsigned range test.
    [[gnu::always_inline]] int32_t clamp(int64_t v, int64_t lo, int64_t hi, uint32_t bit)
    {
        if (uint64_t(v - lo) > uint64_t(hi - lo)) [[unlikely]] {
            flag |= bit;
            return int32_t(v < lo ? lo : hi);
        }
        return int32_t(v);
    }

    [[gnu::always_inline]] int16_t ir_clamp(int i, int32_t mac, bool lm_on)
    {
        return int16_t(clamp(mac, lm_on ? 0 : kIrMin, kIrMax, kFlagIr[i]));
    }

    [[gnu::always_inline]] void mac0_check(int64_t v)
    {
        if (v != int64_t(int32_t(v))) [[unlikely]]
            flag |= v > 0 ? kFlagMac0Pos : kFlagMac0Neg;
    }

    // MAC1..3 = sum >> shift, truncated to 32 bits; IR1..3 = MAC clamped.
    [[gnu::always_inline]] void set_mac_ir(const int64_t sum[3])
    {
        s.MAC1 = int32_t(sum[0] >> shift);
        s.MAC2 = int32_t(sum[1] >> shift);
        s.MAC3 = int32_t(sum[2] >> shift);
        s.IR1 = ir_clamp(0, s.MAC1, lm);
        s.IR2 = ir_clamp(1, s.MAC2, lm);
        s.IR3 = ir_clamp(2, s.MAC3, lm);
    }

    // base + M * v for each row.
    [[gnu::always_inline]] void mat_vec(const Matrix& m, const int64_t base[3], int32_t vx, int32_t vy, int32_t vz,
                                        int64_t out[3])
    {
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            out[i] = sum4(i, base[i], int64_t(m.m[i][0]) * vx, int64_t(m.m[i][1]) * vy, int64_t(m.m[i][2]) * vz);
    }

    static void shifted12(const int32_t v[3], int64_t out[3])
    {
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            out[i] = int64_t(v[i]) * (int64_t(1) << kFractionBits);
    }

    [[gnu::always_inline]] uint32_t colour_byte(int32_t mac, int i)
    {
        return uint32_t(clamp(mac >> kColourShift, 0, kColourMax, kFlagColour[i]));
    }

    [[gnu::always_inline]] void colour_push()
    {
        s.RGB0 = s.RGB1;
        s.RGB1 = s.RGB2;
        s.RGB2 = colour_byte(s.MAC1, 0) | (colour_byte(s.MAC2, 1) << 8) | (colour_byte(s.MAC3, 2) << 16) |
                 (s.RGBC & 0xFF000000u);
    }

    [[gnu::always_inline]] void light_vector(const Vec3& v)
    {
        static constexpr int64_t kNoBase[3] = {0, 0, 0};
        int64_t sum[3];
        mat_vec(s.LLM, kNoBase, v.x, v.y, v.z, sum);
        set_mac_ir(sum);
    }

    [[gnu::always_inline]] void light_colour()
    {
        int64_t base[3], sum[3];
        shifted12(s.BK, base);
        mat_vec(s.LCM, base, s.IR1, s.IR2, s.IR3, sum);
        set_mac_ir(sum);
    }

    // (R * IR1, G * IR2, B * IR3) << 4 with R, G, B the bytes of RGBC.
    [[gnu::always_inline]] void colour_product(int64_t out[3]) const
    {
        const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            out[i] = int64_t((s.RGBC >> (8 * i)) & 0xFF) * ir[i] * (int64_t(1) << kProductShift);
    }

    [[gnu::always_inline]] void colour_multiply()
    {
        int64_t sum[3];  // the colour product stays far below the 44-bit limits
        colour_product(sum);
        set_mac_ir(sum);
    }

    // Interpolates the unshifted value m towards the far colour by IR0.
    [[gnu::always_inline]] void depth_cue(const int64_t m[3])
    {
        int32_t ir[3];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            const int64_t diff = sum2(i, int64_t(s.FC[i]) * (int64_t(1) << kFractionBits), -m[i]);
            ir[i] = ir_clamp(i, int32_t(diff >> shift), false);
        }
        int64_t sum[3];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            sum[i] = bounded(m[i], int64_t(ir[i]) * s.IR0);
        set_mac_ir(sum);
    }

    [[gnu::always_inline]] void depth_cue_colour_product()
    {
        int64_t m[3];
        colour_product(m);
        depth_cue(m);
    }

    [[gnu::always_inline]] void depth_cue_rgb(uint32_t rgb)
    {
        int64_t m[3];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            m[i] = int64_t((rgb >> (8 * i)) & 0xFF) << kColourPushShift;
        depth_cue(m);
    }

    // Perspective transform of V0 (RTPS) or V0..V2 (RTPT). The vertices are taken in three passes -
    // transform, division, screen position - so the three independent divisions of RTPT overlap;
    // FLAG only collects bits and every FIFO push and record keeps vertex order, so the result is
    // the one vertex-by-vertex order gives.
    template <int Count>
    [[gnu::always_inline]] void project()
    {
        int64_t base[3];
        shifted12(s.TR, base);
        int16_t ir1[Count], ir2[Count];
        uint16_t sz3[Count];
        #pragma GCC unroll 3
        for (int k = 0; k < Count; ++k) {
            const Vec3& v = s.V[k];
            int64_t sum[3];
            mat_vec(s.RT, base, v.x, v.y, v.z, sum);
            s.MAC1 = int32_t(sum[0] >> shift);
            s.MAC2 = int32_t(sum[1] >> shift);
            s.MAC3 = int32_t(sum[2] >> shift);
            s.IR1 = ir1[k] = ir_clamp(0, s.MAC1, lm);
            s.IR2 = ir2[k] = ir_clamp(1, s.MAC2, lm);
            // IR3's flag follows the depth (sum >> 12) whatever sf and lm say; its value follows MAC3.
            const int64_t depth = sum[2] >> kFractionBits;
            if (uint64_t(depth - kIrMin) > uint64_t(kIrMax - kIrMin)) [[unlikely]]
                flag |= kFlagIr[2];
            const int32_t ir3_lo = lm ? 0 : kIrMin;
            s.IR3 = int16_t(s.MAC3 < ir3_lo ? ir3_lo : (s.MAC3 > kIrMax ? kIrMax : s.MAC3));
            sz3[k] = uint16_t(clamp(depth, 0, kZMax, kFlagSzOtz));
        }

        uint32_t n[Count];
        #pragma GCC unroll 3
        for (int k = 0; k < Count; ++k) {
            if (s.H < 2u * sz3[k]) {
                n[k] = unr_divide(s.H, sz3[k]);
            } else {
                n[k] = kDivMax;
                flag |= kFlagDivide;
            }
        }

        #pragma GCC unroll 3
        for (int k = 0; k < Count; ++k) {
            s.SZ0 = s.SZ1;
            s.SZ1 = s.SZ2;
            s.SZ2 = s.SZ3;
            s.SZ3 = sz3[k];
            int64_t p = int64_t(n[k]) * ir1[k];
            if (widening) [[unlikely]]
                p = ws_project_x(p, sz3[k]);
            const int64_t x = int64_t(s.OFX) + p;
            const int64_t y = int64_t(s.OFY) + int64_t(n[k]) * ir2[k];
            mac0_check(x);
            mac0_check(y);
            const int32_t sx = clamp(x >> kScreenShift, kScreenMin, kScreenMax, kFlagSx2);
            const int32_t sy = clamp(y >> kScreenShift, kScreenMin, kScreenMax, kFlagSy2);
            s.SXY0 = s.SXY1;
            s.SXY1 = s.SXY2;
            s.SXY2 = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFFu);
            s.SXYP = s.SXY2;

            // Both take the precise position; each is called only while it records (decided once
            // per command), so the common path makes no call.
            if (recording) [[unlikely]] {
                if (g_pgxp_active)
                    pgxp_gte_push_sxy(int32_t(x), int32_t(y), s.SZ3, s.SXY2);
                if (s_speculative_depth == 0 && s_geom_enabled)
                    geometry_record(s.SXY2, int32_t(x), int32_t(y));
            }
        }

        // Only the last vertex computes the depth cue.
        const int64_t dq = int64_t(n[Count - 1]) * s.DQA + s.DQB;
        mac0_check(dq);
        s.MAC0 = int32_t(dq);
        s.IR0 = int16_t(clamp(dq >> kFractionBits, 0, kIr0Max, kFlagIr0));
    }

    static int32_t screen_x(uint32_t sxy) { return int16_t(sxy); }
    static int32_t screen_y(uint32_t sxy) { return int16_t(sxy >> 16); }

    void nclip()
    {
        int32_t x[3] = {screen_x(s.SXY0), screen_x(s.SXY1), screen_x(s.SXY2)};
        int32_t y[3] = {screen_y(s.SXY0), screen_y(s.SXY1), screen_y(s.SXY2)};
        if (g_gte_ws_hooks.precise_nclip_enabled()) {
            // The precise positions are not clamped to the screen, so far-reaching polygons keep
            // their true winding. All three must be precise, else the screen registers are used.
            int32_t px[3], py[3];
            bool all = true;
            for (int i = 0; i < 3 && all; ++i)
                all = pgxp_get_gte_sxy(i, &px[i], &py[i]);
            if (all)
                #pragma GCC unroll 3
                for (int i = 0; i < 3; ++i) {
                    x[i] = px[i] >> kScreenShift;
                    y[i] = py[i] >> kScreenShift;
                }
        }
        const int64_t v = int64_t(x[0]) * (y[1] - y[2]) + int64_t(x[1]) * (y[2] - y[0]) +
                          int64_t(x[2]) * (y[0] - y[1]);
        mac0_check(v);
        s.MAC0 = int32_t(v);
    }

    void average_z(int16_t factor, uint32_t sz_sum)
    {
        const int64_t v = int64_t(factor) * sz_sum;
        mac0_check(v);
        s.MAC0 = int32_t(v);
        s.OTZ = uint16_t(clamp(v >> kFractionBits, 0, kZMax, kFlagSzOtz));
    }

    void outer_product()
    {
        const int64_t d1 = s.RT.m[0][0], d2 = s.RT.m[1][1], d3 = s.RT.m[2][2];
        int64_t sum[3];
        sum[0] = bounded(s.IR3 * d2, -(s.IR2 * d3));
        sum[1] = bounded(s.IR1 * d3, -(s.IR3 * d1));
        sum[2] = bounded(s.IR2 * d1, -(s.IR1 * d2));
        set_mac_ir(sum);
    }

    void mvmva(uint32_t word)
    {
        const uint32_t mx = (word >> 17) & 3, vsel = (word >> 15) & 3, cv = (word >> 13) & 3;
        enum : uint32_t { kMatrixRT = 0, kMatrixLLM = 1, kMatrixLCM = 2 };
        enum : uint32_t { kVectorIr = 3 };
        enum : uint32_t { kTranslationTR = 0, kTranslationBK = 1, kTranslationFC = 2 };

        Matrix garbage;
        const Matrix* m;
        switch (mx) {
        case kMatrixRT: m = &s.RT; break;
        case kMatrixLLM: m = &s.LLM; break;
        case kMatrixLCM: m = &s.LCM; break;
        default: {
            // The published garbage matrix of mx = 3.
            const int16_t r = int16_t((s.RGBC & 0xFF) << kProductShift);
            const int16_t rt13 = s.RT.m[0][2], rt22 = s.RT.m[1][1];
            garbage = Matrix{{{int16_t(-r), r, s.IR0}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
            m = &garbage;
            break;
        }
        }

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

        int64_t base[3] = {0, 0, 0};  // cv = 3: no translation
        if (cv == kTranslationTR)
            shifted12(s.TR, base);
        else if (cv == kTranslationBK)
            shifted12(s.BK, base);
        else if (cv == kTranslationFC)
            shifted12(s.FC, base);

        int64_t sum[3];
        if (cv == kTranslationFC) {
            // The hardware fault: the far colour and the first column only raise flags; the result
            // is the other two columns alone.
            #pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                const int64_t first = sum2(i, base[i], int64_t(m->m[i][0]) * v[0]);
                ir_clamp(i, int32_t(first >> shift), false);
                sum[i] = bounded(int64_t(m->m[i][1]) * v[1], int64_t(m->m[i][2]) * v[2]);
            }
        } else {
            mat_vec(*m, base, v[0], v[1], v[2], sum);
        }
        set_mac_ir(sum);
    }

    void square()
    {
        int64_t sum[3];
        sum[0] = int64_t(s.IR1) * s.IR1;
        sum[1] = int64_t(s.IR2) * s.IR2;
        sum[2] = int64_t(s.IR3) * s.IR3;
        set_mac_ir(sum);
    }

    void general_purpose(bool accumulate)
    {
        const int32_t mac[3] = {s.MAC1, s.MAC2, s.MAC3};
        const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
        int64_t sum[3];
        #pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            const int64_t start = accumulate ? int64_t(mac[i]) * (int64_t(1) << shift) : 0;
            sum[i] = sum2(i, start, int64_t(s.IR0) * ir[i]);
        }
        set_mac_ir(sum);
    }

    [[gnu::always_inline]] void normal_colour_depth(const Vec3& v)
    {
        light_vector(v);
        light_colour();
        depth_cue_colour_product();
        colour_push();
    }

    [[gnu::always_inline]] void normal_colour_colour(const Vec3& v)
    {
        light_vector(v);
        light_colour();
        colour_multiply();
        colour_push();
    }

    [[gnu::always_inline]] void normal_colour(const Vec3& v)
    {
        light_vector(v);
        light_colour();
        colour_push();
    }

    // Runs command `number` (one of the 22) with the fields of `word`.
    [[gnu::always_inline]] void run(uint32_t number, uint32_t word)
    {
        switch (number) {
        case kRTPS: project<1>(); break;
        case kNCLIP: nclip(); break;
        case kOP: outer_product(); break;
        case kDPCS: depth_cue_rgb(s.RGBC); colour_push(); break;
        case kINTPL: {
            int64_t m[3];
            const int32_t ir[3] = {s.IR1, s.IR2, s.IR3};
            shifted12(ir, m);
            depth_cue(m);
            colour_push();
            break;
        }
        case kMVMVA: mvmva(word); break;
        case kNCDS: normal_colour_depth(s.V[0]); break;
        case kCDP: light_colour(); depth_cue_colour_product(); colour_push(); break;
        case kNCDT:
            normal_colour_depth(s.V[0]);
            normal_colour_depth(s.V[1]);
            normal_colour_depth(s.V[2]);
            break;
        case kNCCS: normal_colour_colour(s.V[0]); break;
        case kCC: light_colour(); colour_multiply(); colour_push(); break;
        case kNCS: normal_colour(s.V[0]); break;
        case kNCT:
            normal_colour(s.V[0]);
            normal_colour(s.V[1]);
            normal_colour(s.V[2]);
            break;
        case kSQR: square(); break;
        case kDCPL: depth_cue_colour_product(); colour_push(); break;
        case kDPCT:
            #pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                depth_cue_rgb(s.RGB0);
                colour_push();
            }
            break;
        case kAVSZ3: average_z(s.ZSF3, uint32_t(s.SZ1) + s.SZ2 + s.SZ3); break;
        case kAVSZ4: average_z(s.ZSF4, uint32_t(s.SZ0) + s.SZ1 + s.SZ2 + s.SZ3); break;
        case kRTPT: project<3>(); break;
        case kGPF: general_purpose(false); colour_push(); break;
        case kGPL: general_purpose(true); colour_push(); break;
        case kNCCT:
            normal_colour_colour(s.V[0]);
            normal_colour_colour(s.V[1]);
            normal_colour_colour(s.V[2]);
            break;
        default:
            break;
        }
        s.FLAG = (flag & kFlagErrorMask) ? (flag | kFlagError) : flag;
    }
};

// The record parts each command reads (and, for the colour FIFO and OTZ, writes); 0 marks a
// number that is no command.
constexpr uint32_t kCommon = 0x80000000u;  // every command reads the always-unpacked registers
constexpr uint32_t kLighting = kCommon | kPartVectors | kPartLight | kPartFar | kPartColour;
constexpr uint32_t kColour = kCommon | kPartFar | kPartColour;

constexpr uint32_t parts_of(uint32_t number)
{
    switch (number) {
    case kRTPS: case kRTPT: return kCommon | kPartVectors | kPartRotation | kPartProjection;
    case kNCLIP: case kSQR: return kCommon;
    case kGPF: case kGPL: return kCommon | kPartColour;
    case kOP: return kCommon | kPartRotation;
    case kDPCS: case kINTPL: case kDPCT: case kDCPL: return kColour;
    case kMVMVA: return kCommon | kPartAll;
    case kNCDS: case kNCDT: case kNCCS: case kNCCT: case kNCS: case kNCT: case kCC: case kCDP: return kLighting;
    case kAVSZ3: case kAVSZ4: return kCommon | kPartDepthScale | kPartOrderZ;
    default: return 0;
    }
}

// The lighting commands the vector path runs, with their kind and vertex count.
struct LightShape {
    bool simd;
    LightKind kind;
    int count;
};

constexpr LightShape light_shape(uint32_t number)
{
    switch (number) {
    case kNCS: return {true, LightKind::kNormal, 1};
    case kNCT: return {true, LightKind::kNormal, 3};
    case kNCCS: return {true, LightKind::kNormalColour, 1};
    case kNCCT: return {true, LightKind::kNormalColour, 3};
    case kNCDS: return {true, LightKind::kNormalDepth, 1};
    case kNCDT: return {true, LightKind::kNormalDepth, 3};
    default: return {false, LightKind::kNormal, 0};
    }
}

// One command as its own function: each gets a small body the compiler can keep in registers,
// where one function holding all 22 would share one register allocation.
template <uint32_t N, bool SF, bool LM>
[[gnu::noinline]] void command(uint32_t* data, uint32_t* ctrl, uint32_t word)
{
    if constexpr (light_shape(N).simd) {
        constexpr LightShape shape = light_shape(N);
        if (s_gte_simd && light_simd<shape.kind, shape.count, SF, LM>(data, ctrl))
            return;
    }
    Cmd<SF, LM> cmd;
    if constexpr (N == kRTPS || N == kRTPT) {
        // Here rather than in execute, before the projection's values are live, so the call costs
        // no register saves and the other commands no test.
        if (!s_gte_replay_sandbox)
            g_gte_ws_hooks.note_project(N == kRTPS ? 1 : 3);
        // Decided once per command: nothing a projection calls changes these.
        ensure_div_table();
        cmd.recording = !s_gte_replay_sandbox && (g_pgxp_active || (s_geom_enabled && s_speculative_depth == 0));
        cmd.widening = ws_x_rule_active();
    }
    unpack(data, ctrl, parts_of(N), cmd.s);
    cmd.run(N, word);
    pack(cmd.s, parts_of(N), data, ctrl);
}

using CommandFn = void (*)(uint32_t* data, uint32_t* ctrl, uint32_t word);

// Indexed by the command number, sf and lm: number | sf << 6 | lm << 7.
constexpr uint32_t kSfIndex = 1u << 6;
constexpr uint32_t kLmIndex = 1u << 7;
constexpr uint32_t kCommandSlots = 1u << 8;

template <uint32_t I>
constexpr CommandFn command_or_null()
{
    constexpr uint32_t n = I & kCommandMask;
    if constexpr (parts_of(n) != 0)
        return &command<n, (I & kSfIndex) != 0, (I & kLmIndex) != 0>;
    else
        return nullptr;
}

template <uint32_t... I>
constexpr std::array<CommandFn, sizeof...(I)> command_table(std::integer_sequence<uint32_t, I...>)
{
    return {command_or_null<I>()...};
}

constexpr auto kCommands = command_table(std::make_integer_sequence<uint32_t, kCommandSlots>{});

}  // namespace

bool execute(uint32_t* data, uint32_t* ctrl, uint32_t word)
{
    const uint32_t number = word & kCommandMask;
    const CommandFn fn =
        kCommands[number | ((word & kSfBit) ? kSfIndex : 0) | ((word & kLmBit) ? kLmIndex : 0)];
    if (!fn)
        return false;
    fn(data, ctrl, word);
    return true;
}

}  // namespace Corvane::GTE
