// The sidecars a relaunch after a rebuild leaves for the rebuilt program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/codegen_host.h"
#include "app/codegen_setup.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string,
// so a missing sidecar fails a comparison with text instead of throwing.
std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CodegenHost, RelaunchCarriesDiscAndAnExistingBiosForward)
{
    corvane_test::TempWorkingFolder here("corvane_codegen");
    const fs::path cwd = fs::current_path();
    const fs::path program = cwd / "rebuilt dir" / "corvane";
    fs::create_directories(program.parent_path());
    std::ofstream("scph.bin") << "rom";
    // The first line ends in a space, a tab and a carriage return, and another line follows; the
    // reader must return just scph.bin.
    std::ofstream("bios.cfg", std::ios::binary) << "scph.bin \t\r\nsecond line\n";
    EXPECT_EQ(codegen_read_line_file("bios.cfg"), "scph.bin");

    codegen_write_relaunch_sidecars(program, "/discs/moth crown.cue");
    EXPECT_EQ(read(program.parent_path() / "disc.cfg"), "/discs/moth crown.cue\n");
    EXPECT_EQ(read(cwd / "disc.cfg"), "/discs/moth crown.cue\n");
    // The relative name is written out as an absolute path, because the rebuilt program's folder
    // holds no scph.bin for it to point to.
    EXPECT_EQ(read(program.parent_path() / "bios.cfg"), (cwd / "scph.bin").string() + "\n");
    EXPECT_EQ(read(cwd / "bios.cfg"), (cwd / "scph.bin").string() + "\n");
}

TEST(CodegenHost, EmptyDiscAndMissingBiosWriteNothing)
{
    corvane_test::TempWorkingFolder here("corvane_codegen");
    const fs::path program = fs::current_path() / "bin" / "corvane";
    fs::create_directories(program.parent_path());
    // Both files start with content, so finding them unchanged shows that an empty disc and a BIOS
    // path to no file overwrite nothing.
    std::ofstream("disc.cfg") << "/kept.cue\n";
    std::ofstream("bios.cfg") << "missing.bin\n";
    codegen_write_relaunch_sidecars(program, "");
    EXPECT_EQ(read("disc.cfg"), "/kept.cue\n");
    EXPECT_FALSE(fs::exists(program.parent_path() / "disc.cfg"));
    EXPECT_FALSE(fs::exists(program.parent_path() / "bios.cfg"));
    EXPECT_EQ(read("bios.cfg"), "missing.bin\n");
}

}  // namespace

// A source project in a private temporary tree: the game description and the command-line script
// make a folder its root; the generated dispatch sources are what the sources check looks for.
class CodegenProjectRoot : public ::testing::Test {
protected:
    // The project root that a search finds is kept in process-wide state, and the environment
    // variable can supply one too. Both are cleared before and after each test so that no root
    // carries over.
    void SetUp() override
    {
        codegen_host_test_reset();
        unsetenv("MothCrown_PROJECT_ROOT");
    }
    void TearDown() override
    {
        codegen_host_test_reset();
        unsetenv("MothCrown_PROJECT_ROOT");
    }
    static void touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x\n";
    }
    static void make_root(const fs::path& dir)
    {
        touch(dir / "game.toml");
        touch(dir / "corvane" / "corvane_cli.py");
    }
    // A folder `depth` levels below base.
    static fs::path below(const fs::path& base, int depth)
    {
        fs::path p = base;
        for (int i = 0; i < depth; ++i)
            p /= "d" + std::to_string(i);
        fs::create_directories(p);
        return p;
    }

    // Members are initialised in order of declaration: here_ must switch to the temporary working
    // folder before tree_ reads current_path, or the tree would lie in the folder the tests were
    // started from.
    corvane_test::TempWorkingFolder here_{"corvane_codegen_root"};
    fs::path tree_ = fs::current_path();
};

