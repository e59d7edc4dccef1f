// The capture file's text: a JSON array with one object per run of selected pages that holds
// executed or entered words, in a fixed layout the code generator reads.
#include "runtime/overlay/overlay_capture_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/base64.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/overlay/overlay_capture_snapshot.h"

namespace {

// Renders RAM and two word bitmaps as JSON text and hashes such text. write_json_snapshot splits
// the pages into three windows; write_json_window joins neighbouring selected pages into runs and
// drops runs without evidence; write_region emits one object for each run kept. The windows share
// one first_object flag, which keeps the commas right across them. Everything is appended in
// address order from the arguments and the region floor, so equal inputs give equal text and an
// equal signature.
inline constexpr const char* kCaptureSchema = "corvane overlay capture v2";
// Added to RAM offsets so that the file holds CPU addresses in the cached KSEG0 segment.
inline constexpr uint32_t kKseg0 = 0x80000000;
inline constexpr uint32_t kLowRamPages = 16;        // a region never spans RAM offset 0x10000
inline constexpr uint32_t kLastWordStart = 0x1FFFFC;
inline constexpr uint64_t kSignatureBasis = 0x14650FB0739D0383ull;
inline constexpr uint64_t kFnvPrime = 0x100000001B3ull;

bool page_selected(const uint32_t* pages, uint32_t page) { return (pages[page / 32] >> (page % 32)) & 1; }

// Lists one address per set word: offset 0x12344 is written as "0x80012344". With separator and
// quotes an entry takes 14 characters plus the terminator, which fits the 16-byte buffer.
void append_pc_list(std::string* out, const uint32_t* bitmap, uint32_t start, uint32_t size)
{
    bool first = true;
    char text[16];
    for (uint32_t off = start; off < start + size; off += 4) {
        if (!interp_word_bit(bitmap, off))
            continue;
        std::snprintf(text, sizeof text, "%s\"0x%08X\"", first ? "" : ", ", (off & kCaptureRamMask) | kKseg0);
        *out += text;
        first = false;
    }
}

// Looks at words and not pages, because widening a page selection or adding the word after a run
// can bring in bytes that never ran.
bool any_evidence(const uint32_t* dispatch, const uint32_t* exec, uint32_t start, uint32_t size)
{
    for (uint32_t off = start; off < start + size; off += 4)
        if (interp_word_bit(exec, off) || interp_word_bit(dispatch, off))
            return true;
    return false;
}

void write_region(std::string* out, bool* first_object, uint32_t start, uint32_t size, const uint32_t* dispatch,
                  const uint32_t* exec, const uint8_t* ram)
{
    if (!*first_object)
        *out += ",\n";
    *first_object = false;
    char line[96];
    *out += "  {\n";
    *out += std::string("    \"schema\": \"") + kCaptureSchema + "\",\n";
    std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n", (start & kCaptureRamMask) | kKseg0,
                  size);
    *out += line;
    // The extra character is for the terminating zero, needed because the buffer is appended as a
    // C string.
    std::vector<char> b64(platform::base64_chars(size) + 1);
    platform::base64_encode(ram + start, size, b64.data());
    *out += "    \"bytes_b64\": \"";
    *out += b64.data();
    *out += "\",\n    \"executed_pcs\": [";
    append_pc_list(out, exec, start, size);
    *out += "],\n    \"dispatch_entry_pcs\": [";
    append_pc_list(out, dispatch, start, size);
    *out += "],\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    // The seeds are the dispatch entries again, so the two lists are always identical.
    append_pc_list(out, dispatch, start, size);
    *out += "]\n  }";
}

void write_json_window(std::string* out, bool* first_object, uint32_t first_page, uint32_t end_page,
                       const uint32_t* pages, const uint32_t* dispatch, const uint32_t* exec, const uint8_t* ram)
{
    uint32_t p = first_page;
    while (p < end_page) {
        if (!page_selected(pages, p)) {
            ++p;
            continue;
        }
        // A run ends at the window's edge even if the next page is selected, so pages 15 and 16
        // land in separate objects.
        const uint32_t run_start = p;
        while (p < end_page && page_selected(pages, p))
            ++p;
        const uint32_t start = run_start * kCapturePageSize;
        uint32_t size = (p - run_start) * kCapturePageSize;
        // Pages 16 and 17 give start 0x10000 and size 0x2000, which grows to 0x2004. Page 511 ends
        // at 0x200000, above the limit, and keeps its size, since four more bytes would be read
        // past RAM.
        if (start + size <= kLastWordStart)
            size += 4;  // the word after the run, unless the run reaches the end of RAM
        if (any_evidence(dispatch, exec, start, size))
            write_region(out, first_object, start, size, dispatch, exec, ram);
    }
}

}  // namespace

void write_json_snapshot(std::string* out, uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                         const uint32_t* exec, const uint8_t* ram)
{
    out->assign("[\n");
    bool first_object = true;
    // words must be at least 1: std::clamp needs its lower bound, 16, not to exceed this upper
    // bound.
    const uint32_t all_pages = 32 * words;
    // A floor set outside RAM's pages (or inside low RAM) must not make a window read past the
    // page bitmap or write a page twice.
    const uint32_t floor_page = std::clamp(g_overlay_region_floor / kCapturePageSize, kLowRamPages, all_pages);
    // A floor of 0x98000 gives windows 0-15, 16-151 and 152 up. A floor clamped to 16 or to the
    // page count leaves one window empty, which writes nothing.
    write_json_window(out, &first_object, 0, kLowRamPages, pages, dispatch, exec, ram);
    write_json_window(out, &first_object, kLowRamPages, floor_page, pages, dispatch, exec, ram);
    write_json_window(out, &first_object, floor_page, all_pages, pages, dispatch, exec, ram);
    *out += "\n]\n";
}

// Each byte is XORed in before the multiplication, which wraps modulo 2^64; swapping the two steps
// would change every signature and so every history file name. Empty input returns the basis.
uint64_t capture_file_sig(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = kSignatureBasis;
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= kFnvPrime;
    }
    return h;
}
