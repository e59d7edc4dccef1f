// Text replacement while the game runs: the dispatch hook, the fixed passes and the VRAM patches.
#include <algorithm>
#include <cstring>

#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "platform/env_switch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"

namespace text_xlate {

namespace {

inline constexpr uint64_t kPassEvery = 512;
// Four slots of 520 bytes use 2080 of these, leaving at least 224 bytes between the last slot and
// the stack pointer.
inline constexpr uint32_t kScratchBelowSp = 2304;
inline constexpr uint32_t kScratchAlign = 8;
inline constexpr uint32_t kLowestStack = 0x80001000;
inline constexpr uint32_t kScratchSpan = 516;  // a pointer this close after a scratch copy is one of ours
// Each replaced argument of one call gets its own slot: the longest copy and its terminator,
// rounded to the alignment. Four slots stay below the stack pointer.
inline constexpr uint32_t kSlotBytes = 520;
inline constexpr int kArgFirst = kPsxRegA0, kArgCount = 4;
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
inline constexpr ControlCodes kLabelControls = {kFullWidthSpace, kFullWidthSpace, kFullWidthSpace};
// These are the codes build_output writes into scratch copies, there as bytes with the low one
// first: 0xFFFE is FE FF, 0xFC30 is 30 FC.
inline constexpr ControlCodes kMessageControls = {0xFFFE, 0xFC30, 0xFC10};

platform::EnvSwitch s_allow_nul_switch("PSX_XLATE_ALLOW_NUL");
platform::EnvSwitch s_le_switch("PSX_XLATE_LE");

bool begins_with_one(platform::EnvSwitch& sw) { return !sw.text().empty() && sw.text()[0] == '1'; }

bool range_in_window(uint32_t addr, uint32_t len) { return len == 0 || (in_window(addr) && in_window(addr + len - 1)); }

// Stores straight into the RAM array, so each byte is reported separately; bytes outside the
// window are skipped.
void write_ram(uint8_t* ram, uint32_t addr, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (in_window(addr + uint32_t(i))) {
            ram[(addr + i) & kRamMask] = bytes[i];
            memory_ram_written_note((addr + uint32_t(i)) & kRamMask, 1);
        }
}

bool ram_equals(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (ram[(addr + i) & kRamMask] != bytes[i])
            return false;
    return true;
}

void bless(uint32_t addr, const uint8_t* ram, uint32_t len)
{
    dirty_ram_text_bless(addr & kPhysMask, ram + (addr & kRamMask), len);
}

// Runs with s.mtx held. A label is written once, when its source bytes are found in RAM; until
// then it counts as pending and is tried again. Labels without text or width are skipped
// uncounted, so they do not keep the pass alive.
void glyph_pass(State& s, uint8_t* ram)
{
    int32_t pending = 0;
    std::vector<uint8_t> code, label;
    for (GlyphLabel& g : s.glyph_labels) {
        if (g.applied || g.text.empty() || g.width == 0)
            continue;
        if (!range_in_window(g.addr, g.width) || g.width < g.source.size() || !ram_equals(ram, g.addr, g.source)) {
            ++pending;
            continue;
        }
        // Padding goes in two-byte characters, so an odd width loses its last byte: 13 becomes 12.
        // Spaces then fill up to this limit, covering what is left of a longer original.
        const size_t limit = g.width & ~1u;
        sj_transcode_fixed(g.text, kLabelControls, &code);
        label.assign(code.begin(), code.begin() + std::min(code.size(), limit));
        while (label.size() + 2 <= limit)
            label.insert(label.end(), {uint8_t(kFullWidthSpace), uint8_t(kFullWidthSpace >> 8)});
        if (label.empty()) {
            ++pending;
            continue;
        }
        write_ram(ram, g.addr, label.data(), label.size());
        bless(g.addr, ram, uint32_t(label.size()));
        g.applied = true;
    }
    s.glyph_pending = pending;
}

void inplace_pass(State& s, uint8_t* ram)
{
    int32_t pending = 0;
    std::vector<uint8_t> out;
    for (MsgInplace& m : s.msg_inplace) {
        if (m.applied || m.text.empty() || m.source.empty())
            continue;
        if (!range_in_window(m.addr, uint32_t(m.source.size())) || !ram_equals(ram, m.addr, m.source)) {
            ++pending;
            continue;
        }
        sj_transcode_fixed(m.text, kMessageControls, &out);
        // Whole two-byte characters come off the end until the text fits its source.
        while (out.size() > m.source.size())
            out.resize(out.size() - std::min<size_t>(2, out.size()));
        // Nothing is left to write; marking it applied stops it from counting as pending.
        if (out.empty()) {
            m.applied = true;
            continue;
        }
        // Padding to the source length puts the terminator right behind the original text: 6 bytes
        // for a 10-byte source gain two spaces, and the terminator starts at offset 10. Without a
        // terminator the remaining source bytes stay.
        if (m.term != kTermNone)
            while (out.size() + 2 <= m.source.size())
                out.insert(out.end(), {uint8_t(kFullWidthSpace), uint8_t(kFullWidthSpace >> 8)});
        if (m.term == kTermFfff)
            out.insert(out.end(), {0xFF, 0xFF});
        else if (m.term == kTermNul)
            out.push_back(0x00);
        write_ram(ram, m.addr, out.data(), out.size());
        const size_t text_len = out.size() - (m.term == kTermFfff ? 2 : m.term == kTermNul ? 1 : 0);
        bless(m.addr, ram, uint32_t(text_len + 2));
        m.applied = true;
    }
    s.msg_inplace_pending = pending;
}

// Turns a full-width space at a listed address into FF FF, the same pair that inplace_pass writes
// as the kTermFfff terminator. Runs with s.mtx held.
void separator_pass(State& s, uint8_t* ram)
{
    int32_t pending = 0;
    for (MsgSep& m : s.msg_seps) {
        if (m.applied)
            continue;
        const bool space = range_in_window(m.addr, 2) && ram[m.addr & kRamMask] == uint8_t(kFullWidthSpace) &&
                           ram[(m.addr + 1) & kRamMask] == uint8_t(kFullWidthSpace >> 8);
        if (!space) {
            ++pending;
            continue;
        }
        ram[m.addr & kRamMask] = 0xFF;
        ram[(m.addr + 1) & kRamMask] = 0xFF;
        memory_ram_written_note(m.addr & kRamMask, 1);
        memory_ram_written_note((m.addr + 1) & kRamMask, 1);
        bless(m.addr, ram, 2);
        m.applied = true;
    }
    s.msg_sep_pending = pending;
}

// The counters are tested before the mutex is taken, so once everything is applied this costs
// three comparisons. Each pass gets the lock for itself.
void fixed_passes(State& s, uint8_t* ram)
{
    if (s.glyph_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        glyph_pass(s, ram);
    }
    if (s.msg_inplace_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        inplace_pass(s, ram);
    }
    if (s.msg_sep_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        separator_pass(s, ram);
    }
}

bool in_scratch(const State& s, uint32_t p)
{
    // A game function may pass our copy on to another one; without this test it would be looked up
    // and captured as game text. Zero marks an unused ring entry.
    for (uint32_t r : s.scratch_ring)
        if (r != 0 && r <= p && p < r + kScratchSpan)
            return true;
    return false;
}

// Tells whether p looks like the start of a string: nothing of the window before it, or a NUL or
// FF FF right before it. Pointers into the middle of a text would otherwise fill the inventory
// with tails.
bool after_terminator(const uint8_t* ram, uint32_t p)
{
    if (!in_window(p - 1))
        return true;
    if (ram[(p - 1) & kRamMask] == 0x00)
        return true;
    return in_window(p - 2) && ram[(p - 1) & kRamMask] == 0xFF && ram[(p - 2) & kRamMask] == 0xFF;
}

void capture(State& s, const uint8_t* bytes, size_t len, Term term, uint64_t hash, uint32_t p, uint32_t target,
             uint32_t ra)
{
    std::lock_guard<std::mutex> lock(s.mtx);
    auto known = s.inv.find(hash);
    if (known != s.inv.end()) {
        known->second.addr = p, known->second.pc = target, known->second.ra = ra;
        ++known->second.count;
        return;
    }
    // A full inventory refuses new texts, while known ones above still update their last place and
    // count.
    if (s.inv.size() >= kInventoryCap)
        return;
    TextCapture c;
    c.stored = uint8_t(std::min(len, kCaptureBytes));
    std::memcpy(c.text, bytes, c.stored);
    c.length = uint16_t(len);
    c.addr = p, c.pc = target, c.ra = ra, c.frame = uint32_t(debug_frame_count());
    c.count = 1;
    c.term = term;
    c.translated = s.table.count(hash) != 0;
    s.inv.emplace(hash, c);
}

// A single control byte other than line feed and 0x10 marks bytes that are not display text.
bool has_stray_control(const uint8_t* bytes, size_t len)
{
    for (size_t i = 0; i < len;) {
        if (i + 1 < len && sj_lead(bytes[i]) && sj_trail(bytes[i + 1])) {
            i += 2;
            continue;
        }
        if (bytes[i] < 0x20 && bytes[i] != 0x0A && bytes[i] != 0x10)
            return true;
        ++i;
    }
    return false;
}

// The scratch copy: line feeds become FE FF for FFFF-terminated text and are dropped otherwise.
void build_output(const std::vector<uint8_t>& encoded, Term term, std::vector<uint8_t>* out)
{
    out->clear();
    // Going byte by byte is possible because both halves of a Shift-JIS pair are 0x40 or above and
    // cannot look like a control.
    for (uint8_t b : encoded) {
        if (b == 0x0A) {
            if (term == kTermFfff)
                out->insert(out->end(), {0xFE, 0xFF});
        } else if (b == 0x0C) {
            out->insert(out->end(), {0x30, 0xFC});
        } else if (b == 0x0D) {
            out->insert(out->end(), {0x10, 0xFC});
        } else {
            out->push_back(b);
        }
    }
}

void on_dispatch(CPUState* cpu, uint32_t target) { text_xlate_on_dispatch(cpu, target); }

void on_upload(int x, int y, int w, int h) { text_xlate_vram_upload(x, y, w, h); }

}  // namespace

void install_hooks()
{
    fntrace_set_text_hook(&on_dispatch);
    gpu_set_upload_hook(&on_upload);
}

// The caller must hold the mutex. Unless all is set, a patch must lie wholly in the rectangle: x
// 352 with w 32 fits an upload of x 320 and w 64, since both end at 384. Returns the number of
// patches written.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all)
{
    int written = 0;
    for (VramPatch& p : state().vram_patches) {
        if (!all && !(p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h))
            continue;
        bool match = true;
        // A patch goes only over its exact source pixels. Once replaced by different ones, the
        // area stops matching until the source is uploaded again.
        for (int r = 0; r < p.h && match; ++r)
            for (int c = 0; c < p.w && match; ++c)
                match = gr_vram_read(p.x + c, p.y + r) == p.source[size_t(r) * p.w + c];
        if (!match)
            continue;
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c)
                gr_vram_write(p.x + c, p.y + r, p.replacement[size_t(r) * p.w + c]);
        ++p.hits;
        ++written;
    }
    return written;
}

}  // namespace text_xlate

