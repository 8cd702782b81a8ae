#include "reg_file.h"

#include <win/text.h>

#include <algorithm>
#include <array>

namespace krx::krxreg {

namespace {

struct root_entry {
    std::u16string_view full;
    std::u16string_view short_name;
    HKEY root;
};

const std::array<root_entry, 4>& roots() {
    static const std::array<root_entry, 4> table{{
        {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE},
        {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
        {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},
        {u"HKEY_USERS", u"HKU", HKEY_USERS},
    }};
    return table;
}

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool starts_with_no_case(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && platform::compare_no_case(s.substr(0, prefix.size()), prefix) == 0;
}

std::optional<reg_key> split_key(std::u16string_view text, bool allow_short, std::string& why) {
    std::u16string_view root_part = text.substr(0, text.find(u'\\'));
    HKEY root = nullptr;
    for (const auto& r : roots()) {
        if (platform::compare_no_case(root_part, r.full) == 0 ||
            (allow_short && platform::compare_no_case(root_part, r.short_name) == 0))
            root = r.root;
    }
    if (!root) {
        why = "unknown root key '" + platform::to_utf8(root_part) + "'";
        return std::nullopt;
    }
    reg_key key{root, {}};
    if (root_part.size() < text.size()) {
        std::u16string_view path = text.substr(root_part.size() + 1);
        size_t start = 0;
        for (size_t depth = 1;; ++depth) {
            size_t end = path.find(u'\\', start);
            if ((end == std::u16string_view::npos ? path.size() : end) == start) {
                why = "empty key name in '" + platform::to_utf8(text) + "'";
                return std::nullopt;
            }
            if (depth > max_key_depth) {
                why = "the key is more than " + std::to_string(max_key_depth) + " levels deep";
                return std::nullopt;
            }
            if (end == std::u16string_view::npos)
                break;
            start = end + 1;
        }
        key.path = path;
    }
    return key;
}

// A string as UTF-16LE bytes with one terminator, as a REG_SZ holds it.
std::vector<BYTE> string_bytes(std::u16string_view text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Splits the decoded file into lines without their CR LF / LF ends.
std::vector<std::u16string> split_lines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

struct parse_failure {
    size_t line;
    std::string message;
};

// Decodes the file's bytes to lines of UTF-16.
std::vector<std::u16string> decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
        std::u16string text;
        text.reserve(bytes.size() / 2);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(
                static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
        std::vector<std::u16string> lines = split_lines(text);
        if (bytes.size() % 2)
            throw parse_failure{lines.size(), "the UTF-16 text ends in half a character"};
        return lines;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::u16string wide = platform::to_utf16(line);
        // The conversions are lossless for well-formed UTF-8 and replace anything else.
        if (platform::to_utf8(wide) != line)
            throw parse_failure{lines.size() + 1, "the line is not valid UTF-8"};
        lines.push_back(std::move(wide));
        start = end + 1;
    }
    return lines;
}

// The text of a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
std::u16string parse_quoted(std::u16string_view s, size_t& pos, size_t line) {
    std::u16string out;
    for (++pos; pos < s.size(); ++pos) {
        char16_t c = s[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\') {
            if (pos + 1 >= s.size())
                break;
            char16_t next = s[++pos];
            if (next != u'\\' && next != u'"')
                throw parse_failure{line,
                                    "unknown escape '\\" + platform::to_utf8(std::u16string(1, next)) + "'"};
            out.push_back(next);
        } else {
            out.push_back(c);
        }
    }
    throw parse_failure{line, "unterminated string"};
}

// A hex list that may continue over several lines; `lines[index]` holds its start, and index moves to
// the last line it takes.
std::vector<BYTE> parse_hex_list(std::u16string_view first, const std::vector<std::u16string>& lines,
                                 size_t& index) {
    struct segment {
        size_t offset;
        size_t line;
    };
    std::vector<segment> segments{{0, index + 1}};
    std::u16string text(trim(first));
    while (!text.empty() && text.back() == u'\\') {
        text.pop_back();
        if (index + 1 >= lines.size())
            throw parse_failure{index + 1, "the value continues past the end of the file"};
        ++index;
        segments.push_back({text.size(), index + 1});
        text += trim(lines[index]);
    }
    auto line_at = [&](size_t offset) {
        size_t line = segments.front().line;
        for (const auto& s : segments)
            if (s.offset <= offset)
                line = s.line;
        return line;
    };
    std::vector<BYTE> out;
    if (trim(text).empty())
        return out;
    size_t start = 0;
    while (true) {
        size_t end = text.find(u',', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string_view raw = std::u16string_view(text).substr(start, end - start);
        std::u16string_view item = trim(raw);
        if (item.size() != 2 || hex_digit(item[0]) < 0 || hex_digit(item[1]) < 0)
            throw parse_failure{line_at(start + std::min(raw.find_first_not_of(u" \t"), raw.size())),
                                "bad hex byte '" + platform::to_utf8(item) + "'"};
        out.push_back(static_cast<BYTE>(hex_digit(item[0]) * 16 + hex_digit(item[1])));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return out;
}

// The data after '=' of a value line; `index` moves past continuation lines.
void parse_value_data(std::u16string_view data, const std::vector<std::u16string>& lines, size_t& index,
                      reg_operation& op) {
    size_t line = index + 1;
    if (data == u"-") {
        op.action = reg_action::delete_value;
        return;
    }
    op.action = reg_action::set_value;
    if (!data.empty() && data.front() == u'"') {
        size_t pos = 0;
        std::u16string text = parse_quoted(data, pos, line);
        if (!trim(data.substr(pos)).empty())
            throw parse_failure{line, "unexpected text after the string"};
        op.type = REG_SZ;
        op.data = string_bytes(text);
        return;
    }
    if (starts_with_no_case(data, u"dword:")) {
        std::u16string_view digits = data.substr(6);
        if (digits.size() != 8 ||
            !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return hex_digit(c) >= 0; }))
            throw parse_failure{line, "a dword needs exactly 8 hex digits, not '" +
                                          platform::to_utf8(digits) + "'"};
        DWORD v = 0;
        for (char16_t c : digits)
            v = v * 16 + static_cast<DWORD>(hex_digit(c));
        op.type = REG_DWORD;
        op.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                   static_cast<BYTE>(v >> 24)};
        return;
    }
    if (starts_with_no_case(data, u"hex:")) {
        op.type = REG_BINARY;
        op.data = parse_hex_list(data.substr(4), lines, index);
        return;
    }
    if (starts_with_no_case(data, u"hex(")) {
        size_t close = data.find(u')');
        std::u16string_view digits =
            close == std::u16string_view::npos ? std::u16string_view() : data.substr(4, close - 4);
        if (digits.empty() || digits.size() > 8 || close + 1 >= data.size() || data[close + 1] != u':' ||
            !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return hex_digit(c) >= 0; }))
            throw parse_failure{
                line, "bad value type in '" +
                          platform::to_utf8(data.substr(0, std::min<size_t>(data.size(), 16))) + "'"};
        DWORD type = 0;
        for (char16_t c : digits)
            type = type * 16 + static_cast<DWORD>(hex_digit(c));
        op.type = type;
        op.data = parse_hex_list(data.substr(close + 2), lines, index);
        return;
    }
    throw parse_failure{line, "unrecognised value data '" +
                                  platform::to_utf8(data.substr(0, std::min<size_t>(data.size(), 20))) + "'"};
}

