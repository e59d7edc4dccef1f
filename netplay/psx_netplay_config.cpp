/*
 * Builds a netplay request in layers: one function wipes the record and writes base values, then
 * another overwrites just the fields whose environment variables hold usable text. Running them
 * the other way round would erase the overlay. Both write addresses through the same bounded copy.
 * The disc expectation is separate state shared by the whole process: the setter replaces it
 * whole, and the getter's reference shows later changes too.
 */
#include "netplay/psx_netplay_config.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/env_switch.h"

namespace {

CorvaneV4::NetplayDiscExpect g_netplay_disc_expect;

constexpr int32_t kDefaultSlots = 2;
constexpr int32_t kDefaultInputPlayer = -1;
constexpr int32_t kDefaultDelay = 2;
constexpr int32_t kDefaultPrediction = 4;
constexpr uint32_t kDefaultSessionId = 1;
constexpr const char* kDefaultBind = "0.0.0.0:7777";

platform::EnvSwitch s_netplay{"PSX_NETPLAY"}, s_slot{"PSX_NET_SLOT"}, s_slots{"PSX_NET_SLOTS"},
    s_input_player{"PSX_NET_INPUT_PLAYER"}, s_delay{"PSX_NET_DELAY"}, s_prediction{"PSX_NET_PREDICTION"},
    s_session_id{"PSX_NET_SESSION_ID"}, s_bind{"PSX_NET_BIND"}, s_peer{"PSX_NET_PEER"},
    s_transport{"PSX_NET_TRANSPORT"}, s_force_turn{"PSX_NET_FORCE_TURN"}, s_mode{"PSX_NET_MODE"};

// The variable's value when set and not empty, else null.
const char* env_value(platform::EnvSwitch& variable)
{
    return variable.text().empty() ? nullptr : variable.text().c_str();
}

// Reads leading decimal digits without a range check: "3x" stores 3, while text with no digits
// stores 0 and not the earlier value.
void env_int(platform::EnvSwitch& name, int32_t* field)
{
    if (const char* value = env_value(name))
        *field = int32_t(std::strtol(value, nullptr, 10));
}

bool env_flag(platform::EnvSwitch& name)
{
    // The first character decides: "0" and "01" are off, "1" and "no" are on.
    const char* value = env_value(name);
    return value && value[0] != '0';
}

}  // namespace

const CorvaneV4::NetplayDiscExpect& psx_netplay_disc_expect() { return g_netplay_disc_expect; }
void psx_netplay_set_disc_expect(const CorvaneV4::NetplayDiscExpect& expect) { g_netplay_disc_expect = expect; }

void psx_netplay_config_defaults(PsxNetplayConfig* config)
{
    if (!config)
        return;
    // Zero is meaningful for the rest: seat 0, default transport, delay-sync mode and an empty
    // peer.
    std::memset(config, 0, sizeof *config);
    config->slots = kDefaultSlots;
    config->input_player = kDefaultInputPlayer;
    config->delay = kDefaultDelay;
    config->prediction = kDefaultPrediction;
    config->session_id = kDefaultSessionId;
    psx_netplay_copy_address(config->bind, kDefaultBind);
}

void psx_netplay_apply_env(PsxNetplayConfig* config)
{
    if (!config)
        return;
    // A flag can only switch the field on; "0" leaves an earlier 1 standing.
    if (env_flag(s_netplay))
        config->enabled = 1;
    env_int(s_slot, &config->slot);
    env_int(s_slots, &config->slots);
    env_int(s_input_player, &config->input_player);
    env_int(s_delay, &config->delay);
    env_int(s_prediction, &config->prediction);
    if (const char* value = env_value(s_session_id))
        config->session_id = uint32_t(std::strtoul(value, nullptr, 10));
    if (const char* value = env_value(s_bind))
        psx_netplay_copy_address(config->bind, value);
    if (const char* value = env_value(s_peer))
        psx_netplay_copy_address(config->peer, value);
    if (const char* value = env_value(s_transport)) {
        // Exact spellings only: "Ice" matches neither branch and keeps the transport already set.
        const std::string_view text(value);
        if (text == "ice" || text == "ICE")
            config->transport = kNetTransportIce;
        else if (text == "lan" || text == "LAN")
            config->transport = kNetTransportLan;
    }
    if (env_flag(s_force_turn))
        config->force_turn = 1;
    if (const char* value = env_value(s_mode)) {
        const std::string_view text(value);
        if (text == "rollback" || text == "rb")
            config->mode = kNetModeRollback;
        else if (text == "delay" || text == "delay-sync")
            config->mode = kNetModeDelaySync;
    }
}

void psx_netplay_reload_env()
{
    // A switch added above must join this list, or it is left out of the reload.
    for (platform::EnvSwitch* v : {&s_netplay, &s_slot, &s_slots, &s_input_player, &s_delay, &s_prediction, &s_session_id,
                                   &s_bind, &s_peer, &s_transport, &s_force_turn, &s_mode})
        v->reload();
}

void psx_netplay_copy_address(char (&field)[kNetAddressChars], const char* text)
{
    std::strncpy(field, text, kNetAddressChars - 1);
    // strncpy writes no terminator when the text fills its 63 characters, so the last byte is set
    // here.
    field[kNetAddressChars - 1] = '\0';
}
