// Savestates of the whole machine taken in the middle of the frame-drawing run: a run loaded from
// the saved slot continues exactly as the run that saved it, and containers that are damaged,
// incomplete or refused by a device are turned away with every part of the machine unchanged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cdrom/cdrom_snapshot.h"
#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_writer.h"
#include "runtime/savestate/savestate.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_snapshot.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

constexpr uint32_t kTotalVblanks = 12;
constexpr uint32_t kSaveAt = 5;
constexpr int kSlot = 0;
constexpr uint32_t kSectionOrder[] = {1, 2, 17, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 18, 16, 14, 19, 20, 21};

uint32_t s_load_done_at = 0;

void save_at_vblank(uint32_t n)
{
    if (n == kSaveAt)
        savestate_request_save(kSlot);
}

// Loads at the first callback; once the load has happened the run goes on for as many frames as
// the saving run had left after its save.
void load_then_finish(uint32_t n)
{
    if (n == 1)
        savestate_request_load(kSlot);
    if (s_load_done_at == 0 && savestate_take_load_completed()) {
        s_load_done_at = n;
        set_run_stop_after(n + kTotalVblanks - kSaveAt - 1);
    }
}

std::string sha(const uint8_t* data, size_t size)
{
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(data, size, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The machine's state as it stands: RAM, VRAM, the SPU and its RAM.
struct Digests {
    std::string ram, vram, spu;
    bool operator==(const Digests&) const = default;
};

Digests machine_digests()
{
    std::vector<uint8_t> spu(spu_snapshot_bytes());
    spu_snapshot_write(spu.data());
    spu.insert(spu.end(), spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    return {sha(memory_get_ram_ptr(), kPsxRamSize), sha(reinterpret_cast<const uint8_t*>(gpu_get_vram()), GPU_VRAM_BYTES),
            sha(spu.data(), spu.size())};
}

struct Section {
    uint32_t id;
    std::vector<uint8_t> payload;  // inflated
};

std::vector<Section> sections_of(const std::vector<uint8_t>& container)
{
    std::vector<Section> out;
    size_t pos = kBootStateHeaderBytes;
    while (pos + kBootStateRecordBytes <= container.size()) {
        const uint8_t* rec = container.data() + pos;
        const uint32_t id = platform::le_get_u32(rec);
        const uint32_t compressed = platform::le_get_u32(rec + 4);
        const size_t length = size_t(platform::le_get_u64(rec + 8));
        const uint8_t* payload = rec + kBootStateRecordBytes;
        Section s{id, {}};
        if (compressed) {
            s.payload.resize(platform::le_get_u32(payload));
            uLongf n = s.payload.size();
            EXPECT_EQ(uncompress(s.payload.data(), &n, payload + 4, uLong(length - 4)), Z_OK);
        } else {
            s.payload.assign(payload, payload + length);
        }
        out.push_back(std::move(s));
        pos += kBootStateRecordBytes + length;
    }
    return out;
}

// An uncompressed container of the given sections behind the original header (count adjusted), as
// a build before the integrity section wrote them: without that section.
std::vector<uint8_t> container_of(const std::vector<uint8_t>& original, const std::vector<Section>& given)
{
    std::vector<Section> sections;
    for (const Section& s : given)
        if (s.id != kSectionIntegrity)
            sections.push_back(s);
    std::vector<uint8_t> out(original.begin(), original.begin() + kBootStateHeaderBytes);
    platform::le_put_u32(out.data() + 28, uint32_t(sections.size()));
    for (const Section& s : sections) {
        uint8_t rec[kBootStateRecordBytes];
        platform::le_put_u32(rec, s.id);
        platform::le_put_u32(rec + 4, 0);
        platform::le_put_u64(rec + 8, s.payload.size());
        out.insert(out.end(), rec, rec + sizeof rec);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
}

class SavestateRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_game, CORVANE_GUEST_EXE_e2e_game, &fixture_, &error)) << error;
        savestate_reset_requests();
        savestate_store_reset();
    }
    void TearDown() override
    {
        savestate_reset_requests();
        savestate_store_reset();
    }

    // The BIOS checksum is known once a run has loaded the BIOS.
    void configure()
    {
        if (memory_get_bios_checksum() == 0)
            run_machine(fixture_, RunOptions{1});
        savestate_configure(folder_.path().c_str(), memory_get_bios_checksum(), fixture_.entry, "openbios", 0);
    }

    // The machine run to the save point, and a CPU record to snapshot it with.
    CPUState run_to_save_point()
    {
        configure();
        run_machine(fixture_, RunOptions{kSaveAt + 1});
        CPUState cpu{};
        psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        cpu.pc = 0x80012345;
        cpu.gpr[kPsxRegSp] = 0x801FFF00;
        return cpu;
    }

    std::vector<uint8_t> slot_bytes()
    {
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(savestate_read_slot(kSlot, &data, &size));
        std::vector<uint8_t> bytes(data, data + size);
        std::free(data);
        return bytes;
    }

    corvane_test::TempWorkingFolder folder_{"corvane_savestate"};
    Fixture fixture_;
};

