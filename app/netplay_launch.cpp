/*
 * Turns what the lobby agreed on into this run's settings: match caps into working values, the
 * launch record into the netplay configuration, and the BIOS token into an image path. The caps
 * store the token with the netplay adapter and apply_session_bios reads it back from there, so the
 * caps have to be applied first for the match's BIOS to take effect.
 */
#include "app/netplay_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/launcher_game_info.h"
#include "app/netplay_start.h"
#include "host/host_settings.h"
#include "runtime/sio/sio.h"

namespace {

// A launch record's address, which need not be terminated, cut to what the field holds.
template <size_t In, size_t Out>
void copy_address(char (&out)[Out], const char (&in)[In])
{
    // strnlen stops at the end of the source array even without a terminator, and one byte of the
    // target is kept for the zero. A six-letter address in a four-byte field gives n = min(6, 3) =
    // 3, so three letters and the terminator.
    const size_t n = std::min(strnlen(in, In), Out - 1);
    std::memcpy(out, in, n);
    out[n] = '\0';
}

constexpr const char* kOpenBiosImage = "bios/openbios.bin";

}  // namespace

void apply_lobby_match_caps(const PsxLobbyMatchCaps* caps, ShellWorkingValues* values)
{
    if (caps == nullptr || caps->valid == 0)
        return;
    // Forced digital pads win over the lobby's choice. The port is given the combined result, so
    // the setting and the hardware state agree.
    values->multitap_analog = caps->multitap_analog != 0 && g_force_digital_pads == 0;
    sio_set_multitap_analog(values->multitap_analog ? 1 : 0);
    // An aspect with a zero side would leave the picture without a shape, so only a whole one counts.
    if (caps->aspect_num > 0 && caps->aspect_den > 0) {
        host_settings_edit().video_aspect_num = caps->aspect_num;
        host_settings_edit().video_aspect_den = caps->aspect_den;
    }
    // An empty language or BIOS name means the lobby made no choice, and the present value stays.
    if (caps->language[0] != '\0')
        values->language = caps->language;
    if (caps->session_bios[0] != '\0')
        yx_np_set_session_bios_token(caps->session_bios);
}

std::optional<int> apply_session_bios(LaunchOptions* options, const RuntimeFolders& folders, bool rematch)
{
    const std::string& token = yx_np_session_bios();
    if (token.empty())
        return std::nullopt;
    std::filesystem::path found;
    // A token that cannot be resolved is no error: the run goes on with the BIOS it already had.
    // Only a resolved scph1001 without a file stops the launch.
    if (!resolve_match_session_bios_path(token, options->bios_path, options->bios_path, folders, &found))
        return std::nullopt;
    if (token == "scph1001") {
        if (found.empty()) {
            std::fprintf(stderr, rematch ? "corvane: rematch session BIOS scph1001 required but no validated dump "
                                           "\u2014 aborting\n"
                                         : "corvane: session BIOS scph1001 required but no validated dump found "
                                           "\u2014 aborting launch (mixed OpenBIOS/SCPH would desync)\n");
            // The token and the netplay switch are both cleared, so neither outlives the refused
            // launch.
            yx_np_set_session_bios_token(nullptr);
            options->netplay.enabled = 0;
            return 1;
        }
        std::printf(rematch ? "corvane: rematch session BIOS = SCPH-1001 (%s; preference unchanged)\n"
                            : "corvane: netplay session BIOS = SCPH-1001 (%s; match only; preference unchanged)\n",
                    found.string().c_str());
        options->bios_path = found.string();
    } else {
        std::printf(rematch ? "corvane: rematch session BIOS = OpenBIOS (preference unchanged)\n"
                            : "corvane: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n");
        // The bundled image goes by its fixed name; `found` is used only for the retail dump.
        options->bios_path = kOpenBiosImage;
    }
    std::fflush(stdout);
    options->bios_given = true;
    return std::nullopt;
}

bool apply_netplay_launch(const KeelLauncherCNetplayLaunch& l, PsxNetplayConfig* c, bool announce)
{
    if (l.valid == 0)
        return false;
    c->enabled = 1;
    c->slots = kNetplaySessionSlots;
    c->slot = l.local_slot;
    c->input_player = l.input_player;
    c->delay = l.input_delay;
    c->prediction = l.prediction;
    c->force_input_relay = l.force_input_relay != 0 ? 1 : 0;
    c->force_turn = l.force_turn != 0 ? 1 : 0;
    c->mode = l.rollback != 0 ? kNetModeRollback : kNetModeDelaySync;
    c->session_id = l.session_id;
    // A record without a slot count falls back to the session's fixed number. `slots` holds that
    // number in either case; only `players` follows the record.
    c->players = l.slot_count > 0 ? l.slot_count : kNetplaySessionSlots;
    c->occupied_mask = int32_t(l.seat_mask);
    copy_address(c->bind, l.bind_endpoint);
    copy_address(c->peer, l.peer_endpoint);
    // Set before the announce test, so a silent rematch is marked as coming from the lobby too.
    host_settings_edit().netplay_from_lobby = 1;
    if (!announce)
        return true;
    std::printf("corvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", c->slot,
                c->players, unsigned(c->occupied_mask), c->bind, c->peer, c->session_id);
    std::fflush(stdout);
    return true;
}
