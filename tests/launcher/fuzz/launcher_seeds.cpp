// Writes the launcher fuzz targets' seeds: keybinds.ini with the default binds in both layouts as
// the binds writer writes it, a config.ini made key by key by the one-key writer, and LAN lobby
// files as the lobby writes them (two seats, eight seats started with a password, and the older
// two-seat form without seat lines).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/binds/keybind_file.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/launcher_ini.h"
#include "tests/support/fuzz_input_file.h"

namespace {

namespace fs = std::filesystem;

bool write_binds(const fs::path& path, const KeybindLayout& layout)
{
    KeybindTable primary, alternate;
    keybind_defaults(layout, primary, alternate);
    const std::string text = keybind_text(nullptr, 0, layout, primary, alternate);
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The lobby file the lobby writes for `state`, in the working folder.
std::string lobby_file(const YxLanLobbyState& state)
{
    yx_np_write_lan_state(state);
    std::ifstream in(yx_np_lan_file(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_text(const fs::path& path, const std::string& text)
{
    return corvane_fuzz::write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool write_lobbies(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path work = corvane_fuzz::input_file("_lobby");
    fs::create_directories(work);
    fs::current_path(work);
    YxLanLobbyState two;
    two.lobby_name = "LAN Lobby";
    two.game = "Moth Crown";
    two.endpoint = "192.168.1.5:7777";
    two.seat_names[0] = "Host";
    two.seat_ids[0] = "h-1";
    two.seat_names[1] = "Guest";
    two.seat_ids[1] = "g-1";
    YxLanLobbyState eight = two;
    eight.seat_count = kYxLanMaxSeats;
    eight.host_seat = 3;
    eight.seat_names[3] = "Host";
    eight.seat_names[0] = "P0";
    eight.started = true;
    eight.password = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
    eight.session_counter = 77;
    const std::string written = lobby_file(two);
    // The older file ends after the session counter, the ninth line.
    size_t older = 0;
    for (int line = 0; line < 9; ++line)
        older = written.find('\n', older) + 1;
    return write_text(folder / "two_seats", written) && write_text(folder / "eight_seats", lobby_file(eight)) &&
           write_text(folder / "older_two_seats", written.substr(0, older));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const fs::path root = argv[1];
    fs::create_directories(root / "keybinds_ini");
    fs::create_directories(root / "config_ini");
    bool ok = write_binds(root / "keybinds_ini" / "runtime.ini", kRuntimeLayout) &&
              write_binds(root / "keybinds_ini" / "launcher.ini", kLauncherLayout);
    const std::string config = (root / "config_ini" / "config.ini").string();
    ok = ok && launcher_ini_kv_write(config.c_str(), "KeyMap", "Fullscreen", "Alt+Return") &&
         launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "Tab") &&
         launcher_ini_kv_write(config.c_str(), "Video", "Scale", "3");
    ok = ok && write_lobbies(root / "lan_lobby_file");
    std::printf("launcher seeds written to %s\n", root.c_str());
    return ok ? 0 : 1;
}
