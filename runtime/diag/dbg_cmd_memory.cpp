// Debug commands that read and change guest memory, report the CPU and GTE registers, show the
// bytes of a memory-card image and the pixels of VRAM, and snapshot the BIOS event control blocks.
// Reads go through the guest memory map, with the same side effects as a guest load.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gte/gte_diag.h"
#include "runtime/sio/memcard.h"

namespace {

inline constexpr int kWordsDefault = 16;
inline constexpr int kWordsMax = 256;
// 2 MiB, the whole of main RAM, so one request can fetch all of it.
inline constexpr int kReadMax = 2 * 1024 * 1024;
// The 128 KiB of a PlayStation memory card.
inline constexpr int kCardImage = 131072;
inline constexpr int kCardLenDefault = 256;
inline constexpr int kPeekDefaultW = 8;
inline constexpr int kPeekMax = 128;
inline constexpr int kVramW = 1024;
inline constexpr int kVramH = 512;
inline constexpr int kEvcbDumpDefault = 8;
// Drops the top three address bits: 0x80010000 and 0xA0010000 both become 0x00010000.
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;
// Main RAM with its mirrors, and the scratchpad: the only places "write_ram" may store to.
inline constexpr uint32_t kRamMirrorsEnd = 0x00800000;
inline constexpr uint32_t kScratchLo = 0x1F800000;
inline constexpr uint32_t kScratchEnd = 0x1F800400;
// The kernel's event-control-block table: its base and size words, and the guest words the
// snapshot keeps beside it.
inline constexpr uint32_t kEvcbBaseWord = 0x120;
inline constexpr uint32_t kEvcbSizeWord = 0x124;
// Seven words per block, of which the snapshot keeps the first five.
inline constexpr uint32_t kEvcbBytes = 28;
// 923 / 28 is 32, so the division yields at most 32 slots; larger sizes take kDbgEvcbMaxEntries
// instead, which keeps a wild size word from indexing past the snapshot.
inline constexpr uint32_t kEvcbAllAbove = 923;  // a size above this holds every slot
inline constexpr uint32_t kRamEnd = 0x200000;
inline constexpr uint32_t kRamOffsetMask = 0x1FFFFF;
inline constexpr uint32_t kCounterWord = 0x7514;
inline constexpr uint32_t kFlagByte = 0x755A;
inline constexpr uint32_t kFlagWord = 0x75C0;
inline constexpr int kEvcbWordsKept = 5;
// Stands for "no sequence number", as 0 would be a valid one.
inline constexpr uint64_t kNoSeq = ~0ull;

// Counts words, not bytes, and steps the address by 4 without aligning it first.
void handle_mem_words(int id, const char* request)
{
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    const int count = std::clamp(json_get_int(request, "count", kWordsDefault), 1, kWordsMax);
    DbgReply r(id);
    r.hex("addr", addr).begin_list("words");
    for (int i = 0; i < count; ++i)
        r.item_hex(psx_read_word(addr + uint32_t(i) * 4));
}

// Goes byte by byte, so the address and length need no alignment. A length beyond the limit is
// shortened rather than refused, and the reply gives the length used.
void handle_read_ram(int id, const char* request)
{
    uint32_t addr = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    const int len = std::clamp(json_get_int(request, "len", 1), 1, kReadMax);
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i)
        bytes[size_t(i)] = uint8_t(psx_read_byte(addr + uint32_t(i)));
    DbgReply(id).hex("addr", addr).num("len", len).hex_digits("hex", dbg_hex_bytes(bytes.data(), bytes.size()));
}

// Judges the physical address, so every segment alias is treated alike: 0x9F800010 becomes
// 0x1F800010, in the scratchpad, and is accepted, while 0xBF801070 becomes 0x1F801070, an I/O
// register, and is refused.
bool writable(uint32_t addr)
{
    const uint32_t phys = addr & kPhysMask;
    return phys < kRamMirrorsEnd || (phys >= kScratchLo && phys < kScratchEnd);
}

