#include "review/project.h"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"
#include "odb/container/machine_limits.h"
#include "odb/container/zip.h"
#include "review/project_writer.h"
#include "support/test_support.h"

namespace tarvek::review {
namespace {

using test::zip_head;

constexpr std::int64_t kT = 1'700'000'000'000;

odb::Container container_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<odb::Container::MemoryFile> list;
    for (const auto& [name, bytes] : files)
        list.push_back({name, bytes});
    auto c = odb::Container::from_files(std::move(list), {});
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().text());
    return c.ok() ? std::move(c).value() : odb::Container{};
}

std::vector<std::pair<std::string, std::string>> small_design() {
    return {{"matrix/matrix", "STEP {\nCOL=1\nNAME=PCB\n}\n"},
            {"steps/pcb/stephdr", "UNITS=MM\n"},
            {"misc/info", std::string(3000, 'i')},
            {"Steps/PCB/Layers/Top/features", "UNITS=MM\n#\nP 0 0 1 P 0 0\n"}};
}

ProjectSnapshot snapshot_of(odb::Container c, std::optional<ModelFile> model = std::nullopt) {
    ProjectSnapshot s{std::move(c), ProjectManifest::make("Board A", "board.tgz", "pcb", kT),
                      std::move(model)};
    s.manifest.saved_ms = kT + 5;
    (void)s.manifest.review.add_comment("Ann", "look", Anchor{PointAnchor{{1, 2}, "top", {}, {}}},
                                        Severity::Major, {"x"}, std::nullopt, kT);
    s.manifest.ui = nlohmann::json{{"zoom", 2.5}, {"a", {1, 2}}, {"layers", {{"b", true}, {"a", false}}}};
    return s;
}

std::string write_ok(const ProjectSnapshot& s, const FractionSink& progress = ready_progress()) {
    auto bytes = write_project(s, progress);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    return bytes.ok() ? *bytes : std::string();
}

ProjectContents read_ok(std::string bytes) {
    auto r = read_project(std::move(bytes), ready_progress());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? std::move(r).value() : ProjectContents{};
}

// The one test the window, the drop target and the inspector ask of a file's first bytes.
TEST(Project, FirstBytesTellAProjectFile) {
    struct Case {
        std::string bytes;
        bool project;
    };
    const Case cases[] = {
        {zip_head("\x03\x04", "tarvekpp.json"), true},
        {zip_head("\x03\x04", "tarvekpp.json.bak"), true}, // only the 13 bytes are compared
        {zip_head("\x03\x04", "tarvekpp.json", 43), true},
        // An end record first is an empty archive; a spanning marker first puts the name at byte 34.
        {zip_head("\x05\x06", "tarvekpp.json"), false},
        {zip_head("\x07\x08", "tarvekpp.json"), false},
        {"PK\x07\x08" + zip_head("\x03\x04", "tarvekpp.json"), false},
        {zip_head("\x01\x02", "tarvekpp.json"), false},
        {zip_head("\x03\x04", "design/matrix"), false},
        {zip_head("\x03\x04", "tarvekpp.json").substr(0, 42), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(looks_like_project(c.bytes), c.project) << testing::PrintToString(c.bytes.substr(0, 4));
}

TEST(Project, WritesAndReadsBack) {
    auto model_bytes = std::make_shared<const std::string>("ISO-10303-21;\n");
    const ProjectSnapshot s =
        snapshot_of(container_of(small_design()), ModelFile{"parts\\board.step", model_bytes});
    const std::string bytes = write_ok(s);
    EXPECT_TRUE(looks_like_project(bytes));
    EXPECT_EQ(bytes.substr(30, 13), "tarvekpp.json");
    // Deterministic: the same snapshot gives the same bytes.
    EXPECT_EQ(write_ok(s), bytes);

    const ProjectContents c = read_ok(bytes);
    ProjectManifest expected = s.manifest;
    expected.model = "board.step";
    EXPECT_EQ(c.manifest, expected);
    ASSERT_TRUE(c.model);
    EXPECT_EQ(c.model->path, "board.step");
    EXPECT_EQ(c.model->bytes, *model_bytes);
    // Design files under their normalised keys, in index order.
    std::vector<std::string> paths;
    for (const auto& f : c.design_files)
        paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"matrix/matrix", "misc/info", "steps/pcb/layers/top/features",
                                               "steps/pcb/stephdr"}));
    EXPECT_EQ(c.design_files[1].bytes, std::string(3000, 'i'));

    auto sizes = project_part_sizes(bytes);
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->second, model_bytes->size());
    EXPECT_EQ(sizes->first, project_payload_size(s) - model_bytes->size());
    EXPECT_FALSE(project_part_sizes("not a zip"));
}

