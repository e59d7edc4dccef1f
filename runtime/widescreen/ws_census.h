// The widescreen census: one record per drawing command in a large ring, dumped as CSV for the
// developers of the port. The dump writes only inside the diagnostics folder.
#pragma once

#include <cstdint>
#include <filesystem>

// Returns the stored flag.
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq();
// Writes the records of frames [first, last] to `path`, a relative name under the diagnostics
// folder. The number of lines; 0 when no ring exists; -1 when the name is refused (absolute, with
// "..") or the file cannot be written.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);
// The folder the dump writes into (the working folder until set).
void gpu_ws_census_set_folder(const std::filesystem::path& folder);

// GP0 execution's record of one drawing command (through the evidence note), with the guest source
// address of its packet.
void ws_census_note(uint32_t opcode, uint32_t source, int32_t x, int32_t y, int32_t xmin, int32_t xmax, bool tagged);
