/*
 * Builds and reads the LAN lobby's text datagrams, in which a verb line is followed by one field
 * per line. Readers skip the verb with after_verb and pull fields through Lines, where a required
 * field must end in a line feed and an optional last one need not. Writers go through compose,
 * which yields an empty string instead of a cut-off text. The beacon, join and update readers fill
 * a local record and copy it out only once the text is accepted, while the start reader changes
 * the lobby state and the shared launcher options as it goes.
 */
#include "launcher/lan/yx_lan_proto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"

namespace {

// The byte sizes include the terminating zero, so a beacon holds at most 767 characters.
constexpr size_t kBeaconBytes = 768;
constexpr size_t kJoinBytes = 448;
constexpr size_t kUpdate3Bytes = 1536;
// A further seat is tried only while the text is no longer than this, which leaves at least 129 of
// the 1536 bytes for it. The version 4 pair leaves 161 of 2048.
constexpr size_t kUpdate3SeatLimit = 1407;
constexpr size_t kUpdate4Bytes = 2048;
constexpr size_t kUpdate4SeatLimit = 1887;
constexpr size_t kStartBytes = 128;
// These fields must each end in a line feed; the session counter after them may be the
// unterminated last line.
constexpr int kBeaconRequiredFields = 6;
constexpr const char* kOpenBios = "openbios";
// A player id is one token of visible ASCII (a UUID, a lobby server's id, or the one made for a
// version-1 joiner); a display name is text without control bytes.
constexpr size_t kPlayerIdMaxChars = 64;
constexpr unsigned char kFirstVisible = 0x21;
constexpr unsigned char kLastVisible = 0x7E;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// Reads a text line by line; a line is "missing" once the text is used up.
class Lines {
public:
    // Keeps only a pointer into the text, so the text must outlive the reader. A null pointer
    // reads as no lines.
    explicit Lines(const char* text) : p_(text) {}
    // False when nothing is left; `lf` says whether the line ended in a line feed.
    bool next(std::string* out, bool* lf)
    {
        if (p_ == nullptr || *p_ == '\0')
            return false;
        // For "a", line feed, "b" the calls give "a" with `lf` true, then "b" with `lf` false,
        // then false. A text that ends in a line feed yields no extra empty line.
        const char* e = std::strchr(p_, '\n');
        if (e == nullptr) {
            *out = p_;
            *lf = false;
            p_ += out->size();
        } else {
            out->assign(p_, e);
            *lf = true;
            p_ = e + 1;
        }
        return true;
    }
    // The next line, which must end in a line feed.
    bool need(std::string* out)
    {
        bool lf = false;
        // An unterminated line is used up even though the result is false, so callers give up
        // instead of trying again.
        return next(out, &lf) && lf;
    }
    const char* rest() const { return p_; }

private:
    const char* p_;
};

// Accepts 1 to 64 characters without spaces or line feeds, so an id always fits on one line of an
// update.
bool player_id_ok(const std::string& id)
{
    if (id.empty() || id.size() > kPlayerIdMaxChars)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= kFirstVisible && u <= kLastVisible;
    });
}

bool display_name_ok(const std::string& name)
{
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
        // refused as control bytes; as unsigned values they pass, so UTF-8 names work.
        const auto u = static_cast<unsigned char>(c);
        return u < kFirstPrintable || u == kDelete;
    });
}

// Skips the verb line.
Lines after_verb(const char* text)
{
    // A text with no line feed gives a reader placed on the terminator, which has no fields. The
    // text itself must not be null.
    const char* e = std::strchr(text, '\n');
    return Lines(e != nullptr ? e + 1 : text + std::strlen(text));
}

// Returns the whole text or nothing: a formatting error, an empty result or one that does not fit
// in `cap` gives an empty string. The arguments go straight to snprintf, so they must match the
// format, and strings must be passed as C pointers.
template <typename... Args>
std::string compose(size_t cap, const char* fmt, Args... args)
{
    std::string out(cap, '\0');
    const int n = std::snprintf(out.data(), cap, fmt, args...);
    if (n < 1 || size_t(n) >= cap)
        return {};
    out.resize(size_t(n));
    return out;
}

