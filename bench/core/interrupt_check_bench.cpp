// The interrupt check that generated code runs at every taken branch: its fast paths (nothing
// pending; a request masked by SR) and one whole delivery through a RAM vector and an RFE handler.
// Target of the fast paths: a few nanoseconds per check.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/sio/sio.h"
#include "runtime/timers/timers.h"
#include "tests/support/fixture_backend.h"

namespace {

constexpr uint32_t kHandler = 0xBFC10000;
constexpr uint32_t kResumePc = 0x80010000;
constexpr uint32_t kLoopTurnBytes = 8;  // the second branch of the polling loop

// Acknowledges the request and returns from the exception.
void fn_handler(CPUState* cpu)
{
    i_stat = 0;
    psx_irq_refresh_cause_ip2();
    uint32_t& sr = cpu->cop0[kPsxCop0Sr];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[kPsxCop0Epc];
}

const PsxBiosImage kImage = {0x500, 0x600, 0x1E4D4, 0, 0, kPsxBiosRomSize, 0, 0, "", "BENCH", 1};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, nullptr, 0};

CPUState s_cpu;

CPUState* make_cpu()
{
    psx_bios_activate(&kBackend);
    psx_cpu_state_reset(&s_cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    memory_set_sr_ptr(&s_cpu.cop0[kPsxCop0Sr]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[kPsxCop0Cause]);
    // The devices the check and the idle-loop skip ask, attached as at start-up.
    timers_init();
    dma_init();
    sio_init();
    cdrom_init(nullptr);
    gpu_init();
    interrupts_init();
    psx_write_word(0x80000080, 0x3C1ABFC1);  // lui k0,0xBFC1
    psx_write_word(0x80000084, 0x275A0000);  // addiu k0,k0,0
    return &s_cpu;
}

// Nothing pending, at the two branches of a polling loop (their resume PCs alternate), with the
// idle-loop skip off and on: with the skip on each check starts the loop watch again, as it does
// in a loop that touches a device every turn.
void BM_CheckNothingPending(benchmark::State& state)
{
    CPUState* cpu = make_cpu();
    cpu->cop0[kPsxCop0Sr] = 0x401;
    const int32_t idle_skip_before = g_idle_skip_enabled;
    g_idle_skip_enabled = int32_t(state.range(0));
    for (auto _ : state) {
        psx_check_interrupts_at(cpu, kResumePc);
        psx_check_interrupts_at(cpu, kResumePc + kLoopTurnBytes);
    }
    g_idle_skip_enabled = idle_skip_before;
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_CheckNothingPending)->ArgName("idle_skip")->Arg(0)->Arg(1);

void BM_CheckMaskedBySr(benchmark::State& state)
{
    CPUState* cpu = make_cpu();
    cpu->cop0[kPsxCop0Sr] = 0x400;
    i_mask = 1;
    psx_irq_raise(0, 0);
    for (auto _ : state)
        psx_check_interrupts_at(cpu, kResumePc);
}
BENCHMARK(BM_CheckMaskedBySr);

void BM_DeliveryRoundTrip(benchmark::State& state)
{
    CPUState* cpu = make_cpu();
    i_mask = 1;
    for (auto _ : state) {
        cpu->cop0[kPsxCop0Sr] = 0x401;
        post_exception_cooldown_until = 0;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(cpu, kResumePc);
    }
}
BENCHMARK(BM_DeliveryRoundTrip);

}  // namespace

const PsxBiosBackend* const psx_bios_registry[] = {&kBackend};
const uint32_t psx_bios_registry_count = 1;
const PsxBiosDispatchEntry dispatch_table[] = {{kHandler & kPsxPhysMask, 0, fn_handler}, {0, 0, nullptr}};
const PsxGameDispatchEntry k_psx_game_dispatch[] = {{0, 0, 0, 0, nullptr}};
const PsxGameCodeRange k_psx_game_code_ranges[] = {{0, 0}};
