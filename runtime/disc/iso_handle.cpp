/*
 * Puts the C++ reader behind C-linkage calls, with 0 or 1 for failure or success. iso_open
 * allocates a reader, the other calls cast the handle back to it, and iso_close frees it, ending
 * the handle's life. Sector reads fill the caller's buffer, then hand it to the mod hook.
 */
#include "runtime/disc/iso_handle.h"

#include "runtime/core/mod_hooks.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"

namespace {

constexpr int kUserView = 0;
constexpr int kRawView = 1;

PS1::ISOReader* reader(IsoHandle handle) { return static_cast<PS1::ISOReader*>(handle); }

}  // namespace

extern "C" {

IsoHandle iso_open(const char* path)
{
    if (path == nullptr)
        return nullptr;
    auto* r = new PS1::ISOReader();
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

void iso_close(IsoHandle handle)
{
    if (handle == nullptr)
        return;
    reader(handle)->Close();
    delete reader(handle);
}

int iso_read_sector(IsoHandle handle, int lba, uint8_t* out)
{
    // The reader rejects a null `out`, so the hook below never receives one.
    if (handle == nullptr || !reader(handle)->ReadSector(uint32_t(lba), out))
        return 0;
    mod_hooks_patch_disc_sector(uint32_t(lba), kUserView, out, int(kSectorUserDataSize));
    return 1;
}

int iso_read_raw_sector(IsoHandle handle, int lba, uint8_t* out, int out_len)
{
    // The length test comes before the read, which writes a full 2352 bytes; 2351 fails with `out`
    // untouched.
    if (handle == nullptr || out_len < int(kSectorRawSize) || !reader(handle)->ReadRawSector(uint32_t(lba), out))
        return 0;
    mod_hooks_patch_disc_sector(uint32_t(lba), kRawView, out, int(kSectorRawSize));
    return 1;
}

int iso_read_subq(IsoHandle handle, int lba, uint8_t* out, int out_len, int* valid)
{
    if (handle == nullptr || out == nullptr || valid == nullptr || out_len < int(PS1::kSubChannelQSize))
        return 0;
    // The reader reports through a bool, so `*valid` is written only on success.
    bool flag = false;
    if (!reader(handle)->ReadSubChannelQ(uint32_t(lba), out, &flag))
        return 0;
    *valid = flag ? 1 : 0;
    return 1;
}

int iso_sector_count(IsoHandle handle) { return handle ? int(reader(handle)->GetSectorCount()) : 0; }

int iso_track_count(IsoHandle handle) { return handle ? int(reader(handle)->TrackCount()) : 1; }

// An unknown track number also gives 0, just like a track starting at LBA 0.
uint32_t iso_track_start_lba(IsoHandle handle, int track) { return handle ? reader(handle)->TrackStartLBA(track) : 0; }

uint32_t iso_track_pregap_lba(IsoHandle handle, int track)
{
    return handle ? reader(handle)->TrackPregapLBA(track) : 0;
}

int iso_track_is_audio(IsoHandle handle, int track) { return handle && reader(handle)->TrackIsAudio(track) ? 1 : 0; }

}
