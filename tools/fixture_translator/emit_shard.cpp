/*
 * Turns one captured region into the text of a shard's C++ source and its manifest, and appends
 * both to the caller's list; nothing is written to disk here. The source is joined from a banner,
 * a fixed prelude, a block of C-linkage declarations, the generated functions and the exports, and
 * that order matters: the prelude opens a namespace that the exports close, so the generated
 * functions resolve the runtime's operation names to the prelude's wrappers. Those wrappers call
 * through a table pointer that stays null until overlay_init runs, so initialisation has to come
 * before any generated function is entered.
 */
#include "tools/fixture_translator/emit_shard.h"

#include "runtime/disc/crc32.h"
#include "runtime/overlay/overlay_shard.h"
#include "tools/fixture_translator/hex_text.h"

namespace xlat {

namespace {

// The runtime's operations as the generated bodies name them, each reached through its slot of
// the service table. The shard keeps its own copies of the contract's process-wide words: they
// only matter inside its own code. Its cycles are charged as the interpreter charges them: every
// instruction makes its whole step in its place (its own cycle, absorbed by a running load overlap
// or charged, then the scoreboard step that commits the previous instruction's load), and every
// service that reads or moves the count sees all cycles charged before it. Steps are never merged:
// a merged run would charge a later instruction's cycle before a multiply or divide reads the count.
// So a shard ends a call in the interpreter's state, scoreboard and cycle count included.
const char* kShardPrelude = R"(#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_ld_scoreboard.h"
#include "runtime/core/psx_unaligned_merge.h"

namespace shard {

void* const* svc = nullptr;
uint32_t pending = 0;  // cycles charged since the last flush
int32_t g_psx_cyc_bb_defer = 0;
uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
constexpr int32_t g_psx_precise_slice = 0;  // shards run whole blocks

enum : int {
    kSvcAdvanceCycles = 3, kSvcGteExecute = 4, kSvcSyscall = 5, kSvcUnknownDispatch = 6,
    kSvcBadEntry = 16, kSvcLoadWord = 17, kSvcLoadHalf = 18, kSvcLoadByte = 19, kSvcLwc2Read = 20,
    kSvcIcacheFetch = 21, kSvcMuldivSet = 22, kSvcMuldivStall = 23, kSvcMultLatencyS = 24,
    kSvcMultLatencyU = 25, kSvcGteStall = 26, kSvcGteRead = 27, kSvcSliceBlock = 28, kSvcGteReadData = 29,
    kSvcGteReadCtrl = 30, kSvcGteWriteData = 31, kSvcGteWriteCtrl = 32, kSvcRfeMarkEscape = 33,
    kSvcGtePrecisionStore = 35, kSvcCiAt = 2,
};

template <typename F>
F* service(int slot) { return reinterpret_cast<F*>(svc[slot]); }

inline void psx_cyc_batch_flush()
{
    if (pending != 0) {
        const uint32_t n = pending;
        pending = 0;
        service<void(uint32_t)>(kSvcAdvanceCycles)(n);
    }
}
inline void psx_cyc_bb_defer_end()
{
    if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0)
        psx_cyc_batch_flush();
}
// A service that reads or moves the cycle count (or works the scoreboard with it), after the
// cycles charged so far were committed.
template <typename F>
F* timed_service(int slot)
{
    psx_cyc_batch_flush();
    return service<F>(slot);
}
inline void psx_cyc_step(CPUState* cpu, uint32_t mask)
{
    const PsxLdView v = psx_ld_view(cpu);
    if (!psx_ld_absorb_own_cycle(cpu, v.slot))
        ++pending;
    psx_ld_step_viewed(cpu, mask, v);
}
inline void psx_cyc_step_slow(CPUState* cpu, uint32_t mask) { psx_cyc_step(cpu, mask); }
inline void psx_cyc_step_any(CPUState* cpu, uint32_t mask) { psx_cyc_step(cpu, mask); }
// Runs are never worked out ahead: their members make their steps in place. What a worked-out run
// would add to the batch is what the shard has charged since the last flush.
inline bool psx_cyc_quiet_run(const CPUState*, uint32_t, bool) { return false; }
uint32_t& g_psx_cyc_batch = pending;
inline void psx_check_interrupts_at(CPUState* cpu, uint32_t pc) { service<void(CPUState*, uint32_t)>(kSvcCiAt)(cpu, pc); }
inline void psx_icache_fetch(CPUState* cpu, uint32_t pc) { timed_service<void(CPUState*, uint32_t)>(kSvcIcacheFetch)(cpu, pc); }
inline uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t a, uint32_t rt, uint32_t mask)
{
    return timed_service<uint32_t(CPUState*, uint32_t, uint32_t, uint32_t)>(kSvcLoadWord)(cpu, a, rt, mask);
}
inline uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t a, uint32_t rt, uint32_t mask)
{
    return timed_service<uint32_t(CPUState*, uint32_t, uint32_t, uint32_t)>(kSvcLoadHalf)(cpu, a, rt, mask);
}
inline uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t a, uint32_t rt, uint32_t mask)
{
    return timed_service<uint32_t(CPUState*, uint32_t, uint32_t, uint32_t)>(kSvcLoadByte)(cpu, a, rt, mask);
}
inline uint32_t psx_lwl(CPUState* cpu, uint32_t a, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    return psx_lwl_merge(a, rt_value, psx_cyc_load_word(cpu, a & ~3u, rt, mask));
}
inline uint32_t psx_lwr(CPUState* cpu, uint32_t a, uint32_t rt_value, uint32_t rt, uint32_t mask)
{
    return psx_lwr_merge(a, rt_value, psx_cyc_load_word(cpu, a & ~3u, rt, mask));
}
inline uint32_t psx_sw_merge_base(CPUState* cpu, uint32_t a)
{
    psx_cyc_batch_flush();  // the read may reach a device, which runs to the count
    return cpu->read_word(a & ~3u);
}
inline void psx_swl(CPUState* cpu, uint32_t a, uint32_t value) { cpu->write_word(a & ~3u, psx_swl_merge(a, value, psx_sw_merge_base(cpu, a))); }
inline void psx_swr(CPUState* cpu, uint32_t a, uint32_t value) { cpu->write_word(a & ~3u, psx_swr_merge(a, value, psx_sw_merge_base(cpu, a))); }
inline uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t a) { return timed_service<uint32_t(CPUState*, uint32_t)>(kSvcLwc2Read)(cpu, a); }
inline void psx_muldiv_set(CPUState* cpu, uint32_t latency) { timed_service<void(CPUState*, uint32_t)>(kSvcMuldivSet)(cpu, latency); }
inline void psx_muldiv_stall(CPUState* cpu) { timed_service<void(CPUState*)>(kSvcMuldivStall)(cpu); }
inline uint32_t psx_mult_latency_s(uint32_t rs) { return service<uint32_t(uint32_t)>(kSvcMultLatencyS)(rs); }
inline uint32_t psx_mult_latency_u(uint32_t rs) { return service<uint32_t(uint32_t)>(kSvcMultLatencyU)(rs); }
inline void psx_gte_stall(CPUState* cpu) { timed_service<void(CPUState*)>(kSvcGteStall)(cpu); }
inline void psx_gte_read(CPUState* cpu, uint32_t rt) { timed_service<void(CPUState*, uint32_t)>(kSvcGteRead)(cpu, rt); }
inline int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t len, int force)
{
    return service<int(CPUState*, uint32_t, uint32_t, int)>(kSvcSliceBlock)(cpu, pc, len, force);
}
inline uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return timed_service<uint32_t(CPUState*, uint32_t)>(kSvcGteReadData)(cpu, reg); }
inline uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return timed_service<uint32_t(CPUState*, uint32_t)>(kSvcGteReadCtrl)(cpu, reg); }
inline void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v) { timed_service<void(CPUState*, uint32_t, uint32_t)>(kSvcGteWriteData)(cpu, reg, v); }
inline void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v) { timed_service<void(CPUState*, uint32_t, uint32_t)>(kSvcGteWriteCtrl)(cpu, reg, v); }
inline void gte_execute(CPUState* cpu, uint32_t word) { timed_service<void(CPUState*, uint32_t)>(kSvcGteExecute)(cpu, word); }
inline void gte_precision_store_word(uint32_t a, uint32_t reg) { service<void(uint32_t, uint32_t)>(kSvcGtePrecisionStore)(a, reg); }
inline void psx_rfe_mark_escape() { service<void()>(kSvcRfeMarkEscape)(); }
inline int32_t psx_syscall(CPUState* cpu, uint32_t code)
{
    return timed_service<int32_t(CPUState*, uint32_t)>(kSvcSyscall)(cpu, code);
}
inline void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t phys)
{
    timed_service<void(CPUState*, uint32_t, uint32_t)>(kSvcUnknownDispatch)(cpu, target, phys);
}
inline void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc)
{
    service<void(CPUState*, uint32_t, uint32_t)>(kSvcBadEntry)(cpu, owner, pc);
}

)";

