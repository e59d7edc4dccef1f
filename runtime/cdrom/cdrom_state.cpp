// The drive's state, which every part of it reads and writes: the controller's registers and the
// mounted image, the read pipeline, the audio side, the speed modes with their warm routes and read
// bursts, the CD audio volume matrices, and the drive's clock.
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/psx_clock.h"

CdromRegs g_cd{};
IsoHandle g_cd_iso = nullptr;
CdromReadState g_cd_read{};
CdromAudio g_cd_audio{};
uint8_t cd_pending_vol[kVolCount] = {0x80, 0x00, 0x00, 0x80};
uint8_t cd_decode_vol[kVolCount] = {0x80, 0x00, 0x00, 0x80};
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
CdromWarmRoutes g_cd_warm{};
CdromBurst s_bursts[kBurstRing]{};
uint32_t s_burst_count = 0;

uint64_t cd_now() { return psx_cycle_count; }

bool cd_slot_has_unread(const CdromSlot& slot) { return slot.pos < slot.size; }

int32_t cd_read_position_lba() { return cd_msf_lba(g_cd_read.read_min, g_cd_read.read_sec, g_cd_read.read_sect); }
