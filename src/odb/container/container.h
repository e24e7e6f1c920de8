#pragma once
// The container: an index of a design's files under safe, case-folded keys, rooted at the folder that
// holds matrix/matrix, plus OdbError, the one error type of opening a design and reading its files.
//
// Call flow:
//   open_folder(path)  -> FolderFile list -> RawEntry list -> Container::build
//   open_archive(bytes) -> gzip/LZW unpack -> ZIP or tar listing -> Container::build
//   from_files(list)   -> RawEntry list -> Container::build
//   readers: find_entry / entry_exists / list_* ; read_entry / read_text fetch and unpack bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/stop.h"
#include "odb/diagnostic.h"

namespace tarvek::odb {

class ReadAhead; // odb/container/zip.h

// Byte buffers are std::string so that text readers can take them over without a copy.
using Bytes = std::string;
// The bytes of one archive, held once and shared (atomic reference count) by every entry in it.
using SharedBytes = std::shared_ptr<const Bytes>;

// Text handed out without a copy: `text` points into the bytes `holder` keeps alive (the archive, or
// bytes of its own), so it stays valid however the SharedText is moved.
struct SharedText {
    SharedBytes holder;
    std::string_view text;
};

struct ContainerLimits {
    std::uint64_t max_files = 1'000'000;
    std::uint64_t max_entry_size = 4'294'967'296ull;  // 4 GiB
    std::uint64_t max_total_size = 17'179'869'184ull; // 16 GiB
    std::uint64_t max_path_len = 1024;
    std::uint64_t max_path_depth = 64;
    // An open the user gave up: once it is asked for, unpacking stops within a few megabytes and every
    // read of an entry fails with a Cancelled error, so the reader runs out at once.
    StopToken stop = {};
};

enum class ContainerSource : std::uint8_t {
    Folder = 0,
    Zip = 1,
    Tar = 2,
    GzipTar = 3,
    CompressTar = 4,
    ProjectFiles = 5,
};
std::string_view container_source_name(ContainerSource s);

// One member of a ZIP archive as its central directory lists it.
struct ZipMember {
    std::string name; // UTF-8, invalid sequences replaced by U+FFFD
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t data_offset = 0; // where the member's data starts in the archive
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
};

struct ArchiveSlice {
    SharedBytes archive;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
struct ZipMemberSource {
    ZipMember member;
    SharedBytes archive;
};
struct DiskFile {
    std::string path; // absolute file-system path; read only when the entry is read
};
struct GzipIndex; // odb/container/zip.h
// A slice of an unpacked .tgz whose pages were handed back once the file was parsed: read again by
// inflating the packed archive from the access point before it. `slice` still names the place, which
// identifies the bytes, but must not be read.
struct PackedSlice {
    ArchiveSlice slice;
    std::shared_ptr<const GzipIndex> index;
};
using EntrySource = std::variant<ArchiveSlice, ZipMemberSource, DiskFile, PackedSlice>;

struct RawEntry {
    std::string name; // as the archive or the folder walk gives it
    EntrySource source;
};

struct ContainerEntry {
    std::string path; // cleaned path relative to the root, case kept, a final .Z kept
    EntrySource source;
    bool compressed = false; // the name ended in .z/.Z: unpacked when read
};

struct OdbError {
    enum class Kind : std::uint8_t {
        Io,
        NotOdb,
        NoDesign,
        SeveralDesigns,
        TooLarge,
        Damaged,
        NotFound,
        Unsupported,
        Parse,
        Cancelled,
    };

    Kind kind = Kind::Io;
    std::string path;   // Io, NotOdb, Damaged, NotFound, Unsupported, Parse
    std::string detail; // Io message, Damaged detail, Unsupported what, Parse message, TooLarge what
    std::vector<std::string> roots;  // SeveralDesigns
    std::uint64_t limit = 0;         // TooLarge
    std::string_view unit = "bytes"; // TooLarge: "bytes" for byte limits, "files"/"entries" for counts
    std::string_view damage_kind;    // Damaged: "archive", "zip", "tar", "gzip", "UNIX compress (.Z)"
    std::uint32_t line = 0;          // Parse

    // The display text of the error.
    std::string text() const;

