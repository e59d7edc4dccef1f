// Interpreted code captured into the capture file, turned into a shard by a compile run of the build
// step (the fixture translator's overlay mode and the system's gcc), published, registered and run
// natively: the results match the interpreter's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/overlay/code_provider.h"
#include "runtime/overlay/overlay_autocompile.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_capture_snapshot.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/overlay/overlay_loader_diag.h"
#include "tests/guest/run_program.h"
#include "tests/interp/interp_fixture.h"
#include "tests/overlay/overlay_code.h"
#include "tests/overlay/shard_builder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

inline constexpr uint32_t kSum = interp_test::kCode;  // v0 = a0 + ... + 1, stored at a1, v1 = v0 + 1
inline constexpr uint32_t kMul = kSum + overlay_code::kMulOffset;  // v0 = a0 * a1 + 7
inline constexpr uint32_t kUnaligned = kSum + 0x80;   // v0 = the word at a0, stored at a1 + 1
// The address put in ra. No test code lies there; reaching it means the function has returned.
inline constexpr uint32_t kReturn = 0x80001230;
inline constexpr uint32_t kData = interp_test::kData;
inline constexpr auto kRunDeadline = std::chrono::seconds(60);

struct Regs {
    uint32_t a0, a1;
};
// What a call leaves behind that both ways of running must agree on. The pc is part of it, so a
// native function that returns to the wrong address fails even with the right values.
struct Result {
    uint32_t v0, v1, stored, pc;
    bool operator==(const Result&) const = default;
};

// Runs the same guest functions first in the interpreter and then natively, from the same starting
// registers. In between, the pages the interpreter marked as executed are written to a capture
// file, and the build step turns that file into a shard.
class OverlayTranslated : public interp_test::InterpTest {
protected:
    // The base fixture goes first because it sets up the memory the code words are written into.
    // The compile and loader state is global, so it is reset here as well as in TearDown.
    void SetUp() override
    {
        InterpTest::SetUp();
        autocompile_test_reset();
        overlay_loader_test_reset();
        // Matches the --cps the build step is given in compile(). It is a global, so TearDown sets
        // it back to 0 for the tests that follow.
        g_psx_cps_mode = 1;
        interp_test::write_words(kSum, overlay_code::kSum);
        interp_test::write_words(kMul, overlay_code::kMul);
        // The lwl and lwr pair loads a word from any address, and the swl and swr pair stores one
        // at a1 + 1. The swr sits in the delay slot of the jr, so the store is complete only if
        // the slot runs before the return.
        interp_test::write_words(kUnaligned, {
            0x88820003,  // lwl   v0, 3(a0)
            0x98820000,  // lwr   v0, 0(a0)
            0xA8A20004,  // swl   v0, 4(a1)
            0x03E00008,  // jr    ra
            0xB8A20001,  // swr   v0, 1(a1)
        });
    }
    void TearDown() override
    {
        autocompile_test_reset();
        overlay_loader_test_reset();
        g_psx_cps_mode = 0;
        InterpTest::TearDown();
    }

    // Clears v0, v1 and the word at kData before each call. Without that, a native call that did
    // nothing could pass on the values the previous call had left.
    void enter(const Regs& regs)
    {
        cpu_.gpr[4] = regs.a0;
        cpu_.gpr[5] = regs.a1;
        cpu_.gpr[2] = cpu_.gpr[3] = 0;
        cpu_.gpr[31] = kReturn;
        interp_test::write_word(kData, 0);
    }
    Result result() const { return {cpu_.gpr[2], cpu_.gpr[3], interp_test::ram_word(kData), cpu_.pc}; }
    Result interpret(uint32_t pc, const Regs& regs)
    {
        enter(regs);
        run(pc, kReturn);
        return result();
    }
    // A return of 1 means the loader ran native code for this pc. The check is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value.
    Result native(uint32_t pc, const Regs& regs)
    {
        enter(regs);
        EXPECT_EQ(overlay_loader_dispatch(&cpu_, pc), 1) << overlay_loader_last_msg();
        return result();
    }