void handle_write_ram(int id, const char* request)
{
    uint32_t addr = 0, val = 0;
    if (!json_get_hex(request, "addr", &addr))
        return dbg_reply_error(id, "missing addr");
    if (!json_get_hex(request, "val", &val))
        return dbg_reply_error(id, "missing val");
    // A store into an I/O register or the BIOS from here would act on the devices behind the
    // game's back, so only RAM and the scratchpad take the byte.
    if (!writable(addr))
        return dbg_reply_error(id, "addr outside RAM and scratchpad");
    // Stores one byte only: a value of 0x1234 writes 0x34.
    psx_write_byte(addr, val & 0xFF);
    dbg_reply_ok(id);
}

// The CPU pointer can be null, so it is tested before any register is read.
void handle_get_registers(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu == nullptr)
        return dbg_reply_error(id, "no cpu");
    DbgReply r(id);
    r.unum("frame", s_frame_count).begin_list("gpr");
    for (uint32_t v : cpu->gpr)
        r.item_hex(v);
    r.end()
        .hex("hi", cpu->hi)
        .hex("lo", cpu->lo)
        .hex("cop0_sr", cpu->cop0[kPsxCop0Sr])
        .hex("cop0_cause", cpu->cop0[kPsxCop0Cause])
        .hex("cop0_epc", cpu->cop0[kPsxCop0Epc])
        .hex("i_stat", i_stat)
        .hex("i_mask", i_mask)
        .hex("pc", cpu->pc);
}

void handle_gte_state(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu == nullptr)
        return dbg_reply_error(id, "no cpu");
    DbgReply r(id);
    r.unum("gte_exec", gte_get_exec_count()).begin_list("gte_ctrl");
    for (uint32_t v : cpu->gte_ctrl)
        r.item_hex(v);
    r.end().begin_list("gte_data");
    for (uint32_t v : cpu->gte_data)
        r.item_hex(v);
    r.end();
}

void handle_card_buffer_dump(int id, const char* request)
{
    const int slot = json_get_int(request, "slot", 0);
    const int offset = json_get_int(request, "offset", 0);
    int len = json_get_int(request, "len", kCardLenDefault);
    // The cast turns a negative number into a huge one, so a single comparison refuses both -1 and
    // 2.
    if (unsigned(slot) > 1)
        return dbg_reply_error(id, "bad slot");
    // An offset equal to the image size passes here, but the length is then trimmed to 0 and the
    // request ends in the read error below.
    if (unsigned(offset) > unsigned(kCardImage))
        return dbg_reply_error(id, "bad offset");
    if (len <= 0)
        return dbg_reply_error(id, "bad len");
    // Trims the read to the end of the image: offset 131000 with length 256 leaves 72 bytes.
    len = std::min(len, kCardImage - offset);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(len, 1)));
    // n may be smaller than the length asked for, so the reply and the hex text go by n.
    const size_t n = len > 0 ? memcard_debug_read_buffer(slot, size_t(offset), size_t(len), bytes.data()) : 0;
    if (n == 0)
        return dbg_reply_error(id, "slot empty or read failed");
    DbgReply(id)
        .num("slot", slot)
        .num("offset", offset)
        .unum("len", n)
        .hex_digits("hex", dbg_hex_bytes(bytes.data(), n));
}

void handle_vram_peek(int id, const char* request)
{
    const int x = json_get_int(request, "x", 0);
    const int y = json_get_int(request, "y", 0);
    const int w = std::clamp(json_get_int(request, "w", kPeekDefaultW), 1, kPeekMax);
    const int h = std::clamp(json_get_int(request, "h", 1), 1, kPeekMax);
    // Every pixel of a window that starts this far outside the VRAM reads as 0 anyway, so the corner
    // is bounded first and adding the window's width or height cannot overflow.
    const int left = std::clamp(x, -kPeekMax, kVramW);
    // A window is at most 128 high, so one starting at -128 ends at row -1, entirely outside. The
    // reply still repeats the x and y as sent.
    const int top = std::clamp(y, -kPeekMax, kVramH);
    // Row by row, w pixels each, at most 128 x 128 in all.
    std::vector<uint16_t> px(size_t(w) * size_t(h));
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int px_x = left + col, px_y = top + row;
            const bool inside = px_x >= 0 && px_x < kVramW && px_y >= 0 && px_y < kVramH;
            // Pixels outside are filled with 0 without asking the GPU, so gpu_vram_peek only gets
            // coordinates inside the VRAM.
            px[size_t(row) * size_t(w) + size_t(col)] = inside ? gpu_vram_peek(px_x, px_y) : 0;
        }
    DbgReply(id).num("x", x).num("y", y).num("w", w).num("h", h).hex_digits("hex", dbg_hex_u16(px.data(), px.size()));
}