using namespace text_xlate;

// Each argument goes through the same steps: read the string, hash it, look it up, encode the
// translation, write it to a slot and point the register there. A step that fails leaves the
// register, and so the game's own string, in place.
void text_xlate_on_dispatch(CPUState* cpu, uint32_t target)
{
    State& s = state();
    if (!s.capture_on && !s.apply_armed)
        return;
    uint8_t* ram = memory_get_ram_ptr();
    if (ram == nullptr)
        return;
    // fetch_add returns the old count, so calls 0, 512 and 1024 run the fixed passes.
    const uint64_t n = s.calls.fetch_add(1);
    const bool armed = s.apply_armed;
    if (armed && n % kPassEvery == 0)
        fixed_passes(s, ram);

    const uint32_t sp = cpu->gpr[kPsxRegSp];
    // With sp 0x801FFF04 this gives 0x801FF600; the stack pointer itself is not changed.
    const uint32_t scratch = (sp - kScratchBelowSp) & ~(kScratchAlign - 1);
    uint32_t slot = 0;
    uint8_t bytes[kMaxString];
    std::vector<uint8_t> encoded, out;
    for (int i = 0; i < kArgCount; ++i) {
        const uint32_t p = cpu->gpr[kArgFirst + i];
        if (!in_window(p) || !sj_first_byte_textish(ram[p & kRamMask]) || in_scratch(s, p))
            continue;
        size_t len = 0;
        Term own = kTermNul;
        if (!sj_read_record(ram, p, bytes, &len, &own))
            continue;
        const uint64_t hash = source_hash(bytes, len);
        // Capturing comes before the armed test, so texts are collected with applying off as well.
        if (s.capture_on && after_terminator(ram, p) && sj_capture_worthy(bytes, len))
            capture(s, bytes, len, own, hash, p, target, cpu->gpr[kPsxRegRa]);
        if (!armed)
            continue;
        TableEntry entry;
        {
            // The entry is copied under the lock, so the encoding below can work without holding
            // it.
            std::lock_guard<std::mutex> lock(s.mtx);
            auto found = s.table.find(hash);
            if (found == s.table.end())
                continue;
            entry = found->second;
        }
        if (own != kTermFfff && !begins_with_one(s_allow_nul_switch) && has_stray_control(bytes, len))
            continue;
        sj_transcode(entry.text, begins_with_one(s_le_switch), &encoded);
        if (encoded.empty())
            continue;
        // kTermNul in an entry stands for no choice of its own: the string's terminator is kept.
        const Term term = entry.term == kTermNul ? own : entry.term;
        build_output(encoded, term, &out);
        const uint32_t at = scratch + slot * kSlotBytes;
        const uint32_t end = at + uint32_t(out.size()) + 2;
        // end allows for the longer terminator, two bytes. From kLowestStack up, subtracting 2304
        // stays above 0x80000000: 0x80001000 gives 0x80000700.
        if (out.empty() || out.size() > kMaxString || sp < kLowestStack || !in_window(sp - kScratchBelowSp) ||
            !in_window(end))
            continue;
        if (term == kTermFfff)
            out.insert(out.end(), {0xFF, 0xFF});
        else
            out.push_back(0x00);
        write_ram(ram, at, out.data(), out.size());
        // The ring overwrites its oldest entry, so in_scratch knows the latest kScratchRing
        // copies.
        s.scratch_ring[s.scratch_pos.fetch_add(1) % kScratchRing] = at;
        cpu->gpr[kArgFirst + i] = at;
        ++slot;
        s.hits.fetch_add(1);
    }
}

void text_xlate_vram_upload(int x, int y, int w, int h)
{
    State& s = state();
    // Tested before locking, so uploads cost little when there are no patches.
    if (s.vram_patch_n <= 0 || !s.apply_armed)
        return;
    std::lock_guard<std::mutex> lock(s.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}
