// Disc identity: what a chosen disc image is (file system, volume label, boot serial and region),
// its table of contents with a SHA-256 fingerprint that two dumps of one disc share, an optional
// CRC-32 of the image, and whether it meets a netplay session's disc requirement. Opens the image
// with readers of its own; never touches the running drive. Nothing throws, nothing prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/netplay_disc_expect.h"
#include "runtime/disc/cd_track.h"

namespace CorvaneV4 {

struct DiscIdentity {
    bool image_opened = false;
    bool iso9660 = false;
    std::string volume_label;
    std::string boot_serial;  // "ABCD-12345"; empty when none
    std::string region;       // "NTSC-U", "NTSC-J", "PAL" or empty
    bool serial_given = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_requested = false;
    bool crc_match = false;
    bool mounts_cue = false;
    bool fell_back = false;
    bool owning_cue_used = false;
    bool toc_ok = false;
    int32_t tracks = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fp;  // 64 lower-case hex digits
    bool netplay_ok = true;
    std::string netplay_message;
    // The image's length against its ISO 9660 volume: the sectors the image holds and the ones its
    // volume says it spans (0 when unknown). An image shorter than its volume is cut short.
    uint32_t image_sectors = 0;
    uint32_t volume_sectors = 0;
    // The image's file opened, but the disc cannot be used: a CHD that cannot be decoded, or an image
    // that ends before its boot file (or SYSTEM.CNF) does.
    bool image_damaged = false;
    std::string message;
};

// Identifies the image chosen at `path` (resolved as the disc path rules say). `expected_serial`
// may be empty; `expect` may be null (no netplay requirement). The CRC-32 of the whole image is
// computed only when `compute_crc` is set.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect* expect);

// The first boot serial named after a "cdrom:" in `bytes`: four letters, a dash, five digits.
std::string scan_boot_serial(const uint8_t* bytes, size_t size);
// The boot executable's name in a SYSTEM.CNF text (after "cdrom:", any case; without folders or
// version); empty when the text names none.
std::string system_cnf_boot_name(const std::string& text);
std::string region_from_serial(const std::string& serial);

// The table-of-contents text, "corvane-toc-v1" and one line per track 1 .. max(1, count), each
// track looked up by its number as the disc reader's track queries do; and its fingerprint.
std::string disc_toc_text(const std::vector<PS1::CDTrack>& tracks, uint32_t leadout_lba);
std::string disc_toc_fingerprint(const std::string& toc_text);

// Judges a filled identity against a requirement: sets netplay_ok and netplay_message.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

}  // namespace CorvaneV4
