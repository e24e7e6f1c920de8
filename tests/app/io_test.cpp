/*
 * Exercises the file-opening helpers: display names built from paths, whole-file reads with a size
 * limit, and the open jobs that report progress through a sink and fail with a one-line text. Each
 * temporary file is named after the process id, so runs in separate processes do not share a path,
 * and each test removes its file at the end. A named pipe and /dev/zero check that anything other
 * than a regular file or folder is refused before it is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/io.h"
#include "odb/container/archive_fixtures.h"

namespace tarvek::app {
namespace {

using test::zip_head;

TEST(FileJobs, DisplayNames) {
    EXPECT_EQ(path_display_name("/a/board.tgz", ""), "board.tgz");
    // A last component of ".." gives no name, so the second argument is returned instead; here it
    // is empty, and the next check passes a non-empty one.
    EXPECT_EQ(path_display_name("/a/..", ""), "");
    EXPECT_EQ(path_display_name("/a/..", "/a/.."), "/a/..");
    // The root has no file name at all, so the second argument "x" is used.
    EXPECT_EQ(path_display_name("/", "x"), "x");
    // A name byte that is not valid text is replaced by a three-byte sequence, so the result is
    // two bytes longer than the input name.
    EXPECT_EQ(path_display_name("/a/b\xFF.tgz", ""), "b\xEF\xBF\xBD.tgz");
}

TEST(FileJobs, WholeFileReadsRespectTheLimit) {
    const auto path = std::filesystem::temp_directory_path() / ("tarvek-io-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    // The limit is inclusive: a 100-byte file passes a limit of 100 and fails one of 99.
    auto ok = read_whole_file(path, 100);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->size(), 100u);
    auto big = read_whole_file(path, 99);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().kind, odb::OdbError::Kind::TooLarge);
    // The size failure's text carries ": archive size", so callers can put the file's name in
    // front of it.
    EXPECT_NE(big.error().text().find(": archive size"), std::string::npos) << big.error().text();
    std::filesystem::remove(path);
    // Once the file is gone the failure is an Io error, not TooLarge.
    auto missing = read_whole_file(path, 100);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, odb::OdbError::Kind::Io);
}

TEST(FileJobs, OpenJobsReportTheArchiveStageAndFailAsText) {
    std::vector<std::pair<std::string, float>> reports;
    board::FunctionProgressSink sink(
        [&](std::string_view s, float f) { reports.emplace_back(std::string(s), f); });
    auto r = open_bytes_job("not an archive at all", "junk.bin", sink);
    ASSERT_FALSE(r.ok());
    // The file is named once, at the start.
    EXPECT_EQ(r.error().rfind("junk.bin", 0), 0u) << r.error();
    EXPECT_EQ(r.error().find("junk.bin", 1), std::string::npos) << r.error();
    ASSERT_FALSE(reports.empty());
    // The first report is the archive stage at progress 0, sent before the bytes are found not to
    // be an archive.
    EXPECT_EQ(reports.front(), (std::pair<std::string, float>{"Opening the archive", 0.0f}));

    reports.clear();
    auto missing = open_file_job("/nonexistent/dir/board.tgz", sink);
    ASSERT_FALSE(missing.ok());
    // Only the last path component precedes the system's error text; the folders are dropped.
    EXPECT_EQ(missing.error(), "board.tgz: No such file or directory");
    EXPECT_EQ(reports.front(), (std::pair<std::string, float>{"Opening the archive", 0.0f}));
    // A project file larger than an archive may be is refused before it is read (checked through the
    // same reader as archives: read_whole_file above); a short project file fails in the project reader.
    const auto path = std::filesystem::temp_directory_path() / ("tarvek-proj-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << zip_head("\x03\x04", "tarvekpp.json");
    auto project = open_file_job(path, sink);
    // Only the failure is checked here, not its text.
    EXPECT_FALSE(project.ok());
    std::filesystem::remove(path);
}

TEST(FileJobs, OnlyFilesAndFoldersAreOpened) {
    // A named pipe would keep the loading screen up forever, a device be read without end.
    const auto fifo = std::filesystem::temp_directory_path() / ("tarvek-fifo-" + std::to_string(::getpid()));
    // If the pipe cannot be created the test stops, so nothing below runs without it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    board::NullProgressSink sink;
    const std::string name = fifo.filename().string();
    const struct {
        std::filesystem::path path;
        std::string text;
    } cases[] = {
        {fifo, name + ": only files and folders can be opened; this is a named pipe"},
        {"/dev/zero", "zero: only files and folders can be opened; this is a device"},
    };
    for (const auto& c : cases) {
        auto r = open_file_job(c.path, sink);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.text);
        // The whole-file reader refuses the same paths with an Io error, so neither reader blocks
        // on a pipe or reads a device without end.
        auto whole = read_whole_file(c.path, 100);
        ASSERT_FALSE(whole.ok());
        EXPECT_EQ(whole.error().kind, odb::OdbError::Kind::Io);
    }
    std::filesystem::remove(fifo);
}

} // namespace
} // namespace tarvek::app
