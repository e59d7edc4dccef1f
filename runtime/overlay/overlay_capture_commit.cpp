// Committing a capture: the capture file is replaced atomically, every distinct content is kept in
// the additive history folder beside it, and the durable history appends one addendum line (with an
// immutable copy when a persist folder is set) per content that differs from the last one logged.
// One commit lock serialises all of it, whichever thread commits.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/atomic_file.h"
#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_capture_file.h"

namespace fs = std::filesystem;

namespace {

// Turns one snapshot into files in a single pass. write_and_commit_snapshot renders the text,
// hashes it, and uses the hash to find a history slot; it then writes the slot, replaces the
// capture file if the snapshot is recent enough, and hands the slot to durable_history for the
// log. The path must be set first, because that creates the mutex without which a commit returns
// 0, and because the log's folder is derived from the path when the history is configured. The
// path, the newest sequence number and the history state are shared between commits.
inline constexpr const char* kAddendumName = "overlay_captures.addendum.jsonl";
inline constexpr size_t kMaxPersistDir = 599;
inline constexpr size_t kMaxAddendumFolder = 511;
inline constexpr size_t kMaxGameId = 63;

// The durable log's settings together with its progress. Configuring replaces the whole struct, so
// numbering restarts at 1 and the first content afterwards is logged even if it was logged before.
struct HistoryState {
    bool enabled = false;
    std::string persist_dir;
    std::string addendum;
    std::string game_id;
    std::string session;
    uint32_t sequence = 0;
    // Meaningful only once written is true; it holds the last content logged in full, not every
    // content seen, so the run A, B, A gives three entries.
    uint64_t last_sig = 0;
    bool written = false;
};

std::mutex* s_commit_mutex = nullptr;  // created with the first path setting; lives for the process
std::string s_capture_path;
// Highest sequence number whose text reached the capture file; it moves only after a successful
// write, so a failed replacement does not block an older snapshot from filling in.
uint64_t s_latest_commit_seq = 0;
HistoryState s_history;

// Output beyond 1,023 bytes is cut by snprintf. Use it for short, bounded pieces; log lines that
// carry paths or whole captures are joined with + instead.
std::string format_text(const char* format, auto... values)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, values...);
    return buf;
}

bool read_file_bytes(const fs::path& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// The first history name that is free or already holds exactly this content.
fs::path history_slot(const std::string& folder, uint64_t sig, const std::string& text, bool* same)
{
    *same = false;
    // The hash alone does not prove equality, so the bytes are compared too. If
    // 00000000000000AB.json holds other text, the next names tried are 00000000000000AB-1.json,
    // then -2. A file that exists but cannot be read counts as different and is left untouched.
    for (uint32_t suffix = 0;; ++suffix) {
        const fs::path slot = suffix == 0 ? format_text("%s/%016" PRIX64 ".json", folder.c_str(), sig)
                                          : format_text("%s/%016" PRIX64 "-%u.json", folder.c_str(), sig, suffix);
        std::error_code ec;
        if (!fs::exists(slot, ec))
            return slot;
        std::string held;
        if (read_file_bytes(slot, &held) && held == text) {
            *same = true;
            return slot;
        }
    }
}

// Outside JSON strings whitespace goes; strings are copied whole. False when the text ends inside one.
bool compact_json(const std::string& text, std::string* out)
{
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            *out += c;
            // The character after a backslash is copied without being examined, so an escaped
            // quote does not end the string and let later spaces be dropped.
            if (c == '\\' && i + 1 < text.size())
                *out += text[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            *out += c;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            *out += c;
        }
    }
    // As an example, { "a b": 1 } becomes {"a b":1}. Removing the line breaks between tokens is
    // what lets a whole capture fit on one log line.
    return !in_string;
}

std::string json_path_string(const std::string& path)
{
    std::string s = "\"";
    for (unsigned char c : path) {
        if (c == '"' || c == '\\')
            s += '\\', s += char(c);
        else if (c < 0x20)
            s += format_text("\\u%04X", unsigned(c));
        else
            s += char(c);
    }
    return s + "\"";
}

