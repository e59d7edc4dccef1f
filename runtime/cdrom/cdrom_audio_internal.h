// The drive's audio side as the drive's own files drive it (cdrom_audio.cpp): CD-DA start and stop,
// the XA stream's reset and the sectors offered to it.
#pragma once

#include <cstdint>

void cd_audio_reset();
void cd_cdda_stop();
// Forgets the XA stream and its histories; cd_xa_reset also empties the SPU's CD input.
void cd_xa_reset_stream();
void cd_xa_reset();
void cd_cdda_start(int32_t track, int32_t lba);
// Offered every sector the read pipeline reads: 1 when it was decoded and played as XA audio (it is
// then not delivered as data), else 0.
int maybe_deliver_xa_audio(const uint8_t* raw_sector, int32_t lba, uint8_t header_mode);
void process_cdda_stream(uint32_t elapsed);
