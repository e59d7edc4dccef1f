/*
 * Keeps a ring of drawing-command records and turns a range of frames into CSV text. The note
 * function fills the slot picked by a sequence number that only grows, and the dump derives from
 * that same number which records still exist. The ring is allocated by the first note that passes
 * both switches, so a dump before then finds none.
 */
#include "runtime/widescreen/ws_census.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/path_confine.h"
#include "runtime/core/memory.h"
#include "runtime/core/debug_rings.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/ws_internal.h"

namespace {

// Must stay a power of two, because kCensusMask replaces the modulo. At 24 bytes a record the ring
// takes 48 MiB.
inline constexpr uint64_t kCensusRecords = 2097152;
inline constexpr uint64_t kCensusMask = kCensusRecords - 1;
inline constexpr uint32_t kCamXAddr = 0x1F800176;
inline constexpr uint32_t kCamYAddr = 0x1F800186;
inline constexpr size_t kLineBytes = 96;

struct WsCensusRecord {
    uint32_t frame;
    uint32_t source;
    int16_t cam_x;
    int16_t cam_y;
    int16_t x;
    int16_t y;
    int16_t xmin;
    int16_t xmax;
    int16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
};

int32_t ws_census_on = 1;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;
std::filesystem::path s_folder = ".";

}  // namespace

int gpu_ws_census_set(int on)
{
    ws_census_on = on ? 1 : 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq() { return ws_census_seq; }

void gpu_ws_census_set_folder(const std::filesystem::path& folder) { s_folder = folder; }

void ws_census_note(uint32_t opcode, uint32_t source, int32_t x, int32_t y, int32_t xmin, int32_t xmax, bool tagged)
{
    // Only the debug server reads the census: nothing is allocated or recorded until it arms it.
    if (!ws_census_on || !debug_rings_armed())
        return;
    if (!ws_census) {
        ws_census = static_cast<WsCensusRecord*>(std::calloc(kCensusRecords, sizeof(WsCensusRecord)));
        // Clearing the flag stops a failed allocation from being retried on every command;
        // gpu_ws_census_set(1) allows another try.
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    WsCensusRecord& r = ws_census[ws_census_seq & kCensusMask];
    r.frame = ws_frame();
    r.source = source;
    r.cam_x = int16_t(psx_read_half(kCamXAddr));
    r.cam_y = int16_t(psx_read_half(kCamYAddr));
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.xmin = int16_t(xmin);
    r.xmax = int16_t(xmax);
    r.base_x = int16_t(g_gpu.draw_area_left);
    r.opcode = uint8_t(opcode);
    r.tagged = tagged ? 1 : 0;
    ++ws_census_seq;
}

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path)
{
    // Tested before the name, so without a ring even a bad name gives 0 and no file is written.
    if (!ws_census)
        return 0;
    std::filesystem::path target;
    std::string error;
    if (path == nullptr || !platform::confine_path(s_folder, path, &target, &error)) {
        platform::log_warning("widescreen census: %s", error.empty() ? "no file name" : error.c_str());
        return -1;
    }
    std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    const uint64_t n = ws_census_seq < kCensusRecords ? ws_census_seq : kCensusRecords;
    int lines = 0;
    char line[kLineBytes];
    // Runs from the oldest surviving record to the newest. With 2097155 notes taken, i starts at
    // 3, since notes 0 to 2 have been overwritten.
    for (uint64_t i = ws_census_seq - n; i < ws_census_seq; ++i) {
        const WsCensusRecord& r = ws_census[i & kCensusMask];
        if (r.frame < first_frame || r.frame > last_frame)
            continue;
        std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.source, r.cam_x,
                      r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, unsigned(r.opcode), unsigned(r.tagged));
        text += line;
        ++lines;
    }
    // Reached with the header alone when no record is in range; the file is still written and the
    // result is 0.
    if (!platform::write_file_atomic(target, text, &error)) {
        platform::log_warning("widescreen census: %s", error.c_str());
        return -1;
    }
    return lines;
}