// Entries of several slices are compressed side by side: the archive must be the one the writer gives
// entry after entry, whether the files sit in memory or are read from a folder.
TEST(Project, SideBySideGivesTheSerialWritersBytes) {
    std::vector<std::pair<std::string, std::string>> files = small_design();
    std::string text;
    for (std::uint32_t i = 0; text.size() < 2'200'000; ++i)
        text += "L " + std::to_string(i * 2654435761u % 100'000) + " " + std::to_string(i % 977) + " r" +
                std::to_string(i % 13) + "\n";
    files.push_back({"steps/pcb/layers/gnd/features", text});
    files.push_back({"steps/pcb/layers/vcc/features", text.substr(0, 1'048'576)}); // exactly one slice
    std::string noise(1'100'000, '\0');                                            // does not shrink: stored
    std::uint64_t x = 1;
    for (char& c : noise) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        c = char(x >> 56);
    }
    files.push_back({"misc/noise", noise});
    const ProjectSnapshot s = snapshot_of(container_of(files));

    ProjectWriter serial;
    ASSERT_TRUE(
        serial.add_entry("tarvekpp.json", manifest_to_json_text(s.manifest), [](std::uint64_t) {}).ok());
    for (const auto& [key, entry] : s.container.index())
        ASSERT_TRUE(
            serial.add_entry("design/" + key, *s.container.read_entry(key), [](std::uint64_t) {}).ok());
    const std::string want = std::move(serial).finish();
    EXPECT_EQ(write_ok(s), want);

    test::ScratchDir dir;
    for (const auto& [name, bytes] : files)
        dir.write(name, bytes);
    auto folder = odb::Container::open_folder_container(dir.path().string(), {});
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(write_ok(snapshot_of(std::move(folder).value())), want);
}

