// The codegen host: it knows the layout of the game's source project (the game description, the
// code generator's command-line script, the generated dispatch sources), can find that project on
// disk, can tell whether the generated sources are missing, and carries the chosen disc and BIOS to
// a rebuilt program in the one-line sidecar files "disc.cfg" and "bios.cfg", beside it, in the
// current folder and in the project root once that is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The game's description of its source project, sixteen texts in a fixed order; an empty or null
// field falls back where the host names a default.
struct CodegenConfig {
    const char* game_title;
    const char* project_root_env;  // the environment variable naming the project root
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_script;        // the code generator's command-line script, relative to the root
    const char* game_toml;         // the game description the project-root test looks for
    const char* game_description;
    const char* dispatch_source;   // the game's generated dispatch source, relative to the root
    const char* build_folder;
    const char* runtime_folder;    // must be present for the sources check
    const char* product_name;      // must be present for the sources check
    const char* progress_text[3];
    const char* spare[2];
};

// The host's entry points behind the game's codegen_setup: applying and forwarding do nothing.
void corvane_codegen_host_apply(const CodegenConfig* config);
void corvane_codegen_host_forward_if_built(const CodegenConfig* config, int argc, const char* const* argv);
// 1 when the project's generated sources are missing, 0 otherwise (also when no project root can
// be found). Finding the root makes it the project root the relaunch uses.
int corvane_codegen_host_sources_missing(const CodegenConfig* config);

// Project-root search, with the configuration the sources check was given (defaults before).
// A folder is a project root when it holds the game description and the command-line script.
int looks_like_project_root(const char* dir);
// From start upwards, at most ten folders, never into a folder other users may write to.
int walk_up_for_project_root(const char* start);
// The hub layout: the program under a folder "releases", the project in "src/current" beside it.
int try_tidewell_src_current(const char* start);
// name's full path when it is an existing file (not a folder), else, for a relative name, the
// project root's file of that name when it exists; 1 when found.
int absolutize_existing_file(std::string* out, const char* name);
// The project root once found; empty before.
const std::string& codegen_project_root();
// For tests: forget the project root and the configuration.
void codegen_host_test_reset();

// The first line of a text file without trailing blanks, tabs, carriage returns and line feeds;
// empty when the file cannot be read.
std::string codegen_read_line_file(const std::filesystem::path& path);
// Before the rebuilt program is started: disc.cfg names disc (nothing is written for an empty
// disc); bios.cfg is carried forward from the current folder (else from the project root) when
// its line names an existing file, written with that file's full path. Files that cannot be
// written are skipped.
void codegen_write_relaunch_sidecars(const std::filesystem::path& program, const std::string& disc);

// Starts `program --launcher` in `folder` in place of this program; returns only on failure.
using CodegenStartProgram = void (*)(const std::string& program, const std::string& folder);
// The relaunch after a rebuild: the program the launcher recorded (`relaunch_exe`), its sidecars,
// then the start in the project root (else the current folder). The status this program ends with
// when it returns: 1, after "relaunch requested but no path" (nothing recorded, no sidecars) or a
// failed start.
int corvane_codegen_host_relaunch(const char* disc_path, int32_t (*relaunch_exe)(char* buf, size_t size),
                                  CodegenStartProgram start);
