// Writes the disc fuzz targets' seeds with the fixture disc writer: a small ISO 9660 file system
// (SYSTEM.CNF, the boot file, a file in a folder) as a raw 2352-byte image, as a 2048-byte image and
// cut short; its directory sectors for the ISO 9660 walker; cue sheets naming the track file the cue
// target writes beside them (one data track; data and audio with a pregap; two FILE entries); and,
// when Debian's chdman was found, CHD images chdman makes of our data disc and of a disc with audio.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/fuzz_input_file.h"
#include "tools/fixture/cue_writer.h"
#include "tools/fixture/disc_image.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPvdOffset = 16 * kSectorUserDataSize;
constexpr uint32_t kRootExtentOffset = kPvdOffset + 158;
constexpr uint32_t kRootSizeOffset = kPvdOffset + 166;
constexpr uint32_t kWalkerBodyLba = 18;
constexpr uint32_t kWalkerBodySectors = 8;
constexpr uint32_t kToneSectors = 8;
constexpr uint32_t kPregapFrames = 150;
constexpr uint8_t kRawExtension = 0, kCookedExtension = 1;

bool s_ok = true;

std::vector<uint8_t> read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_seed(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    s_ok &= corvane_fuzz::write_input(path, bytes.data(), bytes.size());
}

void write_text(const fs::path& path, const std::string& text) { write_seed(path, {text.begin(), text.end()}); }

fixture::IsoBuilder file_system()
{
    fixture::IsoBuilder iso("CORVANE_SEED");
    std::string error;
    std::vector<uint8_t> exe(3000);
    for (size_t i = 0; i < exe.size(); ++i)
        exe[i] = uint8_t(i * 7);
    s_ok &= iso.add_file("SLUS_000.01", exe, &error) && iso.add_system_cnf("SLUS_000.01", &error) &&
            iso.add_file("DATA/FILE.BIN", std::vector<uint8_t>(5000, 0x5A), &error);
    return iso;
}

// The raw image target's input: extension, the file's size, the file.
void raw_image_seed(const fs::path& path, uint8_t extension, const std::vector<uint8_t>& image, size_t length)
{
    std::vector<uint8_t> seed(5);
    seed[0] = extension;
    platform::le_put_u32(seed.data() + 1, uint32_t(length));
    seed.insert(seed.end(), image.begin(), image.begin() + std::min(length, image.size()));
    write_seed(path, seed);
}

// The walker target's input: the root's recorded size, where it lies after LBA 18, the sectors from 18.
void walker_seed(const fs::path& path, const std::vector<uint8_t>& cooked)
{
    std::vector<uint8_t> seed(cooked.begin() + kRootSizeOffset, cooked.begin() + kRootSizeOffset + 4);
    seed.push_back(uint8_t(platform::le_get_u32(cooked.data() + kRootExtentOffset) - kWalkerBodyLba));
    const size_t from = size_t(kWalkerBodyLba) * kSectorUserDataSize;
    const size_t to = std::min(cooked.size(), from + size_t(kWalkerBodySectors) * kSectorUserDataSize);
    seed.insert(seed.end(), cooked.begin() + from, cooked.begin() + to);
    write_seed(path, seed);
}

void chd_seed(const fs::path& cue, const fs::path& out)
{
    const std::string chdman = CORVANE_CHDMAN;
    if (chdman.empty())
        return;
    fs::create_directories(out.parent_path());
    const std::string command = chdman + " createcd -f -i \"" + cue.string() + "\" -o \"" + out.string() + "\" >/dev/null 2>&1";
    s_ok &= std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    const fs::path work = corvane_fuzz::input_file("_discs");
    fs::create_directories(work);
    std::string error;

    const fixture::IsoBuilder iso = file_system();
    fixture::WrittenDisc data_disc;
    s_ok &= fixture::write_data_disc(iso, work / "data", &data_disc, &error);
    const std::vector<uint8_t> raw = read_all(data_disc.bins.at(0));
    std::vector<fixture::UserSector> sectors;
    s_ok &= iso.build(&sectors, &error) && fixture::write_cooked_image(sectors, work / "data.iso", &error);
    const std::vector<uint8_t> cooked = read_all(work / "data.iso");
    raw_image_seed(root / "raw_image" / "raw", kRawExtension, raw, raw.size());
    raw_image_seed(root / "raw_image" / "cooked", kCookedExtension, cooked, cooked.size());
    raw_image_seed(root / "raw_image" / "raw_cut_short", kRawExtension, raw, raw.size() - 3 * kSectorRawSize / 2);
    walker_seed(root / "iso9660" / "written", cooked);

    fixture::DiscTrack audio;
    audio.audio = true;
    audio.samples = fixture::test_tone_samples(kToneSectors);
    audio.pregap_frames = kPregapFrames;
    std::vector<fixture::DiscTrack> tracks(1);
    s_ok &= iso.build(&tracks[0].data, &error);
    tracks.push_back(audio);
    fixture::WrittenDisc mixed;
    s_ok &= fixture::write_disc_image(tracks, work / "mixed", fixture::DiscFiles::Single, &mixed, &error);

    const uint32_t data_frames = uint32_t(tracks[0].data.size());
    write_text(root / "cue_sheet" / "data.cue", fixture::cue_sheet_text({{"input.bin", {{1, false, false, 0, 0}}}}));
    write_text(root / "cue_sheet" / "data_and_audio.cue",
               fixture::cue_sheet_text({{"input.bin", {{1, false, false, 0, 0}, {2, true, true, 2, 3}}}}));
    write_text(root / "cue_sheet" / "two_files.cue",
               fixture::cue_sheet_text({{"input.bin", {{1, false, false, 0, 0}}}, {"input.bin", {{2, true, false, 0, 1}}}}));
    write_text(root / "cue_sheet" / "written.cue", fixture::cue_sheet_text({{"input.bin", {{1, false, false, 0, 0},
                                                                             {2, true, true, data_frames,
                                                                              data_frames + kPregapFrames}}}}));

    chd_seed(data_disc.cue, root / "chd_image" / "data.chd");
    chd_seed(mixed.cue, root / "chd_image" / "mixed.chd");
    if (!s_ok)
        std::fprintf(stderr, "disc seeds: %s\n", error.c_str());
    std::printf("disc seeds written to %s\n", root.c_str());
    return s_ok ? 0 : 1;
}
