// Fuzzes the bios.cfg and disc.cfg sidecars as start-up reads them: the remembered BIOS, resolved
// beside the program and identified against the registry (for a run and for a netplay session's
// retail choice), and the remembered disc, resolved and checked the way a run checks it. Input:
// bios.cfg's bytes, a NUL, disc.cfg's bytes. The program's folder holds the registry's images and a
// small disc, so remembered names can reach them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/bios_resolve.h"
#include "app/disc_resolve.h"
#include "host/host_settings.h"
#include "tests/app/fuzz/app_fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const RuntimeFolders& folders = corvane_fuzz::program_folder();
    host_settings_edit().headless = 1;
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, '\0', size));
    const size_t bios_bytes = split != nullptr ? size_t(split - data) : size;
    const size_t disc_from = split != nullptr ? bios_bytes + 1 : size;
    if (!corvane_fuzz::write_input(folders.exe_dir / "bios.cfg", data, bios_bytes) ||
        !corvane_fuzz::write_input(folders.exe_dir / "disc.cfg", data + disc_from, size - disc_from))
        return 0;

    (void)resolve_bios_for_runtime("", folders, false);
    std::filesystem::path retail;
    (void)resolve_match_session_bios_path("scph1001", {}, "", folders, &retail);
    (void)resolve_disc_for_runtime({}, nullptr, "SLUS-00001", folders, validate_disc_for_launch);
    return 0;
}