// The shard's own exports.
std::string shard_exports()
{
    // The text first closes the namespace opened by the prelude, so it has to come last in the
    // source. kOverlayAbi is baked in as a literal, which makes overlay_abi report the value the
    // translator was built with. overlay_init keeps the table's address and copies none of its
    // slots, so the table must outlive every use of the shard. A flush with cycles pending calls
    // through that table; with none pending it does nothing.
    return "}  // namespace shard\n\nextern \"C\" {\n\n"
           "uint32_t overlay_abi() { return " + std::to_string(kOverlayAbi) + "u; }\n"
           "void overlay_init(void* const* table) { shard::svc = table; }\n"
           "void overlay_flush_cycles() { shard::psx_cyc_batch_flush(); }\n\n"
           "}  // extern \"C\"\n";
}

// Checksums only the function's own bytes, from fn.start up to but not including fn.end, so a
// change elsewhere in the region leaves this value as it was. The whole range must lie inside
// region.bytes.
uint32_t range_crc(const CaptureRegion& region, const Function& fn)
{
    // The buffer begins at load_addr, so the difference is a byte offset: a function at 0x80100040
    // in a region loaded at 0x80100000 starts at offset 0x40. Both addresses must use the same
    // segment form, or the difference is no offset into the buffer.
    const uint8_t* bytes = region.bytes.data() + (fn.start - region.load_addr);
    return crc32_compute(bytes, fn.end - fn.start);
}

}  // namespace

