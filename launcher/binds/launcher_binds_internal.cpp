/*
 * Holds the state and small helpers that the binds bridge shares: the two file paths, the row
 * test, the key label and the outcome message. An edit's result goes through note_saved, which
 * clears the message or has it written.
 */
#include "launcher/binds/launcher_binds_internal.h"

#include <filesystem>

#include "config/binds/keybind_file.h"
#include "launcher/model/launcher_model_record.h"

namespace {

constexpr const char* kUnbound = "(unbound)";

}  // namespace

std::string launcher_binds_detail::g_launcher_keybinds_path = "keybinds.ini";
std::string launcher_binds_detail::g_launcher_config_path = "config.ini";

bool launcher_binds_detail::row_is(const LauncherModel* m, const char* id)
{
    return m && m->profile && lps_streq_ci(m->profile->id, id);
}

void launcher_note_bind_failure(LauncherModel* m, const char* path, const std::string& why)
{
    if (m == nullptr)
        return;
    // Only the file name is shown, so "data/input.cfg" reads as "input.cfg".
    const std::string file = path != nullptr && path[0] != '\0' ? std::filesystem::path(path).filename().string() : "the file";
    const std::string text = "Not saved: " + file + " could not be written (" + why + "). The old binding stays.";
    launcher_copy_text(m->bind_message, sizeof m->bind_message, text.c_str());
}

void launcher_binds_detail::note_saved(LauncherModel* m, bool saved, const char* path, const std::string& why)
{
    if (saved)
        m->bind_message[0] = '\0';
    else
        launcher_note_bind_failure(m, path, why);
}

void launcher_binds_key_label(int32_t code, char* out, int size)
{
    // An unbound code and a code the store names "None" both end up as "(unbound)".
    const std::string name = code == kKeyUnbound ? std::string(kUnbound) : keybind_code_name(code);
    launcher_copy_text(out, size_t(size), name == "None" ? kUnbound : name.c_str());
}
