#include "compiler.h"

#include <win/commctrl.h>
#include <win/winuser.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace krxrc {

namespace {

struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct token {
    std::string text;
    bool quoted;
};

struct string_row {
    std::uint32_t id;
    std::u32string text;
};

struct icon_row {
    std::uint32_t id;
    int size;
    std::vector<unsigned char> bytes;
};

struct bitmap_row {
    std::uint32_t id;
    int width;
    int height;
    std::vector<unsigned char> bytes;
};

struct menu_row {
    int depth;
    std::uint32_t id;
    std::uint32_t flags;
    std::u32string text;
    bool has_text;
};

struct menu {
    std::uint32_t id;
    std::vector<menu_row> rows;
};

struct control {
    std::string kind;
    std::int32_t id;
    std::u32string text;
    std::uint32_t style;
    int x, y, cx, cy;
    std::uint32_t anchors;
};

struct dialog {
    std::uint32_t id;
    std::u32string caption;
    std::uint32_t style;
    int x, y, cx, cy;
    std::vector<control> controls;
};

const std::map<std::string, std::uint32_t>& style_names() {
    static const std::map<std::string, std::uint32_t> names = {
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
        {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"DS_SETFONT", DS_SETFONT},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"DS_CENTER", DS_CENTER},
        {"ES_MULTILINE", ES_MULTILINE},
        {"ES_PASSWORD", ES_PASSWORD},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"ES_READONLY", ES_READONLY},
        {"ES_NUMBER", ES_NUMBER},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"CBS_DROPDOWN", CBS_DROPDOWN},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT},
        {"LVS_REPORT", LVS_REPORT},
        {"LVS_SINGLESEL", LVS_SINGLESEL},
        {"LVS_SHOWSELALWAYS", LVS_SHOWSELALWAYS},
        {"LVS_EDITLABELS", LVS_EDITLABELS},
        {"SS_ICON", SS_ICON},
        {"SS_BITMAP", SS_BITMAP},
        {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
        {"SS_ETCHEDVERT", SS_ETCHEDVERT},
        {"SS_SUNKEN", SS_SUNKEN},
        {"DTS_SHORTDATEFORMAT", DTS_SHORTDATEFORMAT},
        {"DTS_UPDOWN", DTS_UPDOWN},
        {"DTS_SHOWNONE", DTS_SHOWNONE},
        {"DTS_LONGDATEFORMAT", DTS_LONGDATEFORMAT},
        {"DTS_TIMEFORMAT", DTS_TIMEFORMAT},
        {"DTS_RIGHTALIGN", DTS_RIGHTALIGN},
    };
    return names;
}

const std::map<std::string, std::string> control_kinds = {
    {"label", "label"},           {"edit", "edit"},
    {"button", "button"},         {"check", "check_box"},
    {"radio", "radio"},           {"group", "group_box"},
    {"combo", "combo_box"},       {"list", "list_box"},
    {"report", "report_list"},    {"icon", "icon"},
    {"ipaddress", "ip_address"},  {"datetime", "date_time"},
    {"progress", "progress_bar"}, {"updown", "up_down"},
};

std::vector<token> tokenize(const std::string& line) {
    std::vector<token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= line.size())
                        throw failure("a text ends in a lone \\");
                    char e = line[i++];
                    switch (e) {
                    case '"':
                    case '\\':
                        text += e;
                        break;
                    case 'n':
                        text += '\n';
                        break;
                    case 't':
                        text += '\t';
                        break;
                    default:
                        throw failure(std::string("unknown escape \\") + e);
                    }
                    continue;
                }
                text += d;
            }
            if (!closed)
                throw failure("a text has no closing quote");
            tokens.push_back({text, true});
        } else {
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                ++i;
            tokens.push_back({line.substr(start, i - start), false});
        }
    }
    return tokens;
}

std::u32string decode_utf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size())
            throw failure("a text is not UTF-8");
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 2)
                throw failure("a text is not UTF-8");
            c = (c << 6) | (next & 0x3F);
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || (length > 1 && c < 0x80))
            throw failure("a text is not UTF-8");
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

class parser {
public:
    explicit parser(const std::filesystem::path& script) : m_script(script) {}

