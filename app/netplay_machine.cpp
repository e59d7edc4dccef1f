/*
 * Presents the running console to the netplay session as one constant table of function pointers.
 * Many entries point straight at runtime functions; the adapters here convert types, gather
 * several devices into one record or fix the order of steps around a state load. The table keeps
 * no state of its own, so digests, snapshots and traces describe the console at the moment of the
 * call. Whoever takes them must do so while the guest stands still.
 */
#include "app/netplay_machine.h"

#include <cstring>

#include "host/frontend_hooks.h"
#include "netplay/psx_netplay.h"
#include "netplay/psx_netplay_machine.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/host_time.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/disc/sector_layout.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/mdec/mdec.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/savestate.h"
#include "runtime/sio/memcard.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu_snapshot.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"

namespace {

// 2u << 20 is 2,097,152 bytes, the console's 2 MB of main RAM; the scratchpad is its separate 1
// KB. Both sizes go into the digest, so they must be the same on each peer.
constexpr size_t kRamBytes = 2u << 20;
constexpr size_t kScratchpadBytes = 1024;
constexpr int kMovieFrames = 8;
constexpr int kSessionPads = 2;

int64_t host_clock_ms() { return int64_t(psx_host_mono_ms()); }

void prepare_pads()
{
    // The multitap goes off first, then both ports get a configurable pad, so a match begins from
    // the same pad layout whatever is plugged in on this machine.
    sio_set_multitap(0);
    for (int port = 0; port < kSessionPads; ++port) {
        sio_connect_pad(port);
        sio_set_pad_config_capable(port, 1);
    }
}

// Puts one seat's agreed input into the serial port's state. The pad is marked connected on each
// call, so a seat cannot stay unplugged because of something that happened locally. Any nonzero
// analog flag requests type 1.
void apply_pad(int seat, const PsxNetPad* pad)
{
    sio_set_pad_connected(seat, 1);
    sio_set_pad_config_capable(seat, 1);
    sio_set_pad_state_slot(seat, pad->buttons);
    sio_set_pad_sticks(seat, pad->sticks[0], pad->sticks[1], pad->sticks[2], pad->sticks[3]);
    sio_request_pad_type(seat, pad->analog ? 1 : 0);
}

uint16_t pad_buttons(int seat) { return uint16_t(sio_get_pad_buttons_slot(seat)); }

void digest_source(PsxNetDigestSource* out)
{
    // Devices may lag behind the CPU, so their deferred work is run before anything is read.
    // Otherwise two consoles in the same state could give different digests merely because one had
    // more work still waiting.
    psx_devices_catch_up_deferred();
    out->cycles = psx_cycles_now();
    out->i_stat = interrupts_get_istat();
    out->i_mask = interrupts_get_imask();
    out->cycles_since_vblank = interrupts_get_cycles_since_vblank();
    // From here on the tag and memory fields point at live memory and are not copies; the digest
    // has to be computed before the guest runs again.
    out->icache_tags = reinterpret_cast<const uint8_t*>(psx_icache_tags());
    out->icache_bytes = kPsxIcacheWords * sizeof(uint32_t);
    timers_get_snapshot(out->timer_counts, out->timer_modes, out->timer_targets, out->timer_irq, out->timer_fractions);
    out->ram = memory_get_ram_ptr();
    // A missing memory gets length zero, so a reader that goes by the length never touches the
    // null pointer. The other memories below follow the same rule.
    out->ram_bytes = out->ram ? kRamBytes : 0;
    out->scratchpad = memory_get_scratchpad_ptr();
    out->scratchpad_bytes = out->scratchpad ? kScratchpadBytes : 0;
    out->vram = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    out->vram_bytes = out->vram ? size_t(gpu_get_vram_bytes()) : 0;
    out->spu_ram = spu_get_ram_ptr();
    out->spu_ram_bytes = out->spu_ram ? spu_get_ram_bytes() : 0;
    out->dirty_word_count = dirty_ram_get_bitmap_word_count();
    // Cut to what the record's array holds; bitmap words beyond that are left out of the digest.
    if (out->dirty_word_count > uint32_t(kNetDirtyWordsMax))
        out->dirty_word_count = kNetDirtyWordsMax;
    for (uint32_t i = 0; i < out->dirty_word_count; ++i)
        out->dirty_words[i] = dirty_ram_get_bitmap_word(i);
}

size_t device_snapshot_bytes(int device)
{
    switch (device) {
    // The GPU's size is checked before the cast, because a negative number turned into size_t
    // would become an enormous length.
    case kNetDevGpu: return size_t(gpu_snapshot_bytes() > 0 ? gpu_snapshot_bytes() : 0);
    case kNetDevCdrom: return cdrom_snapshot_bytes();
    case kNetDevSpu: return spu_snapshot_bytes();
    case kNetDevMdec: return mdec_snapshot_bytes();
    case kNetDevDma: return dma_snapshot_bytes();
    case kNetDevSio: return sio_snapshot_bytes();
    default: return 0;
    }
}

// No length is passed, so the buffer must hold at least device_snapshot_bytes for the same device.
// An unknown device writes nothing, which matches its size of zero.
void device_snapshot_write(int device, uint8_t* buffer)
{
    switch (device) {
    case kNetDevGpu: gpu_snapshot_write(buffer); break;
    case kNetDevCdrom: cdrom_snapshot_write(buffer); break;
    case kNetDevSpu: spu_snapshot_write(buffer); break;
    case kNetDevMdec: mdec_snapshot_write(buffer); break;
    case kNetDevDma: dma_snapshot_write(buffer); break;
    case kNetDevSio: sio_snapshot_write(buffer); break;
    default: break;
    }
}

// Needs both signs at once: a 24-bit picture and recent decoder work. media_playing accepts either
// one, or an XA stream, so XA music over an ordinary game screen counts as media but not as a
// movie.
int movie_playing() { return gpu_display_is_depth24() && mdec_recently_active(kMovieFrames); }

int media_playing()
{
    return gpu_display_is_depth24() || mdec_recently_active(kMovieFrames) || cdrom_xa_stream_active();
}

void media_trace(PsxNetMediaTrace* out)
{
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    MdecDebugState mdec{};
    mdec_debug_get_state(&mdec);
    out->depth24 = gpu_display_is_depth24() ? 1 : 0;
    out->mdec_recent = mdec_recently_active(kMovieFrames) ? 1 : 0;
    out->xa = cdrom_xa_stream_active() ? 1 : 0;
    out->fmv_pending = cdrom_fmv_stream_pending() ? 1 : 0;
    out->present_pending = gpu_vblank_present_pending() ? 1 : 0;
    out->reading = cd.reading;
    out->read_delay = cd.read_delay;
    out->present_delay = cd.present_delay;
    out->pending_active = cd.pending_active;
    out->pending_remaining = cd.pending_remaining;
    out->speed_divisor = cd.disc_speed_divisor;
    out->read_lba = cd.read_lba;
    // A negative sector is raised to 0 before the unsigned cast, which would otherwise wrap. With
    // read_lba at -1 the time shown is that of sector 0, while out->read_lba still reports -1.
    const SectorMsf at = sector_frames_to_msf(uint32_t(cd.read_lba < 0 ? 0 : cd.read_lba) + kSectorLeadInFrames);
    out->read_msf[0] = uint8_t(at.minute);
    out->read_msf[1] = uint8_t(at.second);
    out->read_msf[2] = uint8_t(at.frame);
    out->pending_cmd = cd.pending_cmd;
    out->mode = uint8_t(cd.mode_reg);
    out->irq_flag = cd.irq_flag;
    out->irq_enable = cd.irq_enable;
    out->sector_available = cd.slot_unread;
    out->sector_pos = cd.slot_pos;
    out->mdec_age = mdec_color_age_cycles();
    out->mdec_busy = mdec.busy;
    out->mdec_in = mdec.input_count;
    out->mdec_out_pos = mdec.output_pos;
    out->mdec_out_size = mdec.output_size;
}

int check_state(const uint8_t* data, size_t size, char* reason, size_t reason_size)
{
    uint32_t token = 0, entry = 0;
    // The pair comes from this running program, so a buffer is judged against what this side runs
    // and not against values it carries itself.
    savestate_get_integrity(&token, &entry);
    return boot_state_check_buffer(data, size, token, entry, reason, reason_size);
}

// Brings everything that is derived from the guest's state back in step after a load. The cycle
// count comes first, then the interpreter, interrupts and drive deadlines; the front end is told
// last, when the rest already agrees.
void rb_load_resync(CPUState* cpu)
{
    psx_cycles_resync_after_restore(cpu);
    interp_resync_after_restore();
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    overlay_loader_clear_lazy_miss();
    psx_frontend_on_rb_snap_loaded();
}

// The cycles of the block the guest stopped in belong to the state before the load.
void rb_resume_at(uint32_t pc)
{
    // The leftover present and cycle batch must go before the resume; once the guest runs on, they
    // would be counted against the restored state.
    gpu_vblank_clear_deferred_present();
    psx_cycles_drop_batch();
    psx_scheduler_resume_at(pc);
}

const char* card_path(int slot)
{
    const char* path = nullptr;
    // A nonzero result and a missing path are treated alike. Callers get an empty string, never
    // null.
    if (memcard_debug_info(slot, &path, nullptr, nullptr, nullptr) != 0 || !path)
        return "";
    return path;
}

// The entries are matched by position, so their order must follow PsxNetMachine's fields. The
// compiler cannot catch a swap of two entries with the same signature: movie_playing and
// media_playing would trade places unnoticed.
const PsxNetMachine kRuntimeMachine = {
    host_clock_ms,
    psx_frontend_netplay_force_sw_gpu,
    overlay_loader_clear_lazy_miss,
    psx_irq_clear_resume_latches,
    prepare_pads,
    apply_pad,
    sio_netplay_canonicalize_session_pads,
    sio_set_multitap,
    pad_buttons,
    [](int seat, uint16_t buttons) { sio_set_pad_state_slot(seat, buttons); },
    digest_source,
    device_snapshot_bytes,
    device_snapshot_write,
    sio_snapshot_section_ends,
    movie_playing,
    savestate_request_save_protocol,
    savestate_request_load_protocol,
    savestate_request_load_blob_protocol,
    savestate_request_waiting,
    savestate_take_save_failed,
    savestate_take_load_failed,
    savestate_take_load_completed,
    savestate_last_save_pc,
    savestate_slot_exists,
    savestate_read_slot,
    savestate_write_slot,
    savestate_slot_compatible,
    check_state,
    savestate_get_integrity,
    savestate_configure,
    savestate_root_dir,
    savestate_dir,
    savestate_bios_token,
    savestate_openbios_wordsum,
    boot_state_save_buffer_raw,
    boot_state_load_ring,
    boot_state_last_vram_dirty_rows,
    boot_state_last_vram_incremental,
    card_path,
    memcard_export_raw,
    memcard_import_raw,
    memcard_rebind_dir,
    memcard_rebind_paths,
    memcard_reload_bound,
    memcard_flush_all,
    psx_last_irq_check_pc,
    psx_compiled_irq_resume_pc,
    [](uint32_t pc) { return psx_is_dispatchable(pc); },
    psx_scheduler_top_level_resume_active,
    psx_scheduler_top_level_resume_clear,
    gpu_vram_dirty_set_tracking,
    boot_state_vram_mirror_reset,
    media_playing,
    rb_load_resync,
    rb_resume_at,
    psx_interrupt_in_flight,
    media_trace,
    spu_snapshot_part_digests,
    boot_state_ram_crc_current,
    boot_state_save_ring,
    boot_state_ring_free,
    boot_state_ring_container,
    boot_state_ring_reset,
};

}  // namespace

// The table is static and constant, so the pointer stays good for the whole run and is not the
// caller's to free.
const PsxNetMachine* netplay_runtime_machine() { return &kRuntimeMachine; }
