// The native file dialogs: the desktop portal's protocol against a fake portal on a private session
// bus, the zenity fallback against a stand-in program, and file URIs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/file_dialog.h"
#include "app/save.h"

// The process environment, copied by Child so that extra variables can be appended to what the
// test itself was started with.
extern char** environ;

namespace tarvek::app {
namespace {

namespace fs = std::filesystem;

// Each case pairs a URI with the path it should give, or with nullopt when it must be refused. A
// host other than empty or localhost, another scheme, a truncated or non-hex escape, or an escaped
// NUL is refused. Upper-case FILE still counts, and query and fragment are cut off.
TEST(FileUris, LocalPathsAreDecodedAndOthersRefused) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/ann/board.tgz", "/home/ann/board.tgz"},
        {"FILE:///a%20b/%C3%A9t%C3%A9.zip", "/a b/\xC3\xA9t\xC3\xA9.zip"},
        {"file://localhost/x/y", "/x/y"},
        {"file://server/share/x", std::nullopt}, // another computer
        {"https://example.invalid/x", std::nullopt},
        {"file:///bad%2", std::nullopt},
        {"file:///bad%zz", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
        {"file:///q?x#y", "/q"},
    };
    for (const Case& c : cases) {
        // The expected path is compared byte for byte, so the %C3%A9 escapes must come out as raw
        // UTF-8 bytes, not as a re-encoded string.
        const auto got = path_of_file_uri(c.uri);
        if (c.path) {
            ASSERT_TRUE(got) << c.uri;
            EXPECT_EQ(got->string(), *c.path) << c.uri;
        } else {
            EXPECT_FALSE(got) << c.uri;
        }
    }
}

// A child process of the test, stopped (by its id) at the end.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    // Spawns args[0] with its standard output sent into a pipe that the test reads with line(). If
    // pipe() fails, the object is left with pid -1 and no stream, so line() returns empty and the
    // destructor does nothing.
    Child(std::vector<std::string> args, const std::vector<std::string>& env_extra = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // In the child, descriptor 1 becomes the write end of the pipe, and the read end is closed
        // there so that only the parent holds it.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.insert(env.end(), env_extra.begin(), env_extra.end());
        // argv and envp point into the strings of args and env. Those strings must stay alive and
        // unchanged until posix_spawnp has returned.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawnp searches PATH for a bare name such as dbus-daemon. On failure pid is set
        // back to -1 so the destructor sends no signal.
        if (::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        out = ::fdopen(fds[0], "r");
    }
    // Reads one line of at most 4095 bytes and strips the trailing newline. It returns an empty
    // string at end of file, so an empty result also means the child said nothing.
    std::string line() {
        char buf[4096];
        if (!out || !std::fgets(buf, sizeof buf, out)) return {};
        std::string s(buf);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // Sends SIGTERM and then waits, so the child is reaped before the read end is closed.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out) std::fclose(out);
    }
};

// Asks the shell whether the program is on PATH; exit status 0 from command -v means it was found.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct TempDir {
    fs::path dir;
    TempDir() {
        // mkdtemp replaces the six X's in place, which is why the name is built in a mutable
        // string.
        std::string t = (fs::temp_directory_path() / "tarvek-dialog-XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(dir); }
};

// Members are destroyed in reverse order: the portal script stops first, then the bus, and only
// then is the directory holding answers and log removed.
struct FakePortal {
    TempDir tmp;
    std::unique_ptr<Child> bus, portal;
    std::string address;
    fs::path answers() const { return tmp.dir / "answers.json"; }
    fs::path log() const { return tmp.dir / "log.jsonl"; }
    bool start() {
        bus = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        address = bus->line();
        if (address.empty()) return false;
        // The answer list exists and is empty before the script starts. answer() later overwrites
        // the whole file.
        std::ofstream(answers()) << "[]";
        portal = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", TARVEK_SOURCE_DIR "/tests/support/fake_portal.py",
                                     answers().string(), log().string()},
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address});
        // Blocks until the script prints its first line. Anything but "ready", or end of file,
        // counts as failure.
        return portal->line() == "ready";
    }
    void answer(const nlohmann::json& list) const { std::ofstream(answers()) << list.dump(); }
    // The log holds one JSON object per line, one for each portal request, in the order received.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log());
        for (std::string l; std::getline(in, l);)
            out.push_back(nlohmann::json::parse(l));
        return out;
    }
};