TEST_F(SavestateRoundTrip, ALoadedRunContinuesAsTheRunThatSaved)
{
    const RunResult plain = run_machine(fixture_, RunOptions{kTotalVblanks});
    configure();
    RunOptions saving{kTotalVblanks};
    saving.vblank_hook = save_at_vblank;
    const RunResult saved = run_machine(fixture_, saving);
    ASSERT_TRUE(savestate_slot_exists(kSlot)) << savestate_last_status_detail();
    EXPECT_NE(savestate_last_save_pc(), 0u);
    // Taking the save does not disturb the run.
    EXPECT_EQ(saved.ram_digest, plain.ram_digest);
    EXPECT_EQ(saved.vram_digest, plain.vram_digest);
    EXPECT_EQ(saved.spu_digest, plain.spu_digest);
    EXPECT_EQ(saved.register_digest, plain.register_digest);

    s_load_done_at = 0;
    RunOptions loading{kTotalVblanks * 4};
    loading.vblank_hook = load_then_finish;
    const RunResult loaded = run_machine(fixture_, loading);
    ASSERT_NE(s_load_done_at, 0u) << savestate_last_status_detail();
    EXPECT_EQ(loaded.ram_digest, plain.ram_digest);
    EXPECT_EQ(loaded.vram_digest, plain.vram_digest);
    EXPECT_EQ(loaded.spu_digest, plain.spu_digest);
    EXPECT_EQ(loaded.register_digest, plain.register_digest);
    EXPECT_EQ(loaded.cycles_at_stop, plain.cycles_at_stop);
}

TEST_F(SavestateRoundTrip, TheContainerHoldsItsSectionsInOrder)
{
    configure();
    RunOptions saving{kSaveAt + 1};
    saving.vblank_hook = save_at_vblank;
    run_machine(fixture_, saving);
    const std::vector<uint8_t> bytes = slot_bytes();
    BootStateHeader h{};
    ASSERT_TRUE(boot_state_parse_header(bytes.data(), bytes.size(), &h));
    EXPECT_EQ(std::memcmp(bytes.data(), "BXSP", 4), 0);
    EXPECT_EQ(h.version, 6u);
    EXPECT_EQ(h.bios_checksum, memory_get_bios_checksum());
    EXPECT_EQ(h.entry_pc, fixture_.entry);
    EXPECT_EQ(h.codegen_hash, 0xC5974900u);
    EXPECT_EQ(h.abi_tag, 21);
    EXPECT_EQ(h.codegen_version, 10u);
    EXPECT_EQ(h.section_count, 21u);
    const std::vector<Section> sections = sections_of(bytes);
    ASSERT_EQ(sections.size(), 21u);
    for (size_t i = 0; i < sections.size(); i++)
        EXPECT_EQ(sections[i].id, kSectionOrder[i]) << "position " << i;
    EXPECT_EQ(sections[0].payload.size(), 524u);
    EXPECT_EQ(sections[1].payload.size(), kPsxRamSize);
    EXPECT_EQ(sections[15].payload.size(), 12u);  // the GPU rule section
    EXPECT_EQ(sections[17].payload.size(), 64u);
    EXPECT_EQ(sections[11].payload.size(), cdrom_snapshot_bytes());
    EXPECT_EQ(sections[19].payload.size(), 4u);  // the boot progress
    EXPECT_EQ(sections[20].payload.size(), 8u + 8u * 20);  // the integrity section: header and 20 records

    // Peeking finds the saved context the same in the compressed file and in a raw copy.
    uint32_t pc = 0, sp = 0, ra = 0, pc2 = 0, sp2 = 0, ra2 = 0;
    ASSERT_TRUE(boot_state_peek_cpu_context_buffer(bytes.data(), bytes.size(), &pc, &sp, &ra));
    const std::vector<uint8_t> raw = container_of(bytes, sections);
    ASSERT_TRUE(boot_state_peek_cpu_context_buffer(raw.data(), raw.size(), &pc2, &sp2, &ra2));
    EXPECT_EQ(pc, savestate_last_save_pc());
    EXPECT_EQ(std::make_tuple(pc, sp, ra), std::make_tuple(pc2, sp2, ra2));
}

