#include "command_line.h"

#include <win/format.h>

#include <cstdint>
#include <optional>

namespace zeph {

namespace {

constexpr std::size_t path_limit = 259;

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Leading blanks, a sign and decimal digits, as a scanf reading; none when no digit follows. Wraps as the
// 32-bit field does.
std::optional<std::uint32_t> read_decimal(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::uint32_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint32_t>(text[i] - u'0');
        any = true;
    }
    if (!any)
        return std::nullopt;
    return negative ? 0u - value : value;
}

// At most 16 hexadecimal digits after leading blanks and an optional 0x.
std::optional<std::uint64_t> read_hex(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && digits < 16; ++i, ++digits) {
        const char16_t c = text[i];
        unsigned d = 0;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        value = (value << 4) | d;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::u16string made_file_name(const SYSTEMTIME& st) {
    return krx::platform::format(u"%0.2d%0.2d-%0.3d.LOG", st.wDay, st.wMonth, st.wMilliseconds);
}

parse_result parse_command_line(const std::vector<std::u16string>& arguments, billing_settings& settings,
                                const std::u16string& made_name) {
    settings = billing_settings{};
    settings.days = 1;
    settings.echo = true;
    settings.server = u"localhost";
    settings.localize = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        const char16_t letter = argument.size() > 1 && argument[0] == u'-' ? argument[1]
                                : argument.empty()                         ? u'\0'
                                                                           : argument[0];
        const bool has_next = i + 1 < arguments.size();
        auto value = [&]() -> const std::u16string& { return arguments[++i]; };
        switch (letter) {
        case u'b':
            settings.filter_home = true;
            break;
        case u'g':
            settings.group_break = true;
            break;
        case u'i':
            settings.transaction_id = true;
            break;
        case u'l':
            settings.localize = true;
            break;
        case u'q':
            settings.echo = false;
            break;
        case u'x':
            settings.trace = true;
            break;
        case u'o':
            if (has_next && !arguments[i + 1].empty() && arguments[i + 1][0] != u'-') {
                const std::u16string& path = value();
                std::size_t end = 0;
                while (end < path.size() && !is_space(path[end]))
                    ++end;
                if (end > path_limit)
                    return {parse_outcome::path_too_long, path.substr(0, end)};
                settings.path = path.substr(0, end);
            } else {
                settings.path = made_name;
            }
            break;
        case u'v':
            settings.server = has_next ? value() : u"localhost";
            break;
        case u'r':
        case u's':
        case u'y':
        case u'z': {
            if (!has_next)
                return {parse_outcome::missing_value, argument};
            const std::u16string& text = value();
            if (letter == u'r') {
                if (auto days = read_decimal(text))
                    settings.days = static_cast<std::uint16_t>(*days);
                settings.days_given = settings.days != 0;
            } else if (letter == u's') {
                if (auto session = read_decimal(text))
                    settings.session = *session;
            } else if (auto ticks = read_hex(text)) {
                (letter == u'y' ? settings.start : settings.end) = *ticks;
            }
            break;
        }
        default:
            return {parse_outcome::unknown_option, argument};
        }
    }
    return {};
}

std::u16string usage_text() {
    return u"ZEPH 1.5.2, billing logs of the KRX server, by Tarnwick.\n"
           u"Server base version: KRX 3.6.7.2345\n"
           u"\n"
           u"Translates KRX 3.x in-band switch events into billing logs.\n"
           u"Usage: ZEPH -r days -v krxserver -s session\n"
           u"\n"
           u"Options:\n"
           u"-b filter out consecutive Home to Home switches.\n"
           u"-g inserts a line break between subnet groups when generating logs.\n"
           u"-i print transaction ID with each billing log.\n"
           u"-l localize all time/date reference from GMT to local time.\n"
           u"-o \"file path\"\tSave billing log output to specified file path. Existing file\n"
           u"   is overwritten. If no file name is specified, a file name is created\n"
           u"-q quiet mode suppresses output to console for faster processing when used with -o.\n"
           u"-r days\tNumber of days (24hr) to retrieve starting from current time.\n"
           u"-s session\tSets the starting session ID. Zero is used as default.\n"
           u"-v server\tIP address or hostname of KRX 3.0 server. Localhost is default.\n";
}

} // namespace zeph
