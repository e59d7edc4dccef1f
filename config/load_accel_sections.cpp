// [data_shards], [load_accel.vsync_query] and [card_driver]: guest addresses of the game that the
// runtime's load shortcuts and its memory-card workaround read.
#include <array>
#include <utility>

#include "config/game_sections.h"
#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

void read_data_shards(const toml::value& root, GameConfig& cfg)
{
    // Without the table, cfg.data_shard_funcs keeps whatever it held; with it, the list is
    // replaced whole.
    if (const toml::value* shards = table_member(root, "data_shards"))
        cfg.data_shard_funcs = get_hex_list(*shards, "funcs", "data_shards.funcs");
}

// The five addresses form one unit: all are given or none is. With none, the function returns
// before it looks at the event_horizon keys.
void read_vsync_query(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* accel = table_member(root, "load_accel");
    // A missing [load_accel] and a missing vsync_query both end as a null vq, so one test covers
    // the two cases.
    const toml::value* vq = accel ? table_member(*accel, "vsync_query") : nullptr;
    if (!vq)
        return;
    // Each key sits beside the field it fills, so the presence count and the read loop below walk
    // the same list. A further address needs a new row, the array size and the error text changed.
    const std::array<std::pair<const char*, uint32_t*>, 5> addresses{{
        {"func", &cfg.vsync_query_func},
        {"counter_addr", &cfg.vsync_query_counter_addr},
        {"gpustat_ptr_addr", &cfg.vsync_query_gpustat_ptr_addr},
        {"timer1_ptr_addr", &cfg.vsync_query_timer1_ptr_addr},
        {"timer1_cache_addr", &cfg.vsync_query_timer1_cache_addr},
    }};
    size_t present = 0;
    for (const auto& [key, out] : addresses)
        present += member(*vq, key) ? 1 : 0;
    if (present == 0)
        return;  // the shortcut has no site: the other keys mean nothing
    // Three of the five keys give present = 3 and end here, before any field of cfg has been
    // written.
    if (present != addresses.size())
        fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together",
             ctx.path_text);
    // toml::find throws on a missing key, a case the count above has ruled out.
    for (const auto& [key, out] : addresses)
        *out = hex_value(toml::find(*vq, key), std::string("load_accel.vsync_query.") + key);
    cfg.event_horizon_sites =
        get_hex_list(*vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    cfg.event_horizon_extra_sites =
        get_hex_list(*vq, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    cfg.event_horizon_any = get_bool(*vq, "event_horizon_any", false);
}

void read_card_driver(const toml::value& root, GameConfig& cfg)
{
    const toml::value* driver = table_member(root, "card_driver");
    if (!driver)
        return;
    // Each address falls back to its current value, so a table that names done_addr alone changes
    // that one and keeps the other two.
    cfg.card_driver_state_addr = get_hex(*driver, "state_addr", "card_driver.state_addr", cfg.card_driver_state_addr);
    cfg.card_driver_waiting_addr =
        get_hex(*driver, "waiting_addr", "card_driver.waiting_addr", cfg.card_driver_waiting_addr);
    cfg.card_driver_done_addr = get_hex(*driver, "done_addr", "card_driver.done_addr", cfg.card_driver_done_addr);
}

}  // namespace CorvaneV4
