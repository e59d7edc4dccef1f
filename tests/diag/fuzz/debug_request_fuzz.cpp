// Fuzzes the debug server's requests with arbitrary request lines against a started machine: each
// line that the I/O thread would hand over (a whole JSON object, or a bare word) runs its command
// as the emulation thread runs it, reply and all. Files that commands write go to a private
// diagnostics folder, where the server confines them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/diag/debug_server.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/diag_folder.h"
#include "tests/support/fuzz_machine.h"

namespace {

// The length a request line is cut to on the socket.
constexpr size_t kRequestLineMax = 8191;

bool start_server()
{
    corvane_fuzz::machine();
    const std::filesystem::path folder = corvane_fuzz::input_file("_diag");
    std::filesystem::create_directories(folder);
    diag_folder_set(folder);
    DebugServerOptions options;
    options.port = 0;
    debug_server_init_with(options);
    // The I/O thread is joined before the process ends, as the program's shutdown joins it.
    std::atexit(debug_server_shutdown);
    debug_server_set_cpu(&corvane_fuzz::machine());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = start_server();
    (void)started;
    std::string line(reinterpret_cast<const char*>(data), size < kRequestLineMax ? size : kRequestLineMax);
    const size_t newline = line.find('\n');
    if (newline != std::string::npos)
        line.resize(newline);
    if (line.find('\0') != std::string::npos)
        return 0;  // a C string ends there on the socket as well
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '{' && !nlohmann::json::accept(line))
        return 0;
    dbg_run_request(line);
    return 0;
}