// The whole machine as a container would hold it, section by section (inflated).
std::vector<Section> machine_sections(const CPUState& cpu)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(boot_state_save_buffer(&cpu, memory_get_bios_checksum(), 0, &data, &size));
    const std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return sections_of(bytes);
}

// Each damaged container is refused, and the machine (every section of it and the CPU record) stays
// as it was: a refusal by the section read last as well as by the first device.
TEST_F(SavestateRoundTrip, ARefusedLoadChangesNothing)
{
    configure();
    RunOptions saving{kSaveAt + 1};
    saving.vblank_hook = save_at_vblank;
    run_machine(fixture_, saving);
    const std::vector<uint8_t> good = slot_bytes();
    const std::vector<Section> sections = sections_of(good);
    // Move the machine on so that the container differs from what is running.
    run_machine(fixture_, RunOptions{kTotalVblanks});

    auto without = [&](uint32_t id) {
        std::vector<Section> s;
        for (const Section& x : sections)
            if (x.id != id)
                s.push_back(x);
        return container_of(good, s);
    };
    auto with_payload = [&](uint32_t id, auto&& edit) {
        std::vector<Section> s = sections;
        for (Section& x : s)
            if (x.id == id)
                edit(x.payload);
        return container_of(good, s);
    };
    std::vector<uint8_t> bad_zlib = good;
    bad_zlib[kBootStateHeaderBytes + 16 + 524 + 16 + 40] ^= 0xFF;  // inside the RAM section's zlib stream
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> appended = good;
    for (int i = 0; i < 700; ++i)
        appended.push_back(uint8_t(i * 37));

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"corrupt compressed RAM", bad_zlib},
        {"truncated", truncated},
        {"700 bytes appended", appended},
        {"one byte appended", [&] { std::vector<uint8_t> b = good; b.push_back(0); return b; }()},
        {"no dirty-RAM bitmap", without(14)},
        {"no CPU", without(1)},
        {"scheduler payload refused after CPU and RAM were read",
         with_payload(17, [](std::vector<uint8_t>& p) { platform::le_put_u32(p.data() + 12, 1); })},
        {"DMA section of the wrong size", with_payload(12, [](std::vector<uint8_t>& p) { p.pop_back(); })},
        {"VRAM section of the wrong size", with_payload(8, [](std::vector<uint8_t>& p) { p.resize(p.size() - 2); })},
        {"scheduler thread outside the kernel's table",
         with_payload(17, [](std::vector<uint8_t>& p) { platform::le_put_u32(p.data(), 0x80FFFFF0); })},
        {"timers section of the wrong size", with_payload(5, [](std::vector<uint8_t>& p) { p.pop_back(); })},
        {"GPU stream of the wrong size", with_payload(7, [](std::vector<uint8_t>& p) { p.pop_back(); })},
        {"SPU section of the wrong size", with_payload(9, [](std::vector<uint8_t>& p) { p.push_back(0); })},
        {"CD-ROM index register out of range", with_payload(11, [](std::vector<uint8_t>& p) { p[0] = 0xFF; })},
        {"SIO pad state out of range", with_payload(13, [](std::vector<uint8_t>& p) { p[13] = 0x7F; })},
        {"MDEC section of another version", with_payload(15, [](std::vector<uint8_t>& p) { p[0] ^= 0xFF; })},
        {"instruction-cache tags of the wrong size", with_payload(16, [](std::vector<uint8_t>& p) { p.pop_back(); })},
        {"dirty-RAM bitmap of an odd size", with_payload(14, [](std::vector<uint8_t>& p) { p.pop_back(); })},
        {"device extras whose parts do not fill the section",
         with_payload(kSectionDeviceExtras, [](std::vector<uint8_t>& p) { p.push_back(0); })},
        // The device extras' CD-ROM part comes last, its first sector slot after the ring positions.
        {"CD-ROM sector slot longer than its buffer in the device extras",
         with_payload(kSectionDeviceExtras, [](std::vector<uint8_t>& p) { platform::le_put_u32(p.data() + p.size() - cdrom_snapshot_extra_bytes() + 8, 4000); })},
        {"boot progress of the wrong size", with_payload(kSectionBootProgress, [](std::vector<uint8_t>& p) { p.push_back(0); })},
        {"boot progress with a step this build does not know",
         with_payload(kSectionBootProgress, [](std::vector<uint8_t>& p) { p[3] = 0x80; })},
        {"refused MDEC section moved to the end", [&] {
             std::vector<Section> s = sections;
             auto mdec = std::find_if(s.begin(), s.end(), [](const Section& x) { return x.id == 15; });
             Section moved = *mdec;
             moved.payload[0] ^= 0xFF;
             s.erase(mdec);
             s.push_back(moved);
             return container_of(good, s);
         }()},
    };
    CPUState cpu{};
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte, psx_write_byte);
    cpu.pc = 0x80012345;
    cpu.gpr[kPsxRegSp] = 0x801FFF00;
    for (const auto& c : cases) {
        const Digests before = machine_digests();
        const std::vector<Section> sections_before = machine_sections(cpu);
        CPUState cpu_after = cpu;
        EXPECT_EQ(boot_state_load_buffer(c.bytes.data(), c.bytes.size(), memory_get_bios_checksum(), fixture_.entry, &cpu_after), 0)
            << c.name;
        EXPECT_TRUE(machine_digests() == before) << c.name;
        EXPECT_EQ(std::memcmp(&cpu_after, &cpu, sizeof cpu), 0) << c.name;
        const std::vector<Section> sections_after = machine_sections(cpu);
        ASSERT_EQ(sections_after.size(), sections_before.size()) << c.name;
        for (size_t i = 0; i < sections_after.size(); i++)
            EXPECT_TRUE(sections_after[i].payload == sections_before[i].payload) << c.name << ": section " << sections_after[i].id;
    }

    // Without the optional instruction-cache tags, the GPU rules, the device extras or the boot
    // progress (an older container), the container loads.
    for (uint32_t optional : {16u, 18u, 19u, 20u}) {
        const std::vector<uint8_t> without_optional = without(optional);
        CPUState cpu_loaded = cpu;
        EXPECT_EQ(boot_state_load_buffer(without_optional.data(), without_optional.size(), memory_get_bios_checksum(),
                                         fixture_.entry, &cpu_loaded),
                  1)
            << optional;
    }
    CPUState cpu_loaded = cpu;
    ASSERT_EQ(boot_state_load_buffer(good.data(), good.size(), memory_get_bios_checksum(), fixture_.entry, &cpu_loaded), 1);
    uint32_t pc = 0, sp = 0, ra = 0;
    boot_state_peek_cpu_context_buffer(good.data(), good.size(), &pc, &sp, &ra);
    EXPECT_EQ(cpu_loaded.pc, pc);
}

