// Writes the debug-request fuzz target's seeds: one request line for each family of commands, with
// the fields those commands read (addresses, counts, ranges, frames, texts).
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fuzz_input_file.h"

namespace {

// The last two entries are bare words and the others whole JSON objects, so both forms of request
// that the fuzz target runs have a seed. A JSON entry has to parse as it stands, because the
// target drops a line that starts with a brace and is not valid JSON. Addresses appear with and
// without the 0x prefix.
const char* const kRequests[] = {
    R"({"cmd":"read_ram","id":1,"addr":"80001000","len":64})",
    R"({"cmd":"mem_words","id":2,"addr":"0x1F800000","count":16})",
    R"({"cmd":"write_ram","id":3,"addr":"80001000","val":"5A"})",
    R"({"cmd":"vram_peek","id":4,"x":1020,"y":500,"w":8,"h":4})",
    R"({"cmd":"card_buffer_dump","id":5,"slot":0,"offset":128,"len":256})",
    R"({"cmd":"evcb_walk_dump","id":6,"count":8})",
    R"({"cmd":"get_registers","id":7})",
    R"({"cmd":"gte_state","id":8})",
    R"({"cmd":"frame_range","id":9,"start":0,"end":10})",
    R"({"cmd":"press","id":10,"buttons":"0x4000","frames":2})",
    R"({"cmd":"set_input","id":11,"up":1,"cross":1})",
    R"({"cmd":"wtrace_range","id":12,"lo":"80010000","hi":"80010100"})",
    R"({"cmd":"wtrace_dump","id":13,"newest":1,"count":32})",
    R"({"cmd":"cdrom_sector_history","id":14,"lba_lo":16,"lba_hi":24})",
    R"({"cmd":"cd_read_log","id":15,"tail":8,"max_entries":4})",
    R"({"cmd":"fntrace_arm","id":16,"ranges":"80010000-80010100,80020000"})",
    R"({"cmd":"fn_entry_dump","id":17,"newest":1,"before":4})",
    R"({"cmd":"sio_trace_window","id":18,"frame_lo":0,"frame_hi":100})",
    R"({"cmd":"spu_ram","id":19,"addr":4096,"len":64})",
    R"({"cmd":"audio_events","id":20,"tap":1})",
    R"({"cmd":"gpu_state","id":21})",
    R"({"cmd":"gpu_opcodes","id":22,"frame":-1})",
    R"({"cmd":"screenshot_file","id":23,"path":"shot.png"})",
    R"({"cmd":"ws_census","id":24})",
    R"({"cmd":"dispatch_tail","id":25,"count":4})",
    R"({"cmd":"run_to_frame","id":26,"frame":100})",
    R"({"cmd":"history","id":27,"frame_lo":1,"frame_hi":3})",
    R"({"cmd":"phase_profile","id":28})",
    R"({"cmd":"overlay_dump","id":29})",
    R"({"cmd":"xlate","id":30,"op":"stats"})",
    "get_registers",
    "spu_status",
};

}  // namespace

// Takes the corpus root as its one argument. Exits with 2 on a wrong argument count and with 1 at
// the first seed that cannot be written; the seeds before it stay on disk.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // An existing folder is no error for create_directories, so a second run over the same corpus
    // gets this far too.
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "debug_request";
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const char* request : kRequests) {
        // The fuzz target cuts its input at the first newline, so the request it runs is the text
        // without this one.
        const std::string line = std::string(request) + "\n";
        // The table order numbers the files, request0 to request31, so an entry put in the middle
        // shifts the names of those after it.
        if (!corvane_fuzz::write_input(folder / ("request" + std::to_string(n++)), reinterpret_cast<const uint8_t*>(line.data()),
                                       line.size()))
            return 1;
    }
    std::printf("debug-request seeds written to %s\n", folder.c_str());
    return 0;
}
