// The console as the netplay session meets it: the serial port's pads, the state its digests read,
// the savestate service and the memory cards. The shell binds the running console's record before
// a match starts; tests bind a machine of their own, so two sessions can run side by side.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPUState;
struct PsxNetPad;

inline constexpr int kNetTimerCount = 3;
inline constexpr int kNetDirtyWordsMax = 16;
inline constexpr int kNetSioParts = 5;

// The fixed parts of the machine the frame digests read.
struct PsxNetDigestSource {
    uint64_t cycles;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t cycles_since_vblank;
    const uint8_t* icache_tags;
    size_t icache_bytes;
    uint16_t timer_counts[kNetTimerCount];
    uint32_t timer_modes[kNetTimerCount];
    uint16_t timer_targets[kNetTimerCount];
    uint32_t timer_irq[kNetTimerCount];
    uint32_t timer_fractions[kNetTimerCount];
    const uint8_t* ram;  // null when not available
    size_t ram_bytes;
    const uint8_t* scratchpad;
    size_t scratchpad_bytes;
    const uint8_t* vram;
    size_t vram_bytes;
    const uint8_t* spu_ram;
    size_t spu_ram_bytes;
    uint32_t dirty_words[kNetDirtyWordsMax];
    uint32_t dirty_word_count;
};

// The drive, the decoder and the display as the developer's media traces print them: what a peer's
// log shows of a movie or a read at one tick, to be lined up with the other peer's.
struct PsxNetMediaTrace {
    int depth24, mdec_recent, xa, fmv_pending;
    int present_pending;  // the GPU owes the host a deferred present
    int32_t reading, read_delay, present_delay, pending_active, pending_remaining, speed_divisor, read_lba;
    uint8_t read_msf[3];  // the read position as minute, second and sector
    uint8_t pending_cmd, mode, irq_flag, irq_enable;
    uint32_t sector_available, sector_pos;
    int64_t mdec_age;  // cycles since the decoder last produced colour
    uint32_t mdec_busy, mdec_in, mdec_out_pos, mdec_out_size;
};

// Devices whose snapshot sections the digests read.
enum PsxNetDevice : int { kNetDevGpu, kNetDevCdrom, kNetDevSpu, kNetDevMdec, kNetDevDma, kNetDevSio };

struct PsxNetMachine {
    // The session's and the diagnostics' millisecond clock.
    int64_t (*clock_ms)();
    // At a start: the software rasteriser becomes the authoritative GPU. At a cold reset: the
    // overlay loader forgets the libraries it found missing, and the interrupt code its resume
    // latches.
    void (*force_software_gpu)();
    void (*clear_lazy_miss)();
    void (*clear_resume_latches)();

    // Pads: prepare = multitap off, pads 0 and 1 connected and configuration-capable.
    void (*prepare_pads)();
    void (*apply_pad)(int seat, const PsxNetPad* pad);
    void (*canonicalize_pads)();
    void (*set_multitap)(int on);
    uint16_t (*pad_buttons)(int seat);
    void (*set_pad_buttons)(int seat, uint16_t buttons);

    // Digest sources.
    void (*digest_source)(PsxNetDigestSource* out);
    size_t (*device_snapshot_bytes)(int device);
    void (*device_snapshot_write)(int device, uint8_t* buffer);
    void (*sio_section_ends)(uint32_t ends[kNetSioParts]);
    // 1 while a movie plays (24-bit display with the MDEC active in the last 8 frames): its frames
    // carry no digest.
    int (*movie_playing)();