// A raw container in memory (malloc'd, as the rollback ring keeps them) and its VRAM section.
struct RawSnapshot {
    std::vector<uint8_t> bytes;
    uint32_t dirty_rows = 0;
    int incremental = -1;
    std::vector<uint8_t> vram() const
    {
        for (const Section& s : sections_of(bytes))
            if (s.id == 8)
                return s.payload;
        return {};
    }
};

RawSnapshot take_raw(const CPUState& cpu)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(boot_state_save_buffer_raw(&cpu, memory_get_bios_checksum(), 0, &data, &size));
    RawSnapshot out{std::vector<uint8_t>(data, data + size), boot_state_last_vram_dirty_rows(),
                    boot_state_last_vram_incremental()};
    std::free(data);
    return out;
}

std::vector<uint8_t> live_vram()
{
    const auto* p = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    return std::vector<uint8_t>(p, p + 2 * 1024 * 512);
}

// With VRAM's dirty rows tracked, as while the rollback host runs: the first raw snapshot after the
// mirror's reset copies all 512 rows, one with nothing drawn since copies none, one after a transfer
// copies just its rows; each holds the VRAM the GPU holds. Loading an earlier one puts back exactly
// its VRAM (the rows drawn since return to what it saw), and the next snapshot copies no row again.
TEST_F(SavestateRoundTrip, RawSnapshotsCopyOnlyTheDrawnVramRowsAndALoadPutsTheRowsBack)
{
    CPUState cpu = run_to_save_point();
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();

    const RawSnapshot first = take_raw(cpu);
    EXPECT_EQ(first.dirty_rows, 512u);
    EXPECT_EQ(first.incremental, 0);
    EXPECT_TRUE(first.vram() == live_vram());

    const RawSnapshot quiet = take_raw(cpu);
    EXPECT_EQ(quiet.dirty_rows, 0u);
    EXPECT_EQ(quiet.incremental, 1);
    EXPECT_TRUE(quiet.bytes == first.bytes);

    constexpr int kRows = 4, kAtRow = 100, kWidth = 64;
    std::vector<uint16_t> pixels(kRows * kWidth);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(~first.vram()[kAtRow * 2048 + i] * 7 + i);
    gr_vram_transfer_in(32, kAtRow, kWidth, kRows, pixels.data());
    const RawSnapshot drawn = take_raw(cpu);
    EXPECT_EQ(drawn.dirty_rows, uint32_t(kRows));
    EXPECT_EQ(drawn.incremental, 1);
    EXPECT_TRUE(drawn.vram() == live_vram());
    EXPECT_FALSE(drawn.vram() == first.vram());

    CPUState loaded = cpu;
    ASSERT_EQ(boot_state_load_buffer(first.bytes.data(), first.bytes.size(), memory_get_bios_checksum(), 0, &loaded), 1);
    EXPECT_TRUE(live_vram() == first.vram());
    const RawSnapshot after_load = take_raw(cpu);
    EXPECT_EQ(after_load.dirty_rows, 0u);
    EXPECT_EQ(after_load.incremental, 1);
    EXPECT_TRUE(after_load.vram() == first.vram());

    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
}

