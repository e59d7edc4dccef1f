/*
 * Builds a table of 32,768 RGB triples, one per 15-bit pixel value, so that converting a pixel
 * later is a single index. A table is filled either by widening the 5-bit channels directly or by
 * a screen model: a power curve and gain give linear light, one matrix carries it from the
 * screen's primaries through XYZ to the output space, and black level and sRGB encoding finish it.
 * The matrix is worked out once per table, before the loop over the colours. The caller owns the
 * block and must hand it back to color_lut_destroy.
 */
#include "runtime/gpu/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct ScreenModel {
    ChromaticityPrimaries primaries;
    double gamma;
    double gain;
    double black;
};

inline constexpr ChromaticityPrimaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
inline constexpr ChromaticityPrimaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
inline constexpr ChromaticityPrimaries kNtscPhosphors{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
inline constexpr ChromaticityPrimaries kTrinitronPhosphors{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};

// The crt and composite gammas grow with the strength: base + slope x min(strength, 1).
inline constexpr double kGammaBase = 2.4;
inline constexpr double kGammaSlope = 0.4;
inline constexpr double kCrtDefaultStrength = 0.0;
inline constexpr double kCompositeDefaultStrength = 0.25;

inline constexpr int kChannelMax = 31;
inline constexpr double kSrgbLinearLimit = 0.0031308;

struct KindName {
    const char* name;
    int kind;
};
constexpr KindName kKindNames[] = {
    {"raw", SCREEN_RAW}, {"crt", SCREEN_CRT}, {"composite", SCREEN_COMPOSITE}, {"trinitron", SCREEN_TRINITRON}};

// Strengths above 1 count as 1, so a larger setting stops at 2.8. Composite at its default gives
// 2.4 + 0.4 x 0.25 = 2.5.
double strength_gamma(double strength, double default_strength)
{
    const double s = strength < 0 ? default_strength : strength;
    return kGammaBase + kGammaSlope * std::min(s, 1.0);
}

// The trinitron gamma is fixed and ignores the strength. A kind outside the listed ones is
// modelled as crt.
ScreenModel screen_model(int kind, double strength)
{
    switch (kind) {
    case SCREEN_COMPOSITE:
        return {kNtscPhosphors, strength_gamma(strength, kCompositeDefaultStrength), 0.90, 0.012};
    case SCREEN_TRINITRON:
        return {kTrinitronPhosphors, 2.35, 0.95, 0.002};
    default:
        return {kNtscPhosphors, strength_gamma(strength, kCrtDefaultStrength), 0.92, 0.004};
    }
}

Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The sRGB curve, straight near black and a power above it. Display P3 shares this curve, so both
// output spaces use it.
double srgb_encode(double v) { return v <= kSrgbLinearLimit ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// Rounds to nearest. The cap comes before the scaling, so the largest value is 255.5, which
// truncates to 255 and fits the byte.
uint8_t to_byte(double v) { return v < 0 ? 0 : uint8_t(std::trunc(std::min(v, 1.0) * 255.0 + 0.5)); }

// Repeats the top three bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132.
uint8_t expand5(int c) { return uint8_t((c << 3) | (c >> 2)); }

}  // namespace

int screen_kind_from_name(const char* name, int* kind)
{
    if (name == nullptr)
        return 0;
    for (const KindName& k : kKindNames) {
        if (std::strcmp(name, k.name) == 0) {
            *kind = k.kind;
            return 1;
        }
    }
    return 0;
}

Mat3 rgb_to_xyz(const ChromaticityPrimaries* p)
{
    const double xs[3] = {p->red_x, p->green_x, p->blue_x};
    const double ys[3] = {p->red_y, p->green_y, p->blue_y};
    Mat3 prim{};
    for (int c = 0; c < 3; ++c) {
        // Each column is one primary's XYZ at Y = 1, so no y may be zero. sRGB red gives 0.64 /
        // 0.33 = 1.939, 1 and 0.091.
        prim.m[0][c] = xs[c] / ys[c];
        prim.m[1][c] = 1.0;
        prim.m[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double white[3] = {p->white_x / p->white_y, 1.0, (1.0 - p->white_x - p->white_y) / p->white_y};
    const Mat3 inv = mat_inverse(&prim);
    Mat3 out = prim;
    for (int c = 0; c < 3; ++c) {
        // Scales each primary so that the three columns add up to the white point, which makes RGB
        // (1, 1, 1) come out as white with Y = 1.
        const double scale = inv.m[c][0] * white[0] + inv.m[c][1] * white[1] + inv.m[c][2] * white[2];
        for (int r = 0; r < 3; ++r)
            out.m[r][c] *= scale;
    }
    return out;
}

Mat3 mat_inverse(const Mat3* in)
{
    const auto& a = in->m;
    Mat3 adj{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r), so the result is already transposed.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, so no separate sign factor is
            // needed.
            adj.m[r][c] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
        }
    }
    const double det = a[0][0] * adj.m[0][0] + a[0][1] * adj.m[1][0] + a[0][2] * adj.m[2][0];
    for (auto& row : adj.m)
        for (double& v : row)
            v /= det;
    return adj;
}

ColorLut* color_lut_create(const ColorLutParams* params)
{
    // The zeroed block leaves passthrough at 0 for the modelled tables.
    ColorLut* table = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (table == nullptr)
        return nullptr;
    if (params == nullptr || params->kind == SCREEN_RAW) {
        table->passthrough = 1;
        for (int i = 0; i < kColorLutEntries; ++i) {
            table->rgb[i * 3 + 0] = expand5(i & 0x1F);
            table->rgb[i * 3 + 1] = expand5((i >> 5) & 0x1F);
            table->rgb[i * 3 + 2] = expand5((i >> 10) & 0x1F);
        }
        return table;
    }
    const ScreenModel model = screen_model(params->kind, params->strength);
    const Mat3 source = rgb_to_xyz(&model.primaries);
    const Mat3 target = rgb_to_xyz(params->output_space == COLOR_LUT_OUTPUT_DISPLAY_P3 ? &kDisplayP3 : &kSrgb);
    const Mat3 target_inv = mat_inverse(&target);
    // The right-hand matrix applies first: screen RGB to XYZ, then XYZ to output RGB. The
    // primaries sets here share one white point, so greys stay neutral.
    const Mat3 conv = multiply(target_inv, source);
    for (int i = 0; i < kColorLutEntries; ++i) {
        const double in[3] = {double(i & 0x1F) / kChannelMax, double((i >> 5) & 0x1F) / kChannelMax,
                              double(i >> 10) / kChannelMax};
        double lin[3];
        for (int c = 0; c < 3; ++c)
            lin[c] = std::min(1.0, std::pow(in[c], model.gamma) * model.gain);
        for (int c = 0; c < 3; ++c) {
            double v = conv.m[c][0] * lin[0] + conv.m[c][1] * lin[1] + conv.m[c][2] * lin[2];
            // Colours outside the output gamut come out below 0 or above 1 and are cut per
            // channel.
            v = std::clamp(v, 0.0, 1.0);
            // Lifts black while 1 stays 1. On composite, pixel 0 becomes 0.012, which encodes to
            // byte 29.
            v = v * (1.0 - model.black) + model.black;
            table->rgb[i * 3 + c] = to_byte(srgb_encode(v));
        }
    }
    return table;
}

void color_lut_destroy(ColorLut* table) { std::free(table); }

int color_lut_is_passthrough(const ColorLut* table) { return table ? table->passthrough : 0; }

void color_lut_map555(const ColorLut* table, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // Bit 15 is dropped, which keeps the index inside the table: 0x801F reads the same entry as
    // 0x001F, at offset 93.
    const int i = (pixel & 0x7FFF) * 3;
    *r = table->rgb[i];
    *g = table->rgb[i + 1];
    *b = table->rgb[i + 2];
}
