/*
 * Builds a two-track disc image from files on the host: an ISO 9660 data track, then an audio
 * track. The program enters the ISO builder first, then each listed file, either as plain bytes or
 * cut into XA sectors. Only then is the data track built and written out together with the audio
 * samples. The first step that fails ends the work with an empty path.
 */
#include "tests/demo_program/demo_disc.h"

#include <sstream>
#include <vector>

#include "tools/fixture/disc_image.h"
#include "tools/fixture/elf_file.h"
#include "tools/fixture/iso9660_writer.h"

namespace demo_test {
namespace {

inline constexpr size_t kXaRecordBytes = 2336;  // subheader, Form 2 area, EDC room
inline constexpr size_t kSubheaderBytes = 8;
inline constexpr size_t kForm2Bytes = 2324;
inline constexpr uint32_t kAudioPregapFrames = 150;
inline constexpr const char* kBootName = "SZZZ_123.45";

bool ends_with(const std::string& s, const std::string& tail)
{
    // The size test comes first, since the subtraction would wrap for a string shorter than the
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool xa_sectors(const std::vector<uint8_t>& bytes, std::vector<fixture::UserSector>* out, std::string* error)
{
    // Zero bytes would pass the remainder test, so an empty file is refused separately.
    if (bytes.empty() || bytes.size() % kXaRecordBytes != 0) {
        *error = "an XA file is not whole 2336-byte sectors";
        return false;
    }
    for (size_t at = 0; at < bytes.size(); at += kXaRecordBytes) {
        fixture::UserSector s;
        s.file = bytes[at];
        s.channel = bytes[at + 1];
        s.submode = bytes[at + 2];
        s.coding = bytes[at + 3];
        // Takes record bytes 8 to 2331; the last 4 of the 2336 are dropped.
        s.data.assign(bytes.begin() + long(at + kSubheaderBytes), bytes.begin() + long(at + kSubheaderBytes + kForm2Bytes));
        out->push_back(std::move(s));
    }
    return true;
}

}  // namespace

std::filesystem::path write_demo_disc(const std::string& files, const std::string& exe_path, const std::string& cdda_path,
                                      const std::filesystem::path& stem, std::string* error)
{
    fixture::IsoBuilder iso("CORVANE_DEMO");
    std::vector<uint8_t> bytes;
    if (!fixture::fixture_read_file(exe_path, &bytes, error) || !iso.add_file(kBootName, bytes, error) ||
        !iso.add_system_cnf(kBootName, error))
        return {};
    std::stringstream list(files);
    std::string entry;
    while (std::getline(list, entry, '|')) {
        // Splits at the first '=', so a host path may contain '=' but not '|'.
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            *error = "a disc file entry has no '=': " + entry;
            return {};
        }
        const std::string name = entry.substr(0, eq);
        if (!fixture::fixture_read_file(entry.substr(eq + 1), &bytes, error))
            return {};
        std::vector<fixture::UserSector> sectors;
        // The match is case-sensitive: "A.xa" would go in as a plain file.
        const bool added = ends_with(name, ".XA") ? xa_sectors(bytes, &sectors, error) && iso.add_xa_file(name, sectors, error)
                                                  : iso.add_file(name, bytes, error);
        if (!added)
            return {};
    }
    std::vector<fixture::DiscTrack> tracks(2);
    if (!iso.build(&tracks[0].data, error))
        return {};
    tracks[1].audio = true;
    tracks[1].pregap_frames = kAudioPregapFrames;
    if (!fixture::fixture_read_file(cdda_path, &tracks[1].samples, error))
        return {};
    fixture::WrittenDisc written;
    if (!fixture::write_disc_image(tracks, stem, fixture::DiscFiles::Single, &written, error))
        return {};
    return written.cue;
}

}  // namespace demo_test