TEST(Portal, AsksWithTitleFiltersParentAndSuggestedNameAndReadsTheAnswer) {
    // Outside CI a missing dbus-daemon or python module only skips the test; under CI it fails
    // instead.
    if (!have("dbus-daemon") || std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "dbus-daemon and python3-dbus are needed (scripts/setup.sh)";
        GTEST_SKIP() << "no dbus-daemon or python3-dbus";
    }
    FakePortal fake;
    ASSERT_TRUE(fake.start());
    // The answers are used in request order: a URI for the open, null for the cancel of the model
    // request, then the save, then the folder.
    fake.answer({"file:///tmp/x%20y/board.tgz", nullptr, "file:///tmp/p/review.tarvekpp", "file:///tmp/dir"});

    PortalOutcome open = portal_file_dialog(open_design_request(false), "x11:1a2b", fake.address);
    ASSERT_TRUE(open.answered) << open.why;
    EXPECT_EQ(open.path, fs::path("/tmp/x y/board.tgz"));

    PortalOutcome cancelled = portal_file_dialog(add_model_request(), "", fake.address);
    EXPECT_TRUE(cancelled.answered);
    EXPECT_FALSE(cancelled.path);

    PortalOutcome saved =
        portal_file_dialog(save_project_request("Main board: rev/B*"), "x11:1a2b", fake.address);
    ASSERT_TRUE(saved.answered);
    EXPECT_EQ(saved.path, fs::path("/tmp/p/review.tarvekpp"));

    PortalOutcome folder = portal_file_dialog(open_design_request(true), "", fake.address);
    EXPECT_EQ(folder.path, fs::path("/tmp/dir"));

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0]["method"], "OpenFile");
    EXPECT_EQ(calls[0]["parent"], "x11:1a2b");
    EXPECT_EQ(calls[0]["title"], "Open design or project");
    // Each filter is a name with a list of pairs; 0 marks the second element as a glob pattern.
    EXPECT_EQ(calls[0]["options"]["filters"], nlohmann::json::parse(R"([["ODB++ or Tarvek++ project",
                  [[0,"*.zip"],[0,"*.tgz"],[0,"*.gz"],[0,"*.tar"],[0,"*.tarvekpp"]]],
                  ["All files",[[0,"*"]]]])"));
    EXPECT_EQ(calls[0]["options"]["modal"], true);
    EXPECT_FALSE(calls[0]["options"].contains("directory"));
    EXPECT_EQ(calls[1]["title"], "Add 3D model");
    EXPECT_EQ(calls[2]["method"], "SaveFile");
    EXPECT_EQ(calls[2]["title"], "Save project");
    EXPECT_EQ(calls[2]["options"]["current_name"], "Main board_ rev_B_.tarvekpp");
    EXPECT_EQ(calls[2]["options"]["filters"],
              nlohmann::json::parse(R"([["Tarvek++ project",[[0,"*.tarvekpp"]]]])"));
    EXPECT_EQ(calls[3]["title"], "Open ODB++ folder");
    EXPECT_EQ(calls[3]["options"]["directory"], true);

    // The portal gone from the bus: not answered, so the caller falls back.
    fake.portal.reset();
    PortalOutcome none = portal_file_dialog(open_design_request(false), "", fake.address);
    EXPECT_FALSE(none.answered);
    EXPECT_NE(none.why.find("no desktop portal"), std::string::npos) << none.why;
}

