/*
 * Tests Storage, a store of string values under string keys that is saved to and loaded from a
 * JSON file. The tests cover a round trip through a new folder, saving without leaving a temporary
 * file, empty results from missing, malformed and oversized files, the error reported for an
 * unwritable path, and the default file under XDG_DATA_HOME. Each test works in its own temporary
 * directory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/shell/storage.h"

namespace tarvek::app {
namespace {

namespace fs = std::filesystem;

// A directory made unique by the process id and std::rand(), created on construction and removed
// with all its contents on destruction.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("tarvek-storage-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Storage, RoundTripAndAtomicWrite) {
    TempDir dir;
    // The tarvekpp folder does not exist yet, so a successful save must create the parent folders
    // itself.
    fs::path file = dir.path / "tarvekpp" / "state.json";
    Storage s;
    s.set("tarvekpp.prefs", "{\"theme\":\"Dark\"}");
    s.set("imgui", "[Window][X]\nPos=1,2\n");
    ASSERT_TRUE(s.save(file));
    Storage back = Storage::load(file);
    EXPECT_EQ(back.get("tarvekpp.prefs"), "{\"theme\":\"Dark\"}");
    EXPECT_EQ(back.get("imgui"), "[Window][X]\nPos=1,2\n");
    EXPECT_FALSE(back.get("missing"));
    // Only the file itself is left: no temporary beside it.
    int files = 0;
    // Only regular files are counted. A temporary file left beside state.json would raise the
    // count above 1.
    for (auto& e : fs::directory_iterator(file.parent_path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Storage, BadFilesGiveAnEmptyStorage) {
    TempDir dir;
    EXPECT_TRUE(Storage::load(dir.path / "none.json").values().empty());
    // Each text overwrites bad.json. None of them yields "a": the first four are not a JSON object
    // with string values, and the last holds "a" as a number, which is skipped. The last text is
    // left in the file for the check after the loop.
    for (const char* text : {"", "{", "[1,2]", "null", "{\"a\": 1, \"b\": \"kept\"}"}) {
        std::ofstream(dir.path / "bad.json") << text;
        auto s = Storage::load(dir.path / "bad.json");
        EXPECT_FALSE(s.get("a")) << text; // non-string values are skipped
    }
    EXPECT_EQ(Storage::load(dir.path / "bad.json").get("b"), "kept");
}

TEST(Storage, AnOversizedFileIsIgnored) {
    // A valid object just over the bound (a file that is not ours, or grown without end) is not read.
    TempDir dir;
    const fs::path file = dir.path / "state.json";
    // The string alone is kMaxStateFileSize bytes, so together with the braces, key and quotes the
    // file is just over the bound even though its JSON is valid.
    std::ofstream(file) << "{\"a\": \"" << std::string(kMaxStateFileSize, 'x') << "\"}";
    EXPECT_TRUE(Storage::load(file).values().empty());
    std::ofstream(file) << "{\"a\": \"" << std::string(1000, 'x') << "\"}";
    EXPECT_EQ(Storage::load(file).get("a")->size(), 1000u);
}

TEST(Storage, UnwritableFolderReportsAnError) {
    TempDir dir;
    // blocker is a regular file, so no folder can be created beneath it. save() therefore fails
    // and writes a reason into err.
    fs::path blocker = dir.path / "file";
    std::ofstream(blocker) << "x";
    Storage s;
    std::string err;
    EXPECT_FALSE(s.save(blocker / "sub" / "state.json", &err));
    EXPECT_FALSE(err.empty());
}

TEST(Storage, DefaultFileUnderXdgDataHome) {
    // The variable's old value is kept so it can be restored, or the variable unset, once the
    // checks are done.
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string keep = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(Storage::default_file(), fs::path("/tmp/xdg-test/tarvekpp/state.json"));
    ::setenv("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored
    // rfind(…, 0) only matches at the start, so this checks that the default path does not begin
    // with the relative value.
    EXPECT_NE(Storage::default_file().string().rfind("relative", 0), 0u);
    if (old)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace tarvek::app
