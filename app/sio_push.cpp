#include "app/sio_push.h"

SioCardDriverWords sio_card_driver_words_from_game_config(const CorvaneV4::GameConfig& c)
{
    return {c.card_driver_state_addr, c.card_driver_waiting_addr, c.card_driver_done_addr};
}

void push_sio_settings(const CorvaneV4::GameConfig& config)
{
    sio_set_card_driver_words(sio_card_driver_words_from_game_config(config));
    sio_set_multitap_port(config.runtime.multitap_port);
    // Without the key the port keeps its own choice; the shell's copy is true (config_push).
    if (config.runtime.has_multitap_analog)
        sio_set_multitap_analog(config.runtime.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(config.runtime.legacy_pad_config ? 1 : 0);
}
