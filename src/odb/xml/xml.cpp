#include "odb/xml/xml.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"

// Call flow: read_xml -> XmlReader::run, one pass over the text with a stack of open elements:
//   after the root: only white space, comments and processing instructions may follow
//   text run -> decode_xml_references -> text of the innermost element
//   '<' -> comment | CDATA | processing instruction | declaration | end tag | start tag (attributes)
//   closing an element trims its text and hands it to its parent (or makes it the root).

namespace tarvek::odb {

// [SECTION] Names

std::string_view xml_local_name(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool xml_name_matches(std::string_view name, std::string_view local, NameMatch match) {
    auto own = xml_local_name(name);
    return match == NameMatch::Exact ? own == local : eq_ignore_case(own, local);
}

std::string_view XmlElement::local_name() const {
    return xml_local_name(name);
}

const std::string* XmlElement::find_attribute(std::string_view local, NameMatch match) const {
    for (const auto& a : attributes)
        if (xml_name_matches(a.name, local, match)) return &a.value;
    return nullptr;
}

const XmlElement* XmlElement::first_child(std::string_view local, NameMatch match) const {
    for (const auto& c : children)
        if (xml_name_matches(c.name, local, match)) return &c;
    return nullptr;
}

std::vector<const XmlElement*> XmlElement::children_named(std::string_view local, NameMatch match) const {
    std::vector<const XmlElement*> out;
    for (const auto& c : children)
        if (xml_name_matches(c.name, local, match)) out.push_back(&c);
    return out;
}

// [SECTION] References

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code of a numeric character reference body after "#" or "#x": an optional '+', then one or more
// digits of the base forming an unsigned 32-bit number that is a Unicode scalar value.
std::optional<char32_t> parse_char_ref_code(std::string_view digits, unsigned base) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        int d = hex_digit_value(c);
        if (d < 0 || unsigned(d) >= base) return std::nullopt;
        v = v * base + unsigned(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return char32_t(v);
}

// Appends the replacement of one reference body, or returns false when it is not one we know.
bool append_reference(std::string& out, std::string_view body) {
    if (body == "lt")
        out += '<';
    else if (body == "gt")
        out += '>';
    else if (body == "amp")
        out += '&';
    else if (body == "quot")
        out += '"';
    else if (body == "apos")
        out += '\'';
    else if (body.size() >= 2 && body[0] == '#') {
        std::optional<char32_t> code;
        if (body[1] == 'x' || body[1] == 'X')
            code = parse_char_ref_code(body.substr(2), 16);
        else
            code = parse_char_ref_code(body.substr(1), 10);
        if (!code) return false;
        append_utf8(out, *code);
    } else {
        return false;
    }
    return true;
}

} // namespace

std::string decode_xml_references(std::string_view text) {
    auto amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    // The longest body we look at; a ';' further away leaves the '&' as it is.
    constexpr std::size_t kMaxBody = 11;
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0; // text before this is in `out`
    while (amp != std::string_view::npos) {
        auto window = text.substr(amp + 1, kMaxBody + 1);
        auto semi = window.find(';');
        if (semi != std::string_view::npos) {
            out.append(text.substr(done, amp - done));
            if (append_reference(out, window.substr(0, semi))) {
                done = amp + 1 + semi + 1;
                amp = text.find('&', done);
                continue;
            }
            out += '&';
            done = amp + 1;
        }
        amp = text.find('&', amp + 1);
    }
    out.append(text.substr(done));
    return out;
}

// [SECTION] Reader

namespace {

constexpr std::string_view kDamaged = "The XML is damaged: ";

class XmlReader {
public:
    XmlReader(std::string_view text, std::string_view file, FindingSink& findings)
        : text_(text), file_(file), findings_(findings) {
        stack_.reserve(kXmlMaxDepth);
    }

    std::optional<XmlElement> run();

private:
    // -- position helpers
    bool at_end() const { return pos_ >= text_.size(); }
    bool looking_at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    // Byte length of the white-space character at `at`, or 0.
    std::size_t space_len(std::size_t at) const;
    void skip_space() {
        while (std::size_t n = space_len(pos_))
            pos_ += n;
    }
    // Reads the longest run of characters that are neither white space nor / < = > ?.
    std::string_view name_token();
    // Moves to just after the next occurrence of `end` at or after `from`, or to the end of the text.
    // Returns the start of `end` (or the text size when it is missing).
    std::size_t skip_past(std::size_t from, std::string_view end);
    // Line of the position `at`: line feeds before it plus one, counted incrementally.
    std::uint32_t line_at(std::size_t at);
    std::uint32_t current_line() { return line_at(pos_); }