std::vector<reg_operation> parse_lines(const std::vector<std::u16string>& lines) {
    if (lines.empty() || trim(lines[0]) != platform::to_utf16(reg_header))
        throw parse_failure{1, "the file does not start with '" + std::string(reg_header) + "'"};
    std::vector<reg_operation> ops;
    std::optional<reg_key> current;
    bool current_deleted = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t line = i + 1;
        std::u16string_view text = trim(lines[i]);
        if (text.empty() || text.front() == u';')
            continue;
        if (text.front() == u'[') {
            if (text.back() != u']' || text.size() < 3)
                throw parse_failure{line, "a key line must be [KEY] or [-KEY]"};
            std::u16string_view inner = text.substr(1, text.size() - 2);
            bool remove = inner.front() == u'-';
            if (remove)
                inner.remove_prefix(1);
            std::string why;
            current = split_key(inner, false, why);
            if (!current)
                throw parse_failure{line, why};
            // A name the writer could not give back would block the export of every key above it.
            if (!is_writable_name(current->path))
                throw parse_failure{line, "a NUL character or lone surrogate in a key name"};
            if (remove && current->path.empty())
                throw parse_failure{line, "a root key cannot be deleted"};
            current_deleted = remove;
            ops.push_back(
                {remove ? reg_action::delete_key : reg_action::create_key, line, *current, {}, REG_NONE, {}});
            continue;
        }
        if (text.front() != u'"' && text.front() != u'@')
            throw parse_failure{line, "unrecognised line"};
        if (!current)
            throw parse_failure{line, "a value before the first key"};
        if (current_deleted)
            throw parse_failure{line, "a value under a deleted key"};
        reg_operation op;
        op.line = line;
        op.key = *current;
        size_t pos = 1;
        if (text.front() == u'"') {
            pos = 0;
            op.name = parse_quoted(text, pos, line);
            if (!is_writable_name(op.name))
                throw parse_failure{line, "a NUL character or lone surrogate in a value name"};
        }
        while (pos < text.size() && is_blank(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != u'=')
            throw parse_failure{line, "'=' expected after the value name"};
        parse_value_data(trim(text.substr(pos + 1)), lines, i, op);
        ops.push_back(std::move(op));
    }
    return ops;
}

