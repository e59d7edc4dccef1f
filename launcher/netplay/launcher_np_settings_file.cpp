/*
 * Moves three network settings between the launcher model and a small text file. Loading overlays
 * the model: a key that is missing or empty leaves the field as it was, so defaults should be in
 * place before the call. Saving writes all three keys anew from the model, and thus drops any
 * other line the file held.
 */
#include "launcher/netplay/launcher_np_settings_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"
#include "platform/log.h"

namespace {

constexpr int kLineBytes = 320;

void copy_if_set(char* dst, size_t size, const char* value)
{
    if (value[0] != '\0')
        launcher_copy_text(dst, size, value);
}

}  // namespace

bool np_network_settings_load(LauncherModel* m)
{
    if (m == nullptr)
        return false;
    std::FILE* f = std::fopen(kNpNetworkSettingsPath, "rb");
    if (f == nullptr)
        return false;
    char line[kLineBytes];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The file is opened in binary mode, so both LF and CRLF endings are cut off here.
        line[std::strcspn(line, "\r\n")] = '\0';
        // The split is at the first '=', so a value may contain more of them: "lobby_url=a=b"
        // gives "a=b".
        char* eq = std::strchr(line, '=');
        if (eq == nullptr)
            continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (std::strcmp(line, "lobby_url") == 0) {
            copy_if_set(m->np_lobby_url, sizeof m->np_lobby_url, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            // One saved address fills both fields, the address to host with and the remembered
            // preference. If a key occurs twice, the later non-empty value wins.
            copy_if_set(m->np_host_ip, sizeof m->np_host_ip, value);
            copy_if_set(m->np_preferred_ip, sizeof m->np_preferred_ip, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            copy_if_set(m->np_host_port, sizeof m->np_host_port, value);
        }
    }
    std::fclose(f);
    return true;
}

bool np_network_settings_save(const LauncherModel* m)
{
    if (m == nullptr)
        return false;
    const std::filesystem::path path = kNpNetworkSettingsPath;
    std::error_code ec;
    // The result is not looked at: if the folder cannot be made, the write below fails and reports
    // it.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The preference goes first; the current host address is saved just when no preference is set.
    const char* ip = m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_host_ip;
    const std::string text = std::string("lobby_url=") + m->np_lobby_url + "\npreferred_ip=" + ip +
                             "\npreferred_port=" + m->np_host_port + "\n";
    std::string error;
    if (!platform::write_file_atomic(path, text, &error)) {
        platform::log_warning_as("launcher: ", "network settings not saved: %s", error.c_str());
        return false;
    }
    return true;
}
