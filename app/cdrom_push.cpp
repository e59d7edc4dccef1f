/*
 * Turns the start-up settings into calls on the CD drive, with a mod's overrides placed ahead of
 * the game's own values. Warm routes and speed are pushed separately, and the divisor is worked
 * out without touching the drive.
 */
#include "app/cdrom_push.h"

#include "platform/log.h"
#include "runtime/cdrom/cdrom.h"

int cdrom_speed_divisor(const CdromStartSettings& s)
{
    // Zero is a valid override meaning instant, so "not set" has to be negative.
    if (s.mod_divisor >= 0)
        return s.mod_divisor;
    if (s.disc_speed == "instant")
        return 0;
    if (s.disc_speed == "4x")
        return 4;
    if (s.disc_speed == "2x")
        return 2;
    return 1;
}

void push_cdrom_warm_routes(const CdromStartSettings& s)
{
    for (const CorvaneV4::RuntimeConfig::WarmCdRoute& r : s.warm_cd_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), int32_t(r.lbas.size()), r.instant_max_per_frame);
        platform::log_progress("warm CD route armed at LBA %d (%zu entries, %d sectors/frame)", int(r.arm_lba),
                               r.lbas.size(), int(r.instant_max_per_frame));
    }
}

void push_cdrom_speed(const CdromStartSettings& s)
{
    const int divisor = cdrom_speed_divisor(s);
    cdrom_set_game_speed(divisor);
    // A mod's budget wins, then the game's: with 0 from the mod and 12 from the game the result is
    // 12. When both are below 1 the drive keeps the rate it has.
    const int budget = s.mod_instant_budget >= 1      ? s.mod_instant_budget
                       : s.instant_max_per_frame >= 1 ? s.instant_max_per_frame
                                                      : 0;
    if (budget >= 1)
        cdrom_set_instant_rate(budget);
    // The rate is read back from the drive, so the line shows the one in force even when no budget
    // was set here.
    if (divisor != 1)
        platform::log_progress("disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)", divisor,
                               cdrom_get_instant_rate());
}