// Reads the four header lines that update versions 2 to 4 share. Missing lines refuse the
// datagram, but numbers out of range are brought into range.
bool read_header(Lines& l, YxLanLobbyState* s)
{
    std::string count, host, started, counter;
    if (!l.need(&count) || !l.need(&host) || !l.need(&started) || !l.need(&counter))
        return false;
    s->seat_count = int(std::clamp<long long>(yx_lead_number(count.c_str()), kYxLanMinSeats, kYxLanMaxSeats));
    const long long h = yx_lead_number(host.c_str());
    // The unsigned comparison catches negative numbers too: -1 becomes a huge value, fails the
    // test and gives host seat 0.
    s->host_seat = uint64_t(h) < uint64_t(s->seat_count) ? int(h) : 0;
    s->started = yx_lead_number(started.c_str()) != 0;
    const uint32_t c = yx_lead_u32(counter.c_str());
    s->session_counter = c != 0 ? c : 1;
    return true;
}

// Clears up to the maximum and not just seat_count, because the state starts as a copy of the old
// one and a shrunken lobby would otherwise keep players beyond its last seat.
void clear_seats(YxLanLobbyState* s)
{
    for (int i = 0; i < kYxLanMaxSeats; ++i) {
        s->seat_names[i].clear();
        s->seat_ids[i].clear();
    }
}

bool read_seats_v3(Lines& l, YxLanLobbyState* s)
{
    for (int i = 0; i < s->seat_count; ++i) {
        if (!l.need(&s->seat_ids[i]))
            return false;
        bool lf = false;
        const bool got = l.next(&s->seat_names[i], &lf);
        // Only the very last name may be unterminated or absent; every earlier one has to be
        // complete.
        if (i + 1 < s->seat_count && !(got && lf))
            return false;
    }
    return true;
}

bool read_seats_v4(Lines& l, YxLanLobbyState* s, YxLanSlotBios bios[kYxLanMaxSeats])
{
    // Offers are reset first, so seats past the received count, or seats sent as not valid, keep
    // no earlier offer. The array is filled in place, even if a later line is missing.
    for (YxLanSlotBios* b = bios; b != bios + kYxLanMaxSeats; ++b)
        *b = YxLanSlotBios{};
    for (int i = 0; i < s->seat_count; ++i) {
        std::string n[4];
        if (!l.need(&s->seat_ids[i]) || !l.need(&s->seat_names[i]) || !l.need(&n[0]) || !l.need(&n[1]) ||
            !l.need(&n[2]) || !l.need(&n[3]))
            return false;
        if (yx_lead_number(n[0].c_str()) == 0)
            continue;
        YxLanSlotBios& b = bios[i];
        b.valid = 1;
        b.prefer_openbios = yx_flag(yx_lead_number(n[1].c_str()));
        b.can_openbios = yx_flag(yx_lead_number(n[2].c_str()));
        b.can_scph1001 = yx_flag(yx_lead_number(n[3].c_str()));
        // A valid offer that names neither image is read as able to use openbios, so flags 0 and 0
        // become 1 and 0.
        if (b.can_openbios == 0 && b.can_scph1001 == 0)
            b.can_openbios = 1;
    }
    return true;
}

// Version 2 carries names without ids. A short list is accepted, and the seats it does not reach
// stay empty from clear_seats.
void read_names_v2(Lines& l, YxLanLobbyState* s)
{
    bool lf = true;
    for (int i = 0; i < s->seat_count && lf; ++i)
        if (!l.next(&s->seat_names[i], &lf))
            break;
}

bool read_v1(Lines& l, YxLanLobbyState* s)
{
    std::string host_seat, started;
    if (!l.need(&s->host_name) || !l.need(&s->guest_name) || !l.need(&host_seat))
        return false;
    bool lf = false;
    l.next(&started, &lf);
    // Anything but 1 means seat 0, which keeps `1 - host_seat` below a valid index. Host seat 1
    // puts the host's name in seat 1 and the guest's in seat 0.
    s->host_seat = yx_lead_number(host_seat.c_str()) == 1 ? 1 : 0;
    s->seat_count = kYxLanMinSeats;
    s->started = yx_lead_number(started.c_str()) != 0;
    clear_seats(s);
    s->seat_names[s->host_seat] = s->host_name;
    s->seat_names[1 - s->host_seat] = s->guest_name;
    return true;
}

}  // namespace

