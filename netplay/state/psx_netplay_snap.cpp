/*
 * Saves and loads machine snapshots in a ring keyed by tick. A save has the machine build a blob,
 * adds its time and size to the telemetry and stores it; a load looks the blob up and hands it
 * back to the machine. With PSX_RB_SNAP_VERIFY=1, a save in the ring's own form also keeps a raw
 * container and the machine's digests, and a load of that snapshot compares against them.
 * Verification only prints: a mismatch does not change what the load returns. The telemetry and
 * the kept records are shared by all rings.
 */
#include "netplay/state/psx_netplay_snap.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netplay/sched/qvo_snap_ring.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_digest.h"
#include "platform/env_switch.h"

namespace {

constexpr uint32_t kTelemetryEvery = 64;
constexpr double kPercent = 100.0;

// Totals since the process started, never reset, so the printed averages cover every save and not
// just the last 64.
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
    // The monotonic clock is used so that a change of the system time cannot distort a measured
    // duration.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
}

platform::EnvSwitch s_verify_switch{"PSX_RB_SNAP_VERIFY"};

bool verify_on()
{
    static const bool on = s_verify_switch.text() == "1";
    return on;
}

// What the verification keeps of a stored snapshot: the raw container taken beside it and the
// machine's digests at the save.
constexpr int kVerifyDigests = 8;
struct Kept {
    uint32_t tick;
    // Used only to recognise the ring's block by its address; it is not owned here and may dangle
    // once the ring drops the snapshot, so it must not be read through.
    const uint8_t* blob;
    std::vector<uint8_t> container;
    uint32_t digests[kVerifyDigests];
};
std::vector<Kept> s_kept;

void machine_digests(const CPUState* cpu, uint32_t out[kVerifyDigests])
{
    // The core digest leaves the PC out because a snapshot's resume PC may differ from where the
    // CPU stopped. The SPU registers are listed beside aux, which covers them too, so a mismatch
    // in aux alone points to sound RAM or the MDEC.
    const uint32_t d[kVerifyDigests] = {netplay_core_digest_without_pc(cpu), netplay_av_digest(),    netplay_aux_digest(),
                                        netplay_cdrom_digest(),              netplay_spad_digest(),  netplay_dma_digest(),
                                        netplay_sio_digest(),                netplay_spu_regs_digest()};
    std::memcpy(out, d, sizeof d);
}

// The entries whose ring snapshot is gone, dropped, and those of a tick stored again (its new
// block may have the address the replaced one had).
void prune_kept(const QvoSnapRing* ring, uint32_t stored)
{
    std::erase_if(s_kept, [ring, stored](const Kept& k) {
        return k.tick == stored || qvo_snap_ring_peek(ring, k.tick, nullptr) != k.blob;
    });
}

void keep_for_verify(const QvoSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t token, uint32_t entry_pc)
{
    prune_kept(ring, tick);
    size_t size = 0;
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, &size);
    uint8_t* full = nullptr;
    size_t full_size = 0;
    // The raw container is taken from the same CPU, token and entry PC as the stored blob, so
    // nothing may run the machine between the save and this call.
    if (!blob || !g_np_machine->snapshot_raw || !g_np_machine->snapshot_raw(cpu, token, entry_pc, &full, &full_size))
        return;
    Kept k{tick, blob, std::vector<uint8_t>(full, full + full_size), {}};
    // The container now lives in the vector, so the machine's malloc block is released here.
    std::free(full);
    machine_digests(cpu, k.digests);
    s_kept.push_back(std::move(k));
}

const Kept* kept_for(const QvoSnapRing* ring, uint32_t tick)
{
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, nullptr);
    // Both tick and address must match, so a record of a replaced block is not used. The returned
    // pointer lasts only until s_kept is next changed, which a load does not do.
    for (const Kept& k : s_kept)
        if (k.tick == tick && k.blob == blob)
            return &k;
    return nullptr;
}

// The ring snapshot of the tick, before its load: it stands for the container taken beside it.
bool verify_container(const Kept& k, const uint8_t* blob, size_t size)
{
    size_t container_size = 0;
    const uint8_t* container = g_np_machine->snapshot_container(blob, size, &container_size);
    return container && container_size == k.container.size() &&
           std::memcmp(container, k.container.data(), container_size) == 0;
}

