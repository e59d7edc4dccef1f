// State digests of the emulated machine: CRC-32 words over fixed parts of it, which peers compare
// every frame. All read the machine bound with psx_netplay_bind_machine; each is 0 without one.
#pragma once

#include <cstdint>

struct CPUState;

inline constexpr int kNetCoreParts = 6;  // cpu, clk, tim, ram, dirty, core
inline constexpr int kNetSioDigestParts = 5;

// The six core parts in order; part 6 combines the first five.
void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[kNetCoreParts]);
// The core digest peers exchange; 0 for a null CPU.
uint32_t netplay_core_digest(const CPUState* cpu);
// The core digest (and its parts) with the PC left out: where the guest stopped (a live PC or a
// snapshot's rewritten resume PC) is not part of the state, so digests of one tick's state agree;
// the digest is 0 for a null CPU.
void netplay_core_digest_parts_without_pc(const CPUState* cpu, uint32_t parts[kNetCoreParts]);
uint32_t netplay_core_digest_without_pc(const CPUState* cpu);
// The CPU record a presented frame's digest reads: a whole copy of cpu into copy with its next/resume
// PC 0; returns copy (left unchanged when either is null).
CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* copy, const CPUState* cpu);

// Opened and closed around a frame finish: in between, the RAM part of a core digest comes from the
// CRC the last raw snapshot ran while copying RAM, when the machine says RAM is certainly still as
// that snapshot found it (a replayed tick's commit follows the tick's snapshot); the digests are the
// same either way.
void netplay_digest_snapshot_window(bool open);

uint32_t netplay_av_digest();
uint32_t netplay_cdrom_digest();
uint32_t netplay_spu_regs_digest();
uint32_t netplay_spu_digest();
uint32_t netplay_mdec_digest();
uint32_t netplay_aux_digest();
uint32_t netplay_spad_digest();
uint32_t netplay_dma_digest();
// The serial port through its fourth section (the fifth, protocol metadata and rumble, is left out).
uint32_t netplay_sio_digest();
// One word per serial-port section; all zero and 0 when the section ends are unusable. Returns the fifth.
uint32_t netplay_sio_digest_parts(uint32_t out[kNetSioDigestParts]);
uint32_t netplay_baseline_ext_digest();
uint32_t netplay_master_digest(const CPUState* cpu);
// The same from a core digest already made (the last of the core parts).
uint32_t netplay_master_digest_of_core(uint32_t core);
// With PSX_RB_SPU_PARTS=1: the SPU section's three part digests at this tick, for finding which part
// of the SPU two peers disagree on.
void np_print_spu_parts(uint32_t tick);