// The password itself is not broadcast, only a 0 or 1 telling whether one is set. Empty names are
// replaced so that a list has something to show.
std::string yx_lan_format_beacon(const YxLanLobbyState& s, int delay, int prediction, int rollback)
{
    return compose(kBeaconBytes, "TESK1 BEACON\n%s\n%s\n%s\n%d\n%d\n%d\n%u\n%d\n%d\n%d\n",
                   s.lobby_name.empty() ? "LAN Lobby" : s.lobby_name.c_str(), s.game.empty() ? "PSX" : s.game.c_str(),
                   s.endpoint.c_str(), yx_np_lan_occupied_seats(s), std::max(s.seat_count, kYxLanMinSeats),
                   s.password.empty() ? 0 : 1, s.session_counter != 0 ? s.session_counter : 1u,
                   yx_clamp_delay(delay), yx_clamp_prediction(prediction), yx_flag(rollback));
}

bool yx_lan_parse_beacon(const char* text, YxLanBeacon* out)
{
    if (text == nullptr || !yx_is(text, kYxBeacon))
        return false;
    Lines l = after_verb(text);
    YxLanBeacon b;
    std::string f[kBeaconRequiredFields], counter;
    for (std::string& field : f)
        if (!l.need(&field))
            return false;
    bool lf = false;
    if (!l.next(&counter, &lf))
        return false;
    b.name = f[0];
    b.game = f[1];
    b.endpoint = f[2];
    b.occupied = int(yx_lead_number(f[3].c_str()));
    b.seat_count = int(std::clamp<long long>(yx_lead_number(f[4].c_str()), kYxLanMinSeats, kYxLanMaxSeats));
    b.password = yx_flag(yx_lead_number(f[5].c_str()));
    const uint32_t c = yx_lead_u32(counter.c_str());
    b.session_counter = c != 0 ? c : 1;
    // The three options are read in sequence, each only if the line before it ended in a line
    // feed. A shorter beacon is still accepted, and the options it lacks keep the defaults of
    // YxLanBeacon.
    std::string v;
    if (lf && l.next(&v, &lf)) {
        b.delay = yx_clamp_delay(yx_lead_number(v.c_str()));
        if (lf && l.next(&v, &lf)) {
            b.prediction = yx_clamp_prediction(yx_lead_number(v.c_str()));
            if (lf && l.next(&v, &lf))
                b.rollback = yx_flag(yx_lead_number(v.c_str()));
        }
    }
    *out = b;
    return true;
}

std::string yx_lan_format_join(const char* id, const char* name, const char* password, const char* token,
                               int can_openbios, int can_scph1001)
{
    std::string head = compose(kJoinBytes, "TESK3 JOIN\n%s\n%s\n%s\n", id, name, password);
    if (head.empty())
        return head;
    // The tail gets the room the head left. If it does not fit it is empty, and the join goes out
    // without token and BIOS flags, a form yx_lan_parse_join accepts.
    const std::string tail = compose(kJoinBytes - head.size(), "%s\n%d\n%d\n", token, can_openbios, can_scph1001);
    return head + tail;
}

// Version 3 must bring a valid id; version 1 has none, so `id` keeps its default and the caller
// has to supply one. A missing password does not refuse the join.
bool yx_lan_parse_join(const char* text, YxLanJoin* out)
{
    if (text == nullptr)
        return false;
    YxLanJoin j;
    Lines l = after_verb(text);
    bool lf = false;
    if (yx_is(text, kYxJoin3)) {
        j.version = 3;
        if (!l.need(&j.id) || !l.need(&j.name) || !player_id_ok(j.id))
            return false;
        // The token and the two BIOS fields are taken together or not at all, so a cut-off
        // datagram leaves no half offer. The last of them may lack its line feed.
        if (l.next(&j.password, &lf) && lf) {
            bool a = false, b = false, c = false;
            std::string token, open, scph;
            a = l.next(&token, &lf) && lf;
            b = a && l.next(&open, &lf) && lf;
            c = b && l.next(&scph, &lf);
            if (c) {
                j.token = token;
                j.can_openbios = open;
                j.can_scph1001 = scph;
            }
        }
    } else if (yx_is(text, kYxJoin1)) {
        j.version = 1;
        if (!l.need(&j.name))
            return false;
        l.next(&j.password, &lf);
    } else {
        return false;
    }
    // Anything else that begins like a join seats nobody: only a player's own join says who joins.
    if (!display_name_ok(j.name))
        return false;
    *out = j;
    return true;
}

// Returns the first line after the verb as plain text, empty when there is none; turning it into a
// seat is up to the caller.
std::string yx_lan_parse_leave(const char* text)
{
    std::string seat;
    bool lf = false;
    Lines l = after_verb(text);
    l.next(&seat, &lf);
    return seat;
}

