// The tables of text translation and the pieces its files share. Every table is guarded by
// g_mtx; the flags and pending counters are read without it on the hot path.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace text_xlate {

// Terminator kinds. In the entry table, kNul also stands for "the matched string's own".
enum Term : uint32_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

inline constexpr int kVramWidth = 1024, kVramHeight = 512;
inline constexpr size_t kMaxString = 512;     // a guest string is read within this many bytes
inline constexpr size_t kCaptureBytes = 96;   // bytes of a captured string kept in the inventory
inline constexpr size_t kInventoryCap = 60000;
inline constexpr int kScratchRing = 32;

struct TableEntry {
    std::string text;
    Term term = kTermNul;
};
struct MsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> source;
    std::string text;
    Term term = kTermNul;
    bool applied = false;
};
struct GlyphLabel {
    uint32_t addr = 0, width = 0;
    std::vector<uint8_t> source;
    std::string text;
    bool applied = false;
};
struct VramPatch {
    int32_t x = -1, y = -1, w = 0, h = 0;
    std::vector<uint16_t> source, replacement;
    uint64_t hits = 0;
};
struct MsgSep {
    uint32_t addr = 0;
    bool applied = false;
};
struct TextCapture {
    uint8_t text[kCaptureBytes] = {};
    uint8_t stored = 0;
    uint16_t length = 0;
    uint32_t addr = 0, pc = 0, ra = 0, frame = 0;
    uint64_t count = 0;
    Term term = kTermNul;
    bool translated = false;
};

struct State {
    std::mutex mtx;
    std::string lang = "en";
    std::string dir;
    bool netplay = false;
    std::atomic<bool> capture_on{false};
    std::atomic<bool> apply_armed{false};
    std::unordered_map<uint64_t, TableEntry> table;
    std::vector<MsgInplace> msg_inplace;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgSep> msg_seps;
    std::atomic<int32_t> glyph_pending{0}, vram_patch_n{0}, msg_inplace_pending{0}, msg_sep_pending{0};
    std::unordered_map<uint64_t, TextCapture> inv;
    uint32_t scratch_ring[kScratchRing] = {};
    std::atomic<uint32_t> scratch_pos{0};
    std::atomic<uint64_t> calls{0}, hits{0};
};
State& state();

// The 64-bit source hash that keys both the file entries and the guest strings.
uint64_t source_hash(const uint8_t* bytes, size_t n);
// Hex pairs to bytes; any character other than a hex digit gives nothing. A last lone digit is ignored.
std::vector<uint8_t> hex_to_bytes(std::string_view hex);
// hex_to_bytes joined into little-endian halfwords; an empty or odd byte count gives nothing.
std::vector<uint16_t> hex_to_halfwords(std::string_view hex);
// Rebuilds every table from the folder; the caller holds mtx.
void load_tables_locked();
// Points the dispatch loop and the GPU upload commit at the hooks.
void install_hooks();
// Writes the VRAM patches (only those inside the rectangle unless all); the caller holds mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all);

// Guest RAM as the hooks see it: the 2 MiB mirrored over the first 8 MiB of each segment.
inline bool in_window(uint32_t p) { return (p & 0x1F800000u) == 0; }
inline constexpr uint32_t kRamMask = 0x1FFFFF;

// Shift-JIS pieces.
inline bool sj_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sj_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool sj_first_byte_textish(uint8_t b);
// Reads the guest string at p into out (at most kMaxString - 1 bytes, no terminator).
bool sj_read_record(const uint8_t* ram, uint32_t p, uint8_t* out, size_t* len, Term* term);
bool sj_capture_worthy(const uint8_t* bytes, size_t len);
// UTF-8 to full-width Shift-JIS; line feed, form feed and carriage return stay single bytes.
// Two-byte codes lead byte first, or trail first when trail_first.
void sj_transcode(std::string_view text, bool trail_first, std::vector<uint8_t>* out);
// The same mapping for the fixed passes: every code low byte first; line feed, form feed and
// carriage return become the codes the pass gives (full-width space for labels).
struct ControlCodes {
    uint16_t lf, ff, cr;
};
void sj_transcode_fixed(std::string_view text, const ControlCodes& controls, std::vector<uint8_t>* out);
inline constexpr uint16_t kFullWidthSpace = 0x8140;

}  // namespace text_xlate
