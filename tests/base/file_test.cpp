#include "base/file.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

// Every fsync of this test program passes through here, so that a test can see what reached the disk:
// the inode of each object flushed, in order.
namespace {
std::mutex g_synced_mutex;
std::vector<ino_t> g_synced;
} // namespace

extern "C" int fsync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(g_synced_mutex);
        g_synced.push_back(st.st_ino);
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace tarvek {
namespace {

ino_t inode_of(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(File, AtomicWriteFlushesTheFileThenItsFolder) {
    test::ScratchDir dir;
    const std::string path = (dir.path() / "state.json").string();
    for (const char* text : {"first", "second"}) { // a new file, then one replaced
        {
            std::lock_guard lock(g_synced_mutex);
            g_synced.clear();
        }
        ASSERT_TRUE(write_file_atomically(path, text).ok());
        EXPECT_EQ(test::read_file(path), text);
        std::lock_guard lock(g_synced_mutex);
        // The written file (now under its final name) first, then the folder that holds the rename.
        EXPECT_EQ(g_synced, (std::vector<ino_t>{inode_of(path), inode_of(dir.path())})) << text;
    }
}

TEST(File, ReadsSayWhyTheyFailed) {
    test::ScratchDir dir;
    const std::string file = dir.write("a", "0123456789").string();
    EXPECT_EQ(*read_file(file), "0123456789");
    EXPECT_EQ(*read_file(file, 10), "0123456789");
    EXPECT_EQ(*read_file_head(file, 4), "0123");
    EXPECT_EQ(*read_file_head(file, 100), "0123456789");

    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StopSource stop;
    stop.request_stop();
    struct Case {
        std::string path;
        std::uint64_t limit;
        StopToken stop;
        FileError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {file, 9, {}, FileError::Kind::TooLarge, "file too large"},
        {file, 100, stop.token(), FileError::Kind::Cancelled, "cancelled"},
        {dir.path().string(), 100, {}, FileError::Kind::NotAFile, "a folder"},
        {fifo, 100, {}, FileError::Kind::NotAFile, "a named pipe"},
        {(dir.path() / "missing").string(), 100, {}, FileError::Kind::System, "No such file or directory"},
    };
    for (const Case& c : cases) {
        auto r = read_file(c.path, c.limit, c.stop);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error().kind, c.kind) << c.path;
        EXPECT_EQ(r.error().text(), c.text) << c.path;
    }
    // A head is read from whatever it is without waiting (a pipe with no writer has none).
    EXPECT_EQ(*read_file_head(fifo), "");
}

} // namespace
} // namespace tarvek
