/*
 * Checks the reader's walk of a real folder on disk. Listing returns regular files sorted by
 * relative path and reports a symbolic link rather than following it. max_path_depth prunes deep
 * folders when a container is built, and max_files and a missing folder each fail the open with
 * their own error kind.
 */
#include "odb/container/container.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

TEST(FolderWalk, SortedFilesSymlinksAndDepth) {
    test::ScratchDir dir;
    dir.write("matrix/matrix", "x");
    dir.write("steps/pcb/stephdr", "y");
    // An empty file named "b" must be listed and must sort before "matrix/matrix", so the order is
    // by full relative path.
    dir.write("b", "");
    // Followed, this link would lead back into the scratch folder without end; the walk must list
    // it only as a finding.
    fs::create_symlink("..", dir.path() / "steps" / "up"); // a loop back to the parent
    Diagnostics findings;
    auto files = Container::open_folder(dir.path().string(), {}, findings);
    ASSERT_TRUE(files.ok());
    std::vector<std::string> rel;
    for (const auto& f : *files)
        rel.push_back(f.relative_path);
    EXPECT_EQ(rel, (std::vector<std::string>{"b", "matrix/matrix", "steps/pcb/stephdr"}));
    // The link is the only finding, and it is named by its path relative to the scratch folder.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].id, "container.symlink");
    EXPECT_EQ(findings[0].file, "steps/up");
    EXPECT_EQ(findings[0].message,
              "This is a shortcut (symbolic link) to somewhere else; it was not followed");
}

TEST(FolderWalk, TooDeepFoldersAreSkipped) {
    test::ScratchDir dir;
    dir.write("matrix/matrix", "x");
    std::string deep;
    // Writes d1/f, d1/d2/f, and so on down to d1/.../d6/f: files whose paths have 2 to 7
    // components.
    for (int i = 1; i <= 6; ++i) {
        deep += (i > 1 ? "/d" : "d") + std::to_string(i);
        dir.write(deep + "/f", "");
    }
    ContainerLimits limits;
    limits.max_path_depth = 4;
    auto c = Container::open_folder_container(dir.path().string(), limits);
    ASSERT_TRUE(c.ok());
    std::vector<std::string> ids;
    for (const auto& d : c->findings())
        ids.push_back(std::string(d.id) + " " + d.file);
    // The folder at depth 5 is not entered; the file at depth 4 has 5 components and is skipped too.
    EXPECT_EQ(ids, (std::vector<std::string>{"container.too_deep d1/d2/d3/d4/d5",
                                             "container.unsafe_path " + dir.path().string()}));
    // Four components equals max_path_depth, so this file is kept.
    EXPECT_TRUE(c->find_entry("d1/d2/d3/f").has_value());
}

TEST(FolderWalk, FileCountLimitAndMissingFolder) {
    test::ScratchDir dir;
    dir.write("matrix/matrix", "x");
    dir.write("a", "");
    ContainerLimits limits;
    limits.max_files = 2;
    Diagnostics findings;
    // Exactly two files are allowed at a limit of 2; the third file written next must fail the
    // open.
    EXPECT_TRUE(Container::open_folder(dir.path().string(), limits, findings).ok());
    dir.write("b", "");
    auto over = Container::open_folder(dir.path().string(), limits, findings);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, OdbError::Kind::TooLarge);
    EXPECT_EQ(over.error().text(),
              dir.path().string() + ": number of files is more than the safety limit of 2 files");

    // A folder that does not exist fails as Io, not TooLarge.
    auto missing = Container::open_folder((dir.path() / "nope").string(), {}, findings);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, OdbError::Kind::Io);
}

} // namespace
} // namespace tarvek::odb
