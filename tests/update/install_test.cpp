// Unpacking a package into the staging folder and moving it over a fake program folder.

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "update/install.h"
#include "update/log.h"
#include "update_test_support.h"

namespace tarvek::update {
namespace {

namespace fs = std::filesystem;
using test::build_zip;
using test::read_bytes;
using test::unix_file;
using test::write_bytes;
using test::ZipItem;

// Every entry below a folder with its content ("->target" for a link, "/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The recursive iterator does not enter linked folders by default, and is_symlink looks at the
    // entry itself, so a link is recorded by its target and never followed out of root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "/";
        else
            out[rel] = read_bytes(it->path());
    }
    return out;
}

// Each test gets a fresh scratch folder with a fake program folder holding viewer and lib/a.so.
// load writes the zip and keeps its descriptor open in fd, so the PackageFile it returns stays
// valid; a second load closes the earlier one.
struct Fixture {
    tarvek::test::ScratchDir dir;
    fs::path prog = dir.path() / "prog";
    fs::path package = dir.path() / "pkg.zip";
    UniqueFd fd;
    Fixture() {
        write_bytes(prog / "viewer", "old viewer");
        write_bytes(prog / "lib" / "a.so", "old lib");
    }
    PackageFile load(const std::vector<ZipItem>& items) {
        write_bytes(package, build_zip(items));
        fd = UniqueFd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
        return {fd.get(), package};
    }
};

// Backslashes become slashes, a trailing slash and doubled slashes are dropped, and any name that
// is empty, absolute, has a drive colon, a . or .. part, or a NUL byte gives no name.
TEST(PackageNameTest, Rules) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a\\b.txt", "a/b.txt"},
        {"dir/", "dir"},
        {"a//b", "a/b"},
        {"viewer", "viewer"},
        {"../x", {}},
        {"/x", {}},
        {"./x", {}},
        {"a/./b", {}},
        {"a/../b", {}},
        {"c:x", {}},
        {"", {}},
        {"/", {}},
        {"..\\x", {}},
        {std::string("a\0b", 3), {}},
    };
    for (const auto& [raw, want] : cases)
        EXPECT_EQ(package_entry_name(raw), want) << raw;
}

// Each case runs in a fresh fixture. The unchanged snapshot shows that the staging folder, which
// is made inside prog, is removed again and that earlier good entries such as ok are not left
// behind.
TEST(InstallTest, HostilePackagesLeaveTheFolderUntouched) {
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        UpdateError error;
    };
    auto outside = [](std::string n) { return UpdateError::outside_folder(std::move(n)); };
    // An entry whose mode marks it as a symbolic link is refused like a path that leaves the
    // folder.
    ZipItem link = unix_file("link", "/etc/passwd", 0120777);
    const Case cases[] = {
        {"parent", {unix_file("ok", "1"), unix_file("../x", "x")}, outside("../x")},
        {"root", {unix_file("/x", "x")}, outside("/x")},
        {"drive", {unix_file("c:x", "x")}, outside("c:x")},
        {"inner parent", {unix_file("a/../b", "x")}, outside("a/../b")},
        {"dot", {unix_file("./x", "x")}, outside("./x")},
        {"backslash parent", {unix_file("..\\x", "x")}, outside("../x")},
        {"empty name", {unix_file("", "x")}, outside("")},
        {"NUL byte", {unix_file(std::string("viewer\0.txt", 11), "x")}, outside("viewer\xEF\xBF\xBD.txt")},
        {"symbolic link", {link}, outside("link")},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto before = snapshot(f.prog);
        const auto staged = stage_package(f.load(c.items), f.prog, "2.2.0");
        ASSERT_FALSE(staged) << c.what;
        EXPECT_EQ(staged.error(), c.error) << c.what;
        EXPECT_EQ(snapshot(f.prog), before) << c.what;
    }
    // One name twice: refused before anything moves.
    Fixture f;
    const auto before = snapshot(f.prog);
    const auto staged =
        stage_package(f.load({unix_file("viewer", "new 1"), unix_file("viewer", "new 2")}), f.prog, "2.2.0");
    ASSERT_FALSE(staged);
    // A repeated file name is found while staging; the error names the path in the staging folder,
    // and prog is left as it was.
    EXPECT_EQ(staged.error(), UpdateError::file((f.prog / ".update-2.2.0" / "viewer").string(),
                                                "the package holds this file more than once"));
    EXPECT_EQ(snapshot(f.prog), before);
}