    // -- findings
    void syntax(std::string_view detail) {
        findings_.error("xml.syntax", file_, current_line(), fmt::format("{}{}", kDamaged, detail));
    }

    // -- parts
    void after_root(); // reads to the end of the text
    void text_run();
    bool markup();    // false when reading ends
    bool start_tag(); // false when reading ends
    void end_tag();
    bool open(XmlElement el); // false when too deep (reading ends)
    void complete(XmlElement el);
    void close_innermost();
    void close_all();

    std::string_view text_;
    std::string_view file_;
    FindingSink& findings_;
    std::size_t pos_ = 0;
    std::vector<XmlElement> stack_; // open elements, outermost first
    std::optional<XmlElement> root_;
    // Line counting state: line feeds in text_[0, line_pos_) number line_feeds_.
    std::size_t line_pos_ = 0;
    std::uint64_t line_feeds_ = 0;
};

std::size_t XmlReader::space_len(std::size_t at) const {
    if (at >= text_.size()) return 0;
    auto c = static_cast<unsigned char>(text_[at]);
    if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
    const Utf8Char u = utf8_char_at(text_, at);
    return u.valid && is_unicode_space(u.cp) ? u.size : 0;
}

std::string_view XmlReader::name_token() {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c < 0x80) {
            if (c == '/' || c == '<' || c == '=' || c == '>' || c == '?' || c == ' ' ||
                (c >= '\t' && c <= '\r'))
                break;
            ++pos_;
            continue;
        }
        // Invalid bytes are ordinary name characters.
        const Utf8Char u = utf8_char_at(text_, pos_);
        if (u.valid && is_unicode_space(u.cp)) break;
        pos_ += u.size;
    }
    return text_.substr(start, pos_ - start);
}

std::size_t XmlReader::skip_past(std::size_t from, std::string_view end) {
    auto at = from <= text_.size() ? text_.find(end, from) : std::string_view::npos;
    if (at == std::string_view::npos) {
        pos_ = text_.size();
        return text_.size();
    }
    pos_ = at + end.size();
    return at;
}

std::uint32_t XmlReader::line_at(std::size_t at) {
    at = std::min(at, text_.size());
    if (at >= line_pos_) {
        line_feeds_ += std::uint64_t(std::count(text_.begin() + line_pos_, text_.begin() + at, '\n'));
    } else {
        line_feeds_ -= std::uint64_t(std::count(text_.begin() + at, text_.begin() + line_pos_, '\n'));
    }
    line_pos_ = at;
    return line_feeds_ >= 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(line_feeds_ + 1);
}

void XmlReader::complete(XmlElement el) {
    if (stack_.empty())
        root_ = std::move(el);
    else
        stack_.back().children.push_back(std::move(el));
}

void XmlReader::close_innermost() {
    XmlElement el = std::move(stack_.back());
    stack_.pop_back();
    auto trimmed = trim_unicode(el.text);
    if (trimmed.size() != el.text.size()) el.text = std::string(trimmed);
    complete(std::move(el));
}

void XmlReader::close_all() {
    while (!stack_.empty())
        close_innermost();
}

bool XmlReader::open(XmlElement el) {
    if (stack_.size() >= kXmlMaxDepth) {
        syntax("elements are nested too deeply; the rest of the file was ignored");
        close_all();
        return false;
    }
    stack_.push_back(std::move(el));
    return true;
}

void XmlReader::after_root() {
    for (;;) {
        skip_space();
        if (at_end()) return;
        if (looking_at("<!--")) {
            skip_past(pos_ + 4, "-->");
        } else if (looking_at("<?")) {
            skip_past(pos_ + 2, "?>");
        } else {
            syntax("content after the end of the document was ignored");
            return;
        }
    }
}

void XmlReader::text_run() {
    auto lt = text_.find('<', pos_);
    if (lt == std::string_view::npos) lt = text_.size();
    auto run = text_.substr(pos_, lt - pos_);
    pos_ = lt;
    if (stack_.empty()) {
        if (!trim_unicode(run).empty()) syntax("text outside the document was ignored");
        return;
    }
    auto& text = stack_.back().text;
    if (run.find('&') == std::string_view::npos)
        text.append(run);
    else
        text.append(decode_xml_references(run));
}

