// Changing the disc while the game runs, and the reinsert that a change ends with: the drive stops,
// reports the lid cycle as INT3 and keeps its registers, mode, filter, seek target and queued command.
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_audio_internal.h"
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_read_internal.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/session_hooks.h"

namespace {

// The read, CD-DA and XA stop, with any deferred data-ready dropped.
void stop_media()
{
    CdromReadState& r = g_cd_read;
    g_cd.stat_reg &= uint8_t(~kStatPlaying);
    cd_stop_reading();
    r.read_delay = 0;
    r.pending_dataready = 0;
    r.pending_present_due = 0;
    cd_cdda_stop();
    cd_xa_reset();
}

}  // namespace

int cdrom_replace_disc(const char* path)
{
    if (path == nullptr || path[0] == '\0' || psx_netplay_active() != 0)
        return 0;
    const IsoHandle next = iso_open(path);
    if (next == nullptr)
        return 0;
    stop_media();
    g_cd.request_reg &= uint8_t(~kRequestData);
    CdromReadState& r = g_cd_read;
    for (CdromSlot& s : r.ring)
        s.size = s.pos = 0;
    r.ring_read = r.ring_write = 0;
    const IsoHandle old = g_cd_iso;
    g_cd_iso = next;
    cd_trace('W', uint32_t(iso_sector_count(next)), uint32_t(iso_track_count(next)), 0);
    debug_force_cd_reinsert();
    iso_close(old);
    return 1;
}

void debug_force_cd_reinsert()
{
    stop_media();
    g_cd.stat_reg = g_cd_iso != nullptr ? kStatMotorOn : kStatNoDisc;
    cd_response_clear();
    cd_set_irq(kIntAcknowledge);
    fire_cdrom_irq();
}
