/*
 * Reduces the bound machine's state to CRC-32 words. A digest hashes memory that the machine
 * points to through a freshly filled PsxNetDigestSource, or lets a device write its snapshot into
 * a reused scratch buffer and hashes that, and some do both. Combined digests feed the smaller
 * words into a new CRC in a fixed order, so peers agree only if they use the same parts in the
 * same order. The scratch buffers and the snapshot-window flag are file-level state without
 * locking, so calls must not overlap between threads.
 */
#include "netplay/state/psx_netplay_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/state/psx_netplay_bound_machine.h"
#include "platform/env_switch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/disc/crc32.h"

namespace {

constexpr int kCop0Sr = 12;
constexpr int kCop0Cause = 13;
constexpr int kCop0Epc = 14;

platform::EnvSwitch s_spu_regs_only{"PSX_RB_SPU_DIG_REGS_ONLY"}, s_spu_parts{"PSX_RB_SPU_PARTS"};
constexpr int kSpuDigestParts = 3;  // registers, voices, the rest of the section

// A scratch buffer that grows to the largest snapshot seen and is reused; never freed.
struct Scratch {
    uint8_t* data = nullptr;
    size_t capacity = 0;

    bool fit(size_t size)
    {
        if (size <= capacity)
            return true;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; data and capacity then still match and smaller snapshots keep working.
        void* grown = std::realloc(data, size);
        if (!grown)
            return false;
        data = static_cast<uint8_t*>(grown);
        capacity = size;
        return true;
    }
};

// The bytes in a buffer last only until the next snapshot into it. The SPU, MDEC and DMA digests
// take turns in s_shared, so each must finish hashing before another starts.
Scratch s_gpu, s_cdrom, s_sio, s_sio_parts, s_shared;

struct Crc {
    uint32_t state = kCrc32Start;
    void add(const void* data, size_t size) { state = crc32_update(state, data, size); }
    void add_word(uint32_t v)
    {
        // Bytes are taken low first whatever the host's byte order: 0x11223344 is hashed as 44 33
        // 22 11.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        add(b, sizeof b);
    }
    uint32_t done() const { return ~state; }
};

// The device's snapshot in `buffer`; its size, 0 when empty or the buffer cannot grow.
size_t snapshot_into(int device, Scratch& buffer)
{
    if (!g_np_machine)
        return 0;
    const size_t size = g_np_machine->device_snapshot_bytes(device);
    if (size == 0 || !buffer.fit(size))
        return 0;
    g_np_machine->device_snapshot_write(device, buffer.data);
    return size;
}

uint32_t snapshot_crc(int device)
{
    const size_t size = snapshot_into(device, s_shared);
    return size ? crc32_compute(s_shared.data, size) : 0;
}

bool fill_digest_source(PsxNetDigestSource* out)
{
    // Cleared first, so a pointer or count the machine does not fill reads as null or zero and the
    // callers skip that part.
    std::memset(out, 0, sizeof *out);
    if (!g_np_machine)
        return false;
    g_np_machine->digest_source(out);
    return true;
}

bool spu_regs_only()
{
    // The switch is read once, at the first SPU digest, and its notice printed once. It changes
    // the spu and aux values, so they compare only between peers with the same setting.
    static const bool on = [] {
        const bool v = s_spu_regs_only.text() == "1";
        if (v)
            std::fprintf(stderr, "corvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
        return v;
    }();
    return on;
}

// The serial-port section ends when they ascend and end at the snapshot's size.
bool sio_ends(size_t size, uint32_t ends[kNetSioParts])
{
    g_np_machine->sio_section_ends(ends);
    uint32_t prev = 0;
    for (int i = 0; i < kNetSioParts; ++i) {
        if (ends[i] < prev)
            return false;
        prev = ends[i];
    }
    // With ascending ends, a last end equal to the size keeps every section inside the buffer, and
    // the lengths taken by subtraction cannot wrap.
    return ends[kNetSioParts - 1] == size;
}

// Inside a frame finish, RAM may still be as the frame's snapshot copied it, whose copy ran the CRC
// over it already; the machine says when it certainly is.
bool s_snapshot_window = false;

uint32_t ram_part(const PsxNetDigestSource& src)
{
    uint32_t state = 0;
    // The machine hands over the running CRC state, not the finished value, so it is inverted here
    // just as Crc::done does. Outside the window, or when the machine declines, RAM is hashed in
    // full.
    if (s_snapshot_window && g_np_machine->snapshot_ram_crc && g_np_machine->snapshot_ram_crc(&state))
        return ~state;
    Crc r;
    r.add(src.ram, src.ram_bytes);
    return r.done();
}

}  // namespace

void netplay_digest_snapshot_window(bool open) { s_snapshot_window = open; }

void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[kNetCoreParts])
{
    // Cleared before the checks, so a null CPU or an unbound machine leaves all six words 0, and a
    // part skipped below stays 0.
    std::memset(parts, 0, sizeof(uint32_t) * kNetCoreParts);
    PsxNetDigestSource src;
    if (!cpu || !fill_digest_source(&src))
        return;
    Crc c;
    c.add(cpu->gpr, sizeof cpu->gpr);
    c.add_word(cpu->pc);
    c.add_word(cpu->hi);
    c.add_word(cpu->lo);
    c.add_word(cpu->cop0[kCop0Sr]);
    c.add_word(cpu->cop0[kCop0Cause]);
    c.add_word(cpu->cop0[kCop0Epc]);
    c.add(cpu->gte_data, sizeof cpu->gte_data);
    c.add(cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    parts[0] = c.done();

    Crc k;
    // The 64-bit cycle count goes in as its low word, then its high word.
    k.add_word(uint32_t(src.cycles));
    k.add_word(uint32_t(src.cycles >> 32));
    k.add_word(src.i_stat);
    k.add_word(src.i_mask);
    k.add_word(src.cycles_since_vblank);
    if (src.icache_tags)
        k.add(src.icache_tags, src.icache_bytes);
    parts[1] = k.done();

    Crc t;
    t.add(src.timer_counts, sizeof src.timer_counts);
    t.add(src.timer_modes, sizeof src.timer_modes);
    t.add(src.timer_targets, sizeof src.timer_targets);
    t.add(src.timer_irq, sizeof src.timer_irq);
    t.add(src.timer_fractions, sizeof src.timer_fractions);
    parts[2] = t.done();

    if (src.ram && src.ram_bytes)
        parts[3] = ram_part(src);
    if (src.dirty_word_count) {
        Crc d;
        // The count may exceed the array, so the loop also stops at kNetDirtyWordsMax. With no
        // dirty words the part stays 0 instead of becoming the CRC of nothing.
        for (uint32_t i = 0; i < src.dirty_word_count && i < uint32_t(kNetDirtyWordsMax); ++i)
            d.add_word(src.dirty_words[i]);
        parts[4] = d.done();
    }
    Crc all;
    // Combines the finished parts, not the state again. A skipped part still enters as a 0 word,
    // which keeps the later ones in their places.
    for (int i = 0; i < kNetCoreParts - 1; ++i)
        all.add_word(parts[i]);
    parts[5] = all.done();
}

uint32_t netplay_core_digest(const CPUState* cpu)
{
    if (!cpu)
        return 0;
    uint32_t parts[kNetCoreParts];
    netplay_core_digest_parts(cpu, parts);
    return parts[5];
}

CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* copy, const CPUState* cpu)
{
    if (copy && cpu) {
        *copy = *cpu;
        copy->pc = 0;
    }
    return copy;
}