    // The capture file of the executed pages, as the runtime writes it.
    fs::path write_capture() const
    {
        // The page set comes from the bitmap of executed addresses, so the functions have to be
        // interpreted before this is called; code that never ran would not be captured.
        uint32_t pages[kInterpPageBitmapWords] = {};
        capture_executed_pages(pages, kInterpPageBitmapWords, g_dirty_ram_exec_pc_bitmap, 0, kPsxRamSize, true);
        std::string text;
        write_json_snapshot(&text, kInterpPageBitmapWords, pages, g_dirty_ram_dispatch_pc_bitmap,
                            g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr());
        const fs::path path = folder_.path() / "overlay_captures.json";
        std::string error;
        EXPECT_TRUE(platform::write_file_atomic(path, text, &error)) << error;
        return path;
    }
    // One compile run of the build step over the capture, driven through the code provider as
    // autocapture drives it; the run's status once it is finalised.
    nlohmann::json compile(const fs::path& capture, const fs::path& shard_folder)
    {
        // The arguments are passed as a list with no shell command line to quote, so paths with
        // blanks arrive whole.
        autocompile_configure_argv({"/bin/sh", CORVANE_COMPILE_OVERLAYS, "--captures", capture.string(), "--zodevuvu",
                                    CORVANE_FIXTURE_TRANSLATOR, "--runtime-include", CORVANE_SOURCE_DIR, "--out-dir",
                                    shard_folder.string(), "--cps", "--compiler", "gcc"},
                                   folder_.path().c_str());
        const CodeProvider* provider = code_provider_active();
        EXPECT_EQ(provider->request(), 1);
        const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
        // Polls every 2 ms for at most 60 seconds. Running out of time is not reported here; the
        // caller sees it in the status it checks.
        while (provider->busy() != 0 && std::chrono::steady_clock::now() < deadline) {
            provider->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The buffer has to hold the whole status, output tail included, because parse throws on
        // JSON that is cut short.
        char status[8192];
        autocompile_status_json(status, sizeof status);
        return nlohmann::json::parse(status);
    }
};

TEST_F(OverlayTranslated, ACompileRunPublishesCapturedCodeThatThenRunsNativelyWithTheInterpretersResults)
{
    if (!shard_test::have_compiler("gcc"))
        GTEST_SKIP() << "no gcc";
    // The functions double as test data: the unaligned cases load words out of the code at kSum.
    // In the second kMul case the product wraps, and -1 * 3 + 7 gives 4 in 32 bits.
    const struct Case {
        uint32_t pc;
        Regs regs;
    } cases[] = {
        {kSum, {10, kData}},
        {kSum, {0, kData}},  // the loop skipped
        {kMul, {6, 7}},
        {kMul, {0xFFFFFFFF, 3}},
        {kUnaligned, {kSum + 1, kData + 1}},  // the stored word keeps its low byte
        {kUnaligned, {kSum + 6, kData + 3}},
        {kUnaligned, {kSum + 4, kData}},      // aligned both ways
    };
    std::vector<Result> expected;
    // These runs do two jobs: they give the expected results, and they mark the addresses the
    // capture is made from. They must all come before write_capture().
    for (const Case& c : cases)
        expected.push_back(interpret(c.pc, c.regs));
    // 10 + 9 + ... + 1 is 55, which is also stored at kData, and v1 is one more.
    EXPECT_EQ(expected[0], (Result{55, 56, 55, kReturn}));
    // The load at kSum + 1 takes three bytes of the first code word and one of the second. With a1
    // = kData + 1 the store starts at kData + 2, so the low half of v0, 0x0010, lands in the upper
    // half of the word at kData: 0x00100000. v1 is the zero set by enter().
    EXPECT_EQ(expected[4], (Result{0x05000010, 0, 0x00100000, kReturn}));

    const fs::path cache = folder_.path() / "cache";
    const fs::path shard_folder = shard_test::tag_folder(cache, "gcc");
    fs::create_directories(shard_folder);
    // The loader is started on an empty cache and is not started again, so whatever runs natively
    // below was registered by the compile run itself.
    overlay_loader_init(cache.c_str(), shard_test::kGameId, shard_test::kConfigHash);
    EXPECT_EQ(overlay_loader_dispatch(&cpu_, kSum), 0);  // nothing native yet

    const nlohmann::json status = compile(write_capture(), shard_folder);
    EXPECT_EQ(status["state"], "idle");
    EXPECT_EQ(status["last_exit"], 0) << status["output_tail"];
    EXPECT_EQ(status["fails"], 0) << status["output_tail"];
    // One shard holds all three functions, which is why the registered count below is 3 while this
    // is 1.
    EXPECT_EQ(status["shard_ok"], 1);
    EXPECT_EQ(status["shard_skipped"], 0);
    EXPECT_EQ(overlay_loader_registered_count(), 3) << overlay_loader_last_msg();  // every function
    // Candidates are looked up by physical address, whereas dispatch takes the pc as the guest has
    // it.
    for (uint32_t entry : {kSum, kMul, kUnaligned})
        EXPECT_EQ(overlay_loader_is_candidate(psx_phys(entry)), 1) << std::hex << entry;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(native(cases[i].pc, cases[i].regs), expected[i]) << "case " << i;
}

// Capture files the translator refuses, and a region it leaves to the interpreter.
TEST(OverlayTranslator, BadCapturesFailAndCodeAShardCannotHoldIsSkipped)
{
    // Builds a capture file with a single region at 0x80140000. By default all three words of the
    // 12 bytes count as executed.
    const auto region = [](const std::string& schema, const std::string& b64, int size,
                           const std::string& executed = "\"0x80140000\", \"0x80140004\", \"0x80140008\"") {
        return "[{\"schema\": \"" + schema + "\", \"load_addr\": \"0x80140000\", \"size\": " + std::to_string(size) +
               ", \"bytes_b64\": \"" + b64 + "\", \"executed_pcs\": [" + executed + "], "
               "\"dispatch_entry_pcs\": [\"0x80140000\"], \"function_entry_pcs\": [], \"seeds\": [\"0x80140000\"]}]";
    };
    const std::string v2 = "corvane overlay capture v2";
    const std::string break_then_jr = "DQAAAAgA4AMAAAAA";  // break; jr ra; nop
    // A member that is no text (it once made the translator end on an uncaught exception).
    const auto untexted = [&](const std::string& key, const std::string& value) {
        // The member is found by its exact spelling in region(), blank after the colon included.
        // If that spelling changes, find returns npos and replace throws.
        std::string text = region(v2, break_then_jr, 12);
        const std::string quoted = "\"" + key + "\": \"" + value + "\"";
        return text.replace(text.find(quoted), quoted.size(), "\"" + key + "\": [\"" + value + "\"]");
    };
    // A malformed file ends with exit code 1, while a well-formed region that cannot become a
    // shard is skipped with exit code 0. The size of 0x200000 also disagrees with the 12 bytes, so
    // its message shows that the RAM limit is tested first: 0x140000 + 0x200000 is past the end of
    // RAM. The last case still contains the break, yet the delay slot is what gets reported.
    const struct Case {
        const char* what;
        std::string text;
        int exit_code;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"schema\"", 1, "is not a JSON array"},
        {"another schema", region("corvane overlay capture v1", break_then_jr, 12), 1, "is not of the schema"},
        {"bytes and size differ", region(v2, break_then_jr, 16), 1, "do not match its size"},
        {"a schema that is no text", untexted("schema", v2), 1, "is not of the schema"},
        {"bytes that are no text", untexted("bytes_b64", break_then_jr), 1, "do not match its size"},
        {"a size outside RAM", region(v2, break_then_jr, 0x200000), 1, "outside RAM"},
        {"a trap instruction", region(v2, break_then_jr, 12), 0, "skipped: a shard cannot hold the instruction 0x0000000D"},
        {"a delay slot never executed", region(v2, break_then_jr, 12, "\"0x80140000\", \"0x80140004\""), 0,
         "skipped: the entry at 0x80140000: the transfer at 0x80140004 has its delay slot outside its function"},
    };
    corvane_test::TempFolder folder{"corvane_overlay_xlat"};
    for (const Case& c : cases) {
        const fs::path capture = folder.write("captures.json", c.text);
        const fs::path out = folder.path() / "out";
        // A fresh folder for each case, so that the emptiness check below speaks of this run
        // alone.
        fs::remove_all(out);
        fs::create_directories(out);
        const fs::path log_file = folder.path() / "log";
        EXPECT_EQ(test_support::run_program({CORVANE_FIXTURE_TRANSLATOR, "--mode", "overlay", "--captures", capture.string(),
                                             "--out", out.string()},
                                            log_file),
                  c.exit_code)
            << c.what;
        const std::string log = corvane_test::TempFolder::read(log_file);
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        // Holds for the skipped regions too: an exit code of 0 does not mean that something was
        // written.
        EXPECT_TRUE(fs::is_empty(out)) << c.what;
    }
}

}  // namespace
