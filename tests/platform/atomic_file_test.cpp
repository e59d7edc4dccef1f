#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("corvane_atomic_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFile, ReplacesContentAndLeavesNoTemporary)
{
    const fs::path target = dir_ / "settings.toml";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("first"), &error)) << error;
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("second, longer"), &error)) << error;
    EXPECT_EQ(slurp(target), "second, longer");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(AtomicFile, FailureKeepsTheOldFileAndSaysWhy)
{
    const fs::path target = dir_ / "keep.txt";
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(target, std::string_view("old"), &error));
    EXPECT_FALSE(platform::write_file_atomic(dir_ / "missing" / "x.txt", std::string_view("new"), &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // Renaming a file over a folder fails: the folder and the old text survive.
    fs::create_directories(dir_ / "folder" / "inner");
    EXPECT_FALSE(platform::write_file_atomic(dir_ / "folder", std::string_view("new"), &error));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_EQ(slurp(target), "old");
}

}  // namespace