// A wrong CRC makes an InstallFailed error naming CRC-32, and a file that is not a zip gives a
// detail led by the package path.
TEST(InstallTest, DamagedPackages) {
    Fixture f;
    const auto before = snapshot(f.prog);
    ZipItem bad_crc = unix_file("viewer", "new");
    bad_crc.crc = 1;
    auto r = stage_package(f.load({bad_crc}), f.prog, "2.2.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, UpdateError::Kind::InstallFailed);
    EXPECT_NE(r.error().detail.find("CRC-32"), std::string::npos) << r.error().detail;

    write_bytes(f.package, "not a zip at all");
    UniqueFd fd(::open(f.package.c_str(), O_RDONLY | O_CLOEXEC));
    r = stage_package({fd.get(), f.package}, f.prog, "2.2.0");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().detail.starts_with(f.package.string() + ": ")) << r.error().detail;

    // MAX_PACKAGE_ENTRIES + 1 folder entries, all with one name, hit the entry limit and give
    // too_large rather than a duplicate error.
    std::vector<ZipItem> many(MAX_PACKAGE_ENTRIES + 1, unix_file("d/", "", 040755));
    r = stage_package(f.load(many), f.prog, "2.2.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), UpdateError::too_large());
    EXPECT_EQ(snapshot(f.prog), before);
}

TEST(InstallTest, NotWritableFolder) {
    Fixture f;
    // A folder where the probe goes makes the write test fail, also for root.
    fs::create_directory(f.prog / ".tarvek-write-test");
    const auto r = stage_package(f.load({unix_file("viewer", "new")}), f.prog, "2.2.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), UpdateError::not_writable(f.prog.string()));
    // The write test runs before the staging folder is made, so a refusal leaves no .update-2.2.0
    // behind.
    EXPECT_FALSE(fs::exists(f.prog / ".update-2.2.0"));
}

TEST(InstallTest, ExtractsNamesModesAndFolders) {
    Fixture f;
    // These two entries are built by hand rather than with unix_file; the checks below show that
    // the read-only one gets mode 0444 and the other gets no exec bits.
    ZipItem dos_ro{"ro.txt", "r", 0x01, 0x0014, false, std::nullopt};
    ZipItem other_system{"plain.txt", "p", 0xFFFF0000u, 0x0a14, false, std::nullopt};
    ZipItem packed = unix_file("lib/a.so", std::string(100000, 'z'), 0100640);
    packed.deflate = true;
    const auto staged =
        stage_package(f.load({unix_file("share/", "", 040755), unix_file("a\\b.txt", "ab", 0100600),
                              unix_file("viewer", "new viewer", 0100755), dos_ro, other_system, packed}),
                      f.prog, "2.2.0-rc.1");
    ASSERT_TRUE(staged) << staged.error().text();
    const fs::path s = f.prog / ".update-2.2.0-rc.1";
    EXPECT_EQ(staged->staging, s);
    // files lists only regular files in package order with normalized names; the share folder
    // entry is made but not listed.
    EXPECT_EQ(staged->files, (std::vector<fs::path>{"a/b.txt", "viewer", "ro.txt", "plain.txt", "lib/a.so"}));
    EXPECT_TRUE(fs::is_directory(s / "share"));
    EXPECT_EQ(read_bytes(s / "a" / "b.txt"), "ab");
    EXPECT_EQ(read_bytes(s / "lib" / "a.so"), std::string(100000, 'z'));
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(s / "a" / "b.txt"), 0600u);
    EXPECT_EQ(mode(s / "viewer"), 0755u);
    EXPECT_EQ(mode(s / "ro.txt"), 0444u);
    EXPECT_EQ(mode(s / "lib" / "a.so"), 0640u);
    EXPECT_EQ(mode(s / "plain.txt") & 0111, 0u); // created 0666 less the umask, no bits from the entry

    // Installing moves each staged file into prog and removes the staging folder. A file that
    // already existed is kept with .tarvek-old added, a new file gets no set-aside copy, and modes
    // carry over.
    ASSERT_TRUE(install_package(*staged));
    EXPECT_FALSE(fs::exists(s));
    EXPECT_EQ(read_bytes(f.prog / "viewer"), "new viewer");
    EXPECT_EQ(read_bytes(f.prog / "viewer.tarvek-old"), "old viewer");
    EXPECT_EQ(read_bytes(f.prog / "lib" / "a.so.tarvek-old"), "old lib");
    EXPECT_EQ(read_bytes(f.prog / "a" / "b.txt"), "ab");
    EXPECT_FALSE(fs::exists(f.prog / "a" / "b.txt.tarvek-old"));
    EXPECT_EQ(mode(f.prog / "viewer"), 0755u);
}

// A package holding only a folder stages no files, and installing it leaves prog exactly as it
// was, without the only folder.
TEST(InstallTest, EmptyPackageChangesNothing) {
    Fixture f;
    const auto before = snapshot(f.prog);
    const auto staged = stage_package(f.load({unix_file("only/", "", 040755)}), f.prog, "2.2.0");
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->files.empty());
    ASSERT_TRUE(install_package(*staged));
    EXPECT_EQ(snapshot(f.prog), before);
}

