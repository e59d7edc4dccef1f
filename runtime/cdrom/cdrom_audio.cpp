// The drive's audio side as the commands and the read pipeline see it: which CD-DA track plays from
// where, and the XA stream's identity. XA-ADPCM decoding and CD-DA streaming into the SPU are not
// part of the drive yet: no sector is offered to a decoder, and a started track holds its position.
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_internal.h"

uint8_t cd_pending_vol[kVolCount] = {0x80, 0x00, 0x00, 0x80};
uint8_t cd_decode_vol[kVolCount] = {0x80, 0x00, 0x00, 0x80};
CdromAudio g_cd_audio{};

namespace {
constexpr uint8_t kXaNoStream = 0xFF;
}

void cd_audio_reset()
{
    g_cd_audio = CdromAudio{};
    cd_xa_reset_stream();
}

void cd_audio_stop()
{
    g_cd_audio.cdda_playing = 0;
    g_cd_audio.xa_active = 0;
}

void cd_xa_reset_stream()
{
    g_cd_audio.xa_active = 0;
    g_cd_audio.xa_file = kXaNoStream;
    g_cd_audio.xa_channel = kXaNoStream;
}

void cd_cdda_start(int32_t track, int32_t lba)
{
    g_cd_audio.cdda_playing = 1;
    g_cd_audio.cdda_track = track;
    g_cd_audio.cdda_lba = lba;
    g_cd_audio.cdda_delay = int32_t(kCdSectorPeriod1x);
}

int cd_xa_offer_sector(const uint8_t* /*raw*/, int /*have_raw*/) { return 0; }

void process_cdda_stream(uint32_t /*elapsed*/) {}

int cdrom_xa_stream_active() { return g_cd_audio.xa_active; }
