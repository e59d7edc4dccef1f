// The lobby state file: the host's lobby, one field per line, in the working folder. A second
// process on the same machine reads and rewrites the same file; every write replaces the whole file
// through a temporary file and a rename, so a reader only ever sees a whole lobby.
//
// The host reads the lobby for every datagram it answers and on every frame, so the last file read is
// kept with the identity it had on disk (a rename makes a new file) and read again only when that
// changed; a write that would not change the text leaves the file alone.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_text.h"
#include "platform/atomic_file.h"

namespace {

constexpr const char* kLobbyFile = "netplay_lan_lobby.txt";

bool read_field_line(std::istream& in, std::string* out)
{
    out->clear();
    if (!std::getline(in, *out))
        return false;
    if (!out->empty() && out->back() == '\r')
        out->pop_back();
    return true;
}

// The older two-seat file has no seat lines: host and guest name fill seats 0 and 1.
void rebuild_two_seats(YxLanLobbyState& s, long long host_seat_line)
{
    s.host_seat = host_seat_line == 1 ? 1 : 0;
    s.seat_names[s.host_seat] = s.host_name;
    s.seat_names[1 - s.host_seat] = s.guest_name;
}

bool parse_lobby_file(std::istream& in, YxLanLobbyState* out)
{
    YxLanLobbyState s;
    std::string started, host_seat, counter;
    read_field_line(in, &s.lobby_name);
    read_field_line(in, &s.game);
    read_field_line(in, &s.endpoint);
    read_field_line(in, &s.host_name);
    read_field_line(in, &s.guest_name);
    read_field_line(in, &started);
    read_field_line(in, &host_seat);
    read_field_line(in, &s.password);
    read_field_line(in, &counter);
    s.started = started == "1";
    const long long seat_line = yx_lead_number(host_seat.c_str());
    s.host_seat = seat_line < 0 ? 0 : int(std::min<long long>(seat_line, kYxLanMaxSeats));
    const uint32_t c = yx_lead_u32(counter.c_str());
    s.session_counter = !counter.empty() && c != 0 ? c : 1;
    s.seat_count = kYxLanMinSeats;
    std::string count_line;
    if (!read_field_line(in, &count_line)) {
        rebuild_two_seats(s, seat_line);
    } else {
        const long long n = yx_lead_number(count_line.c_str());
        if (n >= kYxLanMinSeats && n <= kYxLanMaxSeats)
            s.seat_count = int(n);
        for (int i = 0; i < s.seat_count; ++i)
            read_field_line(in, &s.seat_names[i]);
        for (int i = 0; i < s.seat_count; ++i)
            read_field_line(in, &s.seat_ids[i]);
    }
    yx_np_lan_sync_legacy_names(s);
    *out = s;
    return !s.endpoint.empty();
}

// What tells one version of the file from the next.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct CachedFile {
    bool valid = false;
    std::string path;
    FileIdentity identity;
    std::string text;
    YxLanLobbyState state;
    bool readable = false;
};

CachedFile s_cached;

bool identify_file(const std::string& path, FileIdentity* out)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *out = FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// The cached file when it still is the file on disk; otherwise the file read again.
const CachedFile* current_file()
{
    const std::string path = yx_np_lan_file();
    FileIdentity now;
    if (!identify_file(path, &now)) {
        s_cached.valid = false;
        return nullptr;
    }
    if (s_cached.valid && s_cached.path == path && s_cached.identity == now)
        return &s_cached;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        s_cached.valid = false;
        return nullptr;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    s_cached.valid = true;
    s_cached.path = path;
    s_cached.identity = now;
    s_cached.text = whole.str();
    std::istringstream lines(s_cached.text);
    s_cached.readable = parse_lobby_file(lines, &s_cached.state);
    return &s_cached;
}

}  // namespace

std::string yx_np_lan_file() { return (std::filesystem::current_path() / kLobbyFile).string(); }

bool yx_np_read_lan_state(YxLanLobbyState* out)
{
    if (out == nullptr)
        return false;
    if (g_lnch_remote_lan) {
        *out = g_lnch_remote_lan_state;
        yx_np_lan_sync_legacy_names(*out);
        return !out->endpoint.empty();
    }
    const CachedFile* file = current_file();
    if (file == nullptr)
        return false;
    *out = file->state;
    return file->readable;
}

bool yx_lan_read_file_state(YxLanLobbyState* out)
{
    const bool remote = g_lnch_remote_lan;
    g_lnch_remote_lan = false;
    const bool ok = yx_np_read_lan_state(out);
    g_lnch_remote_lan = remote;
    return ok;
}

bool yx_np_write_lan_state(const YxLanLobbyState& state)
{
    YxLanLobbyState s = state;
    yx_np_lan_sync_legacy_names(s);
    if (g_lnch_remote_lan) {
        g_lnch_remote_lan_state = s;
        return true;
    }
    std::ostringstream o;
    o << s.lobby_name << '\n'
      << s.game << '\n'
      << s.endpoint << '\n'
      << s.host_name << '\n'
      << s.guest_name << '\n'
      << (s.started ? "1" : "0") << '\n'
      << s.host_seat << '\n'
      << s.password << '\n'
      << (s.session_counter != 0 ? s.session_counter : 1) << '\n'
      << s.seat_count << '\n';
    for (int i = 0; i < s.seat_count; ++i)
        o << s.seat_names[i] << '\n';
    for (int i = 0; i < s.seat_count; ++i)
        o << s.seat_ids[i] << '\n';
    const std::string text = o.str();
    const CachedFile* file = current_file();
    if (file != nullptr && file->text == text)
        return true;
    s_cached.valid = false;
    std::string error;
    return platform::write_file_atomic(yx_np_lan_file(), text, &error);
}

bool yx_np_lan_password_matches(const std::string& stored, const char* offered)
{
    const std::string text = offered != nullptr ? offered : "";
    if (stored.empty() && text.empty())
        return true;
    return !text.empty() && yx_sha256_hex(text) == stored;
}
