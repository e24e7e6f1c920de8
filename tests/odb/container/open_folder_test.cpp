/*
 * Opens real folders made in a scratch directory and checks the walk's guards: a symbolic link is
 * reported but not followed, a folder past the nesting limit is skipped, a file whose path would
 * be too deep is refused, and max_files may be reached but not passed.
 */
#include "odb/container/container.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

TEST(OpenFolder, SeventyLevelsWithDefaultLimits) {
    test::ScratchDir dir;
    dir.write("matrix/matrix", "STEP\n");
    std::string rel;
    // Depth k makes the folder d/.../d with k parts holding a file f, so that file's path has k +
    // 1 components.
    for (int depth = 1; depth <= 70; ++depth) {
        rel += (depth > 1 ? "/" : "") + std::string("d");
        dir.write(rel + "/f", "");
    }
    fs::create_symlink("../..", dir.path() / "d" / "loop");
    auto c = Container::open_folder_container(dir.path().string(), {});
    ASSERT_TRUE(c.ok()) << c.error().text();
    std::vector<std::string> found;
    for (const auto& d : c->findings())
        found.push_back(std::string(d.id) + " " + d.file + "|" + d.message);
    std::string depth65 = "d";
    for (int i = 2; i <= 65; ++i)
        depth65 += "/d";
    const std::string depth64 = depth65.substr(0, depth65.size() - 2);
    EXPECT_EQ(
        found,
        (std::vector<std::string>{
            "container.symlink d/loop|This is a shortcut (symbolic link) to somewhere else; it was not "
            "followed",
            "container.too_deep " + depth65 + "|Folders are nested too deeply here; this folder was skipped",
            "container.unsafe_path " + dir.path().string() + "|The archive entry \"" + depth64 +
                "/f\" has an unsafe path (path too deep); it was skipped",
        }));
    // Files with 64 components are kept; the one in the folder at depth 64 has 65 and is not.
    EXPECT_TRUE(c->find_entry(depth64.substr(0, depth64.size() - 2) + "/f").has_value());
    EXPECT_FALSE(c->find_entry(depth64 + "/f").has_value());
    // One entry for matrix/matrix plus the f of each depth from 1 to 63; depth 64's f is refused
    // and deeper ones lie under the skipped folder.
    EXPECT_EQ(c->index().size(), 1u + 63u);
    EXPECT_EQ(c->source(), ContainerSource::Folder);
}

TEST(OpenFolder, ExactlyMaxFiles) {
    test::ScratchDir dir;
    // matrix/matrix under job makes job the root, and with the nine misc files that is exactly ten
    // files.
    dir.write("job/matrix/matrix", "STEP\n");
    for (int i = 0; i < 9; ++i)
        dir.write("job/misc/f" + std::to_string(i), "");
    ContainerLimits limits;
    limits.max_files = 10;
    auto c = Container::open_folder_container(dir.path().string(), limits);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->root(), "job");
    EXPECT_EQ(c->index().size(), 10u);
    // An eleventh file fails the whole open instead of skipping one file.
    dir.write("job/misc/f9", "");
    auto over = Container::open_folder_container(dir.path().string(), limits);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text(),
              dir.path().string() + ": number of files is more than the safety limit of 10 files");
}

} // namespace
} // namespace tarvek::odb