void append_escaped(std::string& out, std::u16string_view text) {
    out += '"';
    for (char c : platform::to_utf8(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Columns of UTF-8 text: one per code point.
size_t columns(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<BYTE>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::u16string reg_key::full_name() const {
    std::u16string out(root_name(root));
    if (!path.empty()) {
        out += u'\\';
        out += path;
    }
    return out;
}

std::optional<reg_key> parse_key_name(std::u16string_view text, bool allow_short, std::string* why) {
    std::string reason;
    std::optional<reg_key> key = split_key(text, allow_short, reason);
    if (why)
        *why = reason;
    return key;
}

std::u16string_view root_name(HKEY root) {
    for (const auto& r : roots())
        if (r.root == root)
            return r.full;
    return {};
}

reg_parse_result parse_reg(std::string_view bytes) {
    reg_parse_result result;
    try {
        result.operations = parse_lines(decode(bytes));
    } catch (const parse_failure& failure) {
        result.error = reg_parse_error{failure.line, failure.message};
    }
    return result;
}

bool is_writable_name(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c == 0 || c == u'\r' || c == u'\n' || (c >= 0xDC00 && c <= 0xDFFF))
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

bool is_plain_string(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] || data[data.size() - 2])
        return false;
    std::u16string text;
    for (size_t i = 0; i + 2 < data.size(); i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return is_writable_name(text);
}

std::string format_reg_header() {
    return std::string(reg_header) + "\n\n";
}

std::string format_reg_value(const reg_value& value) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    if (value.name.empty())
        line = "@";
    else
        append_escaped(line, value.name);
    line += '=';
    if (value.type == REG_SZ && is_plain_string(value.data)) {
        std::u16string text;
        for (size_t i = 0; i + 2 < value.data.size(); i += 2)
            text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
        append_escaped(line, text);
        return line + "\n";
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        line += "dword:";
        for (int i = 3; i >= 0; --i) {
            line += digits[value.data[static_cast<size_t>(i)] >> 4];
            line += digits[value.data[static_cast<size_t>(i)] & 0xF];
        }
        return line + "\n";
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        line += "hex(";
        std::string type;
        for (DWORD t = value.type; t || type.empty(); t >>= 4)
            type.insert(type.begin(), digits[t & 0xF]);
        line += type + "):";
    }
    // Each line of the list stays within 80 columns, its trailing backslash included; a line takes at
    // least one byte so that a long name cannot stall the wrapping.
    constexpr size_t width = 80;
    std::string out;
    size_t used = columns(line);
    bool line_has_bytes = false;
    for (size_t i = 0; i < value.data.size(); ++i) {
        bool last = i + 1 == value.data.size();
        size_t piece = last ? 2 : 3;
        if (line_has_bytes && used + piece + (last ? 0 : 1) > width) {
            out += line + "\\\n";
            line = "  ";
            used = 2;
        }
        line += digits[value.data[i] >> 4];
        line += digits[value.data[i] & 0xF];
        if (!last)
            line += ',';
        used += piece;
        line_has_bytes = true;
    }
    return out + line + "\n";
}

std::string format_reg_key(const reg_key& key, const std::vector<reg_value>& values) {
    std::string out = "[" + platform::to_utf8(key.full_name()) + "]\n";
    for (const auto& v : values)
        out += format_reg_value(v);
    return out + "\n";
}

} // namespace krx::krxreg