// A later save takes the entries that are the same slices of the same buffers from the last one, and
// gives the bytes and progress reports of a save that packs everything.
TEST(Project, ResaveTakesUnchangedEntriesFromTheLastSave) {
    // Entries of several slices, of one, stored (noise) and the model.
    const auto design = [] {
        std::vector<std::pair<std::string, std::string>> files = small_design();
        files.push_back({"steps/pcb/layers/gnd/features", std::string(2'500'000, 'g')});
        std::string noise(100'000, '\0');
        std::uint64_t x = 1;
        for (char& c : noise) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            c = char(x >> 56);
        }
        files.push_back({"misc/noise", std::move(noise)});
        return container_of(files);
    };
    auto model = std::make_shared<const std::string>(std::string(300'000, 'm'));
    const ProjectSnapshot first = snapshot_of(design(), ModelFile{"m.step", model});
    const std::size_t held = first.container.index().size() + 1; // design files and the model

    // The same design with one file in a buffer of its own (same name, other bytes).
    std::vector<odb::RawEntry> raw;
    for (const auto& [key, entry] : first.container.index())
        raw.push_back({key, entry.source});
    const auto other = std::make_shared<const std::string>(std::string(5000, 'o'));
    raw[1].source = odb::ArchiveSlice{other, 0, other->size()};
    auto changed = odb::Container::build(std::move(raw), odb::ContainerSource::ProjectFiles, {}, {}, "files");
    ASSERT_TRUE(changed.ok());

    ProjectSnapshot commented = first;
    (void)commented.manifest.review.add_comment("Bo", "again", Anchor{PointAnchor{{3, 4}, "top", {}, {}}},
                                                Severity::Minor, {}, std::nullopt, kT + 9);
    commented.manifest.saved_ms = kT + 10;
    const struct {
        const char* what;
        ProjectSnapshot snapshot;
        std::size_t reused;
    } saves[] = {
        {"first save", first, 0},
        {"same snapshot", first, held},
        {"comment added", commented, held},
        {"one file replaced", snapshot_of(std::move(changed).value(), ModelFile{"m.step", model}), held - 1},
        {"same bytes in new buffers", snapshot_of(design(), ModelFile{"m.step", model}), 1},
    };
    const auto packs = std::make_shared<PackCache>();
    for (const auto& save : saves) {
        std::vector<float> want_reports, reports;
        const std::string want = write_ok(save.snapshot, [&](float f) { want_reports.push_back(f); });
        ProjectSnapshot s = save.snapshot;
        s.packs = packs;
        EXPECT_EQ(write_ok(s, [&](float f) { reports.push_back(f); }), want) << save.what;
        EXPECT_EQ(reports, want_reports) << save.what;
        EXPECT_EQ(packs->reused(), save.reused) << save.what;
    }

    // Reopened: the project's files become buffers of their own; the first save packs them again, the
    // next takes them over, and both give the bytes saved before.
    const std::string saved = write_ok(first);
    ProjectContents reopened = read_ok(saved);
    std::vector<odb::Container::MemoryFile> list;
    for (auto& f : reopened.design_files)
        list.push_back({f.path, std::move(f.bytes)});
    auto c = odb::Container::from_files(std::move(list), {});
    ASSERT_TRUE(c.ok());
    ProjectSnapshot again{std::move(c).value(), reopened.manifest, ModelFile{"m.step", model},
                          std::make_shared<PackCache>()};
    EXPECT_EQ(write_ok(again), saved);
    EXPECT_EQ(write_ok(again), saved);
    EXPECT_EQ(again.packs->reused(), held);
}

// Files whose pages were handed back after the open are read again from the packed archive for the
// first save, and a later save takes them from it without reading them.
TEST(Project, HandedBackFilesAreReadAgainOrTakenFromTheLastSave) {
    std::vector<std::pair<std::string, std::string>> files = small_design();
    std::string features;
    for (int i = 0; features.size() < 2'500'000; ++i)
        features += "P " + std::to_string(i % 7919) + " 1 0 P 0 0;0\n";
    files.push_back({"steps/pcb/layers/gnd/features", features});
    const ProjectSnapshot in_place = snapshot_of(container_of(files));
    const std::string want = write_ok(in_place);

    // The features file as the opener leaves it: its place in an archive whose pages there read as
    // zeros, and the packed stream to inflate it from.
    const std::string gz = test::gzip_bytes(features, 6);
    auto index = std::make_shared<odb::GzipIndex>();
    ASSERT_TRUE(odb::gunzip(gz, UINT64_MAX, "x.tgz", "w", nullptr, index.get()).ok());
    index->packed = std::make_shared<const std::string>(gz);
    const auto handed_back = std::make_shared<const std::string>(features.size(), '\0');
    const auto with_source = [&](std::shared_ptr<const odb::GzipIndex> from) {
        std::vector<odb::RawEntry> raw;
        for (const auto& [key, entry] : in_place.container.index())
            raw.push_back({key, key == "steps/pcb/layers/gnd/features"
                                    ? odb::EntrySource{odb::PackedSlice{
                                          odb::ArchiveSlice{handed_back, 0, features.size()}, from}}
                                    : entry.source});
        auto c = odb::Container::build(std::move(raw), odb::ContainerSource::GzipTar, {}, {}, "x.tgz");
        EXPECT_TRUE(c.ok());
        ProjectSnapshot s = in_place;
        s.container = std::move(c).value();
        return s;
    };
    ProjectSnapshot first = with_source(index);
    EXPECT_EQ(write_ok(first), want);
    first.packs = std::make_shared<PackCache>();
    EXPECT_EQ(write_ok(first), want);
    // Without its packed stream the file cannot be read: the next save must take it from the last.
    auto unreadable = std::make_shared<odb::GzipIndex>();
    ProjectSnapshot next = with_source(unreadable);
    next.packs = first.packs;
    EXPECT_EQ(write_ok(next), want);
    EXPECT_EQ(next.packs->reused(), in_place.container.index().size());
    auto failed = write_project(with_source(unreadable), ready_progress());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("steps/pcb/layers/gnd/features"), std::string::npos);
}

TEST(Project, ManifestKeysAndModelNames) {
    ProjectSnapshot s = snapshot_of(container_of(small_design()));
    s.manifest.review = Review{};
    s.manifest.ui = nullptr;
    const std::string text = manifest_to_json_text(s.manifest);
    // On one line, without spaces.
    EXPECT_EQ(text.substr(0, 11), "{\"format\":\"");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\"model\""), std::string::npos);
    EXPECT_NE(text.find(",\"review\":{\"version\":1,\"comments\":[],"), std::string::npos);

    const std::pair<const char*, std::optional<std::string>> names[] = {{"parts/board.step", "board.step"},
                                                                        {"parts\\board.step", "board.step"},
                                                                        {" a.stp ", "a.stp"},
                                                                        {"parts/", std::nullopt},
                                                                        {" .. ", std::nullopt},
                                                                        {".", std::nullopt}};
    for (const auto& [in, out] : names)
        EXPECT_EQ(model_entry_name(in), out) << in;

    // A model without a usable name is left out, and so is its "model" key.
    auto bytes = std::make_shared<const std::string>("x");
    s.model = ModelFile{"dir/", bytes};
    const ProjectContents c = read_ok(write_ok(s));
    EXPECT_FALSE(c.manifest.model);
    EXPECT_FALSE(c.model);
}

