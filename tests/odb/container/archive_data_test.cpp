// Every real design opens in every form it comes in, and in the forms made from it at test time
// (plain tar, Unix-compressed tar, the unpacked folder): same root, same files, same bytes.

#include "odb/container/container.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "odb/container/archive_fixtures.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

namespace fs = std::filesystem;

// One row per design on disk: `source` is the form the reader must report when opening it as
// given, and `root` and `files` must hold for every form made from it at test time as well.
struct Design {
    const char* path; // below ../shared/data/odb
    ContainerSource source;
    const char* root;
    std::size_t files; // regular files as tar/unzip list them
};

// Labels from listing each archive with the tar and unzip programs.
const Design kDesigns[] = {
    {"kicad-nightly-odb2kicad/test-odb.tgz", ContainerSource::GzipTar, "odb", 44},
    {"kicad-nightly-odb2kicad/test-odb.zip", ContainerSource::Zip, "", 44},
    {"kicad-nightly-odb2kicad/odb-kitchen-sink", ContainerSource::Folder, "", 83},
    {"allegro-usb-3006/odb.tgz", ContainerSource::GzipTar, "odb", 145},
    {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", ContainerSource::GzipTar, "odb", 78},
    {"altium-pc4-sodimm/PC4-SODIMM-RevB.tgz", ContainerSource::GzipTar, "PC4-SODIMM-RevB", 78},
    {"kicad9-flat_hierarchy/flat_hierarchy-odb.tgz", ContainerSource::GzipTar, "odb", 58},
    {"altium-wifi/sandbox-odb_wifi.tgz", ContainerSource::GzipTar, "odb", 54},
    {"altium-dueshield/dueshield_odb.zip", ContainerSource::Zip, "odb", 49},
    {"pads-valor-sample_design/sample_design.tgz", ContainerSource::GzipTar, "sample_design", 289},
};

// Folders go to open_folder_container; anything else is read whole into memory and handed to
// open_archive with only the bytes and a name. The reported source is checked against the expected
// form, so the form is told from the bytes.
Result<Container, OdbError> open_path(const fs::path& p) {
    if (fs::is_directory(p)) return Container::open_folder_container(p.string(), {});
    return Container::open_archive(test::read_file(p), p.string(), {});
}

// Every entry's bytes by key; reading any entry must succeed (CRC-32 and sizes of ZIP members).
std::map<std::string, Bytes> all_bytes(const Container& c, const std::string& what) {
    // The map is keyed by index key rather than stored in archive order, so two forms compare
    // equal only when the same keys hold the same bytes, whatever order their entries come in.
    std::map<std::string, Bytes> out;
    for (const auto& [key, entry] : c.index()) {
        auto r = c.read_entry(entry.path);
        EXPECT_TRUE(r.ok()) << what << ": " << entry.path << ": " << r.error().text();
        // A failed read leaves its key out, so the caller's size check against `files` also fails
        // for that design.
        if (r) out.emplace(key, std::move(*r));
    }
    return out;
}

void expect_design(const Container& c, ContainerSource source, const Design& d, const std::string& what) {
    EXPECT_EQ(c.source(), source) << what;
    EXPECT_EQ(c.root(), d.root) << what;
    EXPECT_EQ(c.index().size(), d.files) << what;
    // Google Test streams the message only when the check fails, that is when findings() is not
    // empty, so front() always has an element to read.
    EXPECT_TRUE(c.findings().empty()) << what << ": " << c.findings().front().message;
    EXPECT_TRUE(c.find_entry("matrix/matrix").has_value()) << what;
}

TEST(ArchiveData, EveryDesignInEveryForm) {
    // Binds `base`, the folder that every Design path is taken relative to.
    TARVEK_REQUIRE_DATA(base, "odb");
    // All four programs are required before any design is tried, even though a single design uses
    // only some of them; one missing program skips the whole test.
    for (const char* tool : {"tar", "unzip", "gzip", "compress"})
        if (!test::tool_available(tool)) GTEST_SKIP() << "the " << tool << " program is not installed";

    for (const Design& d : kDesigns) {
        SCOPED_TRACE(d.path);
        const fs::path src = base / d.path;
        auto given = open_path(src);
        ASSERT_TRUE(given.ok()) << given.error().text();
        expect_design(*given, d.source, d, "as given");
        // The form as given is the reference that every derived form must match byte for byte.
        const auto reference = all_bytes(*given, "as given");
        EXPECT_EQ(reference.size(), d.files);

        // A fresh scratch folder per design keeps the files made for one design apart from the
        // next.
        test::ScratchDir dir;
        const fs::path unpacked = dir.path() / "unpacked";
        fs::create_directory(unpacked);
        struct Form {
            std::string what;
            fs::path path;
            ContainerSource source;
        };
        std::vector<Form> forms;
        // A folder design only gets a packed tgz. A zip gets its unpacked folder. A tgz gets a
        // plain tar, a tar.Z and its unpacked folder.
        if (d.source == ContainerSource::Folder) {
            // Pack the folder at test time: gzip-compressed tar of its contents.
            const fs::path tgz = dir.path() / "packed.tgz";
            // Packing with "-C src ." names every entry "./...", yet the same empty root is
            // expected, so the leading "./" must not count as a root folder.
            ASSERT_EQ(test::run_tool({"tar", "-czf", tgz.string(), "-C", src.string(), "."}), 0);
            forms.push_back({"packed tgz", tgz, ContainerSource::GzipTar});
        } else {
            if (d.source == ContainerSource::Zip) {
                ASSERT_EQ(test::run_tool({"unzip", "-q", src.string(), "-d", unpacked.string()}), 0);
            } else {
                ASSERT_EQ(test::run_tool({"tar", "-xzf", src.string(), "-C", unpacked.string()}), 0);
                const fs::path tar = dir.path() / "plain.tar";
                ASSERT_EQ(test::run_tool({"gzip", "-dc", src.string()}, tar.string()), 0);
                forms.push_back({"plain tar", tar, ContainerSource::Tar});
                const fs::path tar_z = dir.path() / "compressed.tar";
                // compress replaces the file it is given with a ".Z" file, so it works on a copy
                // and leaves plain.tar for its own form; the form's path gets ".Z" added.
                fs::copy_file(tar, tar_z);
                ASSERT_EQ(test::run_tool({"compress", "-f", tar_z.string()}), 0);
                forms.push_back({"tar.Z", tar_z.string() + ".Z", ContainerSource::CompressTar});
            }
            forms.push_back({"unpacked folder", unpacked, ContainerSource::Folder});
        }

        for (const Form& f : forms) {
            auto c = open_path(f.path);
            ASSERT_TRUE(c.ok()) << f.what << ": " << c.error().text();
            expect_design(*c, f.source, d, f.what);
            // Besides source, root, count and findings, every entry must read back to exactly the
            // reference bytes.
            EXPECT_TRUE(all_bytes(*c, f.what) == reference) << f.what << ": bytes differ";
        }
    }
}

TEST(ArchiveData, DesignFilesReadAsText) {
    TARVEK_REQUIRE_DATA(base, "odb");
    for (const Design& d : kDesigns) {
        auto c = open_path(base / d.path);
        ASSERT_TRUE(c.ok()) << d.path;
        // One findings list gathers the notes of every read of this design, checked together
        // below.
        Diagnostics findings;
        auto matrix = c->read_text("matrix/matrix", findings);
        ASSERT_TRUE(matrix.ok()) << d.path;
        EXPECT_NE(matrix->find("STEP"), std::string::npos) << d.path;
        // Every entry, not just the matrix, must decode as text under its index key.
        for (const auto& [key, entry] : c->index())
            EXPECT_TRUE(c->read_text(key, findings).ok()) << entry.path;
        // Decoding may only leave notes, and only of the two text kinds; any other finding fails
        // the design.
        for (const auto& f : findings) {
            EXPECT_EQ(f.level, DiagnosticLevel::Note) << d.path;
            EXPECT_TRUE(f.id == "text.utf8" || f.id == "text.latin1") << d.path;
        }
    }
}

} // namespace
} // namespace tarvek::odb
