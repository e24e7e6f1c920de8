// Any bytes through the STEP exchange-file parser. Beyond not crashing: every instance is found by its
// number, the numbers are ascending and distinct, and every parameter range lies inside the table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "step/part21.h"

using namespace tarvek::step;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void walk(const ExchangeFile& f, Params ps, int depth) {
    check(depth <= 80);
    for (const Param& p : ps) {
        if (p.kind == ParamKind::List) walk(f, f.list(p), depth + 1);
        if (p.kind == ParamKind::Typed) walk(f, Params(&f.inner(p), 1), depth + 1);
        if (p.kind == ParamKind::String || p.kind == ParamKind::Enum) (void)f.text(p).size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = parse_exchange_file(bytes, {});
    if (!r.ok()) return 0;
    const ExchangeFile& f = **r;
    const auto& numbers = f.ascending_numbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i) check(numbers[i - 1] < numbers[i]);
        const EntityInstance* e = f.find(numbers[i]);
        check(e && e->number == numbers[i]);
        for (const EntityPart& part : f.parts(*e))
            walk(f, f.params(part), 0);
    }
    check(numbers.size() == f.size() || numbers.size() < f.size());
    return 0;
}