TEST(Project, ProgressOfReadAndArchivePhases) {
    std::vector<std::pair<std::string, std::string>> files = small_design();
    for (int i = 0; i < 36; ++i)
        files.push_back({"misc/f" + std::to_string(100 + i), std::string(100, char('a' + i % 26))});
    const ProjectSnapshot s = snapshot_of(container_of(files));
    ASSERT_EQ(s.container.index().size(), 40u);
    std::vector<float> reports;
    write_ok(s, [&](float f) { reports.push_back(f); });
    ASSERT_GE(reports.size(), 3u);
    EXPECT_FLOAT_EQ(reports[0], 0.04f);
    EXPECT_FLOAT_EQ(reports[1], 0.08f);
    EXPECT_GT(reports[2], 0.1f);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.back(), 1.0f);

    std::vector<float> reading;
    ASSERT_TRUE(read_project(write_ok(s), [&](float f) { reading.push_back(f); }).ok());
    EXPECT_EQ(reading.size(), 40u); // one per design file
    EXPECT_TRUE(std::is_sorted(reading.begin(), reading.end()));
    EXPECT_FLOAT_EQ(reading.back(), 1.0f);
}

// The archive of raw entries, for reader cases the program never writes.
std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    ProjectWriter w;
    for (const auto& [name, data] : entries)
        EXPECT_TRUE(w.add_entry(name, data, [](std::uint64_t) {}).ok());
    return std::move(w).finish();
}

std::string manifest_text(std::string_view extra = "", std::string_view format = "tarvekpp-project",
                          int version = 1) {
    return std::string("{\"format\": \"") + std::string(format) +
           "\", \"version\": " + std::to_string(version) +
           ", \"name\": \"n\", \"design_name\": \"d\", \"created_ms\": 1, \"saved_ms\": 2, \"review\": "
           "{\"version\": 1}" +
           std::string(extra) + "}";
}

// Sets a 32-bit field at `field` of central-directory record `index` to `value`.
void set_central_field(std::string& zip, std::size_t index, std::size_t field, std::uint32_t value) {
    std::size_t pos = 0;
    for (std::size_t seen = 0;; ++pos) {
        pos = zip.find(std::string("PK\x01\x02", 4), pos);
        ASSERT_NE(pos, std::string::npos);
        if (seen++ == index) break;
    }
    for (int i = 0; i < 4; ++i)
        zip[pos + field + i] = char((value >> (8 * i)) & 0xFF);
}

// Sets the uncompressed size of central-directory record `index` to `size`.
void declare_size(std::string& zip, std::size_t index, std::uint32_t size) {
    set_central_field(zip, index, 24, size);
}

