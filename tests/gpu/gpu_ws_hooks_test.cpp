// The GPU's widescreen hooks: which GPU events reach which entry, that entries a record leaves null
// keep the widescreen-off answers, and that unbinding brings those answers back for every entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu_core_fixture.h"
#include "runtime/gpu/gpu_ws_hooks.h"

namespace {

using Calls = std::vector<BackendCall>;

// Every entry reached, with the opcode and vertex count of each noted primitive.
std::vector<std::string> s_reached;

void note(const char* what) { s_reached.push_back(what); }

// The braces zero the record, so entries not assigned here, such as draw_area_x_bounds, stay null.
// The lambdas capture nothing, as they must convert to plain function pointers, and so they write
// to the file-level list.
GpuWsHooks recording_hooks()
{
    GpuWsHooks h{};
    h.reset = [] { note("reset"); };
    h.note_draw_area = [] { note("note_draw_area"); };
    h.sync_wide_target = [] { note("sync_wide_target"); };
    // The opcode is written in decimal: a line sent as 0x40 is noted as primitive 64/1.
    h.note_primitive = [](uint32_t opcode, const int32_t*, const int32_t*, int n) {
        s_reached.push_back("primitive " + std::to_string(opcode) + "/" + std::to_string(n));
    };
    h.fill_wide_clear = [](uint32_t, uint32_t, uint32_t, uint16_t) { note("fill_wide_clear"); };
    h.display_off_reveal = [] { note("display_off_reveal"); };
    return h;
}

struct GpuWsHooksTest : GpuCore {
    void SetUp() override
    {
        GpuCore::SetUp();
        s_reached.clear();
    }
    void TearDown() override
    {
        // Hooks are process-wide, so they are unbound even when a test leaves its own record
        // bound.
        gpu_ws_bind_hooks(nullptr);
        GpuCore::TearDown();
    }
};

TEST_F(GpuWsHooksTest, EachGpuEventReachesItsEntry)
{
    struct Case {
        const char* what;
        void (*event)();
        std::vector<std::string> reached;
    };
    // The cases share one GPU and run in order. The two corner cases after the reset set an area
    // from (0, 0) to (319, 239), and the shapes further down lie inside it. Lines and rectangles
    // are noted with one vertex, and a quad is noted once with four, not as two triangles.
    const Case cases[] = {
        {"GPU reset", [] { gpu_reset_state(0); }, {"reset"}},
        {"draw-area corner", [] { gp0({0xE3000000}); }, {"note_draw_area", "sync_wide_target"}},
        {"draw-area far corner", [] { gp0({0xE4000000 | 239u << 10 | 319u}); }, {"note_draw_area", "sync_wide_target"}},
        {"fill", [] { gp0({0x02000000, xy(0, 0), xy(16, 16)}); }, {"fill_wide_clear"}},
        {"display turned off",
         [] {
             // Turns the display on, off and off again; only the change from on to off reaches the
             // hook, so one entry is expected.
             gp1(0x03000000);
             gp1(0x03000001);
             gp1(0x03000001);
         },
         {"display_off_reveal"}},
        {"mono line", [] { gp0({0x40000000, xy(0, 0), xy(8, 8)}); }, {"primitive 64/1"}},
        {"mono rectangle", [] { gp0({0x60000000, xy(0, 0), xy(8, 8)}); }, {"primitive 96/1"}},
        {"8x8 textured sprite", [] { gp0({0x74808080, xy(0, 0), uv(0, 0)}); }, {"primitive 116/1"}},
        {"mono triangle", [] { gp0({0x20000000, xy(0, 0), xy(8, 0), xy(0, 8)}); }, {"primitive 32/3"}},
        {"mono quad", [] { gp0({0x28000000, xy(0, 0), xy(8, 0), xy(0, 8), xy(8, 8)}); }, {"primitive 40/4"}},
        {"textured quad",
         [] { gp0({0x2C808080, xy(0, 0), uv(0, 0), xy(8, 0), uv(8, 0), xy(0, 8), uv(0, 8), xy(8, 8), uv(8, 8)}); },
         {"primitive 44/4"}},
        {"shaded quad", [] { gp0({0x38000000, xy(0, 0), 0, xy(8, 0), 0, xy(0, 8), 0, xy(8, 8)}); }, {"primitive 56/4"}},
    };
    const GpuWsHooks hooks = recording_hooks();
    gpu_ws_bind_hooks(&hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so the comparison also fails when an event reaches an entry it
        // should not.
        s_reached.clear();
        c.event();
        EXPECT_EQ(s_reached, c.reached);
    }
}

TEST_F(GpuWsHooksTest, UnbindingReturnsEveryEntryToWidescreenOff)
{
    // Binds a full record first, so the empty list at the end shows that unbinding removed it, and
    // not that nothing was ever bound.
    const GpuWsHooks hooks = recording_hooks();
    gpu_ws_bind_hooks(&hooks);
    gpu_ws_bind_hooks(nullptr);
    gpu_reset_state(0);
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0x60000000, xy(0, 0), xy(8, 8)});
    EXPECT_TRUE(s_reached.empty());
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    // The recording record left display_width null, yet the entry can be called here and answers
    // the plain width.
    EXPECT_EQ(g_gpu_ws_hooks.display_width(), d.width) << "the 4:3 display's width";
}

// The drawing area's horizontal bounds come from the hook: a record that leaves them null culls at
// the plain drawing area, one that widens them draws into the widened span.
TEST_F(GpuWsHooksTest, CullingFollowsTheBoundDrawAreaBounds)
{
    struct Case {
        const char* what;
        void (*bounds)(int32_t* left, int32_t* right);
        Calls drawn;
    };
    // The drawing area runs from x = 100 to 199 and the 8 by 8 rectangle covers x = 40 to 47. With
    // plain bounds it lies wholly to the left and is culled; widened by 64 the span is 36 to 263
    // and it is drawn.
    const Case cases[] = {
        {"left null", nullptr, {}},
        {"widened by 64",
         [](int32_t* left, int32_t* right) {
             *left = 100 - 64;
             *right = 199 + 64;
         },
         {{"draw_flat_rect", {40, 10, 8, 8, 0x1F}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuWsHooks hooks{};
        hooks.draw_area_x_bounds = c.bounds;
        gpu_ws_bind_hooks(&hooks);
        gp0({0xE3000000 | 100u, 0xE4000000 | 239u << 10 | 199u});
        // Drops the previous case's calls, so each case is judged on its own rectangle.
        g_calls.clear();
        gp0({0x600000F8, xy(40, 10), xy(8, 8)});
        EXPECT_EQ(draws(), c.drawn);
    }
}

}  // namespace