// An old viewer.tarvek-old file is replaced, but a.so.tarvek-old is a non-empty folder, so a
// number is put before the suffix, giving a.so.1.tarvek-old, and the folder stays.
TEST(InstallTest, SetAsideNamesAreReusedOrNumbered) {
    Fixture f;
    write_bytes(f.prog / "viewer.tarvek-old", "older");
    write_bytes(f.prog / "lib" / "a.so.tarvek-old" / "in-the-way", "x"); // cannot be deleted as a file
    const auto staged = stage_package(f.load({unix_file("viewer", "new"), unix_file("lib/a.so", "new lib")}),
                                      f.prog, "2.2.0");
    ASSERT_TRUE(staged);
    ASSERT_TRUE(install_package(*staged));
    EXPECT_EQ(read_bytes(f.prog / "viewer.tarvek-old"), "old viewer");
    EXPECT_EQ(read_bytes(f.prog / "lib" / "a.so.1.tarvek-old"), "old lib");
    EXPECT_EQ(read_bytes(f.prog / "lib" / "a.so.tarvek-old" / "in-the-way"), "x");
}

// A link to a file, a link to a folder and a real folder stand where package files go. Each is
// renamed aside as it is, so nothing outside prog is written and doc's content moves whole into
// doc.tarvek-old.
TEST(InstallTest, LinksAndFoldersInTheWayAreSetAsideNotFollowed) {
    Fixture f;
    write_bytes(f.dir.path() / "outside" / "target", "theirs");
    fs::create_symlink(f.dir.path() / "outside" / "target", f.prog / "tool");
    fs::create_directory_symlink(f.dir.path() / "outside", f.prog / "data");
    write_bytes(f.prog / "doc" / "inner", "folder content");
    const auto staged = stage_package(
        f.load({unix_file("tool", "new tool"), unix_file("data", "new data"), unix_file("doc", "new doc")}),
        f.prog, "2.2.0");
    ASSERT_TRUE(staged);
    ASSERT_TRUE(install_package(*staged));
    EXPECT_EQ(read_bytes(f.dir.path() / "outside" / "target"), "theirs");
    EXPECT_EQ(snapshot(f.dir.path() / "outside").size(), 1u);
    EXPECT_EQ(read_bytes(f.prog / "tool"), "new tool");
    EXPECT_FALSE(fs::is_symlink(f.prog / "tool"));
    EXPECT_TRUE(fs::is_symlink(f.prog / "tool.tarvek-old"));
    EXPECT_TRUE(fs::is_symlink(f.prog / "data.tarvek-old"));
    EXPECT_EQ(read_bytes(f.prog / "doc"), "new doc");
    EXPECT_EQ(read_bytes(f.prog / "doc.tarvek-old" / "inner"), "folder content");
}

// c is a file, so c/d.txt cannot be placed. The earlier moves are undone without any warning, and
// the error detail is led by the path of c.
TEST(InstallTest, FailurePartWayRollsBack) {
    Fixture f;
    write_bytes(f.dir.path() / "outside" / "target", "theirs");
    fs::create_symlink(f.dir.path() / "outside" / "target", f.prog / "tool");
    write_bytes(f.prog / "c", "a file where a folder must go");
    const auto before = snapshot(f.prog);
    const auto staged = stage_package(f.load({unix_file("viewer", "new"), unix_file("tool", "new tool"),
                                              unix_file("added", "new file"), unix_file("c/d.txt", "d")}),
                                      f.prog, "2.2.0");
    ASSERT_TRUE(staged);
    std::vector<std::string> warnings;
    // Warnings are gathered through the log sink, which is reset right after the install so later
    // tests log as usual.
    set_log_sink([&](LogLevel, std::string_view, std::string_view text) { warnings.emplace_back(text); });
    const auto r = install_package(*staged);
    set_log_sink({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, UpdateError::Kind::InstallFailed);
    EXPECT_TRUE(r.error().detail.starts_with((f.prog / "c").string() + ": ")) << r.error().detail;
    EXPECT_TRUE(warnings.empty());
    // Back as it was, apart from the staging folder with what was not moved.
    auto after = snapshot(f.prog);
    // The staging folder is left with the file that could not be moved, so its entries are removed
    // before comparing with the snapshot.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.starts_with(".update-2.2.0") ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::exists(f.prog / ".update-2.2.0" / "c" / "d.txt"));
    EXPECT_EQ(read_bytes(f.dir.path() / "outside" / "target"), "theirs");
}

// 2000 files make the move long enough to still be running when the child process exits.
TEST(InstallTest, ExitWaitsForFilesBeingMoved) {
    Fixture f;
    std::vector<ZipItem> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back(unix_file("f" + std::to_string(i), "new"));
    const auto staged = stage_package(f.load(items), f.prog, "2.2.0");
    ASSERT_TRUE(staged);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child starts the install on a detached thread, waits only until the first file has
    // arrived and then calls std::exit. The parent's later checks show that exit waits until all
    // files are moved and staging is removed.
    if (pid == 0) {
        // The program ends (its window closed) while the install moves files.
        std::thread([&staged] { (void)install_package(*staged); }).detach();
        while (!fs::exists(f.prog / "f0"))
            std::this_thread::yield();
        std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    int moved = 0;
    for (int i = 0; i < 2000; ++i)
        moved += fs::exists(f.prog / ("f" + std::to_string(i)));
    EXPECT_EQ(moved, 2000);
    EXPECT_FALSE(fs::exists(f.prog / ".update-2.2.0"));
}

} // namespace
} // namespace tarvek::update