    static OdbError io(std::string_view path, std::string_view message);
    static OdbError not_odb(std::string_view path);
    static OdbError no_design();
    static OdbError several_designs(std::vector<std::string> roots);
    static OdbError too_large(std::string what, std::uint64_t limit);
    static OdbError too_many(std::string what, std::uint64_t limit, std::string_view unit);
    static OdbError damaged(std::string_view path, std::string_view kind, std::string_view detail);
    static OdbError damaged_zip(std::string_view path, std::string detail);
    static OdbError not_found(std::string_view path);
    static OdbError unsupported(std::string_view path, std::string_view what);
    static OdbError parse(std::string_view path, std::string message, std::uint32_t line);
    static OdbError cancelled(std::string_view path);
};

OdbError zip_range_error(std::string_view path);
OdbError gzip_read_error(std::string_view path, std::string_view system_error);
OdbError archive_io_error(std::string_view path, std::string_view system_error);

// The path an archive entry is indexed under before the design's root is taken off it (slashes,
// no empty or "." components, case kept); empty for a folder or an entry the index skips as unsafe.
std::string cleaned_entry_path(std::string_view raw, const ContainerLimits& limits);

// Backslashes to slashes, ASCII lower case, "./" and "/" removed from the front, a final ".z" removed
// when what remains is still a usable key.
std::string normalise_path(std::string_view path);

// One file found by the folder walk.
struct FolderFile {
    std::string relative_path; // components joined with "/"
    std::string absolute_path;
};

class Container {
public:
    using Index = std::map<std::string, ContainerEntry, std::less<>>;

    // Builds the index from raw entries in the opener's order; findings gathered so far are kept.
    // `origin` names the file of unsafe-path findings (archive name, folder path or "files").
    static Result<Container, OdbError> build(std::vector<RawEntry> entries, ContainerSource source,
                                             const ContainerLimits& limits, Diagnostics findings,
                                             std::string_view origin);

    // Walks a folder (no file contents read); returns its files sorted by relative path.
    static Result<std::vector<FolderFile>, OdbError>
    open_folder(std::string_view folder, const ContainerLimits& limits, Diagnostics& findings);
    // open_folder followed by Container::build.
    static Result<Container, OdbError> open_folder_container(std::string_view folder,
                                                             const ContainerLimits& limits);
    // Recognises the archive by content, unpacks gzip / Unix compress (up to two layers), lists the
    // ZIP or tar members and builds the container. A large outer gzip layer is unpacked on one core
    // while `read_ahead`, when given, reads the files it delivers on the others.
    static Result<Container, OdbError> open_archive(Bytes bytes, std::string_view name,
                                                    const ContainerLimits& limits,
                                                    ReadAhead* read_ahead = nullptr);
    struct MemoryFile {
        std::string name;
        Bytes bytes;
    };
    static Result<Container, OdbError> from_files(std::vector<MemoryFile> files,
                                                  const ContainerLimits& limits);

    // Look-ups accept any path that normalise_path maps onto the key.
    std::optional<std::string> find_entry(std::string_view path) const;
    std::optional<std::uint64_t> entry_exists(std::string_view path) const;
    std::vector<std::string> list_folders(std::string_view folder) const;
    std::vector<std::string> list_files(std::string_view folder) const;
    const ContainerEntry* lookup(std::string_view path) const;

    // The bytes of an entry, unpacked when it is stored compressed.
    Result<Bytes, OdbError> read_entry(std::string_view path) const;
    // The text of an entry: ASCII and UTF-8 as they are, anything else read as Latin-1 (with a Note).
    Result<std::string, OdbError> read_text(std::string_view path, Diagnostics& findings) const;
    // read_text without a copy where the container holds the entry's bytes as they are (a member of an
    // unpacked tar, a file given in memory): the text is then a view of the archive, kept alive by
    // the result. Same text, same findings, same errors.
    Result<SharedText, OdbError> read_text_shared(std::string_view path, Diagnostics& findings) const;

    const std::string& root() const { return root_; }
    const Diagnostics& findings() const { return findings_; }
    Diagnostics& findings() { return findings_; }
    const Index& index() const { return index_; }
    const ContainerLimits& limits() const { return limits_; }
    ContainerSource source() const { return source_; }
    // The stop of another operation on a copy of this container (a step switch of an open design).
    void set_stop(StopToken stop) { limits_.stop = std::move(stop); }

private:
    std::string root_;     // folder holding matrix/matrix as the entries write it, no trailing slash
    Diagnostics findings_; // opening findings: archive reader or folder walk, then build
    Index index_;          // key -> entry
    ContainerLimits limits_;
    ContainerSource source_ = ContainerSource::Folder;
};

} // namespace tarvek::odb