// The RAM CRC the state digests take is kept page by page, and is RAM's after every way RAM
// changes: a store through the bus, a write through the RAM pointer that is noted, a snapshot
// loaded over a changed machine, a snapshot taken inside a device step; and it stays RAM's while
// nothing changes.
TEST_F(SavestateRoundTrip, TheRamCrcKeptPageByPageIsRamsAfterEveryChange)
{
    CPUState cpu = run_to_save_point();
    struct Case {
        const char* what;
        void (*change)(const RawSnapshot& taken, CPUState* cpu);
    };
    const Case cases[] = {
        {"nothing happened", [](const RawSnapshot&, CPUState*) {}},
        {"a compressed snapshot", [](const RawSnapshot&, CPUState* c) {
             uint8_t* data = nullptr;
             size_t size = 0;
             EXPECT_TRUE(boot_state_save_buffer(c, memory_get_bios_checksum(), 0, &data, &size));
             std::free(data);
         }},
        {"stores through the bus", [](const RawSnapshot&, CPUState*) {
             psx_write_word(0x80100000, 0x12345678);
             psx_write_half(0x80101FFE, 0xBEEF);
             psx_write_byte(0x801FFFFF, 0x5A);
         }},
        {"a noted write through the RAM pointer", [](const RawSnapshot&, CPUState*) {
             memory_get_ram_ptr()[0x150000] ^= 0xFF;
             memory_ram_written_note(0x150000, 1);
         }},
        // The state taken before the case, loaded over RAM that a store changed since.
        {"a snapshot loaded over a changed machine", [](const RawSnapshot& t, CPUState* c) {
             psx_write_word(0x80120000, ~memory_ram_load_word(0x120000));
             EXPECT_EQ(boot_state_load_buffer(t.bytes.data(), t.bytes.size(), memory_get_bios_checksum(), 0, c), 1);
         }},
        {"taken inside a device step", [](const RawSnapshot&, CPUState* c) {
             psx_set_in_device_service(1);
             take_raw(*c);
             psx_set_in_device_service(0);
         }},
    };
    for (const Case& c : cases) {
        const RawSnapshot taken = take_raw(cpu);
        uint32_t before = 0;
        ASSERT_EQ(boot_state_ram_crc_current(&before), 1) << c.what;
        c.change(taken, &cpu);
        uint32_t state = 0;
        ASSERT_EQ(boot_state_ram_crc_current(&state), 1) << c.what;
        EXPECT_EQ(~state, crc32_compute(memory_get_ram_ptr(), kPsxRamSize)) << c.what;
    }
}

