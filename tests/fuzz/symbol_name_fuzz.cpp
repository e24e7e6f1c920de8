// Symbol names straight from features files: any bytes must give one of the three outcomes without a
// crash, and the outcomes must agree with the prefix match and the tokenizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odb/symbol/symbol.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvek::odb;
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    const ParsedSymbolName p = parse_symbol_name(name);
    const auto m = match_symbol_prefix(name);
    check((p.outcome == SymbolNameOutcome::NotStandard) == !m);
    switch (p.outcome) {
    case SymbolNameOutcome::NotStandard:
        check(p.message.empty());
        break;
    case SymbolNameOutcome::Invalid:
        check(p.message.size() > name.size() + 2 &&
              std::string_view(p.message).substr(0, name.size()) == name &&
              p.message.compare(name.size(), 2, ": ") == 0);
        break;
    case SymbolNameOutcome::Standard: {
        check(p.message.empty());
        check(p.symbol.kind == m->kind);
        check(p.symbol.value_count <= p.symbol.values.size());
        // A standard name always tokenizes, and its numbers are the tokens' numbers.
        const auto tokens = tokenize_symbol_params(m->rest);
        check(tokens.has_value() && !tokens->empty() && tokens->size() <= 8);
        check(p.symbol.values[0] == (*tokens)[0].number || p.symbol.kind == SymbolKind::Hole);
        if (p.symbol.corner.style != CornerStyle::None) {
            bool any = false;
            for (bool c : p.symbol.corner.corners)
                any = any || c;
            check(any);
        }
        break;
    }
    }
    if (m) {
        const bool unreadable = !tokenize_symbol_params(m->rest).has_value();
        check(unreadable == (p.is_invalid() && p.message.ends_with(": cannot read the parameters")));
    }
    (void)is_outdated_symbol_form(name);
    return 0;
}
