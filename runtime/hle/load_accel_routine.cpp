// The vsync routine's negative-argument path, instruction by instruction as its generated function
// runs it: the same cache fetches, cycle steps and register masks, timed loads, stores through the
// bus and interrupt checks at the ends of its blocks, so taking the shortcut leaves the guest in the
// same state, at the same cycle, as the generated code would.
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/psx_timing.h"
#include "runtime/hle/load_accel_internal.h"

namespace {

inline constexpr int kRegV1 = 3;
inline constexpr int kRegS0 = 16;
inline constexpr int kRegS1 = 17;

inline constexpr uint32_t bit(int reg) { return 1u << reg; }
inline constexpr uint32_t kMaskV0 = bit(kPsxRegV0), kMaskV1 = bit(kRegV1), kMaskA0 = bit(kPsxRegA0);
inline constexpr uint32_t kMaskS1 = bit(kRegS1), kMaskSp = bit(kPsxRegSp), kMaskRa = bit(kPsxRegRa);

inline constexpr uint32_t kFrameBytes = 32;
inline constexpr uint32_t kSavedRa = 24, kSavedS1 = 20, kSavedS0 = 16;
inline constexpr uint32_t kLowHalf = 0xFFFF;
inline constexpr uint32_t kLineMask = 15;  // instruction-cache lines are 16 bytes

// Offsets of the path's three blocks: the entry, the branch target that reads the counter, and the
// shared epilogue the jump reaches.
inline constexpr uint32_t kCounterBlock = 64;
inline constexpr uint32_t kEpilogueBlock = 304;

struct Routine {
    CPUState* cpu;
    uint32_t f;

    // Before each instruction: a fetch where a block starts or a cache line begins.
    void fetch(uint32_t offset, bool block_start = false) const
    {
        const uint32_t pc = f + offset;
        if (block_start || (pc & kLineMask) == 0)
            psx_icache_fetch(cpu, pc);
    }
    void step(uint32_t offset, uint32_t mask) const
    {
        fetch(offset);
        psx_cyc_step(cpu, mask);
    }
    uint32_t load(uint32_t offset, uint32_t address, int rt, uint32_t base_mask) const
    {
        fetch(offset);
        return psx_cyc_load_word(cpu, address, uint32_t(rt), base_mask);
    }
    void store(uint32_t offset, uint32_t address, int rt) const
    {
        step(offset, kMaskSp | bit(rt));
        diag_word_store(g_debug_last_store_pc, f + offset);
        cpu->write_word(address, cpu->gpr[rt]);
    }
    // A register-only load of an I/O word: its timing without the read.
    void timed_io_load(uint32_t offset, uint32_t address, int rt, uint32_t base_mask) const
    {
        fetch(offset);
        psx_cyc_load_word_timing_only(cpu, address, uint32_t(rt), base_mask);
    }
    void block_end(uint32_t next_pc) const
    {
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, next_pc);
    }
};

}  // namespace

void vsync_query_run_routine(CPUState* cpu, const VsyncQueryConfig& cfg)
{
    const Routine r{cpu, cfg.func};
    uint32_t* gpr = cpu->gpr;
    g_psx_last_fn_entry = cfg.func;
    ++g_psx_cyc_bb_defer;

    r.fetch(0, true);
    psx_cyc_step(cpu, kMaskV0);  // LUI v0
    gpr[kPsxRegV0] = r.load(4, cfg.gpustat_ptr, kPsxRegV0, kMaskV0);
    r.step(8, kMaskV1);  // LUI v1
    gpr[kRegV1] = r.load(12, cfg.timer1_ptr, kRegV1, kMaskV1);
    r.step(16, kMaskSp);
    gpr[kPsxRegSp] -= kFrameBytes;
    r.store(20, gpr[kPsxRegSp] + kSavedRa, kPsxRegRa);
    r.store(24, gpr[kPsxRegSp] + kSavedS1, kRegS1);
    r.store(28, gpr[kPsxRegSp] + kSavedS0, kRegS0);
    r.timed_io_load(32, kGpustatAddress, kRegS0, kMaskV0);
    gpr[kRegS0] = 0;
    r.timed_io_load(36, kTimer1CountAddress, kPsxRegV0, kMaskV1);
    gpr[kPsxRegV0] = 0;
    r.step(40, kMaskV1);  // LUI v1
    gpr[kRegV1] = r.load(44, cfg.timer1_cache, kRegV1, kMaskV1);
    r.step(48, 0);
    r.step(52, kMaskV0 | kMaskV1);
    gpr[kPsxRegV0] -= gpr[kRegV1];
    r.step(56, kMaskA0);  // BLTZ a0, taken for the query argument
    r.step(60, kMaskS1 | kMaskV0);
    gpr[kRegS1] = gpr[kPsxRegV0] & kLowHalf;
    r.block_end(cfg.func + kCounterBlock);

    r.fetch(kCounterBlock, true);
    psx_cyc_step(cpu, kMaskV0);  // LUI v0
    gpr[kPsxRegV0] = r.load(68, cfg.counter, kPsxRegV0, kMaskV0);
    r.step(72, 0);  // J to the epilogue
    r.step(76, 0);
    r.block_end(cfg.func + kEpilogueBlock);

    r.fetch(kEpilogueBlock, true);
    gpr[kPsxRegRa] = psx_cyc_load_word(cpu, gpr[kPsxRegSp] + kSavedRa, kPsxRegRa, kMaskSp);
    gpr[kRegS1] = r.load(308, gpr[kPsxRegSp] + kSavedS1, kRegS1, kMaskSp);
    gpr[kRegS0] = r.load(312, gpr[kPsxRegSp] + kSavedS0, kRegS0, kMaskSp);
    r.step(316, kMaskSp);
    gpr[kPsxRegSp] += kFrameBytes;
    r.step(320, kMaskRa);  // JR ra
    const uint32_t return_pc = gpr[kPsxRegRa];
    r.step(324, 0);
    r.block_end(return_pc);
    cpu->pc = return_pc;
    psx_cyc_bb_defer_end();
}