TEST(SavestateContainer, HeaderRefusalsNameEveryFailedCheck)
{
    std::vector<uint8_t> header(kBootStateHeaderBytes);
    const uint32_t words[] = {kBootStateMagic, 6, 0x1111, 0x80010000, kBootStateCodegenHash, 21, 10, 17, 0};
    for (size_t i = 0; i < 9; i++)
        platform::le_put_u32(header.data() + 4 * i, words[i]);
    std::vector<uint8_t> huge(kBootStateMaxBytes + 1);
    std::copy(header.begin(), header.end(), huge.begin());
    std::vector<uint8_t> old_version = header;
    platform::le_put_u32(old_version.data() + 4, 5);

    const struct {
        const std::vector<uint8_t>* bytes;
        size_t size;
        uint32_t bios, entry;
        const char* reason;
    } cases[] = {
        {&header, kBootStateHeaderBytes - 1, 0x1111, 0x80010000, "missing_or_truncated"},
        {&huge, huge.size(), 0x1111, 0x80010000, "too_large"},
        {&header, header.size(), 0x2222, 0x80020000, "bios=00001111(want 00002222),entry=80010000(want 80020000)"},
        {&old_version, header.size(), 0x1111, 0x80010000, "version=5(want 6..6)"},
        {&header, header.size(), 0x1111, 0x80010000, ""},
    };
    for (const auto& c : cases) {
        char reason[256] = "stale";
        const int ok = boot_state_check_buffer(c.bytes->data(), c.size, c.bios, c.entry, reason, sizeof reason);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(ok, c.reason[0] == '\0' ? 1 : 0) << c.reason;
    }
}

TEST(SavestateContainer, SectionsFrom256BytesAreCompressedUnlessTheSinkIsRaw)
{
    const std::vector<uint8_t> payload(256, 0xAB);
    const struct {
        size_t length;
        bool raw;
        uint32_t compressed;
    } cases[] = {{255, false, 0}, {256, false, 1}, {256, true, 0}, {0, false, 0}};
    for (const auto& c : cases) {
        BootStateSink sink{};
        sink.raw = c.raw;
        ASSERT_TRUE(boot_state_write_section(&sink, 9, payload.data(), c.length));
        EXPECT_EQ(platform::le_get_u32(sink.data + 4), c.compressed) << c.length;
        if (c.compressed) {
            EXPECT_EQ(platform::le_get_u32(sink.data + 16), c.length);
            EXPECT_LT(sink.used, 16 + c.length);
        } else {
            EXPECT_EQ(sink.used, 16 + c.length);
        }
        std::free(sink.data);
    }
}

}  // namespace
}  // namespace e2e_test