// Any version other than 4 is written as version 3, which leaves `bios` unread. Seats are appended
// whole, so a seat line is never cut in the middle.
std::string yx_lan_format_update(const YxLanLobbyState& s, int version, const YxLanSlotBios bios[kYxLanMaxSeats])
{
    const bool v4 = version == 4;
    const size_t cap = v4 ? kUpdate4Bytes : kUpdate3Bytes;
    const size_t limit = v4 ? kUpdate4SeatLimit : kUpdate3SeatLimit;
    std::string out = compose(cap, "TESK%d UPDATE\n%d\n%d\n%d\n%u\n", v4 ? 4 : 3, s.seat_count, s.host_seat,
                              s.started ? 1 : 0, s.session_counter != 0 ? s.session_counter : 1u);
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i) {
        if (out.empty() || out.size() > limit)
            break;
        const std::string seat =
            v4 ? compose(cap - out.size(), "%s\n%s\n%d\n%d\n%d\n%d\n", s.seat_ids[i].c_str(), s.seat_names[i].c_str(),
                         yx_flag(bios[i].valid), yx_flag(bios[i].prefer_openbios), yx_flag(bios[i].can_openbios),
                         yx_flag(bios[i].can_scph1001))
               : compose(cap - out.size(), "%s\n%s\n", s.seat_ids[i].c_str(), s.seat_names[i].c_str());
        if (seat.empty())
            break;
        out += seat;
    }
    return out;
}

int yx_lan_parse_update(const char* text, YxLanLobbyState* state, YxLanSlotBios bios[kYxLanMaxSeats])
{
    if (text == nullptr || state == nullptr)
        return 0;
    // Starting from the caller's state keeps what an update does not carry, such as the lobby name
    // and endpoint. The return value is the version read, or 0 with the state unchanged.
    YxLanLobbyState s = *state;
    Lines l = after_verb(text);
    int version = 0;
    if (yx_is(text, kYxUpdate4) || yx_is(text, kYxUpdate3) || yx_is(text, kYxUpdate2)) {
        // The digit follows the four letters of "TESK", so '3' gives 3.
        version = text[4] - '0';
        if (!read_header(l, &s))
            return 0;
        clear_seats(&s);
        if (version == 4 && !read_seats_v4(l, &s, bios))
            return 0;
        if (version == 3 && !read_seats_v3(l, &s))
            return 0;
        if (version == 2)
            read_names_v2(l, &s);
    } else if (yx_is(text, kYxUpdate1)) {
        version = 1;
        if (!read_v1(l, &s))
            return 0;
    } else {
        return 0;
    }
    *state = s;
    return version;
}

std::string yx_lan_format_start(uint32_t counter, int delay, int prediction, int rollback, const char* token)
{
    return compose(kStartBytes, "TESK1 START\n%u\n%d\n%d\n%d\n%s\n", counter, yx_clamp_delay(delay),
                   yx_clamp_prediction(prediction), yx_flag(rollback),
                   token != nullptr && token[0] != '\0' ? token : kOpenBios);
}

// Takes effect line by line: a start that ends early still applies the values read up to there. An
// empty or zero counter leaves the stored one alone.
void yx_lan_apply_start(const char* text, YxLanLobbyState* state)
{
    Lines l = after_verb(text);
    std::string v;
    bool lf = false;
    if (!l.next(&v, &lf))
        return;
    if (const uint32_t c = yx_lead_u32(v.c_str()); !v.empty() && c != 0)
        state->session_counter = c;
    if (!lf)
        return;
    // The two tables run in parallel and must keep the order yx_lan_format_start writes: delay,
    // prediction, rollback.
    int* const options[] = {&g_lnch_lobby_input_delay, &g_lnch_lobby_input_prediction, &g_lnch_rollback};
    int (*const clamps[])(long long) = {yx_clamp_delay, yx_clamp_prediction, yx_flag};
    bool more = true;
    for (size_t i = 0; i < std::size(options) && more; ++i) {
        if (!l.next(&v, &more))
            break;
        if (!v.empty())
            *options[i] = clamps[i](yx_lead_number(v.c_str()));
    }
    std::string token;
    if (more)
        l.next(&token, &lf);
    // A start that ends among the options, or has an empty token line, settles on openbios. One
    // that ends at the counter has already returned and leaves the session BIOS as it was.
    yx_np_set_session_bios_token(token.empty() ? kOpenBios : token.c_str());
}
