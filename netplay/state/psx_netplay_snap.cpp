#include "netplay/state/psx_netplay_snap.h"

#include <time.h>

#include <cstdio>

#include "netplay/sched/qvo_snap_ring.h"
#include "netplay/state/psx_netplay_bound_machine.h"

namespace {

constexpr uint32_t kTelemetryEvery = 64;
constexpr double kPercent = 100.0;

struct Telemetry {
    uint32_t count;
    uint64_t bytes;
    double ms;
    uint64_t rows;
    uint32_t incremental;
};

Telemetry s_tele;

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

}  // namespace

bool netplay_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t token, uint32_t entry_pc)
{
    if (!ring || !cpu || !g_np_machine || !g_np_machine->snapshot_raw)
        return false;
    const double start = now_ms();
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!g_np_machine->snapshot_raw(cpu, token, entry_pc, &blob, &size))
        return false;
    const double took = now_ms() - start;
    const uint32_t rows = g_np_machine->snapshot_dirty_rows ? g_np_machine->snapshot_dirty_rows() : 0;
    const int incremental = g_np_machine->snapshot_incremental ? g_np_machine->snapshot_incremental() : 0;
    ++s_tele.count;
    s_tele.bytes += size;
    s_tele.ms += took;
    s_tele.rows += rows;
    s_tele.incremental += incremental ? 1 : 0;
    if (s_tele.count % kTelemetryEvery == 0) {
        const double n = double(s_tele.count);
        std::fprintf(stderr,
                     "corvane: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
                     "(avg_dirty=%.1f incr%%=%.0f)\n",
                     s_tele.count, took, s_tele.ms / n, size, double(s_tele.bytes) / n, rows, incremental,
                     double(s_tele.rows) / n, kPercent * double(s_tele.incremental) / n);
    }
    return qvo_snap_ring_store(ring, tick, blob, size) != 0;
}

bool netplay_snap_ring_load(QvoSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t token, uint32_t entry_pc)
{
    size_t size = 0;
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, &size);
    if (!blob || !cpu || size == 0 || !g_np_machine || !g_np_machine->snapshot_load)
        return false;
    return g_np_machine->snapshot_load(blob, size, token, entry_pc, cpu) != 0;
}
