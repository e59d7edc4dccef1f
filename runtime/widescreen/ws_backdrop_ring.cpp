// The backdrop ring: the last 512 notes of the guest backdrop hooks, and their JSON form.
#include <cstdarg>
#include <cstdio>

#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_internal.h"

namespace {

inline constexpr uint32_t kRingEntries = 512;
inline constexpr uint32_t kRingMask = kRingEntries - 1;
// Entries stop being added when fewer than this many bytes of the buffer remain.
inline constexpr size_t kEntryReserve = 200;

// Words in order: frame, pc, o, fin, base, dl, kind, wc, ext, cam, cnt.
struct WsBackdropRingEntry {
    uint32_t w[11];
};
enum { kF, kPc, kO, kFin, kBase, kDl, kK, kWc, kExt, kCam, kCnt };

WsBackdropRingEntry s_bd_ring[kRingEntries];
uint32_t s_bd_ring_seq = 0;

// Appends formatted text while it fits; returns the new length.
__attribute__((format(printf, 4, 5))) size_t put(char* buf, size_t size, size_t len, const char* fmt, ...)
{
    if (len >= size)
        return len;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
    va_end(ap);
    if (n < 0)
        return len;
    return len + size_t(n) < size ? len + size_t(n) : size - 1;
}

}  // namespace

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t wc, int32_t o, int32_t fin, int32_t ext, int32_t cam,
                               int32_t cnt, uint32_t base, uint32_t dl)
{
    WsBackdropRingEntry& e = s_bd_ring[s_bd_ring_seq & kRingMask];
    e.w[kF] = ws_frame();
    e.w[kPc] = pc;
    e.w[kO] = uint32_t(o);
    e.w[kFin] = uint32_t(fin);
    e.w[kBase] = base;
    e.w[kDl] = dl;
    e.w[kK] = uint32_t(kind);
    e.w[kWc] = uint32_t(wc);
    e.w[kExt] = uint32_t(ext);
    e.w[kCam] = uint32_t(cam);
    e.w[kCnt] = uint32_t(cnt);
    ++s_bd_ring_seq;
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    const uint32_t n = s_bd_ring_seq < kRingEntries ? s_bd_ring_seq : kRingEntries;
    size_t len = put(buffer, size, 0, "\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, int(n));
    for (uint32_t i = 0; i < n; ++i) {
        if (size - len < kEntryReserve)
            break;
        const uint32_t* w = s_bd_ring[(s_bd_ring_seq - n + i) & kRingMask].w;
        len = put(buffer, size, len,
                  "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                  "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                  i ? "," : "", w[kF], w[kPc], int32_t(w[kK]), int32_t(w[kWc]), int(int16_t(w[kO])),
                  int(int16_t(w[kFin])), int32_t(w[kExt]), int32_t(w[kCam]), int32_t(w[kCnt]), w[kBase], w[kDl]);
    }
    len = put(buffer, size, len, "]");
    return int(len);
}