TEST(Project, ReaderErrors) {
    // Sizes are limited by this machine's memory, never above the fixed limits.
    const odb::ContainerLimits machine = odb::machine_container_limits();
    const std::string good = manifest_text();
    std::string big_file = archive({{"tarvekpp.json", good}, {"design/a", "x"}});
    declare_size(big_file, 1, 0x90000000u);
    std::string bomb = archive({{"tarvekpp.json", good}});
    {
        std::vector<std::pair<std::string, std::string>> e{{"tarvekpp.json", good}};
        for (int i = 0; i < 10; ++i)
            e.push_back({"design/f" + std::to_string(i), "tiny"});
        bomb = archive(e);
        for (std::size_t i = 1; i <= 10; ++i)
            declare_size(bomb, i, 0x79000000u);
    }
    const std::pair<std::string, std::string> cases[] = {
        {"", "not a Tarvek++ project: not a zip file"},
        {"PKxx and more", "not a Tarvek++ project: not a zip file"},
        {"PK\x05\x06",
         "not a Tarvek++ project: project is damaged (zip: no end-of-central-directory record)"},
        {archive({{"design/a", "x"}}), "not a Tarvek++ project: tarvekpp.json is missing"},
        {archive({{"tarvekpp.json", manifest_text("", "other")}}),
         "not a Tarvek++ project: format \"other\""},
        {archive({{"tarvekpp.json", manifest_text("", "a\\\"b")}}),
         "not a Tarvek++ project: format \"a\\\"b\""},
        {archive({{"tarvekpp.json", manifest_text("", "tarvekpp-project", 2)}}),
         "project format version 2 is newer than this Tarvek++ (1); please update"},
        {archive({{"tarvekpp.json", manifest_text(", \"name\": \"again\"")}}),
         "project manifest is damaged: duplicate field `name` at line 1 column 143"},
        {archive({{"tarvekpp.json", "{\"format\": \"tarvekpp-project\"}"}}),
         "project manifest is damaged: missing field `version` at line 1 column 30"},
        {archive({{"tarvekpp.json", "[1]"}}),
         "project manifest is damaged: invalid type: integer `1`, expected a string at line 1 column 2"},
        {archive({{"tarvekpp.json", "[\"tarvekpp-project\", 1]"}}),
         "project manifest is damaged: invalid length 2, expected struct ProjectManifest with 11 elements at "
         "line 1 column 23"},
        {archive({{"tarvekpp.json", "\"x\""}}), "project manifest is damaged: invalid type: string \"x\", "
                                                "expected struct ProjectManifest at line 1 column 3"},
        {archive({{"tarvekpp.json",
                   manifest_text(", \"ui\": " + std::string(200, '[') + std::string(200, ']'))}}),
         "project manifest is damaged: recursion limit exceeded at line 1 column 270"},
        {big_file, fmt::format("design/a: entry size is larger than the safety limit of {} bytes",
                               std::min(kMaxProjectFileSize, machine.max_entry_size))},
        {bomb, fmt::format("project: total size of the design files (20300431360 bytes) is larger than the "
                           "safety limit of {} bytes",
                           machine.max_total_size)},
        {archive({{"design/a", "x"}, {"tarvekpp.json", "{"}}),
         "project manifest is damaged: EOF while parsing an object at line 1 column 1"},
    };
    for (const auto& [bytes, text] : cases) {
        auto r = read_project(bytes, ready_progress());
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().text(), text);
    }
}

