/*
 * Checks how the start settings become the drive's speed divisor and its instant budget, and what
 * is printed on the way. The budget is held by the drive code for the whole process, so the second
 * test sets it to a known value first and puts that value back at the end.
 */
#include <gtest/gtest.h>

#include "app/cdrom_push.h"
#include "runtime/cdrom/cdrom.h"

namespace {

TEST(CdromPush, DiscSpeedNamesAndModOverride)
{
    // A mod divisor of -1 leaves the choice to the speed name; 0 and 4 win over it, so "2x" with 0
    // gives 0. Names are matched by exact case: "INSTANT" falls to 1, as the empty name does.
    const struct {
        const char* speed;
        int32_t mod;
        int divisor;
    } cases[] = {{"instant", -1, 0}, {"4x", -1, 4}, {"2x", -1, 2}, {"1x", -1, 1}, {"", -1, 1},
                 {"INSTANT", -1, 1}, {"2x", 0, 0},   {"instant", 4, 4}};
    for (const auto& c : cases) {
        CdromStartSettings s;
        s.disc_speed = c.speed;
        s.mod_divisor = c.mod;
        EXPECT_EQ(cdrom_speed_divisor(s), c.divisor) << c.speed << " " << c.mod;
    }
}

TEST(CdromPush, BudgetAppliesAndTheDivisorIsAnnounced)
{
    cdrom_set_instant_rate(32);
    CdromStartSettings s;
    s.disc_speed = "instant";
    s.instant_max_per_frame = 48;
    testing::internal::CaptureStdout();
    push_cdrom_speed(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: disc speed divisor=0 (applied post-BIOS, instant budget 48/frame)\n");
    EXPECT_EQ(cdrom_get_instant_rate(), 48);

    s.mod_instant_budget = 100;
    testing::internal::CaptureStdout();
    push_cdrom_speed(s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cdrom_get_instant_rate(), 100);

    // Real time says nothing of the speed and keeps the budget in force; each warm route is announced.
    CdromStartSettings plain;
    plain.warm_cd_routes = {{1234, {1240, 1241, 1300}, 8}};
    testing::internal::CaptureStdout();
    push_cdrom_speed(plain);
    push_cdrom_warm_routes(plain);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: warm CD route armed at LBA 1234 (3 entries, 8 sectors/frame)\n");
    EXPECT_EQ(cdrom_get_instant_rate(), 100);
    cdrom_set_instant_rate(32);
}

}  // namespace
