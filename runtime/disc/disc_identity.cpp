/*
 * Derives a disc's identity from its boot path and its track table, and judges that identity
 * against netplay requirements. Two scanners look for the boot device prefix: scan_boot_serial
 * searches raw bytes for a usable serial, and system_cnf_boot_name takes the file name from
 * configuration text. disc_toc_text writes the track layout in a fixed form that
 * disc_toc_fingerprint hashes. apply_netplay_disc_expect works on an already filled DiscIdentity
 * and changes only its netplay verdict and message.
 */
#include "runtime/disc/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "runtime/disc/sha256.h"

namespace CorvaneV4 {

namespace {

constexpr char kBootDevice[] = "cdrom:";
// Leaves out the terminating NUL, which is not part of the text to match.
constexpr size_t kBootDeviceSize = sizeof kBootDevice - 1;
constexpr size_t kBootNameLimit = 33;
constexpr size_t kBootFileNameLimit = 65;
constexpr size_t kSerialLetters = 4;
constexpr size_t kSerialDigits = 5;
constexpr size_t kNetplayMessageLimit = 159;

struct RegionPrefix {
    const char* prefix;
    const char* region;
};
constexpr RegionPrefix kRegionPrefixes[] = {
    {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},    {"SLES", "PAL"},
    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"}, {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"},
    {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
};

bool is_boot_name_end(uint8_t c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

// The caller must ensure kBootDeviceSize bytes from at. The bytes are lowered before comparing, so
// kBootDevice itself must stay in lower case.
bool matches_device_at(const uint8_t* bytes, size_t at)
{
    for (size_t i = 0; i < kBootDeviceSize; ++i)
        if (std::tolower(bytes[at + i]) != kBootDevice[i])
            return false;
    return true;
}

// The boot file name that follows a device prefix ending before `at` (at most `limit` characters
// read), without its folders.
std::string boot_name_after(const uint8_t* bytes, size_t size, size_t at, size_t limit)
{
    // For cdrom:\EXE\SLUS_012.34;1 this skips the first backslash, the loop below reads
    // EXE\SLUS_012.34 up to the semicolon, and the folder is then cut off. The limit counts the
    // folder characters too.
    while (at < size && (bytes[at] == '\\' || bytes[at] == '/'))
        ++at;
    std::string name;
    while (at < size && !is_boot_name_end(bytes[at]) && name.size() < limit)
        name.push_back(char(bytes[at++]));
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return name;
}

// The serial in the boot file name that follows a device prefix ending before `at`, or empty.
std::string serial_after(const uint8_t* bytes, size_t size, size_t at)
{
    const std::string name = boot_name_after(bytes, size, at, kBootNameLimit);
    // Dropping punctuation turns SLUS_012.34 into SLUS01234, which passes as four letters and five
    // digits and returns SLUS-01234. Characters after the ninth are ignored.
    std::string kept;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            kept.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    if (kept.size() < kSerialLetters + kSerialDigits)
        return {};
    for (size_t i = 0; i < kSerialLetters; ++i)
        if (!std::isalpha(static_cast<unsigned char>(kept[i])))
            return {};
    for (size_t i = kSerialLetters; i < kSerialLetters + kSerialDigits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(kept[i])))
            return {};
    return kept.substr(0, kSerialLetters) + "-" + kept.substr(kSerialLetters, kSerialDigits);
}

const PS1::CDTrack* track_numbered(const std::vector<PS1::CDTrack>& tracks, int32_t number)
{
    for (const PS1::CDTrack& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

}  // namespace

std::string scan_boot_serial(const uint8_t* bytes, size_t size)
{
    if (size < kBootDeviceSize)
        return {};
    // An occurrence that ends at the very last byte has nothing after it to look at.
    for (size_t at = 0; at + kBootDeviceSize < size; ++at) {
        if (!matches_device_at(bytes, at))
            continue;
        const std::string serial = serial_after(bytes, size, at + kBootDeviceSize);
        // A prefix followed by something other than a serial does not end the scan; later
        // occurrences get their turn.
        if (!serial.empty())
            return serial;
    }
    return {};
}

std::string system_cnf_boot_name(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Unlike scan_boot_serial, the first prefix decides the result, even when the name after it is
    // empty.
    for (size_t at = 0; at + kBootDeviceSize <= text.size(); ++at)
        if (matches_device_at(bytes, at))
            return boot_name_after(bytes, text.size(), at + kBootDeviceSize, kBootFileNameLimit);
    return {};
}

// Needs only the four-character prefix, in either case, so the hyphen and digits may be missing.
// An unlisted prefix gives an empty string.
std::string region_from_serial(const std::string& serial)
{
    if (serial.size() < kSerialLetters)
        return {};
    std::string prefix = serial.substr(0, kSerialLetters);
    for (char& c : prefix)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const RegionPrefix& r : kRegionPrefixes)
        if (prefix == r.prefix)
            return r.region;
    return {};
}

// This text is the input of the fingerprint, so changing a label, the field order or a line ending
// changes the fingerprint of every disc.
std::string disc_toc_text(const std::vector<PS1::CDTrack>& tracks, uint32_t leadout_lba)
{
    // An empty track list is written as one track.
    const int32_t count = std::max<int32_t>(1, int32_t(tracks.size()));
    std::string text = "corvane-toc-v1\ntracks=" + std::to_string(count) + "\nleadout=" + std::to_string(leadout_lba) +
                       "\n";
    // Tracks are looked up by number, so the order of the vector does not affect the text. A
    // number with no track gets zeros in its fields.
    for (int32_t n = 1; n <= count; ++n) {
        const PS1::CDTrack* t = track_numbered(tracks, n);
        text += "t=" + std::to_string(n) + ",a=" + std::to_string(t != nullptr && t->is_audio ? 1 : 0) +
                ",start=" + std::to_string(t != nullptr ? t->start_lba : 0u) +
                ",pregap=" + std::to_string(t != nullptr ? t->pregap_lba : 0u) + "\n";
    }
    return text;
}

std::string disc_toc_fingerprint(const std::string& toc_text)
{
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(toc_text.data(), toc_text.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        // The high four bits come first, so 0x3F becomes 3f. Fingerprints are compared as exact
        // strings, which makes the lower-case digits significant.
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0xF]);
    }
    return hex;
}

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect)
{
    // Starting from a pass clears an earlier verdict, so the same identity can be judged again
    // against other requirements.
    identity.netplay_ok = true;
    identity.netplay_message.clear();
    char text[kNetplayMessageLimit + 1];
    auto refuse = [&identity](const std::string& why) {
        identity.netplay_ok = false;
        identity.netplay_message = why;
    };
    // The first failed check supplies the message. The table of contents comes first, so a disc
    // without one is not reported as having a wrong track count.
    if (!identity.toc_ok) {
        refuse("Disc TOC could not be opened for netplay.");
    } else if (expect.require_cue && !(identity.mounts_cue && !identity.fell_back)) {
        // A cue that was mounted but then fell back counts as not having one.
        refuse("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    } else if (expect.required_tracks >= 1 && expect.required_tracks != identity.tracks) {
        // snprintf cuts the message to the buffer and terminates it; refuse then stores a copy, so
        // the local buffer may go away.
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(identity.tracks), int(expect.required_tracks));
        refuse(text);
    } else if (expect.check_leadout && identity.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", unsigned(identity.leadout_lba),
                      unsigned(expect.required_leadout_lba));
        refuse(text);
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != identity.toc_fp) {
        refuse("Disc TOC fingerprint does not match this build's required dump.");
    }
}

}  // namespace CorvaneV4
