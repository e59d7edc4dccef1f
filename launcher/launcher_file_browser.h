// The launcher's pickers: the desktop's dialog when one can be shown (platform/launcher_pick_file.h),
// else the built-in file browser. The browser lists one folder at a time (folders first, then the files that match the
// caller's patterns, each group by name) and hands the chosen file to the model by picker kind.
// This is the browser's state and behaviour; the screens draw it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

// kPickOther: a file or folder for another screen, handed to the caller's `deliver_to`.
enum BuiltinPickerKind : int32_t { kPickGameMedia = 0, kPickBios = 1, kPickToolchainArchive = 2, kPickOther = 3 };

// What a pick answers with.
enum BuiltinPickerMode : int32_t {
    kPickExistingFile = 0,  // a file that exists and passes the patterns
    kPickFolder = 1,        // the folder shown; files are not listed
    kPickPathToWrite = 2,   // a file name typed into an existing folder: the file need not exist yet
};

using PickerDelivery = std::function<void(LauncherModel*, const char*)>;

struct PickerEntry {
    std::filesystem::path path;
    bool is_directory;
};

struct BuiltinPicker {
    bool open = false;
    bool embedded = false;    // drawn inside the setup wizard instead of a modal of its own
    bool focus_file = false;  // the file field takes keyboard focus on the next frame
    int32_t kind = kPickGameMedia;
    std::string title = "Select game file";
    std::string folder;
    std::string selection;
    std::string error;
    std::vector<std::string> patterns;
    std::string description;
    int32_t mode = kPickExistingFile;
    bool over_modal = false;    // drawn by the modal that asked for it, as a popup above that modal
    PickerDelivery deliver_to;  // kPickOther only
};

// The one browser of the launcher.
extern BuiltinPicker g_rom_picker;

// The "Browse" of the game media, BIOS and toolchain archive: the desktop's dialog, whose answer is
// delivered by kind (a cancelled or refused pick does nothing more); the built-in browser when no
// dialog can be shown.
void request_file_picker(LauncherModel* m, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int count, const char* description, bool embedded);
// Every other screen's pick, as `mode` asks, its answer to `deliver_to`: the desktop's dialog (a
// path to write gets the patterns' first extension when it has none), or, when no dialog can be
// shown, the browser opened at `start` (its folder when it names a file; the file is preselected
// unless a path to write is asked for) or the usual start place.
void request_other_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                          const char* description, BuiltinPickerMode mode, const char* start,
                          PickerDelivery deliver_to);
// Resets and opens the browser at the start place of its kind.
void open_builtin_file_picker(LauncherModel* m, BuiltinPickerKind kind, const char* title,
                              const char* const* patterns, int count, const char* description, bool embedded);
// Whether a file name passes the browser's patterns (letters in any case; no patterns: all).
bool builtin_picker_matches(const std::filesystem::path& path);
// The folder's entries as the browser lists them; an error text when the folder cannot be opened.
std::vector<PickerEntry> builtin_picker_list(const std::string& folder, std::string* error);

// The browser's controls.
void builtin_picker_enter_folder(const std::string& folder);  // the folder field, Enter pressed
void builtin_picker_up();
void builtin_picker_home();
void builtin_picker_click(const PickerEntry& entry);
// "Use selected file" ("Use this folder", "Use this name" for the other modes): delivers a
// valid answer by kind and closes; true when it did. A file pick refuses a folder, a folder pick
// anything but one. A path to write is the file field's name (joined to the shown folder when it is
// not absolute) with the patterns' first extension added when it has none; it is refused when it
// names a folder or its folder does not exist. An existing file passes: the caller asks before
// replacing it.
bool builtin_picker_use_selected(LauncherModel* m);
void builtin_picker_cancel();
