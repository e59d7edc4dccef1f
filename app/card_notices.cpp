#include "app/card_notices.h"

#include <cstdint>
#include <string>

#include "host/host_osd.h"
#include "platform/sdl_shim.h"

namespace {

inline constexpr int kCardNoticeMs = 8000;
inline constexpr int kSlots = 2;

// The latest notice of each slot and when it stops showing; both show together, so the notice of
// one card does not hide the other's.
struct Notice {
    std::string text;
    uint64_t until_ms = 0;
};
Notice s_notices[kSlots];

}  // namespace

void show_card_notice(int slot, const char* text)
{
    if (slot < 0 || slot >= kSlots || text == nullptr)
        return;
    const uint64_t now = platform::sdl_ticks_ms();
    s_notices[slot] = Notice{text, now + kCardNoticeMs};
    std::string shown;
    for (const Notice& n : s_notices) {
        if (n.until_ms <= now)
            continue;
        if (!shown.empty())
            shown += "; ";
        shown += n.text;
    }
    host_osd_push(shown.c_str(), kCardNoticeMs);
}