void netplay_core_digest_parts_without_pc(const CPUState* cpu, uint32_t parts[kNetCoreParts])
{
    // Zeroed because a null cpu leaves the copy as it is; the parts are then those of an all-zero
    // CPU beside the real machine state, not zeros.
    CPUState copy{};
    netplay_core_digest_parts(psx_netplay_rb_cpu_for_present_digest(&copy, cpu), parts);
}

uint32_t netplay_core_digest_without_pc(const CPUState* cpu)
{
    // Checked here because the parts function would digest a null CPU as a zeroed record and
    // return a nonsensical word instead of 0.
    if (!cpu)
        return 0;
    uint32_t parts[kNetCoreParts];
    netplay_core_digest_parts_without_pc(cpu, parts);
    return parts[kNetCoreParts - 1];
}

uint32_t netplay_av_digest()
{
    PsxNetDigestSource src;
    if (!fill_digest_source(&src))
        return 0;
    Crc c;
    // A GPU snapshot that is empty or cannot be buffered adds nothing, and VRAM is still hashed.
    const size_t size = snapshot_into(kNetDevGpu, s_gpu);
    if (size)
        c.add(s_gpu.data, size);
    if (src.vram)
        c.add(src.vram, src.vram_bytes);
    return c.done();
}

uint32_t netplay_cdrom_digest()
{
    const size_t size = snapshot_into(kNetDevCdrom, s_cdrom);
    return size ? crc32_compute(s_cdrom.data, size) : 0;
}

