// The screen colour model: a look-up table that turns each 15-bit console colour into the colour a
// chosen television would show (its phosphor primaries, gamma, gain and black level), expressed in
// the host's colour space. 24-bit display modes are never converted.
#pragma once

#include <cstdint>

// Screen kinds.
enum : int { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };
// Output colour spaces.
enum : int { COLOR_LUT_OUTPUT_SRGB = 0, COLOR_LUT_OUTPUT_DISPLAY_P3 = 1 };

// A negative strength selects the kind's default.
inline constexpr double kColorLutDefaultStrength = -1.0;

struct ColorLutParams {
    int32_t kind;
    double strength;
    int32_t output_space;
};

inline constexpr int kColorLutEntries = 32768;

// One block: R, G, B per 15-bit pixel value, then the passthrough flag.
struct ColorLut {
    uint8_t rgb[kColorLutEntries * 3];
    uint8_t passthrough;
};
static_assert(sizeof(ColorLut) == 98305, "the table is one block of 98,305 bytes");

struct ChromaticityPrimaries {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

struct Mat3 {
    double m[3][3];
};

// "raw", "crt", "composite", "trinitron" give 0..3 and 1; anything else (or null) gives 0 and
// leaves kind unchanged.
int screen_kind_from_name(const char* name, int* kind);

// A new table, or null when memory is short. Null params or kind 0 give the passthrough table.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

// The RGB-to-XYZ matrix of a set of primaries and white point.
Mat3 rgb_to_xyz(const ChromaticityPrimaries* primaries);
// Adjugate over determinant (no test for a singular matrix).
Mat3 mat_inverse(const Mat3* m);