    // Savestates: requests performed at the next safe point, their outcome, and the slot files.
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    int (*request_load_blob)(const uint8_t* data, size_t size);
    int (*pending)();
    int (*take_save_failed)();
    int (*take_load_failed)();
    int (*take_load_completed)();
    uint32_t (*last_save_pc)();
    int (*slot_exists)(int slot);
    int (*read_slot)(int slot, uint8_t** data, size_t* size);  // malloc'd block the caller frees
    int (*write_slot)(int slot, const uint8_t* data, size_t size);
    int (*slot_compatible)(int slot, char* reason, size_t reason_size);
    // 1 when a container from a peer fits this machine's BIOS and game; otherwise 0 with a reason.
    int (*check_state)(const uint8_t* data, size_t size, char* reason, size_t reason_size);
    void (*get_integrity)(uint32_t* token, uint32_t* entry_pc);
    void (*configure_saves)(const char* root, uint32_t token, uint32_t entry_pc, const char* bios_token,
                            uint32_t openbios_wordsum);
    const char* (*save_root_dir)();
    const char* (*save_dir)();
    const char* (*bios_token)();
    uint32_t (*openbios_wordsum)();
    // The raw in-memory snapshot (a container, as peers exchange it) and the load of a container or
    // of a ring snapshot.
    int (*snapshot_raw)(const CPUState* cpu, uint32_t token, uint32_t entry_pc, uint8_t** data, size_t* size);
    int (*snapshot_load)(const uint8_t* data, size_t size, uint32_t token, uint32_t entry_pc, CPUState* cpu);
    // What the last snapshot copied of VRAM: rows, and whether only changed rows were copied.
    uint32_t (*snapshot_dirty_rows)();
    int (*snapshot_incremental)();

    // Memory cards (slot 0 and 1).
    const char* (*card_path)(int slot);
    int (*card_export)(int slot, uint8_t* out);  // 0 with the 128 KiB image, -1 when absent
    int (*card_import)(int slot, const uint8_t* in);
    int (*cards_rebind_dir)(const char* folder);
    int (*cards_rebind_paths)(const char* path0, const char* path1);
    int (*cards_reload)();
    void (*cards_flush)();

    // The rollback host's safe points: where the last interrupt check and the last interrupt taken
    // by generated code stood, whether a PC can be dispatched, and the scheduler's top-level resume.
    uint32_t (*last_irq_check_pc)();
    uint32_t (*compiled_irq_resume_pc)();
    int (*is_dispatchable)(uint32_t pc);
    int (*top_level_resume_active)();
    void (*top_level_resume_clear)();
    // VRAM dirty-row tracking for incremental snapshots, and the boot-state VRAM mirror.
    void (*vram_dirty_tracking)(int on);
    void (*boot_vram_mirror_reset)();
    // 1 while media plays: a 24-bit display, the MDEC active within the last 8 frames, or an XA stream.
    int (*media_playing)();
    // After a rollback snapshot load: the cycle, interrupt, drive and audio deadlines follow the
    // loaded state; and the resume of the guest at a PC (does not return in the product, where it
    // long-jumps the guest scheduler there; null where nothing needs to move).
    void (*rb_load_resync)(CPUState* cpu);
    void (*resume_at)(uint32_t pc);
    // 1 while an interrupt is in flight at the check under way: a handler runs (a load clears the
    // exception state, which the container does not hold), or the check has a request it may
    // deliver once the devices are brought up to now (unmasked in I_STAT or a software bit,
    // interrupts enabled). A snapshot taken there would be loaded as the state before that delivery,
    // and the guest resumed from it takes the interrupt a block later than the machine that saved;
    // the self-check waits for a check without one.
    int (*interrupt_in_flight)(const CPUState* cpu);

    // Developer traces (null where a machine has none): the media state, and the SPU's section
    // digested in its three parts (registers, voices, the rest).
    void (*media_trace)(PsxNetMediaTrace* out);
    void (*spu_part_digests)(uint32_t out[3]);

    // The CRC register over RAM as the machine keeps it without a pass over all of RAM (from the
    // pages written since it last ran), and 1 when it vouches for it; 0 otherwise (null where a
    // machine has none).
    int (*snapshot_ram_crc)(uint32_t* state);

    // The rollback ring's own form of a snapshot, which shares the memory pages that did not change
    // with the ring snapshot before it; the free of a block of either form; the raw container a
    // block stands for (the block itself for a container; valid until the next call for another
    // block); and, at the end of a session, letting go of the pages the next one would share. Null
    // where the machine has only raw snapshots, which the ring then keeps and frees as they are.
    int (*snapshot_ring)(const CPUState* cpu, uint32_t token, uint32_t entry_pc, uint8_t** data, size_t* size);
    void (*snapshot_free)(uint8_t* data, size_t size);
    const uint8_t* (*snapshot_container)(const uint8_t* data, size_t size, size_t* container_size);
    void (*snapshot_ring_reset)();
};
