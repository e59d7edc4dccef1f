// identify_disc: opens the chosen image with readers of its own and fills a DiscIdentity.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_reader.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_image_file.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"

namespace CorvaneV4 {

namespace {

constexpr uint32_t kDescriptorLba = 16;
// Where sector 16's user data lies in a raw (2,352-byte) and in a 2,048-byte image, and the sizes a
// file must exceed to be searched there.
constexpr uint64_t kRawDescriptorOffset = kDescriptorLba * kSectorRawSize + kSectorMode2DataOffset;
// Sector 16's data begins at 16 * 2352 + 24 = 37656 in a raw image and its 2,048 bytes end at
// 39704, so a file must be larger than 39703 to hold them.
constexpr uint64_t kRawDescriptorMinSize = 39703;
constexpr uint64_t kCookedDescriptorOffset = kDescriptorLba * kSectorUserDataSize;
// The same bound for 2,048-byte sectors: 16 * 2048 + 2048 = 34816, so 34815 bytes are one too few.
constexpr uint64_t kCookedDescriptorMinSize = 34815;
constexpr uint64_t kFileScanLimit = 16u << 20;
constexpr uint32_t kChdScanSectors = uint32_t(kFileScanLimit / kSectorUserDataSize);
constexpr size_t kCrcChunk = 1u << 20;
constexpr const char* kSystemCnfName = "SYSTEM.CNF";
constexpr size_t kSystemCnfMax = 2048;
constexpr size_t kLengthMessageSize = 256;

constexpr uint8_t kDescriptorType = 1;
constexpr char kDescriptorId[] = "CD001";
constexpr size_t kDescriptorIdOffset = 1;
constexpr size_t kDescriptorIdSize = 5;
constexpr size_t kDescriptorVersionOffset = 6;
constexpr uint8_t kDescriptorVersion = 1;
constexpr size_t kVolumeIdOffset = 40;
constexpr size_t kVolumeIdSize = 32;

constexpr size_t kSerialSize = 10;
constexpr size_t kSerialDashAt = 4;

// Asks for type, identifier and version together, because other data or another descriptor type
// could meet one of them alone. `d` must hold at least seven bytes.
bool is_primary_descriptor(const uint8_t* d)
{
    return d[0] == kDescriptorType && std::memcmp(d + kDescriptorIdOffset, kDescriptorId, kDescriptorIdSize) == 0 &&
           d[kDescriptorVersionOffset] == kDescriptorVersion;
}

std::string volume_label(const uint8_t* d)
{
    // The field has a fixed 32 bytes and no terminator, hence the explicit length; the padding is
    // then cut from the end, and an all-blank field gives an empty label.
    std::string label(reinterpret_cast<const char*>(d + kVolumeIdOffset), kVolumeIdSize);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t'))
        label.pop_back();
    return label;
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    // std::search finds an empty text at the start of the bytes, so without the first test an
    // empty serial would count as present.
    return !text.empty() && std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The expected serial, upper-cased, found in the scanned bytes as it stands or in its boot file
// name form (ABCD_123.45), or equal to the boot serial.
bool serial_matches(const std::vector<uint8_t>& scanned, const std::string& expected, const std::string& boot)
{
    std::string upper = expected;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string alternative = upper;
    // ABCD-12345 becomes ABCD_123.45: characters 0-3, then 5-7, then 8-9. A serial of another
    // length or without the dash at index 4 keeps one form, and is searched for twice to the same
    // effect.
    if (upper.size() == kSerialSize && upper[kSerialDashAt] == '-')
        alternative = upper.substr(0, 4) + "_" + upper.substr(5, 3) + "." + upper.substr(8, 2);
    return contains(scanned, upper) || contains(scanned, alternative) || boot == upper;
}

void read_table_of_contents(DiscIdentity& id, const std::string& mount_path)
{
    PS1::ISOReader reader;
    // A failure leaves toc_ok false and ends only this step; identify_disc goes on, and a later
    // step may replace the message.
    if (!reader.Open(mount_path)) {
        id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        return;
    }
    id.toc_ok = true;
    // A reader that counts no tracks is recorded as having one, in step with the fingerprinted
    // text, which has a line for track 1 even then.
    id.tracks = std::max<int32_t>(1, int32_t(reader.TrackCount()));
    id.leadout_lba = reader.GetSectorCount();
    std::vector<PS1::CDTrack> tracks;
    // Track numbers start at 1 and are stored in each entry, since disc_toc_text looks tracks up
    // by number, not by position.
    for (int32_t n = 1; n <= int32_t(reader.TrackCount()); ++n)
        tracks.push_back({n, reader.TrackIsAudio(n), reader.TrackStartLBA(n), reader.TrackPregapLBA(n)});
    id.toc_fp = disc_toc_fingerprint(disc_toc_text(tracks, id.leadout_lba));
}

// A CHD holds every track in its one file, so it meets a requirement for the full cue sheet.
void judge_chd(DiscIdentity& id, const NetplayDiscExpect* expect)
{
    if (expect == nullptr) {
        if (!id.toc_ok)
            id.netplay_ok = false;
        return;
    }
    // A copy is changed because the caller's requirement is const; only the demand for a cue sheet
    // is dropped from it, and the rest is judged as given.
    NetplayDiscExpect whole_disc = *expect;
    whole_disc.require_cue = false;
    apply_netplay_disc_expect(id, whole_disc);
}

void identify_chd(DiscIdentity& id, const std::string& mount_path, const std::string& expected_serial,
                  uint32_t expected_crc, bool compare_crc, bool compute_crc)
{
    PS1::ISOReader reader;
    if (!reader.Open(mount_path)) {
        std::error_code ec;
        // A file that is there but does not decode is not a missing image: the player is told so.
        id.image_damaged = std::filesystem::is_regular_file(mount_path, ec);
        id.message = id.image_damaged
                         ? "The file does not decode as a CHD disc image: it is damaged, cut short or not a CHD."
                         : "Could not open or decode the CHD disc image.";
        return;
    }
    id.image_opened = true;
    uint8_t descriptor[kSectorUserDataSize];
    // This read tells two cases apart: a read that fails means damage, while a sector that reads
    // but holds no descriptor is merely not an ISO 9660 disc and leaves image_damaged false.
    if (!reader.ReadSector(kDescriptorLba, descriptor)) {
        id.image_damaged = true;
        id.message = "The CHD opened, but its sectors do not decode: it is damaged or cut short.";
        return;
    }
    if (!is_primary_descriptor(descriptor)) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso9660 = true;
    id.volume_label = volume_label(descriptor);

    const uint32_t count = reader.GetSectorCount();
    const uint32_t scanned = std::min(count, kChdScanSectors);
    std::vector<uint8_t> bytes(size_t(scanned) * kSectorUserDataSize);
    bool read_all = true;
    // Stops at the first sector that fails, and then nothing of the partial buffer is searched:
    // boot_serial stays empty and serial_match false.
    for (uint32_t lba = 0; lba < scanned && read_all; ++lba)
        read_all = reader.ReadSector(lba, bytes.data() + size_t(lba) * kSectorUserDataSize);
    if (!read_all) {
        id.message = "The CHD header is present, but its data track could not be scanned.";
    } else {
        id.boot_serial = scan_boot_serial(bytes.data(), bytes.size());
        if (id.serial_given)
            id.serial_match = serial_matches(bytes, expected_serial, id.boot_serial);
    }
    id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

    if (compute_crc) {
        uint32_t crc = kCrc32Start;
        uint8_t raw[kSectorRawSize];
        bool ok = true;
        // Covers each whole raw sector of the disc, not the bytes of the CHD file. The update
        // after a failed read does not matter, because ok then keeps the result from being stored.
        for (uint32_t lba = 0; lba < count && ok; ++lba) {
            ok = reader.ReadRawSector(lba, raw);
            crc = crc32_update(crc, raw, sizeof raw);
        }
        if (ok) {
            id.crc32 = ~crc;
            id.crc_computed = true;
            id.crc_match = compare_crc && id.crc32 == expected_crc;
        } else {
            id.message = "The CHD opened, but a raw sector could not be decoded.";
        }
    }
}

void identify_file(DiscIdentity& id, const DiscPathResolution& resolution, const std::string& expected_serial,
                   uint32_t expected_crc, bool compare_crc, bool compute_crc, const NetplayDiscExpect* expect)
{
    platform::FileReader file;
    // The data track's file is opened, not the sheet. A negative size counts as a failure, which
    // keeps the unsigned conversion below meaningful.
    if (!file.open(resolution.data_path.string()) || file.size() < 0) {
        id.message = !resolution.message.empty() ? resolution.message
                                                 : "Could not open the disc image or its CUE-referenced BIN file.";
        if (expect != nullptr)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_ok)
            id.netplay_ok = false;
        return;
    }
    id.image_opened = true;
    const uint64_t size = uint64_t(file.size());

    uint8_t descriptor[kSectorUserDataSize];
    // The raw layout is tried before the 2,048-byte one. In each, the size is checked before the
    // read and the read before the test, so the descriptor is examined only after being filled.
    bool found = size > kRawDescriptorMinSize && file.read_at(kRawDescriptorOffset, descriptor, sizeof descriptor) &&
                 is_primary_descriptor(descriptor);
    if (!found)
        found = size > kCookedDescriptorMinSize &&
                file.read_at(kCookedDescriptorOffset, descriptor, sizeof descriptor) &&
                is_primary_descriptor(descriptor);
    if (!found) {
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        if (expect != nullptr)
            apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.iso9660 = true;
    id.volume_label = volume_label(descriptor);

    // Scans the file as stored, so in a raw image the 16 MiB include sector headers and reach
    // about 7133 sectors (16777216 / 2352), fewer than the 8192 scanned in a CHD.
    std::vector<uint8_t> bytes(size_t(std::min(size, kFileScanLimit)));
    if (!file.read_at(0, bytes.data(), bytes.size())) {
        id.message = "The ISO header is present, but the image could not be scanned.";
    } else {
        id.boot_serial = scan_boot_serial(bytes.data(), bytes.size());
        if (id.serial_given)
            id.serial_match = serial_matches(bytes, expected_serial, id.boot_serial);
    }
    id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

    if (compute_crc) {
        std::vector<uint8_t> chunk(kCrcChunk);
        uint32_t crc = kCrc32Start;
        for (uint64_t at = 0; at < size; at += kCrcChunk) {
            const size_t n = size_t(std::min<uint64_t>(kCrcChunk, size - at));
            if (!file.read_at(at, chunk.data(), n))
                break;
            crc = crc32_update(crc, chunk.data(), n);
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        id.crc_match = compare_crc && id.crc32 == expected_crc;
    }
    // Judged last, once the serial, table of contents and CRC fields hold their values.
    if (expect != nullptr)
        apply_netplay_disc_expect(id, *expect);
}

// The sector after the last one of a file of the volume.
uint32_t end_sector(const PS1::ISOFileEntry& file)
{
    // Rounds up to whole sectors: lba 100 and 2049 bytes give 100 + 4096 / 2048 = 102. The sum is
    // made in 64 bits because a size near 4 GiB would wrap in 32.
    return file.lba + uint32_t((uint64_t(file.size) + kSectorUserDataSize - 1) / kSectorUserDataSize);
}

// The image's length against its volume. An image that ends before SYSTEM.CNF or the boot file it
// names cannot start the game and is damaged; one that only ends before its volume does is cut
// short, and says both lengths.
void judge_volume_length(DiscIdentity& id, const std::string& mount_path)
{
    PS1::ISOReader reader;
    if (!reader.Open(mount_path))
        return;
    id.image_sectors = reader.GetSectorCount();
    id.volume_sectors = reader.GetVolumeSectorCount();
    // A volume size of 0 means unknown and also ends here, as does an image longer than its
    // volume.
    if (id.volume_sectors <= id.image_sectors)
        return;
    std::string boot_file = kSystemCnfName;
    // Stays 0 when SYSTEM.CNF is not found, so the damage test below cannot succeed and the image
    // is at most reported as short.
    uint32_t boot_end = 0;
    PS1::ISOFileEntry entry;
    if (reader.FindFile(kSystemCnfName, entry)) {
        boot_end = end_sector(entry);
        std::vector<uint8_t> cnf(kSystemCnfMax);
        const uint64_t got = reader.ReadFile(kSystemCnfName, cnf.data(), cnf.size());
        const std::string name = system_cnf_boot_name(std::string(cnf.begin(), cnf.begin() + std::ptrdiff_t(got)));
        if (!name.empty() && reader.FindFile(name, entry)) {
            boot_file = name;
            boot_end = std::max(boot_end, end_sector(entry));
        }
    }
    char text[kLengthMessageSize];
    // With a volume of 1500 sectors, an image of 1000 is damaged if the boot file ends at 1200,
    // but only short if it ends at 900.
    if (boot_end > id.image_sectors) {
        id.image_damaged = true;
        std::snprintf(text, sizeof text,
                      "The disc image ends after %u sectors, but the game starts from %s, which ends at sector %u: "
                      "the image is cut short before it.",
                      id.image_sectors, boot_file.c_str(), boot_end);
        // Damage replaces earlier messages, while the milder case below is added after them.
        id.message = text;
        return;
    }
    std::snprintf(text, sizeof text,
                  "The disc image ends after %u sectors, but its ISO9660 volume spans %u sectors: the image is cut "
                  "short.",
                  id.image_sectors, id.volume_sectors);
    id.message = id.message.empty() ? std::string(text) : id.message + " " + text;
}

// Why a file the image is read from cannot be a disc image (the mount, its data file, a cue sheet's
// files); empty when each can be.
std::string image_files_problem(const DiscPathResolution& resolution)
{
    std::vector<std::filesystem::path> files = {resolution.mount_path, resolution.data_path};
    // For a sheet, each file it names is checked too, as the disc is read through them. A file
    // listed twice is just checked twice.
    if (path_has_extension_ci(resolution.mount_path, ".cue"))
        for (const CueFileRef& f : parse_cue_sheet(resolution.mount_path).files)
            files.push_back(f.path);
    for (const std::filesystem::path& file : files)
        if (std::string problem = disc_image_file_problem(file); !problem.empty())
            return problem;
    return {};
}

}  // namespace

DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool compare_crc, bool compute_crc, const NetplayDiscExpect* expect)
{
    DiscIdentity id;
    id.serial_given = !expected_serial.empty();
    // Records the wish to compare; crc_match can become true only if compute_crc is set as well.
    id.crc_requested = compare_crc;
    const DiscPathResolution resolution = resolve_disc_path(path);
    id.mounts_cue = resolution.mounts_cue;
    id.fell_back = resolution.fell_back;
    id.owning_cue_used = resolution.owning_cue_used;
    // A device or an endless file would be read for ever: it is refused before any reading.
    if (std::string problem = image_files_problem(resolution); !problem.empty()) {
        // image_opened stays false, and the return comes before `expect` is looked at.
        id.image_damaged = true;
        id.netplay_ok = false;
        id.message = std::move(problem);
        return id;
    }

    const std::string mount = resolution.mount_path.string();
    // Must come before the branches below: judge_chd and identify_file read toc_ok, and both may
    // pass the track fields on to the netplay judgement.
    read_table_of_contents(id, mount);
    if (path_has_extension_ci(mount, ".chd")) {
        identify_chd(id, mount, expected_serial, expected_crc, compare_crc, compute_crc);
        judge_chd(id, expect);
    } else {
        identify_file(id, resolution, expected_serial, expected_crc, compare_crc, compute_crc, expect);
    }
    // Needs a volume to measure against, and runs last so that its message can replace or extend
    // the others.
    if (id.image_opened && id.iso9660)
        judge_volume_length(id, mount);
    return id;
}

}  // namespace CorvaneV4
