// The file helpers titles use to place their files: folders made parents first, kinds of
// paths told apart, and removal that leaves a folder with something in it alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/title_files.h"

namespace vantor {
namespace {

// A folder name under the test's temporary folder that nothing uses yet.
std::string NewFolderName() {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return ::testing::TempDir() + "vantor-title-files-" + std::to_string(stamp);
}

TEST(TitleFiles, FoldersFilesAndRemoval) {
    std::string root = NewFolderName();
    ASSERT_FALSE(FileExists(root));
    std::string deep = root + "/a/b/c";
    EXPECT_TRUE(MakeDirectories(deep));
    EXPECT_TRUE(MakeDirectories(deep)) << "already there";
    EXPECT_TRUE(IsDirectory(root + "/a/b"));

    const uint8_t bytes[] = {1, 2, 3};
    std::string file = deep + "/f.bin";
    ASSERT_TRUE(WriteWholeFile(file, bytes));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_FALSE(MakeDirectories(file + "/below")) << "a file stands in the way";
    EXPECT_FALSE(FileExists(root + "/missing"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(MakeDirectories(""));

    EXPECT_FALSE(RemoveFile(deep)) << "a folder with a file in it stays";
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(RemoveFile(file)) << "nothing left to remove";
    for (std::string folder : {deep, root + "/a/b", root + "/a", root}) EXPECT_TRUE(RemoveFile(folder)) << folder;
    EXPECT_FALSE(IsDirectory(root));
}

}  // namespace
}  // namespace vantor
