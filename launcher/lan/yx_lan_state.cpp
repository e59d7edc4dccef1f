/*
 * Normalises a lobby value and seats guests in it. A seat is free when its name is empty, so
 * seating and counting look at names, while ids recognise a player who is already seated. Seating
 * cleans the name and makes it unique, but does not refresh the derived guest name; that takes a
 * call to the sync function.
 */
#include "launcher/lan/yx_lan_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_identity.h"

namespace {

constexpr int kFirstSuffix = 2;
constexpr int kLastSuffix = 64;
constexpr size_t kSuffixedNameBytes = 96;
constexpr size_t kIdPrefixChars = 8;
constexpr const char* kDefaultName = "Player";
// Names travel one per line and are shown as they stand: control bytes would split or garble them.
constexpr unsigned char kFirstPrintable = 0x20;

bool name_in_use(const YxLanLobbyState& s, const std::string& name, int exclude)
{
    // Both bounds are tested because the seat count may not have been clamped yet.
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i)
        if (i != exclude && s.seat_names[i] == name)
            return true;
    return false;
}

}  // namespace

void yx_np_lan_sync_legacy_names(YxLanLobbyState& s)
{
    s.seat_count = std::clamp(s.seat_count, kYxLanMinSeats, kYxLanMaxSeats);
    if (s.host_seat < 0 || s.host_seat >= s.seat_count)
        s.host_seat = 0;
    // The seat's name wins; the separate host name only fills a seat that has none.
    std::string& host = s.seat_names[s.host_seat];
    if (!host.empty())
        s.host_name = host;
    else if (!s.host_name.empty())
        host = s.host_name;
    // Cleared first, so the name of a guest who has left does not linger.
    s.guest_name.clear();
    for (int i = 0; i < s.seat_count; ++i)
        if (i != s.host_seat && !s.seat_names[i].empty()) {
            s.guest_name = s.seat_names[i];
            break;
        }
}

int yx_np_lan_find_slot_by_id(const YxLanLobbyState& s, const char* id)
{
    if (id == nullptr || id[0] == '\0')
        return -1;
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i)
        if (s.seat_ids[i] == id)
            return i;
    return -1;
}

int yx_np_lan_seat_guest(YxLanLobbyState& s, const char* id, const char* name)
{
    if (id == nullptr || id[0] == '\0')
        return -1;
    // A remote joiner repeats its join as a pulse, so a known id must keep its seat; otherwise
    // each pulse would take another one.
    const int seated = yx_np_lan_find_slot_by_id(s, id);
    if (seated >= 0) {
        if (seated == s.host_seat)
            return -1;
        s.seat_names[seated] = yx_np_lan_unique_display_name(s, name, seated);
        return seated;
    }
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i) {
        if (i == s.host_seat || !s.seat_names[i].empty())
            continue;
        s.seat_ids[i] = id;
        s.seat_names[i] = yx_np_lan_unique_display_name(s, name, -1);
        return i;
    }
    return -1;
}

std::string yx_np_lan_unique_display_name(const YxLanLobbyState& s, const char* name, int exclude)
{
    std::string base = yx_np_lan_clean_name(name);
    if (base.empty())
        base = kDefaultName;
    if (!name_in_use(s, base, exclude))
        return base;
    // With "Ann" taken the next tries are "Ann (2)", "Ann (3)" and so on up to "Ann (64)".
    for (int n = kFirstSuffix; n <= kLastSuffix; ++n) {
        char buf[kSuffixedNameBytes];
        // A base of 95 bytes or more fills the buffer and loses its suffix.
        std::snprintf(buf, sizeof buf, "%s (%d)", base.c_str(), n);
        if (!name_in_use(s, buf, exclude))
            return buf;
    }
    // Eight seats cannot use up 63 suffixes, so this is reached only when the cut above makes the
    // candidates alike.
    const std::string id = yx_np_lan_local_player_id();
    return base + " (" + id.substr(0, kIdPrefixChars) + ")";
}

std::string yx_np_lan_clean_name(const char* name)
{
    std::string out;
    for (const char* p = name; p != nullptr && *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= kFirstPrintable)
            out += *p;
    return out;
}

int yx_np_lan_occupied_seats(const YxLanLobbyState& s)
{
    int n = 0;
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i)
        if (!s.seat_names[i].empty())
            ++n;
    return n;
}