// The window id 0x4a00007 reaches --attach in decimal: 74 × 16^5 + 7 = 77594631.
TEST(Zenity, ArgumentsAndAnswersOfTheFallback) {
    EXPECT_EQ(
        zenity_arguments(save_project_request("a")),
        (std::vector<std::string>{"--file-selection", "--title=Save project", "--save", "--confirm-overwrite",
                                  "--filename=a.tarvekpp", "--file-filter=Tarvek++ project | *.tarvekpp"}));
    EXPECT_EQ(zenity_arguments(open_design_request(true)),
              (std::vector<std::string>{"--file-selection", "--title=Open ODB++ folder", "--directory"}));
    EXPECT_EQ(zenity_arguments(add_model_request()).back(), "--file-filter=All files | *");
    // With the window's id it is modal over the window and attached to it.
    EXPECT_EQ(zenity_arguments(open_design_request(true), 0x4a00007),
              (std::vector<std::string>{"--file-selection", "--title=Open ODB++ folder", "--modal",
                                        "--attach=77594631", "--directory"}));

    // A stand-in that answers as zenity does: the path on standard output, status 1 for a cancel.
    TempDir tmp;
    const fs::path prog = tmp.dir / "chooser";
    auto script = [&](const std::string& body) {
        std::ofstream(prog) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(prog, fs::perms::owner_all);
    };
    // The title reaches it as one argument, spaces and quotes untouched by any shell.
    script("for a in \"$@\"; do case \"$a\" in --title=*) printf '%s\\n' \"/picked/${a#--title=}\";; esac; "
           "done");
    FileDialogRequest q = open_design_request(false);
    q.title = "a 'b' $(c)";
    // The printed path carries the title back verbatim, which shows that no shell re-split or
    // expanded it.
    auto r = zenity_file_dialog(q, prog.string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, fs::path("/picked/a 'b' $(c)"));
    script("exit 1");
    // Exit status 1 is a cancel: the result holds a value, but that value is an empty optional.
    r = zenity_file_dialog(q, prog.string());
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // Its standard error stays off the terminal; a failure ends with its last line.
    script("i=0; while [ $i -lt 800 ]; do echo 'Gtk-WARNING: noise' >&2; i=$((i+1)); done; "
           "echo 'cannot open display' >&2; exit 5");
    ::testing::internal::CaptureStderr();
    // Eight hundred noise lines go to standard error before the final message. The error must
    // quote only the last line and leak nothing to the terminal.
    auto failed = zenity_file_dialog(q, prog.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), fmt::format("{} failed with status 5 (cannot open display)", prog.string()));
    script("echo 'Gtk-WARNING: noise' >&2; echo /picked/quietly");
    ::testing::internal::CaptureStderr();
    r = zenity_file_dialog(q, prog.string());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(**r, fs::path("/picked/quietly"));
    // A program that does not exist gives an error, not a cancel.
    EXPECT_FALSE(zenity_file_dialog(q, (tmp.dir / "missing").string()));
}

TEST(SafeFileName, KeepsLettersOfAnyScriptAndReplacesTheRest) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a:b/c*d e", "a_b_c_d e"}, // nine characters stay nine
        {"  -x_y-  ", "-x_y-"},
        {"...", "review"},
        {"   ", "review"},
        {"", "review"},
        {".board.v2.", "board.v2"},
        {" . name . ", " name "}, // blanks, then dots, are trimmed: the blanks inside the dots stay
        {"Plat\xC3\xA9 \xE6\x9D\xBF \xD9\xA3", "Plat\xC3\xA9 \xE6\x9D\xBF \xD9\xA3"},
        {"x\xFFy", "x_y"},
        {"a\tb", "a_b"},
    };
    // Invalid UTF-8 bytes, tabs and path characters become underscores, while letters from any
    // script pass through. Blanks and then dots are trimmed, and a result that ends up empty falls
    // back to "review".
    for (const Case& c : cases)
        EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
}

} // namespace
} // namespace tarvek::app