    std::int64_t number(const token& t) const {
        if (t.quoted)
            throw failure("expected a number, found a text");
        auto found = m_defines.find(t.text);
        if (found != m_defines.end())
            return found->second;
        static const std::map<std::string, std::int64_t> known = {
            {"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDYES", IDYES}, {"IDNO", IDNO}, {"IDC_STATIC", -1}};
        auto k = known.find(t.text);
        if (k != known.end())
            return k->second;
        const std::string& s = t.text;
        std::size_t i = 0;
        bool negative = false;
        if (i < s.size() && s[i] == '-') {
            negative = true;
            ++i;
        }
        int base = 10;
        if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
            base = 16;
            i += 2;
        }
        if (i >= s.size())
            throw failure("\"" + s + "\" is no number and no defined name");
        std::int64_t value = 0;
        for (; i < s.size(); ++i) {
            char c = s[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : 99;
            if (digit >= base)
                throw failure("\"" + s + "\" is no number and no defined name");
            value = value * base + digit;
            if (value > 0xFFFFFFFFLL)
                throw failure("\"" + s + "\" is too large");
        }
        return negative ? -value : value;
    }

    std::uint32_t id(const token& t) const {
        std::int64_t v = number(t);
        if (v < 0 || v > 0xFFFF)
            throw failure("an id lies in 0..65535");
        return static_cast<std::uint32_t>(v);
    }

    int coordinate(const token& t) const {
        std::int64_t v = number(t);
        if (v < -32768 || v > 32767)
            throw failure("a place in dialog units lies in -32768..32767");
        return static_cast<int>(v);
    }

