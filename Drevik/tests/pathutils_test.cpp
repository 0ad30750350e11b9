/*
 * Pins down how dirName cuts a path as plain text and how dirExists and mkdir answer for real
 * entries, backed by a temporary folder.
 */
#include "pathutils.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DirName, CutsAfterTheLastSeparator) {
    struct Case {
        std::string path, expected;
    };
    // Backslashes come back as slashes and the last separator stays in the result; without a
    // separator there is no folder part, hence the empty string.
    const Case cases[] = {
        {"C:\\data\\file.xml", "C:/data/"},
        {"file.xml", ""},
        {"/file", "/"},
        {"a/b\\c.xml", "a/b/"},
        {"dir/", "dir/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ICDUtils::dirName(c.path), c.expected) << c.path;
}

TEST(DirExists, OnlyDirectoriesWithOrWithoutTrailingSeparator) {
    TempFolder tmp;
    const std::string file = tmp.write("plain.txt", "x");
    EXPECT_TRUE(ICDUtils::dirExists(tmp.path()));
    EXPECT_TRUE(ICDUtils::dirExists(tmp.path() + "/"));
    EXPECT_TRUE(ICDUtils::dirExists(tmp.path() + "\\"));
    EXPECT_TRUE(ICDUtils::dirExists("/"));
    EXPECT_FALSE(ICDUtils::dirExists(file));
    EXPECT_FALSE(ICDUtils::dirExists(file + "/"));
    EXPECT_FALSE(ICDUtils::dirExists(tmp.file("missing")));
    EXPECT_FALSE(ICDUtils::dirExists(""));
}

// The result must not be read as success: false means the folder was made, true that nothing was
// made, because it existed already or its parent is missing.
TEST(Mkdir, ReturnsTrueWhenNothingWasCreated) {
    TempFolder tmp;
    const std::string dir = tmp.file("logs");
    EXPECT_FALSE(ICDUtils::mkdir(dir));  // created
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(ICDUtils::mkdir(dir));  // exists already

    const std::string nested = tmp.file("no/such/parent");
    EXPECT_TRUE(ICDUtils::mkdir(nested));  // parents are not created
    EXPECT_FALSE(std::filesystem::exists(tmp.file("no")));
}

}  // namespace