// Works in local strings and appends to `out` only once everything has succeeded, so a false
// return leaves the list as it was. On success the source is appended first, then the manifest;
// entries already in the list are kept.
bool emit_shard(const CaptureRegion& region, std::vector<UnitFile>* out, std::string* error)
{
    const ProgramMap& map = region.map;
    // Tested before the function count, so a region that already carries its own reason reports
    // that one rather than the general message below.
    if (!region.unusable.empty()) {
        *error = region.unusable;
        return false;
    }
    // Only functions count here: a region that has nothing but unknown-dispatch stubs is refused
    // too, since its manifest would have no entries.
    if (map.functions.empty()) {
        *error = "nothing in the region at " + hex_address(region.load_addr) + " was entered";
        return false;
    }
    // Shared by all functions of the shard and keyed by name, so a function called from several
    // bodies is still declared once.
    Declarations decls;
    std::string code, manifest;
    for (const Function& fn : map.functions) {
        // emit_body has filled in `error` when it fails, and the text gathered so far is dropped
        // with the locals.
        if (!emit_body(map, fn, &decls, &code, error))
            return false;
        // emit_body records the functions a body calls, not the body itself. Adding the entry here
        // gives it C linkage even when nothing else in the shard calls it.
        decls[entry_name(map, fn.start)] = entry_declaration(map, fn.start);
        // Going through the physical address gives a function one manifest key, whichever segment
        // its start address was expressed in.
        const uint32_t entry = kOverlayKseg0 | psx_phys(fn.start);
        // The F line pairs the entry with the checksum of its code, and the R line below pairs the
        // same entry with its length in bytes, not its end address. A function from 0x80100040 to
        // 0x80100080 gets "R 80100040 00000040".
        manifest += "F " + hex8(entry) + " " + hex8(range_crc(region, fn)) + "\n";
        manifest += "R " + hex8(entry) + " " + hex8(fn.end - fn.start) + "\n";
    }
    // These stubs get a definition and a declaration but no manifest lines, because they stand for
    // addresses with no captured function range to checksum or measure.
    for (uint32_t run : map.unknown_stubs) {
        emit_unknown_stub(map, run, &code);
        decls[entry_name(map, run)] = entry_declaration(map, run);
    }
    // Every generated function has C linkage: the manifest's entries are looked up by name.
    const std::string linkage = "extern \"C\" {\n" + declarations(decls) + "}\n\n";

    // This checksum covers the whole region, unlike the per-function ones in the manifest. Two
    // captures at one load address with different contents therefore normally get different file
    // names, and the source and manifest of one capture share a stem.
    const std::string stem = hex8(psx_phys(region.load_addr)) + "_" + hex8(crc32_compute(region.bytes.data(), region.bytes.size()));
    // The declarations come before the code because a body may call a function defined further
    // down. They also settle the linkage: a later definition that names none keeps that of its
    // first declaration.
    out->push_back({stem + ".cpp", banner("Overlay shard " + stem) + kShardPrelude + linkage + code + shard_exports()});
    // No banner is added here, so the manifest holds nothing but its F and R lines.
    out->push_back({stem + kOverlayManifestExt, manifest});
    return true;
}

}  // namespace xlat
