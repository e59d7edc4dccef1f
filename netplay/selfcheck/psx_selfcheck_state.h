// The self-check's module state and the helpers its files share. Internal to the self-check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/selfcheck/psx_selfcheck_host.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/session_hooks.h"

inline constexpr int kScPadSlots = 8;
// The console's two pad ports.
inline constexpr int kScPorts = 2;
inline constexpr uint32_t kScMaxSpan = 120;
inline constexpr int kScGprs = 32;
inline constexpr int kScSioParts = 5;

enum ScPhase : int32_t {
    kScOff = 0,
    kScIdle = 1,
    kScArmedSnap = 2,
    kScRecording = 3,
    kScArmedLoad = 4,
    kScReplaying = 5,
};

struct ScPad {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t analog;
    uint8_t present;
};

// One frame: the pads applied at its present and the digests of the state it ended in.
struct ScFrameRecord {
    ScPad pads[kScPadSlots];
    uint32_t cpu, clk, tim, ram, dirty, core;
    uint32_t av, aux, cd, spad, dma;
    uint32_t sio[kScSioParts];
};

struct ScSettings {
    uint32_t interval;
    uint32_t span;
    int32_t fault;
    uint32_t prime;
    int32_t mash;
    uint32_t mash_rate;
    uint32_t mash_seed;
};

struct ScPostLoad {
    ScFrameRecord rec;
    uint32_t gpr[kScGprs];
    uint32_t pc;
    uint64_t cycles;
    uint64_t host_frame;
    uint8_t valid;
};

struct ScState {
    uint32_t boundary;
    uint32_t next_window;
    uint32_t arm_deadline;
    ScSettings set;
    CPUState* cpu;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    // The snapshot.
    uint8_t* blob;
    size_t blob_len;
    uint32_t snap_boundary;
    uint32_t snap_csv;
    uint64_t snap_host_frame;
    // The buttons the pads held when the snapshot was taken: the host's input, which the snapshot
    // leaves out, and which the guest may still read before the span's first frame ends.
    uint16_t snap_buttons[kScPorts];
    // The window.
    uint32_t window_no;
    uint32_t windows_pass;
    uint32_t windows_fail;
    int32_t pass;
    int32_t warming;
    uint32_t prime_left;
    uint32_t replay_idx;
    int32_t load_after_present;
    ScPad staged[kScPadSlots];
    // The recording and the previous replay.
    ScFrameRecord rec[kScMaxSpan];
    ScFrameRecord r1[kScMaxSpan];
    uint32_t r1_gpr[kScMaxSpan][kScGprs];
    uint64_t r1_cyc[kScMaxSpan];
    uint32_t r1_csv[kScMaxSpan];
    uint32_t r1_pc[kScMaxSpan];
    ScPostLoad post_load;
    // Counters.
    uint32_t drift;
    uint32_t drift_first_idx;
    char drift_parts[96];
    uint32_t cold_mismatches;
    uint32_t cold_first_idx;
    uint32_t mismatches;
    uint32_t first_bad_idx;
    // Mashing.
    uint32_t mash_rng;
    uint16_t mash_word;
    uint32_t mash_hold_left;
    int64_t mash_latched_boundary;
    uint32_t mash_edges;
};

extern ScState g_sc;
extern const PsxSelfcheckHost* g_sc_host;

// Logging: "corvane: selfcheck " lines to standard error, flushed at once.
void sc_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Frame records (psx_selfcheck_record.cpp).
void sc_capture(const CPUState* cpu, ScFrameRecord* out);
// The names of the differing parts joined with ","; true when any differs.
bool sc_parts_differ(const ScFrameRecord& a, const ScFrameRecord& b, char* names, size_t size);
void sc_log_gpr_diff(const char* tag, const uint32_t* before, const uint32_t* after);

// Windows (psx_selfcheck_state.cpp): the overlay loader held while one is open, the end of a
// window (its snapshot freed, the next one due an interval later), the end with a reason logged.
void sc_set_overlay_freeze(int freeze);
void sc_free_snapshot();
void sc_end_window();
void sc_abort_window(const char* reason);

// Snapshots and loads (psx_selfcheck_load.cpp).
void sc_take_snapshot(CPUState* cpu, uint32_t hint);
void sc_perform_load(const char* via);

// Mashing (psx_selfcheck_mash.cpp).
void sc_mash_reset(uint32_t seed);