// After the load: the machine shows the digests it had at the save. Every mismatch is printed.
void verify_load(const Kept& k, bool same_container, const CPUState* cpu, size_t ring_bytes)
{
    static const char* const kNames[kVerifyDigests] = {"core", "av", "aux", "cd", "spad", "dma", "sio", "spu_regs"};
    uint32_t now[kVerifyDigests];
    machine_digests(cpu, now);
    // A container mismatch alone already rules out the ok line, even if all digests agree after
    // the load.
    bool ok = same_container;
    if (!same_container)
        std::fprintf(stderr, "corvane: rb snap VERIFY FAIL tick=%u part=container bytes=%zu\n", k.tick, k.container.size());
    for (int i = 0; i < kVerifyDigests; ++i)
        if (now[i] != k.digests[i]) {
            ok = false;
            std::fprintf(stderr, "corvane: rb snap VERIFY FAIL tick=%u part=%s saved=%08x loaded=%08x\n", k.tick, kNames[i],
                         k.digests[i], now[i]);
        }
    if (ok)
        std::fprintf(stderr, "corvane: rb snap verify ok tick=%u ring_bytes=%zu full_bytes=%zu core=%08x\n", k.tick,
                     ring_bytes, k.container.size(), now[0]);
}

}  // namespace

QvoSnapRing* netplay_snap_ring_create(uint32_t depth)
{
    QvoSnapRing* ring = qvo_snap_ring_create(depth);
    // The release function is set only when a machine is bound at creation. A ring made earlier
    // keeps its default, and the save notices this and falls back to the raw form.
    if (ring && g_np_machine && g_np_machine->snapshot_free)
        qvo_snap_ring_set_release(ring, g_np_machine->snapshot_free);
    return ring;
}

bool netplay_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t token, uint32_t entry_pc)
{
    if (!ring || !cpu || !g_np_machine)
        return false;
    // The ring's own form only into a ring that frees it as such.
    const bool ring_form = g_np_machine->snapshot_ring && ring->release == g_np_machine->snapshot_free;
    // The choice depends on the ring, not just on the machine: a block in the ring's form must
    // later go back through snapshot_free.
    const auto snapshot = ring_form ? g_np_machine->snapshot_ring : g_np_machine->snapshot_raw;
    if (!snapshot)
        return false;
    const double start = now_ms();
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!snapshot(cpu, token, entry_pc, &blob, &size))
        return false;
    // The time stops before the ring stores the blob, so it measures the machine's snapshot work
    // alone.
    const double took = now_ms() - start;
    // Asked before verification takes its second, raw snapshot, so the answers belong to the one
    // being counted.
    const uint32_t rows = g_np_machine->snapshot_dirty_rows ? g_np_machine->snapshot_dirty_rows() : 0;
    const int incremental = g_np_machine->snapshot_incremental ? g_np_machine->snapshot_incremental() : 0;
    ++s_tele.count;
    s_tele.bytes += size;
    s_tele.ms += took;
    s_tele.rows += rows;
    s_tele.incremental += incremental ? 1 : 0;
    // Prints on saves 64, 128 and so on. With 48 incremental snapshots among the first 64, incr%
    // shows 75.
    if (s_tele.count % kTelemetryEvery == 0) {
        const double n = double(s_tele.count);
        std::fprintf(stderr,
                     "corvane: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
                     "(avg_dirty=%.1f incr%%=%.0f)\n",
                     s_tele.count, took, s_tele.ms / n, size, double(s_tele.bytes) / n, rows, incremental,
                     double(s_tele.rows) / n, kPercent * double(s_tele.incremental) / n);
    }
    // The telemetry has counted the snapshot by now, so one the ring refuses is still in the
    // averages although the save returns false.
    if (qvo_snap_ring_store(ring, tick, blob, size) == 0)
        return false;
    // A raw snapshot is not verified, since the reference kept for comparison would itself be a
    // raw one.
    if (ring_form && verify_on())
        keep_for_verify(ring, tick, cpu, token, entry_pc);
    return true;
}

bool netplay_snap_ring_load(QvoSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t token, uint32_t entry_pc)
{
    size_t size = 0;
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, &size);
    if (!blob || !cpu || size == 0 || !g_np_machine || !g_np_machine->snapshot_load)
        return false;
    const Kept* kept = verify_on() && g_np_machine->snapshot_container ? kept_for(ring, tick) : nullptr;
    // A difference found here does not stop the load; it is carried along and printed with the
    // digest results.
    const bool same_container = kept && verify_container(*kept, blob, size);
    // When the machine refuses the blob there is no loaded state to compare, so the function
    // returns before verification.
    if (g_np_machine->snapshot_load(blob, size, token, entry_pc, cpu) == 0)
        return false;
    // Runs after the load because it digests the live machine together with the cpu record just
    // filled in.
    if (kept)
        verify_load(*kept, same_container, cpu, size);
    return true;
}

const uint8_t* netplay_snap_ring_peek_container(const QvoSnapRing* ring, uint32_t tick, size_t* size)
{
    size_t blob_size = 0;
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, &blob_size);
    *size = blob_size;
    // Without a converter the stored blob is returned as it is, with its own size; with no
    // snapshot for the tick the result is null.
    if (!blob || !g_np_machine || !g_np_machine->snapshot_container)
        return blob;
    const uint8_t* container = g_np_machine->snapshot_container(blob, blob_size, size);
    // A failed conversion reports size 0, so a caller never gets a null pointer with a nonzero
    // length.
    if (!container)
        *size = 0;
    return container;
}
