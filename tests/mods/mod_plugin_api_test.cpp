// The plug-in interface: the whole-text buffer rule, what needs a plan in force or a running
// callback, the function-entry registry and the mod memory windows.
#include <gtest/gtest.h>

#include <cstring>

#include "mods/mod_plugin_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime_internal.h"
#include "tests/mods/mod_runtime_fixture.h"

using namespace CorvaneV4;
using namespace mods_test;

namespace {

// Each test starts with one committed package whose choice option defaults to a four-character
// text and whose resource slot is left empty. A test then changes only the state its rule depends
// on, either the plan in force or the running callback.
class PluginApi : public RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        commit(manifest("p", "1.0.0",
                        feature("f", true) +
                            "[[option]]\nfeature = \"f\"\nid = \"name\"\nlabel = \"N\"\ntype = \"choice\"\n"
                            "default = \"abcd\"\nchoice = [{value = \"abcd\", label = \"A\"}]\n"
                            "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"));
    }
};

TEST_F(PluginApi, TextsAreCopiedWholeOrNotAtAll)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // "abcd" needs five bytes with its terminator, so size 4 is refused and leaves an empty
    // string, while size 5 just fits.
    EXPECT_EQ(psx_mod_option_value("p", "f", "name", buf, 4), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(psx_mod_option_value("p", "f", "name", buf, 5), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(psx_mod_option_value("p", "f", "none", buf, sizeof buf), 0);
    EXPECT_EQ(psx_mod_option_value(nullptr, "f", "name", buf, sizeof buf), 0);

    mod_runtime_clear_for_netplay(nullptr);
    // The same query succeeded above with five bytes; it fails now because clearing took the plan
    // out of force.
    EXPECT_EQ(psx_mod_option_value("p", "f", "name", buf, sizeof buf), 0);
}

// The callback takes no arguments and returns nothing, so its answer leaves through these globals.
const char* g_seen_path;
char g_path_buf[1024];
void resource_probe() { g_seen_path = psx_mod_current_resource_path("art", g_path_buf, sizeof g_path_buf) ? g_path_buf : ""; }

TEST_F(PluginApi, AResourcePathIsOnlyAnsweredInsideThePlugInsOwnCallback)
{
    const std::filesystem::path art = store_.write("art.png", "x");
    std::string error;
    // SetUp has already committed without a path, so the changed selection needs a second commit
    // to reach the plan.
    ASSERT_TRUE(state().manager.set_feature_resource_path("p", "f", "art", art, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(disc_, &error)) << error;
    char buf[64] = "stale";
    EXPECT_EQ(psx_mod_current_resource_path("art", buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');

    // A plug-in of the plan, registered for this test, asks from its activation callback.
    ASSERT_TRUE(mod_register_activation_plugin("test.resource-probe", resource_probe));
    // The manifest declares no plug-in, so the entry is added by hand; its package and feature
    // tell the lookup whose "art" is meant.
    state().active_plan.plugins.push_back({"test.resource-probe", "p", "f"});
    mod_runtime_activate_plugins();
    EXPECT_EQ(std::string(g_seen_path), art.string());
    EXPECT_EQ(state().current_plugin, nullptr);
}

int g_calls;
void count_call(void*, uint32_t) { ++g_calls; }

TEST_F(PluginApi, FunctionEntryCallbacksMatchTheExactPc)
{
    EXPECT_EQ(psx_mod_register_function_entry_plugin("t", 0x80012340, count_call), 1);
    // Repeating the same id, address and callback is refused, but the same id may hook another
    // address.
    EXPECT_EQ(psx_mod_register_function_entry_plugin("t", 0x80012340, count_call), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("t", 0x80012344, count_call), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80012348, count_call), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("t", 0, count_call), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("t", 0x80012348, nullptr), 0);
    int context = 0;
    g_calls = 0;
    // This is the KSEG1 alias of the registered address, and aliases are not folded here.
    psx_mod_function_entry(&context, 0xA0012340);
    psx_mod_function_entry(nullptr, 0x80012340);
    EXPECT_EQ(g_calls, 0);
    psx_mod_function_entry(&context, 0x80012340);
    EXPECT_EQ(g_calls, 1);
}

TEST_F(PluginApi, GuestMemoryAndTheModWindow)
{
    psx_mod_write_code_word(0x80040000, 0x24020001);
    EXPECT_EQ(psx_mod_read_word(0xA0040000), 0x24020001u);
    psx_mod_write_half(0x80040004, 0xBEEF);
    EXPECT_EQ(psx_mod_read_half(0x80040004), 0xBEEFu);
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u);
    // 8192 is a power of two, so this refusal comes from an upper limit, unlike the 3 above.
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 8192), 0u);
    // Alignment 0 is accepted, and the block sits at the window's base, so the refused requests
    // used no space.
    const uint32_t first = psx_mod_alloc_guest_memory(1, 0);
    EXPECT_EQ(first, 0x9F000000u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(1, 16), first + 16);
}

}  // namespace
