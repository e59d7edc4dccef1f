// The lobby's JSON: flat objects written without whitespace, and a key-lookup reader that finds a
// member by its quoted key anywhere in the text, so the server may order members freely.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/lobby/psx_lobby_internal.h"

namespace {

// Longest key the reader looks up; a longer one is treated as missing.
constexpr size_t kMaxKey = 64;
constexpr size_t kLanguageChars = 15;
constexpr int kInputDelayMax = 20, kPredictionMin = 2, kPredictionMax = 16;
// An object that reaches this many characters before it closes is ignored.
constexpr size_t kMatchCapsCopy = 1023;
// The longest list request fits: 63 name and 31 version characters, all escaped to two bytes, make
// 126 + 62, and the fixed text and NUL bring the total to 235.
constexpr size_t kListMessage = 384;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* skip_space(const char* p)
{
    while (is_space(*p))
        ++p;
    return p;
}

// Appends all n bytes or none, keeping one byte for the NUL. The first piece that does not fit
// clears ok, and later calls then add nothing, so builders can chain calls and test once at the
// end.
void put(LobbyJsonOut* out, const char* text, size_t n)
{
    if (!out->ok || out->len + n + 1 > out->cap) {
        out->ok = false;
        return;
    }
    std::memcpy(out->buf + out->len, text, n);
    out->len += n;
    out->buf[out->len] = '\0';
}

void put(LobbyJsonOut* out, const char* text)
{
    put(out, text, std::strlen(text));
}

// Writes the comma unconditionally, so the object must already hold a member: lobby_json_begin
// opens with "op" and the caps object with "v".
void put_key(LobbyJsonOut* out, const char* key)
{
    put(out, ",\"");
    put(out, key);
    put(out, "\":");
}

bool allowed_language_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool known_session_bios(const char* s)
{
    return std::strcmp(s, "openbios") == 0 || std::strcmp(s, "scph1001") == 0;
}

int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// Returns the escaped length without the NUL. Control characters other than CR, LF and tab are
// dropped and do not count as a cut. With limit 5, the value ab"c" becomes ab\"c: the second quote
// would need bytes 6 and 7, so it is left out and *complete stays false. cap must be at least 1.
size_t lobby_json_escape(const char* value, char* out, size_t cap, size_t limit, bool* complete)
{
    size_t n = 0;
    if (complete != nullptr)
        *complete = false;
    if (limit > cap - 1)
        limit = cap - 1;
    for (const char* p = value != nullptr ? value : ""; *p != '\0'; ++p) {
        // Unsigned, because a UTF-8 byte above 0x7F is negative where char is signed and would be
        // dropped by the c < 0x20 test.
        const unsigned char c = static_cast<unsigned char>(*p);
        char pair = 0;
        if (c == '"' || c == '\\')
            pair = char(c);
        else if (c == '\r')
            pair = 'r';
        else if (c == '\n')
            pair = 'n';
        else if (c == '\t')
            pair = 't';
        else if (c < 0x20)
            continue;
        // An escape pair is kept whole or not at all.
        if (pair != 0) {
            if (n + 2 > limit) {
                out[n] = '\0';
                return n;
            }
            out[n++] = '\\';
            out[n++] = pair;
        } else {
            if (n + 1 > limit) {
                out[n] = '\0';
                return n;
            }
            out[n++] = char(c);
        }
    }
    out[n] = '\0';
    if (complete != nullptr)
        *complete = true;
    return n;
}

void lobby_json_begin(LobbyJsonOut* out, char* buf, size_t cap, const char* op)
{
    *out = LobbyJsonOut{buf, cap, 0, cap > 0};
    if (cap > 0)
        buf[0] = '\0';
    put(out, "{\"op\":\"");
    put(out, op);
    put(out, "\"");
}

void lobby_json_str(LobbyJsonOut* out, const char* key, const char* value, size_t limit)
{
    // Escaped in pieces straight into the message, so a value too long for it fails the message
    // rather than being cut.
    put_key(out, key);
    put(out, "\"");
    // A chunk of 64 characters escapes to at most 128 bytes, so this buffer never forces a cut; an
    // incomplete piece means the limit was reached.
    char piece[256];
    size_t written = 0;
    for (const char* p = value != nullptr ? value : ""; *p != '\0' && out->ok && written < limit;) {
        size_t take = 0;
        while (p[take] != '\0' && take < 64)
            ++take;
        char chunk[65];
        std::memcpy(chunk, p, take);
        chunk[take] = '\0';
        bool complete = false;
        // The limit counts escaped bytes over the whole value, so each chunk gets only what
        // earlier ones left.
        const size_t n = lobby_json_escape(chunk, piece, sizeof piece, limit - written, &complete);
        put(out, piece, n);
        written += n;
        if (!complete)
            break;
        p += take;
    }
    put(out, "\"");
}

void lobby_json_num(LobbyJsonOut* out, const char* key, long long value)
{
    // The longest value, the minimum of a 64-bit long long, takes 20 characters and a NUL.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    put_key(out, key);
    put(out, text);
}

void lobby_json_bool(LobbyJsonOut* out, const char* key, bool value)
{
    put_key(out, key);
    put(out, value ? "true" : "false");
}

void lobby_json_raw(LobbyJsonOut* out, const char* text)
{
    put(out, text);
}

// The one place a builder has to test: ok also reports an overflow in any earlier put.
bool lobby_json_end(LobbyJsonOut* out)
{
    put(out, "}");
    return out->ok;
}

namespace lobby_reader {

const char* json_find_value(const char* text, const char* key, bool* no_colon)
{
    *no_colon = false;
    if (text == nullptr || key == nullptr)
        return nullptr;
    char quoted[kMaxKey + 3];
    // snprintf returns the length it needed, so a result at or above the size means the quoted key
    // was truncated and must not be searched for.
    if (std::snprintf(quoted, sizeof quoted, "\"%s\"", key) >= int(sizeof quoted))
        return nullptr;
    // Takes the first match at any depth, nested objects included. To read one object's members,
    // copy that object out first, as ingest_match_caps_from_json does.
    const char* at = std::strstr(text, quoted);
    if (at == nullptr)
        return nullptr;
    const char* colon = std::strchr(at + std::strlen(quoted), ':');
    if (colon == nullptr) {
        *no_colon = true;
        return nullptr;
    }
    return colon + 1;
}

// A missing key empties out, but a key without a colon or with a value that is not a string, such
// as null, leaves out as it was. Callers that need a known result must set it beforehand.
void json_get_str(const char* text, const char* key, char* out, size_t cap)
{
    bool no_colon = false;
    const char* v = json_find_value(text, key, &no_colon);
    if (v == nullptr) {
        if (!no_colon && cap > 0)
            out[0] = '\0';
        return;
    }
    v = skip_space(v);
    if (*v != '"')
        return;
    ++v;
    size_t n = 0;
    for (; *v != '\0' && *v != '"'; ++v) {
        char c = *v;
        if (c == '\\' && v[1] != '\0') {
            ++v;
            c = *v == 'n' ? '\n' : *v == 'r' ? '\r' : *v == 't' ? '\t' : *v;
        }
        // Scanning goes on after out is full, so a long value is cut to cap - 1 characters.
        if (n + 1 < cap)
            out[n++] = c;
    }
    if (cap > 0)
        out[n] = '\0';
}

int json_get_bool(const char* text, const char* key, int fallback)
{
    bool no_colon = false;
    const char* v = json_find_value(text, key, &no_colon);
    if (v == nullptr)
        return fallback;
    v = skip_space(v);
    if (std::strncmp(v, "true", 4) == 0)
        return 1;
    if (std::strncmp(v, "false", 5) == 0)
        return 0;
    return fallback;
}

// The fallback serves a missing key only; a value that does not start with a number reads as 0.
// strtoll saturates, and the result is then clamped to the int range.
int json_get_int(const char* text, const char* key, int fallback)
{
    bool no_colon = false;
    const char* v = json_find_value(text, key, &no_colon);
    if (v == nullptr)
        return fallback;
    const long long n = std::strtoll(v, nullptr, 10);
    return int(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n);
}

// For {"a":"}"} the brace inside the string is skipped and the result is 9, the full length.
size_t json_object_span(const char* obj)
{
    // Braces count only outside strings, so a name holding "{" or "}" does not end the object.
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; obj[i] != '\0'; ++i) {
        const char c = obj[i];
        if (in_string) {
            // Steps over the escaped character, so \" does not end the string.
            if (c == '\\' && obj[i + 1] != '\0')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}

// out needs limit + 1 bytes, the last for the NUL. An object over the limit is refused whole, not
// cut.
size_t json_copy_object(const char* obj, char* out, size_t limit)
{
    const size_t n = json_object_span(obj);
    if (n == 0 || n > limit)
        return 0;
    std::memcpy(out, obj, n);
    out[n] = '\0';
    return n;
}

}  // namespace lobby_reader

void lobby_match_caps_clear(PsxLobbyMatchCaps* caps)
{
    *caps = PsxLobbyMatchCaps{};
    caps->aspect_num = 4;
    caps->aspect_den = 3;
    caps->input_delay = 2;
    caps->input_prediction = 4;
}

// The return value must be checked: an overflow of the inner object shows there and not in
// out->ok, so lobby_json_end alone would not report it.
bool append_match_caps_json(LobbyJsonOut* out, const PsxLobbyMatchCaps* caps)
{
    char language[kLanguageChars + 1];
    size_t n = 0;
    // Characters outside the allowed set are dropped and the rest close up: en_US.UTF-8 becomes
    // en_USUTF-8. When nothing remains, "en" is sent.
    for (const char* p = caps->language; *p != '\0' && n < kLanguageChars; ++p)
        if (allowed_language_char(*p))
            language[n++] = *p;
    language[n] = '\0';
    char session_bios[sizeof caps->session_bios];
    lobby_copy(session_bios, sizeof session_bios, known_session_bios(caps->session_bios) ? caps->session_bios : "");

    // The object is built apart and then appended as the "match_caps" member.
    char obj[640];
    LobbyJsonOut o{obj, sizeof obj, 0, true};
    obj[0] = '\0';
    put(&o, "{\"v\":1");
    lobby_json_num(&o, "aspect_num", caps->aspect_num);
    lobby_json_num(&o, "aspect_den", caps->aspect_den);
    lobby_json_bool(&o, "turbo_loads", caps->turbo_loads != 0);
    lobby_json_bool(&o, "bios_hle", caps->bios_hle != 0);
    lobby_json_bool(&o, "fast_boot", caps->fast_boot != 0);
    lobby_json_bool(&o, "auto_skip_fmv", caps->auto_skip_fmv != 0);
    lobby_json_num(&o, "input_delay", caps->input_delay);
    lobby_json_num(&o, "input_prediction", caps->input_prediction);
    lobby_json_bool(&o, "force_input_relay", caps->force_input_relay != 0);
    lobby_json_bool(&o, "force_turn", caps->force_turn != 0);
    lobby_json_bool(&o, "rollback", caps->rollback != 0);
    lobby_json_bool(&o, "multitap_analog", caps->multitap_analog != 0);
    lobby_json_str(&o, "language", n > 0 ? language : "en");
    lobby_json_str(&o, "session_bios", session_bios);
    put(&o, "}");
    put_key(out, "match_caps");
    put(out, obj);
    return o.ok && out->ok;
}

// Replaces the stored caps as a whole or not at all: a missing member, a value that is not an
// object, one that is too long or unclosed, and an empty {} all keep the earlier caps.
void ingest_match_caps_from_json(const char* text)
{
    bool no_colon = false;
    const char* v = json_find_value(text, "match_caps", &no_colon);
    if (v == nullptr)
        return;
    v = skip_space(v);
    if (*v != '{')
        return;
    static char copy[kMatchCapsCopy + 1];
    // Working on a copy confines the key lookups below to this object; on the full text they could
    // match a member of the same name elsewhere.
    const size_t n = json_copy_object(v, copy, kMatchCapsCopy);
    if (n == 0 || skip_space(copy + 1)[0] == '}')
        return;
    PsxLobbyMatchCaps& m = g_lc.match_caps;
    // Clearing comes first because json_get_str leaves its target alone when the value is not a
    // string, and text from the previous caps would survive.
    lobby_match_caps_clear(&m);
    m.aspect_num = json_get_int(copy, "aspect_num", 4);
    m.aspect_den = json_get_int(copy, "aspect_den", 3);
    m.turbo_loads = uint32_t(json_get_bool(copy, "turbo_loads", 0));
    // This switch reads as 1 when absent; the other switches read as 0.
    m.bios_hle = uint32_t(json_get_bool(copy, "bios_hle", 1));
    m.fast_boot = uint32_t(json_get_bool(copy, "fast_boot", 0));
    m.auto_skip_fmv = uint32_t(json_get_bool(copy, "auto_skip_fmv", 0));
    // Out-of-range numbers are pulled in rather than refused: a delay of 50 becomes 20, and a
    // prediction of 0 becomes 2.
    m.input_delay = clamp_int(json_get_int(copy, "input_delay", 2), 0, kInputDelayMax);
    m.input_prediction = clamp_int(json_get_int(copy, "input_prediction", 4), kPredictionMin, kPredictionMax);
    m.force_input_relay = uint32_t(json_get_bool(copy, "force_input_relay", 0));
    m.force_turn = uint32_t(json_get_bool(copy, "force_turn", 0));
    m.rollback = uint32_t(json_get_bool(copy, "rollback", 0));
    m.multitap_analog = uint32_t(json_get_bool(copy, "multitap_analog", 0));
    json_get_str(copy, "language", m.language, sizeof m.language);
    json_get_str(copy, "session_bios", m.session_bios, sizeof m.session_bios);
    if (!known_session_bios(m.session_bios))
        m.session_bios[0] = '\0';
    // Set last, once every field is filled; lobby_using_server_relay ignores the caps while it is
    // 0.
    m.valid = 1;
}

// Only queues the request, so it leaves with a later flush. Gives -1 when the message does not fit
// or the queue is full.
int queue_list_request()
{
    char msg[kListMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "list");
    if (std::strcmp(g_lc.game_version, "dev") == 0) {
        // A development build lists every version.
        if (g_lc.game_name[0] != '\0')
            lobby_json_str(&out, "game_name", g_lc.game_name);
    } else {
        lobby_json_str(&out, "game_name", g_lc.game_name);
        lobby_json_str(&out, "game_version", g_lc.game_version[0] != '\0' ? g_lc.game_version : "0.0.0");
    }
    if (!lobby_json_end(&out))
        return -1;
    return lobby_queue(msg);
}