// A guest word assembled from four byte reads, least significant first.
uint32_t read_word_bytes(uint32_t addr)
{
    uint32_t v = 0;
    // The bytes 78 56 34 12 give 0x12345678. Reading single bytes also works at addresses that are
    // not word aligned.
    for (int i = 0; i < 4; ++i)
        v |= psx_read_byte(addr + uint32_t(i)) << (8 * i);
    return v;
}

// Takes a fresh snapshot of the table as it is now and sends it without storing it in the ring
// that evcb_walk_dump reads.
void handle_evcb_snapshot(int id, const char*)
{
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu == nullptr)
        return dbg_reply_error(id, "no cpu ptr");
    // Zeroed at the start, so slots that the loop below does not reach are reported as zeros.
    DbgEvcbSnapshot s{};
    s.seq = s.fn_entry_seq = kNoSeq;
    s.evcb_base = read_word_bytes(kEvcbBaseWord);
    s.evcb_total_bytes = read_word_bytes(kEvcbSizeWord);
    // A size of 448 bytes gives 16 entries; a partial block at the end is not counted.
    s.entry_count = s.evcb_total_bytes > kEvcbAllAbove ? kDbgEvcbMaxEntries : s.evcb_total_bytes / kEvcbBytes;
    // By MIPS numbering, registers 4 and 5 are a0 and a1, and 2 is v0.
    s.a0 = cpu->gpr[4];
    s.a1 = cpu->gpr[5];
    s.v0 = cpu->gpr[2];
    s.counter_7514 = read_word_bytes(kCounterWord);
    s.flag_755a = psx_read_byte(kFlagByte);
    s.flag_75c0 = read_word_bytes(kFlagWord);
    s.frame = uint32_t(s_frame_count);
    // Reduces the table pointer to an offset in main RAM: 0xA000E028 becomes 0xE028.
    const uint32_t base = s.evcb_base & kRamOffsetMask;
    // A slot is read only if all 28 bytes lie in RAM. With a base of 0x1FFFF0 only 16 bytes
    // remain, so no slot is read, though entry_count keeps its value.
    for (uint32_t i = 0; i < s.entry_count && base + kEvcbBytes * (i + 1) <= kRamEnd; ++i)
        for (int k = 0; k < kEvcbWordsKept; ++k)
            s.words[i][k] = read_word_bytes(base + kEvcbBytes * i + 4 * uint32_t(k));
    DbgReply r(id);
    emit_evcb_snapshot_json(r, s, "snapshot");
}

// Shows snapshots recorded earlier, so it needs the ring but no CPU pointer.
void handle_evcb_walk_dump(int id, const char* request)
{
    const DbgRing& ring = g_dbg.evcb;
    if (ring.storage == nullptr)
        return dbg_reply_error(id, "evcb ring not allocated");
    const auto* snaps = static_cast<const DbgEvcbSnapshot*>(ring.storage);
    const int count = std::clamp(json_get_int(request, "count", kEvcbDumpDefault), 1, int(kDbgEvcbRingCap));
    const DbgRingWindow w = dbg_ring_window(ring.count, ring.capacity, uint64_t(count));
    DbgReply r(id);
    r.unum("total", ring.count)
        .unum("entry_count", g_dbg.evcb_entry_count)
        .unum("exit_count", g_dbg.evcb_exit_count)
        .unum("shown", w.count)
        .begin_list("snapshots");
    // s is a sequence number that rises from the oldest snapshot shown to the newest; the
    // remainder finds its slot.
    for (uint64_t s = w.first; s < w.first + w.count; ++s) {
        emit_evcb_snapshot_json(r, snaps[s % ring.capacity]);
        r.piece();
    }
}

}  // namespace

// dump_ram is a second name for read_ram and behaves identically.
const DbgCommand kDbgMemoryCommands[] = {
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"gte_state", handle_gte_state},
    {nullptr, nullptr},
};
