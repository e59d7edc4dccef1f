// The pure rules of compile runs: the result-line grammar and the back-off schedule.
#include "runtime/overlay/overlay_autocompile_text.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

inline constexpr uint32_t kMaxConsecutive = 30;
inline constexpr uint64_t kFirstDelayMs = 1000;
inline constexpr uint64_t kMaxDelayMs = 300000;

bool is_key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_gap(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// On 0 the outputs stay untouched, because the counts sit in locals until the whole line has
// passed. A tail such as " ms=12" is accepted and ignored; " done" is refused for its missing '='.
// A trailing newline is refused too, since it is not a gap.
int autocompile_parse_result_line(const char* line, unsigned* ok, unsigned* failed, unsigned* skipped)
{
    unsigned o = 0, f = 0, s = 0;
    int used = 0;
    // %n stores the number of characters consumed but does not add to the return value, so a full
    // match yields 3 and used marks where the tail begins.
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &o, &f, &s, &used) != 3 || used == 0)
        return 0;
    // Only key=digits tokens may follow; anything else makes it some other line.
    const char* p = line + used;
    for (;;) {
        while (is_gap(*p))
            ++p;
        if (*p == '\0')
            break;
        if (p == line + used)
            return 0;  // a token must be separated from the counts
        const char* key = p;
        while (is_key_char(*p))
            ++p;
        if (p == key || *p != '=')
            return 0;
        const char* digits = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        // The value needs at least one digit and must run up to a gap or the end, so "ms=" and
        // "ms=12x" both fail.
        if (p == digits || (*p != '\0' && !is_gap(*p)))
            return 0;
    }
    *ok = o;
    *failed = f;
    *skipped = s;
    return 1;
}

// With no earlier failure the wait is 1000 ms, with 8 it is 256000, and with 9 the computed 512000
// is cut to 300000.
uint64_t autocompile_backoff_delay_ms(uint32_t* consecutive)
{
    const uint32_t c = *consecutive;
    // The counter stops at 31, which keeps the shift below in range: 1000 << 30 still fits in 64
    // bits.
    if (c > kMaxConsecutive)
        return kMaxDelayMs;
    *consecutive = c + 1;
    const uint64_t delay = kFirstDelayMs << c;
    return delay < kMaxDelayMs ? delay : kMaxDelayMs;
}

namespace {

inline constexpr size_t kReasonEscapeMax = 712;
inline constexpr size_t kTailEscapeMax = 2040;
inline constexpr const char* const kStateNames[] = {"idle", "running", "done"};

std::string json_escape_into(const std::string& text, size_t max)
{
    std::string out;
    char hex[8];
    for (unsigned char c : text) {
        // Testing before each character keeps an escape from being cut in half; the result can
        // therefore pass max by up to five bytes.
        if (out.size() >= max)
            break;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            continue;
        } else if (c < 0x20 || c >= 0x80) {
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

// Returns snprintf's count, the length the full text needs: a result of size or more means buf
// holds incomplete JSON.
int autocompile_format_status(const AutocompileStatusView& v, char* buf, size_t size)
{
    const std::string reason = json_escape_into(v.degraded, kReasonEscapeMax);
    const std::string tail = json_escape_into(v.tail, kTailEscapeMax);
    const char* state = v.state >= 0 && v.state <= 2 ? kStateNames[v.state] : kStateNames[0];
    return std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
        "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
        "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        v.degraded.empty() ? 0 : 1, reason.c_str(), v.configured ? 1 : 0, state, v.runs, v.fails, v.rescans, v.last_exit,
        v.consecutive_fails, (unsigned long long)v.retry_ms, v.shard_ok, v.shard_fail, v.shard_skipped,
        v.shard_fail_total, v.shard_result_seen ? 1 : 0, v.publish_ready, v.publish_ready_highwater, v.publish_preparing,
        v.prep.count, v.prep.failures, v.prep.retries, v.prep.giveups, (unsigned long long)v.prep.total_us,
        (unsigned long long)v.prep.max_us, (unsigned long long)v.prep.last_us, tail.c_str());
}