TEST_F(CodegenProjectRoot, TheSearchFindsTheRootUpwardsAndInTheHubLayout)
{
    // The start folder counts as the first one examined: from p/d0 down to d8 the tenth is p,
    // while from d9 p would be the eleventh and is not reached.
    const struct Case {
        const char* what;
        const char* root;  // relative to the tree; null: no project anywhere
        const char* start;
        int (*search)(const char*);
        bool found;
    } cases[] = {
        {"the start itself", "p", "p", walk_up_for_project_root, true},
        {"nine folders up: the tenth folder examined", "p", "p/d0/d1/d2/d3/d4/d5/d6/d7/d8", walk_up_for_project_root, true},
        {"ten folders up: past the limit", "p", "p/d0/d1/d2/d3/d4/d5/d6/d7/d8/d9", walk_up_for_project_root, false},
        {"only the game description", nullptr, "p/d0", walk_up_for_project_root, false},
        {"started in the releases folder", "hub/src/current", "hub/releases", try_tidewell_src_current, true},
        {"started in a release under it", "hub/src/current", "hub/releases/v2", try_tidewell_src_current, true},
        {"releases compared without case", "hub/src/current", "hub/Releases/v2/bin", try_tidewell_src_current, true},
        {"no releases folder on the way", "hub/src/current", "hub/builds/v2", try_tidewell_src_current, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a known root and without the folders of the case before, since
        // a leftover p or hub could be found in place of its own.
        codegen_host_test_reset();
        fs::remove_all(tree_ / "p");
        fs::remove_all(tree_ / "hub");
        if (c.root != nullptr)
            make_root(tree_ / c.root);
        else
            touch(tree_ / "p" / "game.toml");
        fs::create_directories(tree_ / c.start);
        EXPECT_EQ(c.search((tree_ / c.start).c_str()), c.found ? 1 : 0);
        // A failed search must leave the root empty. The conditional also keeps the null root of
        // the case without a project from being joined to a path.
        EXPECT_EQ(codegen_project_root(), c.found ? (tree_ / c.root).string() : "");
    }
}

TEST_F(CodegenProjectRoot, TheSourcesCheckNeedsTheGameAndABiosDispatchSource)
{
    const fs::path root = tree_ / "project";
    const fs::path game = root / "generated" / "SZZZ_123.45_dispatch.cpp";
    const fs::path open_bios = root / "corvane" / "generated" / "OpenBIOS_dispatch.cpp";
    const fs::path retail_bios = root / "corvane" / "generated" / "SCPH1001_dispatch.cpp";
    const struct Case {
        const char* what;
        std::vector<fs::path> files;
        int missing;
    } cases[] = {
        {"nothing generated", {}, 1},
        {"the game without a BIOS", {game}, 1},
        {"a BIOS without the game", {open_bios}, 1},
        {"the game and our BIOS", {game, open_bios}, 0},
        {"the game and the retail BIOS", {game, retail_bios}, 0},
    };
    // The project root comes from the game's environment variable, which the cases then keep.
    make_root(root);
    setenv("MothCrown_PROJECT_ROOT", root.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "generated");
        fs::remove_all(root / "corvane" / "generated");
        for (const fs::path& f : c.files)
            touch(f);
        EXPECT_EQ(corvane_codegen_host_sources_missing(&kCodegenConfig), c.missing);
        EXPECT_EQ(codegen_project_root(), root.string());
    }
    // Without the runtime folder or product name there is nothing to check.
    CodegenConfig partial = kCodegenConfig;
    partial.runtime_folder = "";
    // The game's dispatch source is gone now, which counted as missing in the table above, so the
    // 0 can come only from the empty runtime folder.
    fs::remove_all(root / "generated");
    EXPECT_EQ(corvane_codegen_host_sources_missing(&partial), 0);
}

TEST_F(CodegenProjectRoot, APathThatDoesNotFitIsNoRootAndCountsAsMissing)
{
    make_root(tree_ / "project");
    const std::string long_dir = (tree_ / std::string(1100, 'a')).string();
    EXPECT_EQ(looks_like_project_root(long_dir.c_str()), 0);
    setenv("MothCrown_PROJECT_ROOT", (tree_ / "project").c_str(), 1);
    CodegenConfig long_source = kCodegenConfig;
    // The config takes a bare pointer into this string, so it has to stay alive and unchanged
    // until the check has run.
    const std::string source = std::string(1100, 'g') + ".cpp";
    long_source.dispatch_source = source.c_str();
    EXPECT_EQ(corvane_codegen_host_sources_missing(&long_source), 1);
}

TEST_F(CodegenProjectRoot, TheRelaunchAlsoUsesAKnownProjectRoot)
{
    const fs::path root = tree_ / "project";
    make_root(root);
    // The search is run for its side effect: it records root as the known project root, which the
    // relaunch uses later. Without that the expectations below have no basis, hence the assert.
    ASSERT_EQ(walk_up_for_project_root(root.c_str()), 1);
    // The name is relative to the project root, and neither the working folder run nor the
    // program's folder has a bios.cfg, so the BIOS can be found only through the root.
    std::ofstream(root / "bios.cfg") << "roms/scph.bin\n";
    touch(root / "roms" / "scph.bin");
    fs::create_directories(tree_ / "run");
    fs::current_path(tree_ / "run");
    const fs::path program = tree_ / "bin" / "corvane";
    fs::create_directories(program.parent_path());
    codegen_write_relaunch_sidecars(program, "/discs/game.cue");
    const std::string bios = (root / "roms" / "scph.bin").string() + "\n";
    // The project root's own bios.cfg is rewritten too, from the relative name to the absolute
    // path.
    for (const fs::path& folder : {program.parent_path(), tree_ / "run", root}) {
        EXPECT_EQ(read(folder / "disc.cfg"), "/discs/game.cue\n") << folder;
        EXPECT_EQ(read(folder / "bios.cfg"), bios) << folder;
    }
}