uint32_t netplay_spu_regs_digest() { return snapshot_crc(kNetDevSpu); }

uint32_t netplay_spu_digest()
{
    PsxNetDigestSource src;
    if (!fill_digest_source(&src))
        return 0;
    const size_t size = snapshot_into(kNetDevSpu, s_shared);
    if (!size)
        return 0;
    Crc c;
    // The section is reduced to one word before the sound RAM is added, so this differs from
    // netplay_spu_regs_digest even when the RAM is left out.
    c.add_word(crc32_compute(s_shared.data, size));
    if (!spu_regs_only() && src.spu_ram)
        c.add(src.spu_ram, src.spu_ram_bytes);
    return c.done();
}

uint32_t netplay_mdec_digest() { return snapshot_crc(kNetDevMdec); }

uint32_t netplay_aux_digest()
{
    Crc c;
    // Both calls use s_shared, which works because each returns a finished word before the next
    // overwrites the buffer.
    c.add_word(netplay_spu_digest());
    c.add_word(netplay_mdec_digest());
    return c.done();
}

uint32_t netplay_spad_digest()
{
    PsxNetDigestSource src;
    if (!fill_digest_source(&src) || !src.scratchpad)
        return 0;
    Crc c;
    c.add(src.scratchpad, src.scratchpad_bytes);
    return c.done();
}

uint32_t netplay_dma_digest() { return snapshot_crc(kNetDevDma); }

uint32_t netplay_sio_digest()
{
    const size_t size = snapshot_into(kNetDevSio, s_sio);
    if (!size)
        return 0;
    uint32_t ends[kNetSioParts];
    // With unusable ends the last section cannot be cut off, so the whole snapshot is hashed,
    // metadata included.
    if (!sio_ends(size, ends))
        return crc32_compute(s_sio.data, size);
    Crc c;
    // The second-last end is where the last section starts, so hashing up to it leaves that
    // section out.
    c.add(s_sio.data, ends[kNetSioParts - 2]);
    return c.done();
}

uint32_t netplay_sio_digest_parts(uint32_t out[kNetSioDigestParts])
{
    std::memset(out, 0, sizeof(uint32_t) * kNetSioDigestParts);
    const size_t size = snapshot_into(kNetDevSio, s_sio_parts);
    uint32_t ends[kNetSioParts];
    if (!size || !sio_ends(size, ends))
        return 0;
    uint32_t start = 0;
    for (int i = 0; i < kNetSioParts; ++i) {
        Crc c;
        // Each section runs from the previous end to its own: ends of 10 and 30 give bytes 0 to 9
        // and 10 to 29. Equal ends give an empty section, which is valid.
        c.add(s_sio_parts.data + start, ends[i] - start);
        out[i] = c.done();
        start = ends[i];
    }
    return out[kNetSioParts - 1];
}

uint32_t netplay_baseline_ext_digest()
{
    Crc c;
    c.add_word(netplay_aux_digest());
    c.add_word(netplay_cdrom_digest());
    c.add_word(netplay_spad_digest());
    c.add_word(netplay_dma_digest());
    c.add_word(netplay_sio_digest());
    return c.done();
}

uint32_t netplay_master_digest_of_core(uint32_t core)
{
    Crc c;
    c.add_word(core);
    // Only the CD-ROM is added to the core, so a difference confined to the SPU, GPU, DMA or
    // serial port does not show in the master digest.
    c.add_word(netplay_cdrom_digest());
    return c.done();
}

uint32_t netplay_master_digest(const CPUState* cpu)
{
    return cpu ? netplay_master_digest_of_core(netplay_core_digest(cpu)) : 0;
}

void np_print_spu_parts(uint32_t tick)
{
    static bool announced = false;
    // Tested on each call before the announcement, so the notice appears only once there is a
    // machine that can supply the parts.
    if (s_spu_parts.text() != "1" || !g_np_machine || !g_np_machine->spu_part_digests)
        return;
    if (!announced) {
        announced = true;
        std::fputs("corvane: rb SPU part digests on (PSX_RB_SPU_PARTS=1 — regs/voices/tail)\n", stderr);
    }
    uint32_t parts[kSpuDigestParts] = {};
    g_np_machine->spu_part_digests(parts);
    std::fprintf(stderr, "corvane: rb spu parts sim=%u regs=%08x voices=%08x tail=%08x\n", tick, parts[0], parts[1],
                 parts[2]);
}