TEST(Project, BombIsRefusedQuickly) {
    // Ten entries each claiming 1.9 GB, and three claiming as much under the total limit: the first is
    // refused before unpacking, the second when the data runs short of its claim.
    std::vector<std::pair<std::string, std::string>> e{{"tarvekpp.json", manifest_text()}};
    for (int i = 0; i < 10; ++i)
        e.push_back({"design/f" + std::to_string(i), std::string(1000, 'z')});
    std::string bomb = archive(e);
    for (std::size_t i = 1; i <= 10; ++i)
        declare_size(bomb, i, 0x79000000u);
    std::string under = archive({e[0], e[1], e[2], e[3]});
    for (std::size_t i = 1; i <= 3; ++i)
        declare_size(under, i, 0x79000000u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_project(bomb, ready_progress()).ok());
    auto r = read_project(under, ready_progress());
    ASSERT_FALSE(r.ok());
    // Over this machine's total, or short of its claim.
    const std::string text = r.error().text();
    EXPECT_TRUE(text.find("design/f0") != std::string::npos || text.find("total size") != std::string::npos)
        << text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(Project, ReaderToleratesWhatItDoesNotUse) {
    const std::string good = manifest_text(", \"model\": \"m.step\", \"unknown\": [1, {\"x\": 2}]");
    const ProjectContents c = read_ok(archive({{"tarvekpp.json", manifest_text()},
                                               {"design/", ""},
                                               {"design/a:b", "colon"},
                                               {"design/sub/", ""},
                                               {"Design/upper", "u"},
                                               {"other/file", "o"},
                                               {"design/a", "1"},
                                               {"design/a", "2"},
                                               {"model/", "none"},
                                               {"model/dir/m.step", "model"},
                                               {"model/second.step", "ignored"},
                                               {"tarvekpp.json", good}}));
    ASSERT_EQ(c.design_files.size(), 3u);
    EXPECT_EQ(c.design_files[0].path, "a:b");
    EXPECT_EQ(c.design_files[1].bytes, "1");
    // A name given again is read once: the container ignores the later file anyway.
    EXPECT_EQ(c.design_files[2].path, "a");
    EXPECT_EQ(c.design_files[2].bytes, "");
    ASSERT_TRUE(c.model);
    EXPECT_EQ(c.model->path, "m.step");
    EXPECT_EQ(c.manifest.step, "");
    EXPECT_TRUE(c.manifest.ui.is_null());
    EXPECT_EQ(c.manifest.generator, "");

    // A model the manifest does not name is dropped without a message.
    const ProjectContents d = read_ok(archive(
        {{"tarvekpp.json", manifest_text(", \"model\": \"other.step\"")}, {"model/m.step", "model"}}));
    EXPECT_FALSE(d.model);
}

TEST(Project, UnsafeEntriesAreSkippedAndRepeatsReadOnce) {
    // One unsafe design entry costs that entry, with a warning, not the project: the design's container
    // skips it as it skips such a name in any archive.
    const ProjectContents c = read_ok(archive({{"tarvekpp.json", manifest_text()},
                                               {"design/../x", "x"},
                                               {"design//etc/passwd", "x"},
                                               {"design/c:\\windows", "x"},
                                               {"design/matrix/matrix", "STEP {\n}\n"}}));
    std::vector<odb::Container::MemoryFile> files;
    for (const auto& f : c.design_files)
        files.push_back({f.path, f.bytes});
    auto design = odb::Container::from_files(std::move(files), {});
    ASSERT_TRUE(design.ok()) << design.error().text();
    EXPECT_EQ(design->index().size(), 1u);
    std::vector<std::string> warnings;
    for (const auto& d : design->findings())
        warnings.push_back(std::string(d.id) + "|" + d.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "container.unsafe_path|The archive entry \"../x\" has an unsafe path "
                            "(parent-directory component); it was skipped",
                            "container.unsafe_path|The archive entry \"/etc/passwd\" has an unsafe path "
                            "(absolute path); it was skipped",
                            "container.unsafe_path|The archive entry \"c:\\\\windows\" has an unsafe path "
                            "(drive-letter path); it was skipped"}));

    // Many manifests of one name: only the last is read (the others would take minutes each).
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({"tarvekpp.json", "{ damaged"});
    many.push_back({"tarvekpp.json", manifest_text()});
    EXPECT_EQ(read_ok(archive(many)).manifest.name, "n");
}

TEST(Project, RecordsSharingOneStreamAreRefused) {
    // Seven design records of one stream would unpack it seven times.
    std::vector<std::pair<std::string, std::string>> e{{"tarvekpp.json", manifest_text()}};
    for (int i = 0; i < 7; ++i)
        e.push_back({"design/f" + std::to_string(i), std::string(1000, 'z')});
    std::string zip = archive(e);
    const std::uint32_t first = std::uint32_t(zip.find("design/f0") - 30); // its local header
    for (std::size_t i = 2; i <= 7; ++i)
        set_central_field(zip, i, 42, first); // its local header offset
    auto r = read_project(zip, ready_progress());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "design/f1 shares its data with design/f0 in the archive");
}