bool append_line(const std::string& path, const std::string& line)
{
    // O_APPEND puts the write at the end of the file whatever the descriptor's offset is, and
    // O_NOFOLLOW makes the open fail when the log's last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    // If the file ends without a line break, as after an append that was cut short, a break is
    // written first. The broken record then spoils only its own line and not the new one.
    const bool ends_open = size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
    std::string data;
    data.reserve(line.size() + 1);
    if (ends_open)
        data.push_back('\n');
    data += line;
    // Line break and record go out in one write, and a short count is a failure. fsync and close
    // still run after a failure because they stand on the left of &&, so the descriptor is not
    // leaked.
    bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Called with the commit mutex held and after the slot has been written, since the fallback line
// reads its captures back from that slot.
void durable_history(const fs::path& slot, const std::string& text, uint64_t sig, const char* reason)
{
    HistoryState& h = s_history;
    if (!h.enabled || (h.written && h.last_sig == sig))
        return;
    // The number is used up even when the append fails later, so the log can have gaps, but no two
    // attempts in a session share a number or a persisted file name.
    const uint32_t n = ++h.sequence;
    const std::string head = format_text("\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016" PRIX64 "\"",
                                         h.game_id.c_str(), h.session.c_str(), n, reason, sig);
    bool persisted = false, persist_failed = false;
    std::string line;
    if (!h.persist_dir.empty()) {
        const std::string target = format_text("%s/%s_%s_%04u_%016" PRIX64 ".json", h.persist_dir.c_str(),
                                               h.game_id.c_str(), h.session.c_str(), n, sig);
        std::string error;
        persisted = platform::write_file_atomic(target, text, &error);
        if (persisted) {
            line = "{\"schema\":\"corvane overlay capture addendum v2\"," + head + ",\"snapshot\":" + json_path_string(target) + "}\n";
        } else {
            std::fprintf(stderr, "corvane: failed to persist overlay capture snapshot %s\n", target.c_str());
            persist_failed = true;
        }
    }
    // Reached both with no persist folder and after a failed copy. The line then carries the
    // captures themselves under schema v1, where a v2 line only points to the copy.
    if (!persisted) {
        std::string held, compact;
        if (!read_file_bytes(slot, &held) || !compact_json(held, &compact)) {
            std::fprintf(stderr, "corvane: failed to append overlay capture history %s\n", h.addendum.c_str());
            return;
        }
        line = "{\"schema\":\"corvane overlay capture addendum v1\"," + head + ",\"captures\":" + compact + "}\n";
    }
    if (!append_line(h.addendum, line)) {
        std::fprintf(stderr, "corvane: failed to append overlay capture history %s\n", h.addendum.c_str());
        return;
    }
    // After a failed copy the content is not marked as logged, although its v1 line is in the log.
    // The next commit of the same content therefore tries the copy again and adds another line.
    if (!persist_failed) {
        h.last_sig = sig;
        h.written = true;
    }
}

// The result goes into file names and, unescaped, into JSON, so only ASCII-style alphanumerics,
// '-' and '_' may remain: "AB.C 12" becomes "AB_C_12". Longer ids are cut to 63 characters.
std::string sanitized_game_id(const char* game_id)
{
    std::string id = game_id != nullptr && game_id[0] != '\0' ? game_id : "UNKNOWN";
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return id.substr(0, kMaxGameId);
}

}  // namespace

void capture_commit_set_path(const std::string& path)
{
    // Made once and kept when the path changes, so a commit that is waiting on it never sees it
    // replaced.
    if (s_commit_mutex == nullptr)
        s_commit_mutex = new std::mutex;
    std::lock_guard<std::mutex> lock(*s_commit_mutex);
    s_capture_path = path;
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id)
{
    HistoryState h;
    h.enabled = enabled != 0;
    h.game_id = sanitized_game_id(game_id);
    if (persist_dir != nullptr && persist_dir[0] != '\0')
        h.persist_dir = std::string(persist_dir).substr(0, kMaxPersistDir);
    // The log sits in the capture file's own folder: "out/overlay_captures.json" gives
    // "out/overlay_captures.addendum.jsonl", and a path without a slash gives ".". A later path
    // change does not move the log until the history is configured again.
    const size_t cut = s_capture_path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "." : s_capture_path.substr(0, cut).substr(0, kMaxAddendumFolder);
    h.addendum = folder + "/" + kAddendumName;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    h.session = format_text("%s-p%d", stamp, int(::getpid()));
    if (h.enabled)
        std::printf("corvane: durable overlay capture history enabled (%s%s%s)\n", h.addendum.c_str(),
                    h.persist_dir.empty() ? "" : "; immutable dir=", h.persist_dir.c_str());
    // The mutex is null until a path has been set, and then the state is stored without locking.
    // Otherwise the finished struct is moved in under the lock, so no commit sees it half filled.
    std::unique_lock<std::mutex> lock;
    if (s_commit_mutex != nullptr)
        lock = std::unique_lock<std::mutex>(*s_commit_mutex);
    s_history = std::move(h);
}

uint64_t write_and_commit_snapshot(uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                                   const uint32_t* exec, const uint8_t* ram, const char* reason, uint64_t seq)
{
    if (s_commit_mutex == nullptr)
        return 0;
    std::string text;
    // Rendering and hashing work on the caller's data before the lock is taken, so a slow render
    // does not hold up another thread's commit.
    write_json_snapshot(&text, words, pages, dispatch, exec, ram);
    const uint64_t sig = capture_file_sig(text.data(), text.size());
    // Zero is the callers' failure mark, so a hash of 0 cannot be reported as a success and ends
    // the commit here.
    if (sig == 0)
        return 0;

    std::lock_guard<std::mutex> lock(*s_commit_mutex);
    const std::string folder = s_capture_path + ".d";
    std::error_code ec;
    // The error code is not examined here; if the folder could not be made, the slot write below
    // fails and reports it.
    fs::create_directories(folder, ec);
    bool same = false;
    const fs::path slot = history_slot(folder, sig, text, &same);
    bool failed = false;
    std::string error;
    if (!same && !platform::write_file_atomic(slot, text, &error)) {
        std::fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n", slot.c_str());
        failed = true;
    }
    // An older snapshot never replaces a newer capture file.
    if (seq >= s_latest_commit_seq) {
        if (platform::write_file_atomic(s_capture_path, text, &error))
            s_latest_commit_seq = seq;
        else
            std::fprintf(stderr, "corvane: ERROR: latest capture write failed: %s\n", s_capture_path.c_str());
    }
    // The history copy decides the result. Without it 0 is returned and nothing is logged, even if
    // the capture file was just replaced, so a caller that retries will write both again.
    if (failed)
        return 0;
    durable_history(slot, text, sig, reason);
    return sig;
}

// The mutex itself survives. Setting the newest sequence number back to 0 lets the next commit
// replace the capture file whatever its number.
void capture_commit_reset()
{
    if (s_commit_mutex != nullptr) {
        std::lock_guard<std::mutex> lock(*s_commit_mutex);
        s_capture_path.clear();
        s_latest_commit_seq = 0;
        s_history = HistoryState{};
    }
}
