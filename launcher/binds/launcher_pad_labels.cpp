/*
 * Turns a pad code into short text by its range: one button, one direction of an axis, or a mask
 * of buttons. The names come from SDL's game-controller strings. settings_pad_label asks
 * settings_pad_button_label for a single button and for each button of a chord, so both show the
 * same renamed forms.
 */
#include "launcher/binds/launcher_pad_labels.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_record.h"

namespace {

constexpr int32_t kButtonCodeEnd = 100;
constexpr int32_t kAxisCodeBase = 100;
constexpr int32_t kAxisCodeEnd = 1000;
constexpr int32_t kChordBase = 1000;
constexpr int kChordBits = 32;
constexpr size_t kBuildBytes = 96;

struct Rename {
    const char* sdl;
    const char* shown;
};
constexpr Rename kRenames[] = {
    {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};

}  // namespace

const char* settings_pad_button_label(int32_t b)
{
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
    if (name == nullptr || name[0] == '\0')
        return "button";
    for (const Rename& r : kRenames)
        if (std::strcmp(name, r.sdl) == 0)
            return r.shown;
    return name;
}

void settings_pad_label(int32_t code, char* out)
{
    char buf[kBuildBytes] = "(unbound)";
    if (code >= 1 && code < kButtonCodeEnd) {
        std::snprintf(buf, sizeof buf, "%s", settings_pad_button_label(code - 1));
    } else if (code >= kAxisCodeBase && code < kAxisCodeEnd) {
        // Two codes per axis, even for minus and odd for plus: 105 gives axis (105 - 100) / 2 = 2
        // and "+".
        const int axis = (code - kAxisCodeBase) / 2;
        const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
        std::snprintf(buf, sizeof buf, "%s%s", name != nullptr ? name : "axis", code % 2 != 0 ? "+" : "-");
    } else if (code >= kChordBase) {
        const uint32_t mask = uint32_t(code - kChordBase);
        size_t len = 0;
        for (int bit = 0; bit < kChordBits; ++bit) {
            if ((mask >> bit & 1u) == 0)
                continue;
            // The default text goes only once a bit is found, so code 1000, an empty mask, still
            // reads "(unbound)"; 1003 is bits 0 and 1.
            if (len == 0)
                buf[0] = '\0';
            const int n = std::snprintf(buf + len, sizeof buf - len, "%s%s", len > 0 ? " + " : "",
                                        settings_pad_button_label(bit));
            // snprintf returns the length it wanted, so the clamp keeps len inside buf and the
            // room left at 1 or more.
            len = n < 0 ? len : std::min(sizeof buf - 1, len + size_t(n));
        }
    }
    launcher_copy_text(out, kPadLabelBytes, buf);
}
