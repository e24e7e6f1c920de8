/*
 * Builds a tree of KEY=VALUE settings and named blocks from text, one physical line at a time.
 * StructuredReader keeps a stack of open blocks. Each trimmed line that is not empty and not a '#'
 * comment goes to handle, which adds a setting to the innermost open block (or the top level),
 * opens a block, or closes one and moves it into its parent. A line made only of name characters
 * is held back until the next line shows whether a "{" follows. finish reports such a held name
 * and closes any block still open, keeping its contents. A block nested too deeply stops the
 * reading. find_setting and find_block search a single level of the result.
 */
#include "odb/text/structured.h"

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// A line that may name a block whose "{" follows on a later line.
bool is_bare_name(std::string_view s) {
    // The letters, digits, '-', '.' and '_' are accepted; '=' and braces are not, so "A=1", "}"
    // and "X {" are never bare names.
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

class StructuredReader {
public:
    StructuredReader(std::string_view file, FindingSink& findings) : file_(file), findings_(findings) {}

    StructuredFile read(std::string_view text) {
        PhysicalLines lines(text);
        std::string_view raw;
        // stopped_ is checked before every line, so nothing after a too-deep block start is read.
        while (!stopped_ && lines.next(raw)) {
            const std::string_view line = trim_space(raw);
            // A '#' counts only as the first character after trimming; "KEY=a#b" keeps "a#b" as
            // its value.
            if (line.empty() || line[0] == '#') continue;
            handle(line, lines.number());
        }
        // finish also runs after a stop, so blocks open at that point are reported as unclosed and
        // kept.
        finish();
        return StructuredFile{std::move(top_)};
    }

private:
    void expected_setting(std::string_view text, std::uint32_t line) {
        findings_.warning("structured.syntax", file_, line,
                          "Expected a KEY=VALUE line, found " + quote_text(text) + "; it was ignored");
    }

    std::vector<StructuredItem>& current() { return stack_.empty() ? top_ : stack_.back().items; }

    void handle(std::string_view line, std::uint32_t number) {
        // A held name is resolved before anything else. If this line is "{", the block takes the
        // name's line, and the brace line is kept for a depth error. Any other line makes the name
        // a bad setting, and the line is then handled normally.
        if (pending_) {
            if (line == "{") {
                open(std::move(pending_name_), pending_line_, number);
                pending_ = false;
                return;
            }
            expected_setting(pending_name_, pending_line_);
            pending_ = false;
        }
        // Two bare lines in a row: the first is reported when the second arrives, and the second
        // becomes the held name.
        if (is_bare_name(line)) {
            pending_ = true;
            pending_name_.assign(line);
            pending_line_ = number;
            return;
        }
        if (line == "}") {
            if (stack_.empty())
                findings_.warning("structured.unbalanced", file_, number,
                                  "A closing '}' has no matching block start");
            else
                close();
            return;
        }
        // The key ends at the first '='. So "A=B=C" gives key "A" and value "B=C", "A=" gives an
        // empty value, and "=5" or a line with no '=' gives a syntax warning.
        if (line.back() != '{') {
            const std::size_t eq = line.find('=');
            const std::string_view key =
                eq == std::string_view::npos ? std::string_view() : trim_space(line.substr(0, eq));
            if (key.empty()) {
                expected_setting(line, number);
                return;
            }
            current().push_back(StructuredItem{
                StructuredSetting{std::string(key), std::string(trim_space(line.substr(eq + 1))), number}});
            return;
        }
        // "NAME {" opens NAME. A lone "{" with no held name, or "K=v{", has an empty name or one
        // containing '=', and gets the block-start warning instead of becoming a setting.
        const std::string_view name = trim_space(line.substr(0, line.size() - 1));
        if (!name.empty() && name.find('=') == std::string_view::npos) {
            open(std::string(name), number, number);
            return;
        }
        findings_.warning("structured.syntax", file_, number,
                          "Could not read the block start " + quote_text(line));
    }

    // `brace_line` is where the "{" stands: a block too deep is reported there.
    void open(std::string name, std::uint32_t line, std::uint32_t brace_line) {
        // With 16 blocks open, a 17th block start is the error.
        if (stack_.size() >= kMaxStructuredDepth) {
            findings_.push(
                Diagnostic::from_text(DiagnosticLevel::Error, "structured.too_deep", file_, brace_line,
                                      "Blocks are nested too deeply; the rest of the file was ignored"));
            stopped_ = true;
            return;
        }
        stack_.push_back(StructuredBlock{std::move(name), line, {}});
    }

    void close() {
        // Requires an open block. The block joins its parent's items, or the top level, at the
        // point where it closes.
        StructuredBlock b = std::move(stack_.back());
        stack_.pop_back();
        current().push_back(StructuredItem{std::move(b)});
    }

    void finish() {
        if (pending_) {
            expected_setting(pending_name_, pending_line_);
            pending_ = false;
        }
        // Blocks are closed from the innermost outward, each reported at its name line, so the
        // contents are nested as they would be if closed properly.
        while (!stack_.empty()) {
            findings_.warning("structured.unbalanced", file_, stack_.back().line,
                              "Block " + stack_.back().name + " is never closed");
            close();
        }
    }

    std::string_view file_;              // file name of the findings
    FindingSink& findings_;              // where findings go
    std::vector<StructuredItem> top_;    // top-level items read so far
    std::vector<StructuredBlock> stack_; // open blocks, innermost last
    bool pending_ = false;               // a bare name waits for its "{"
    std::string pending_name_;           // that name (valid while pending_)
    std::uint32_t pending_line_ = 0;     // its line
    bool stopped_ = false;               // nesting too deep: the rest of the file is ignored
};

} // namespace

StructuredFile read_structured(std::string_view text, std::string_view file, FindingSink& findings) {
    return StructuredReader(file, findings).read(text);
}

StructuredFile read_structured(std::string_view text, std::string_view file, Diagnostics& findings) {
    // The Diagnostics overload wraps the list in a FindingSink and reads through it.
    FindingSink sink(findings);
    return read_structured(text, file, sink);
}

const StructuredSetting* find_setting(const std::vector<StructuredItem>& items, std::string_view key) {
    // Searches only the given level, never inside blocks; when a key is written twice, the first
    // one wins.
    for (const StructuredItem& item : items)
        if (const StructuredSetting* s = item.setting(); s && eq_ignore_case(s->key, key)) return s;
    return nullptr;
}

const StructuredBlock* find_block(const std::vector<StructuredItem>& items, std::string_view name) {
    for (const StructuredItem& item : items)
        if (const StructuredBlock* b = item.block(); b && eq_ignore_case(b->name, name)) return b;
    return nullptr;
}

} // namespace tarvek::odb