    std::uint32_t style(const token& t) const {
        if (t.quoted)
            throw failure("expected styles, found a text");
        std::uint32_t value = 0;
        std::size_t start = 0;
        while (start <= t.text.size()) {
            std::size_t bar = t.text.find('|', start);
            std::string part =
                t.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            auto named = style_names().find(part);
            if (named != style_names().end())
                value |= named->second;
            else
                value |= static_cast<std::uint32_t>(number({part, false}));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return value;
    }

    static std::u32string text(const token& t) {
        if (!t.quoted)
            throw failure("expected a text in quotes, found \"" + t.text + "\"");
        return decode_utf8(t.text);
    }

    void line(const std::vector<token>& t) {
        if (t.empty())
            return;
        if (t[0].quoted)
            throw failure("a statement starts with a keyword");
        const std::string& keyword = t[0].text;
        if (m_menu) {
            menu_line(keyword, t);
            return;
        }
        if (m_dialog) {
            dialog_line(keyword, t);
            return;
        }
        if (keyword == "define") {
            expect(t, 3);
            if (t[1].quoted)
                throw failure("define takes a name");
            std::int64_t value = number(t[2]);
            if (!m_defines.emplace(t[1].text, value).second)
                throw failure("\"" + t[1].text + "\" is defined twice");
            if (!valid_name(t[1].text))
                throw failure("\"" + t[1].text + "\" is no name (letters, digits and _, not first a digit)");
            defines.emplace_back(t[1].text, value);
        } else if (keyword == "string") {
            expect(t, 3);
            std::uint32_t i = id(t[1]);
            for (const auto& s : strings)
                if (s.id == i)
                    throw failure("string " + std::to_string(i) + " is given twice");
            strings.push_back({i, text(t[2])});
        } else if (keyword == "icon") {
            expect(t, 3);
            icon(id(t[1]), t[2]);
        } else if (keyword == "bitmap") {
            expect(t, 3);
            bitmap(id(t[1]), t[2]);
        } else if (keyword == "menu") {
            expect(t, 2);
            std::uint32_t i = id(t[1]);
            for (const auto& m : menus)
                if (m.id == i)
                    throw failure("menu " + std::to_string(i) + " is given twice");
            menus.push_back({i, {}});
            m_menu = true;
            m_depth = 0;
        } else if (keyword == "dialog") {
            if (t.size() != 7 && t.size() != 8)
                throw failure("dialog takes: id \"caption\" x y cx cy [styles]");
            std::uint32_t i = id(t[1]);
            for (const auto& d : dialogs)
                if (d.id == i)
                    throw failure("dialog " + std::to_string(i) + " is given twice");
            dialogs.push_back({i,
                               text(t[2]),
                               t.size() == 8 ? style(t[7]) : 0u,
                               coordinate(t[3]),
                               coordinate(t[4]),
                               coordinate(t[5]),
                               coordinate(t[6]),
                               {}});
            m_dialog = true;
        } else {
            throw failure("unknown statement \"" + keyword + "\"");
        }
    }

    void finish() const {
        if (m_menu)
            throw failure("menu " + std::to_string(menus.back().id) + " has no end");
        if (m_dialog)
            throw failure("dialog " + std::to_string(dialogs.back().id) + " has no end");
    }

    std::vector<string_row> strings;
    std::vector<icon_row> icons;
    std::vector<bitmap_row> bitmaps;
    std::vector<menu> menus;
    std::vector<dialog> dialogs;
    std::vector<std::filesystem::path> inputs;
    std::vector<std::pair<std::string, std::int64_t>> defines; // in the script's order

private:
    static bool valid_name(const std::string& name) {
        if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
            return false;
        for (char c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return true;
    }

    static void expect(const std::vector<token>& t, std::size_t count) {
        if (t.size() != count)
            throw failure(t[0].text + " takes " + std::to_string(count - 1) + " values, not " +
                          std::to_string(t.size() - 1));
    }

    // A PNG file beside the script, its width and height from its header.
    std::vector<unsigned char> png(const token& file, const char* statement, std::uint32_t& width,
                                   std::uint32_t& height) {
        if (!file.quoted)
            throw failure(std::string(statement) + " takes a file name in quotes");
        std::filesystem::path path = m_script.parent_path() / file.text;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw failure("cannot read " + path.string());
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        static const unsigned char signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin()) ||
            std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
            throw failure(file.text + " is not a PNG image");
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                   (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
        };
        width = be32(16);
        height = be32(20);
        inputs.push_back(path);
        return bytes;
    }

    void icon(std::uint32_t i, const token& file) {
        std::uint32_t width = 0, height = 0;
        std::vector<unsigned char> bytes = png(file, "icon", width, height);
        if (width != height || width == 0 || width > 1024)
            throw failure(file.text + " is " + std::to_string(width) + " x " + std::to_string(height) +
                          ": an icon is square, at most 1024 pixels");
        for (const auto& other : icons)
            if (other.id == i && other.size == static_cast<int>(width))
                throw failure("icon " + std::to_string(i) + " has two images of " + std::to_string(width) +
                              " pixels");
        icons.push_back({i, static_cast<int>(width), std::move(bytes)});
    }

    void bitmap(std::uint32_t i, const token& file) {
        std::uint32_t width = 0, height = 0;
        std::vector<unsigned char> bytes = png(file, "bitmap", width, height);
        if (width == 0 || height == 0 || width > 4096 || height > 4096)
            throw failure(file.text + " is " + std::to_string(width) + " x " + std::to_string(height) +
                          ": a bitmap is at most 4096 pixels each way");
        for (const auto& other : bitmaps)
            if (other.id == i)
                throw failure("bitmap " + std::to_string(i) + " is given twice");
        bitmaps.push_back({i, static_cast<int>(width), static_cast<int>(height), std::move(bytes)});
    }

    void menu_line(const std::string& keyword, const std::vector<token>& t) {
        auto& rows = menus.back().rows;
        if (keyword == "end") {
            expect(t, 1);
            if (m_depth == 0)
                m_menu = false;
            else
                --m_depth;
        } else if (keyword == "popup") {
            expect(t, 2);
            rows.push_back({m_depth, 0, MF_POPUP, text(t[1]), true});
            ++m_depth;
        } else if (keyword == "separator") {
            expect(t, 1);
            rows.push_back({m_depth, 0, MF_SEPARATOR, {}, false});
        } else if (keyword == "item") {
            if (t.size() < 3)
                throw failure("item takes: id \"text\" [grayed] [checked]");
            std::uint32_t flags = 0;
            for (std::size_t k = 3; k < t.size(); ++k) {
                if (t[k].text == "grayed" && !t[k].quoted)
                    flags |= MF_GRAYED;
                else if (t[k].text == "checked" && !t[k].quoted)
                    flags |= MF_CHECKED;
                else
                    throw failure("an item's flags are grayed and checked");
            }
            rows.push_back({m_depth, id(t[1]), flags, text(t[2]), true});
        } else {
            throw failure("a menu holds popup, item, separator and end, not \"" + keyword + "\"");
        }
    }

    void dialog_line(const std::string& keyword, const std::vector<token>& t) {
        if (keyword == "end") {
            expect(t, 1);
            m_dialog = false;
            return;
        }
        auto kind = control_kinds.find(keyword);
        if (kind == control_kinds.end())
            throw failure("unknown control kind \"" + keyword + "\"");
        std::uint32_t anchors = 0;
        std::vector<token> rest = t;
        if (rest.size() > 7 && !rest.back().quoted && rest.back().text.starts_with("follow:")) {
            anchors = follow(rest.back().text.substr(7));
            rest.pop_back();
        }
        if (rest.size() != 7 && rest.size() != 8)
            throw failure(keyword + " takes: id \"text\" x y cx cy [styles] [follow:...]");
        std::int64_t control_id = number(t[1]);
        if (control_id < -1 || control_id > 0xFFFF)
            throw failure("a control's id lies in -1..65535");
        auto& d = dialogs.back();
        if (control_id != -1)
            for (const auto& c : d.controls)
                if (c.id == control_id)
                    throw failure("dialog " + std::to_string(d.id) + " has two controls " +
                                  std::to_string(control_id));
        std::uint32_t styles = (rest.size() == 8 ? style(rest[7]) : 0u) | WS_CHILD | WS_VISIBLE;
        d.controls.push_back({kind->second, static_cast<std::int32_t>(control_id), text(t[2]), styles,
                              coordinate(t[3]), coordinate(t[4]), coordinate(t[5]), coordinate(t[6]),
                              anchors});
    }

    // "move_x|move_y|size_x|size_y", any of them.
    std::uint32_t follow(const std::string& names) const {
        static const std::map<std::string, std::uint32_t> bits = {
            {"move_x", 0x1}, {"move_y", 0x2}, {"size_x", 0x4}, {"size_y", 0x8}};
        std::uint32_t value = 0;
        std::size_t start = 0;
        while (start <= names.size()) {
            std::size_t bar = names.find('|', start);
            std::string part =
                names.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            auto named = bits.find(part);
            if (named == bits.end())
                throw failure("follow: takes move_x, move_y, size_x and size_y, not \"" + part + "\"");
            value |= named->second;
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return value;
    }

    std::filesystem::path m_script;
    std::map<std::string, std::int64_t> m_defines;
    bool m_menu = false;
    int m_depth = 0;
    bool m_dialog = false;
};

std::string literal(const std::u32string& text) {
    std::string out = "u\"";
    char buffer[16];
    for (char32_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(c));
            out += buffer;
        } else if (c <= 0xFFFF) {
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        } else {
            std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out + "\"";
}

std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

std::string emit(const parser& p, const std::string& script_name) {
    std::ostringstream out;
    out << "// Generated by krxrc from " << script_name << ". Do not edit.\n"
        << "#include <krx/ui/resources.h>\n\nnamespace {\n\nusing namespace krx::ui;\n";
    if (!p.strings.empty()) {
        out << "\nconstexpr string_resource strings[] = {\n";
        for (const auto& s : p.strings)
            out << "    {" << s.id << ", " << literal(s.text) << "},\n";
        out << "};\n";
    }
    for (std::size_t i = 0; i < p.icons.size(); ++i) {
        out << "\nconstexpr BYTE icon_" << i << "[] = {";
        const auto& bytes = p.icons[i].bytes;
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "0x%02X,", bytes[k]);
            out << (k % 16 == 0 ? "\n    " : " ") << buffer;
        }
        out << "\n};\n";
    }
    if (!p.icons.empty()) {
        out << "\nconstexpr icon_resource icons[] = {\n";
        for (std::size_t i = 0; i < p.icons.size(); ++i)
            out << "    {" << p.icons[i].id << ", " << p.icons[i].size << ", icon_" << i << ", sizeof icon_"
                << i << "},\n";
        out << "};\n";
    }
    for (std::size_t i = 0; i < p.bitmaps.size(); ++i) {
        out << "\nconstexpr BYTE bitmap_" << i << "[] = {";
        const auto& bytes = p.bitmaps[i].bytes;
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "0x%02X,", bytes[k]);
            out << (k % 16 == 0 ? "\n    " : " ") << buffer;
        }
        out << "\n};\n";
    }
    if (!p.bitmaps.empty()) {
        out << "\nconstexpr bitmap_resource bitmaps[] = {\n";
        for (std::size_t i = 0; i < p.bitmaps.size(); ++i)
            out << "    {" << p.bitmaps[i].id << ", " << p.bitmaps[i].width << ", " << p.bitmaps[i].height
                << ", bitmap_" << i << ", sizeof bitmap_" << i << "},\n";
        out << "};\n";
    }
    for (const auto& m : p.menus) {
        if (m.rows.empty())
            continue;
        out << "\nconstexpr menu_item_resource menu_" << m.id << "[] = {\n";
        for (const auto& r : m.rows)
            out << "    {" << r.depth << ", " << r.id << ", " << hex(r.flags) << ", "
                << (r.has_text ? literal(r.text) : "nullptr") << "},\n";
        out << "};\n";
    }
    if (!p.menus.empty()) {
        out << "\nconstexpr menu_resource menus[] = {\n";
        for (const auto& m : p.menus)
            out << "    {" << m.id << ", " << (m.rows.empty() ? "{}" : "menu_" + std::to_string(m.id))
                << "},\n";
        out << "};\n";
    }
    for (const auto& d : p.dialogs) {
        if (d.controls.empty())
            continue;
        out << "\nconstexpr control_template dialog_" << d.id << "[] = {\n";
        for (const auto& c : d.controls)
            out << "    {control_kind::" << c.kind << ", " << c.id << ", " << literal(c.text) << ", "
                << hex(c.style) << ", " << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy
                << (c.anchors ? ", " + hex(c.anchors) : std::string()) << "},\n";
        out << "};\n";
    }
    if (!p.dialogs.empty()) {
        out << "\nconstexpr dialog_resource dialogs[] = {\n";
        for (const auto& d : p.dialogs)
            out << "    {" << d.id << ", {" << literal(d.caption) << ", " << hex(d.style) << ", " << d.x
                << ", " << d.y << ", " << d.cx << ", " << d.cy << ", "
                << (d.controls.empty() ? "{}" : "dialog_" + std::to_string(d.id)) << "}},\n";
        out << "};\n";
    }
    out << "\nconstexpr module_resources resources{" << (p.strings.empty() ? "{}" : "strings") << ", "
        << (p.icons.empty() ? "{}" : "icons") << ", " << (p.menus.empty() ? "{}" : "menus") << ", "
        << (p.dialogs.empty() ? "{}" : "dialogs") << (p.bitmaps.empty() ? "" : ", bitmaps") << "};\n\n"
        << "// Registered when the module loads; found by its handle.\n"
        << "[[maybe_unused]] const bool registered = (register_resources(&resources, &resources), true);\n\n"
        << "} // namespace\n";
    return out.str();
}

std::string emit_header(const parser& p, const std::string& script_name) {
    std::ostringstream out;
    out << "// Generated by krxrc from " << script_name << ". Do not edit.\n"
        << "// The ids " << script_name << " defines, for the code of its module.\n#pragma once\n";
    if (!p.defines.empty())
        out << "\n";
    for (const auto& [name, value] : p.defines)
        out << "inline constexpr int " << name << " = " << value << ";\n";
    return out.str();
}

} // namespace

result compile(const std::string& text, const std::filesystem::path& script) {
    result r;
    parser p(script);
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(lines, line)) {
            ++number;
            p.line(tokenize(line));
        }
        p.finish();
    } catch (const failure& f) {
        r.error = script.filename().string() + ":" + std::to_string(number) + ": " + f.what();
        return r;
    }
    r.ok = true;
    r.source = emit(p, script.filename().string());
    r.header = emit_header(p, script.filename().string());
    r.inputs = p.inputs;
    return r;
}

} // namespace krxrc