TEST(Project, WriterRefusesWhatTheReaderRefuses) {
    // A review over the manifest's limit: refused before anything is read, with the sizes.
    ProjectSnapshot s = snapshot_of(container_of(small_design()));
    Comment big = s.manifest.review.comments.at(0);
    big.body.assign(kMaxManifestSize / 2, 'b');
    s.manifest.review.comments.push_back(big);
    s.manifest.review.comments.push_back(std::move(big));
    auto refused = write_project(s, ready_progress());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("tarvekpp.json: the review (671", 0), 0u)
        << refused.error().substr(0, 200);
    EXPECT_TRUE(refused.error().ends_with(" bytes) is larger than the safety limit of 67108864 bytes"));
}

TEST(Project, ZipMembersArePackedAsTheyAreUnpacked) {
    // A design opened from a ZIP: its deflated members are packed slice by slice as they are unpacked,
    // never held whole, into the bytes the same files held in memory give (so a project saved, opened
    // and saved again is the same file); one whose data is not what its record says ends the save.
    std::string features = "UNITS=MM\n#\n";
    for (int i = 0; features.size() < 2'500'000; ++i)
        features += "P " + std::to_string(i % 977) + " " + std::to_string(i % 1013) + " 0 P 0 0\n";
    const std::vector<std::pair<std::string, std::string>> files{
        {"matrix/matrix", "STEP {\nNAME=PCB\n}\n"},
        {"steps/pcb/layers/top/features", features},
        {"misc/info", "UNITS=MM\n"},
        {"misc/noise", std::string("\x01\xf3\x7a\x00\x9c", 5)}};
    std::vector<test::ZipSpec> specs;
    for (const auto& [name, data] : files)
        specs.push_back({.name = "job/" + name, .data = data, .method = 8});
    specs.push_back({.name = "job/misc/stored", .data = "kept as it is"});
    auto opened = odb::Container::open_archive(test::make_zip(specs), "job.zip", {});
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    std::vector<std::pair<std::string, std::string>> held = files;
    held.push_back({"misc/stored", "kept as it is"});
    ProjectSnapshot from_zip = snapshot_of(std::move(opened).value());
    from_zip.packs = std::make_shared<PackCache>();
    const std::string bytes = write_ok(from_zip);
    EXPECT_EQ(bytes, write_ok(snapshot_of(container_of(held))));
    // Saved again: the same bytes, the packed entries taken from the last save.
    EXPECT_EQ(write_ok(from_zip), bytes);
    EXPECT_EQ(from_zip.packs->reused(), 5u);

    specs[1].usize = 1000;
    auto lying = odb::Container::open_archive(test::make_zip(specs), "job.zip", {});
    ASSERT_TRUE(lying.ok());
    auto refused = write_project(snapshot_of(std::move(lying).value()), ready_progress());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "steps/pcb/layers/top/features is damaged (zip: expected 1000 bytes, got 1001)");
}

// unzip and Python's zipfile accept what the writer makes: 0, 1 and 65,535 design files, UTF-8 names.
TEST(Project, StandardToolsAcceptTheArchive) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0 ||
        std::system("command -v python3 >/dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "unzip and python3 are needed";
        GTEST_SKIP() << "unzip or python3 not installed";
    }
    test::ScratchDir dir;
    for (std::size_t n : {0u, 1u, 65'535u}) {
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t i = 0; i < n; ++i)
            files.push_back(
                {i == 0 ? std::string("matrix/matrix") : "misc/pi\u00E8ce-\u0436" + std::to_string(i),
                 i == 1 ? std::string(5000, 'a') : "x"});
        ProjectSnapshot s{files.empty() ? odb::Container{} : container_of(files),
                          ProjectManifest::make("n", "d", "pcb", kT), std::nullopt};
        const auto path = dir.write("p" + std::to_string(n) + ".tarvekpp", write_ok(s));
        EXPECT_EQ(std::system(("unzip -tqq '" + path.string() + "' >/dev/null").c_str()), 0) << n;
        EXPECT_EQ(std::system(("python3 -m zipfile -t '" + path.string() + "' >/dev/null").c_str()), 0) << n;
        EXPECT_EQ(read_ok(test::read_file(path)).design_files.size(), n);
    }
}

} // namespace
} // namespace tarvek::review
