// An update package on arbitrary bytes, staged and installed over a program folder in a scratch folder
// of the harness's own. Whatever the package holds, nothing is written outside the program folder, no
// link is made, a failed staging leaves no staging folder behind and a finished install none either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fuzz_scratch.h"
#include "update/install.h"

using namespace tarvek::update;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    return tarvek::fuzz::scratch_folder("tarvek-fuzz-update");
}

// Every entry below the scratch folder is the program folder or inside it, and none is a link.
void check_tree(const fs::path& program) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(scratch(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (it->is_symlink()) __builtin_trap();
        const auto rel = p.lexically_relative(program);
        if (rel.empty() || *rel.begin() == "..") __builtin_trap();
    }
    if (ec) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = tarvek::fuzz::input_fd(data, size);
    if (fd < 0) return 0;
    const fs::path program = scratch() / "program";
    std::error_code ec;
    fs::remove_all(program, ec);
    fs::create_directories(program / "lib");
    std::ofstream(program / "tarvekpp") << "old program";
    std::ofstream(program / "lib" / "data.bin") << "old data";

    const PackageFile package{fd, scratch() / "package.zip"};
    auto staged = stage_package(package, program, "9.8.7");
    check_tree(program);
    const fs::path staging = program / ".update-9.8.7";
    if (!staged) {
        if (fs::exists(staging)) __builtin_trap();
    } else {
        if (staged->staging != staging) __builtin_trap();
        for (const fs::path& f : staged->files)
            if (!fs::is_regular_file(fs::symlink_status(staging / f))) __builtin_trap();
        const auto installed = install_package(*staged);
        check_tree(program);
        if (installed && fs::exists(staging)) __builtin_trap();
        if (!installed && !fs::exists(program / "tarvekpp")) __builtin_trap(); // rolled back
    }
    close(fd);
    return 0;
}
