// The window shell's stored state on arbitrary bytes, as the program reads it at start: the state file
// (a JSON object of string values) and, in it or as the whole input, the preferences' structured text.
// A state file that is read is written and read back to the same values; preferences that are read are
// written and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/prefs_storage.h"
#include "app/shell/storage.h"
#include "fuzz_scratch.h"

using namespace tarvek::app;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    return tarvek::fuzz::scratch_folder("tarvek-fuzz-state");
}

void check_prefs(std::string_view text) {
    auto prefs = deserialize_prefs(text);
    if (!prefs) return;
    auto written = serialize_prefs(*prefs);
    if (!written) return; // a name the text cannot carry: nothing is stored
    auto again = deserialize_prefs(*written);
    if (!again || !(*again == *prefs)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_prefs(input);

    const fs::path file = scratch() / "state.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << input;
    }
    // An unreadable file is told on standard error, once per input: kept out of the fuzzer's output.
    const int saved = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    const Storage storage = Storage::load(file);
    dup2(saved, 2);
    close(saved);
    close(null);
    if (auto text = storage.get(std::string(kPrefsKey))) check_prefs(*text);
    (void)load_prefs(&storage);
    std::string error;
    if (!storage.save(file, &error)) __builtin_trap();
    if (Storage::load(file).values() != storage.values()) __builtin_trap();
    return 0;
}