bool XmlReader::markup() {
    if (looking_at("<!--")) {
        if (skip_past(pos_ + 4, "-->") == text_.size()) syntax("a comment is never closed");
        return true;
    }
    if (looking_at("<![CDATA[")) {
        std::size_t start = pos_ + 9;
        std::size_t end = skip_past(start, "]]>");
        if (!stack_.empty()) stack_.back().text.append(text_.substr(start, end - start));
        return true;
    }
    if (looking_at("<?")) {
        skip_past(pos_ + 2, "?>");
        return true;
    }
    if (looking_at("<!")) {
        // A declaration, perhaps with an internal subset in brackets: skipped unread.
        long depth = 0;
        std::size_t i = pos_ + 2;
        for (; i < text_.size(); ++i) {
            char c = text_[i];
            if (c == '[')
                ++depth;
            else if (c == ']')
                --depth;
            else if (c == '>' && depth <= 0)
                break;
        }
        pos_ = i < text_.size() ? i + 1 : text_.size();
        return true;
    }
    if (looking_at("</")) {
        end_tag();
        return true;
    }
    return start_tag();
}

bool XmlReader::start_tag() {
    ++pos_; // '<'
    std::uint32_t line = current_line();
    auto name = name_token();
    if (name.empty()) {
        syntax("a tag is incomplete");
        skip_past(pos_, ">");
        return true;
    }
    XmlElement el;
    el.name = std::string(name);
    el.line = line;
    for (;;) {
        skip_space();
        if (looking_at("/>")) {
            pos_ += 2;
            complete(std::move(el));
            return true;
        }
        if (looking_at(">")) {
            ++pos_;
            return open(std::move(el));
        }
        if (looking_at(",")) {
            ++pos_;
            findings_.note(
                "xml.comma", file_, current_line(),
                fmt::format("Commas separate the attributes of <{}>, which XML does not allow; read anyway",
                            el.name));
            continue;
        }
        auto attr_name = name_token();
        if (attr_name.empty()) {
            syntax(fmt::format("an attribute of <{}> is incomplete", el.name));
            skip_past(pos_, ">");
            return open(std::move(el));
        }
        skip_space();
        if (!looking_at("=")) {
            syntax(fmt::format("attribute {} in <{}> has no value", attr_name, el.name));
            continue;
        }
        ++pos_;
        skip_space();
        std::string value;
        if (looking_at("\"") || looking_at("'")) {
            std::size_t start = pos_ + 1;
            std::size_t end = skip_past(start, text_.substr(pos_, 1));
            value = decode_xml_references(text_.substr(start, end - start));
        } else {
            syntax(fmt::format("attribute {} in <{}> is not quoted", attr_name, el.name));
            value = std::string(name_token());
        }
        el.attributes.push_back(XmlAttribute{std::string(attr_name), std::move(value)});
    }
}

void XmlReader::end_tag() {
    pos_ += 2; // "</"
    std::uint32_t line = current_line();
    auto name = name_token();
    skip_space();
    if (looking_at(">")) {
        ++pos_;
    } else {
        syntax(fmt::format("the closing tag </{} is incomplete", name));
        skip_past(pos_, ">");
    }
    if (stack_.empty()) {
        syntax(fmt::format("</{}> closes nothing", name));
        return;
    }
    std::string open_name = stack_.back().name;
    close_innermost();
    if (open_name != name)
        findings_.error("xml.mismatch", file_, line,
                        fmt::format("{}</{}> closes <{}>", kDamaged, name, open_name));
}

std::optional<XmlElement> XmlReader::run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    for (;;) {
        if (root_ && stack_.empty()) {
            after_root();
            break;
        }
        if (at_end()) {
            if (!stack_.empty()) {
                syntax(fmt::format("the file ends before <{}> is closed", stack_.back().name));
                close_all();
            }
            break;
        }
        if (text_[pos_] != '<') {
            text_run();
            continue;
        }
        if (!markup()) break;
    }
    if (!root_) findings_.error("xml.empty", file_, std::nullopt, "The XML file is empty");
    return std::move(root_);
}

} // namespace

std::optional<XmlElement> read_xml(std::string_view text, std::string_view file, Diagnostics& findings) {
    // A file that repeats one problem keeps only the first findings of it, then a summary.
    FindingSink sink(findings);
    XmlReader reader(text, file, sink);
    auto root = reader.run();
    sink.finish();
    return root;
}

} // namespace tarvek::odb
