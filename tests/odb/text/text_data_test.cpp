// Every structured file (attrlist, matrix, stephdr) and every record file of the real designs reads
// without lexer or structured-reader findings, apart from the few the files really deserve.

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odb/container/container.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/structured.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// Opens a design folder or archive; an archive the archive reader cannot open yet is unpacked with the
// system's tar into a scratch folder.
std::optional<Container> open_design(const fs::path& p, test::ScratchDir& scratch, std::string& why) {
    // The default limits apply both to opening a folder and to opening an archive.
    const ContainerLimits limits;
    if (fs::is_directory(p)) {
        auto c = Container::open_folder_container(p.string(), limits);
        if (c) return std::move(*c);
        why = c.error().text();
        return std::nullopt;
    }
    auto c = Container::open_archive(test::read_file(p), p.filename().string(), limits);
    if (c) return std::move(*c);
    why = c.error().text();
    // The unpacked copy goes into a folder named after the archive inside the scratch folder,
    // keeping designs apart.
    const fs::path dir = scratch.path() / p.filename();
    fs::create_directories(dir);
    const std::string ext = p.extension().string();
    // A .zip goes to unzip and any other archive is treated as a gzip tarball; -o and -xzf
    // overwrite files left by an earlier unpack.
    const std::string cmd = ext == ".zip" ? "unzip -q -o '" + p.string() + "' -d '" + dir.string() + "'"
                                          : "tar -xzf '" + p.string() + "' -C '" + dir.string() + "'";
    // If unpacking fails, why holds only the archive reader's error.
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    auto f = Container::open_folder_container(dir.string(), limits);
    if (f) return std::move(*f);
    why += "; " + f.error().text();
    return std::nullopt;
}

// Returns the text after the last slash, or the whole key when there is none:
// steps/pcb/layers/top/features gives features.
std::string base_name(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

// Base names of the files that are read line by line with LineLexer rather than as KEY=VALUE text.
bool is_record_file(const std::string& name) {
    static const std::set<std::string> names = {"features", "profile", "data",   "components", "netlist",
                                                "zones",    "shortf",  "shorts", "notes"};
    return names.count(name) != 0;
}

TEST(TextData, StructuredAndRecordFilesReadCleanly) {
    TARVEK_REQUIRE_DATA(root, "odb");
    test::ScratchDir scratch;
    // "design file id" of every finding the data really deserves: none of the designs has one.
    const std::set<std::string> deserved = {};
    std::set<std::string> seen;
    std::size_t structured_files = 0, record_files = 0, numbers = 0;
    const std::vector<fs::path> all = test::grouped_designs(root);
    EXPECT_GE(all.size(), 10u);
    for (const fs::path& p : all) {
        SCOPED_TRACE(p.string());
        std::string why;
        auto c = open_design(p, scratch, why);
        ASSERT_TRUE(c) << why;
        // The parent folder plus the file name keeps apart designs whose files share a name in
        // different groups.
        const std::string design = p.parent_path().filename().string() + "/" + p.filename().string();
        for (const auto& [key, entry] : c->index()) {
            const std::string name = base_name(key);
            // matrix and info are matched by their path ending, the other structured files by base
            // name.
            const bool structured = name == "attrlist" || name == "stephdr" || name == "tools" ||
                                    key.ends_with("matrix/matrix") || key.ends_with("misc/info");
            if (!structured && !is_record_file(name)) continue;
            // Findings from reading the text are kept apart and never checked; only the parsers'
            // findings must be empty.
            Diagnostics read_findings;
            auto text = c->read_text(key, read_findings);
            ASSERT_TRUE(text) << key;
            Diagnostics findings;
            if (structured) {
                ++structured_files;
                (void)read_structured(*text, entry.path, findings);
            } else {
                ++record_files;
                // The sink is declared inside this branch, so it is gone before the loop below
                // checks findings.
                FindingSink sink(findings);
                LineLexer lexer(*text, entry.path);
                LexedLine line;
                while (lexer.next(line, sink)) {
                    // Only record lines carry fields; the other kinds the lexer returns are
                    // skipped.
                    if (line.kind != LexKind::Record) continue;
                    (void)parse_attribute_settings(line.record, entry.path, sink);
                    for (const RecordField& f : line.record.fields) {
                        // Quoted fields are text. Every unquoted field is tried as a number and
                        // only those that read are counted; a rejected number gives no finding, so
                        // names in records cause no failure.
                        if (!f.quoted && parse_odb_number(f.text, entry.path, line.record.line, sink))
                            ++numbers;
                    }
                }
            }
            // Each finding not listed in deserved fails the test, but reading goes on so one run
            // lists them all.
            for (const Diagnostic& d : findings) {
                const std::string tag = design + " " + entry.path + " " + std::string(d.id);
                if (!deserved.count(tag))
                    ADD_FAILURE() << tag << " line " << d.line.value_or(0) << ": " << d.message;
                seen.insert(tag);
            }
        }
    }
    for (const std::string& tag : deserved)
        EXPECT_TRUE(seen.count(tag)) << "no longer found: " << tag;
    // These lower bounds show that the data set was found and walked, not skipped.
    EXPECT_GT(structured_files, 50u);
    EXPECT_GT(record_files, 50u);
    EXPECT_GT(numbers, 100'000u);
    std::cout << structured_files << " structured files, " << record_files << " record files, " << numbers
              << " numbers\n";
}

} // namespace
} // namespace tarvek::odb
