// corvane_demo_assetgen OUT_DIR: writes the demo's asset files into OUT_DIR (see demo_assets.h).
#include <filesystem>
#include <string>
#include <vector>

#include "demo/program/assets/demo_assets.h"
#include "platform/atomic_file.h"
#include "platform/log.h"

namespace {

// Pairs a file name with its generator. The generator runs only when main reaches the row, so one
// asset's bytes are held at a time.
struct Asset {
    const char* name;
    std::vector<uint8_t> (*make)();
};

constexpr Asset kAssets[] = {
    {"tex.bin", demo_assets::texture_file},   {"picture.mdc", demo_assets::picture_file},
    {"sample.adp", demo_assets::sample_file}, {"music.xa", demo_assets::xa_file},
    {"track2.raw", demo_assets::cdda_file},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        platform::log_warning("usage: corvane_demo_assetgen OUT_DIR");
        return 1;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // With an error_code this overload reports failure through ec instead of throwing. ec is not
    // examined, so the failures reported here are those of the writes.
    std::filesystem::create_directories(dir, ec);
    for (const Asset& asset : kAssets) {
        const std::vector<uint8_t> bytes = asset.make();
        std::string error;
        // The first failed write ends the run with status 1; files written before it stay in
        // place.
        if (!platform::write_file_atomic(dir / asset.name, bytes.data(), bytes.size(), &error)) {
            platform::log_warning("corvane_demo_assetgen: %s", error.c_str());
            return 1;
        }
    }
    return 0;
}
