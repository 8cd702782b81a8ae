#include <win/error.h>
#include <win/format.h>
#include <win/message.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct message_row {
    DWORD code;
    const char16_t* text; // "" when the code has no text
};

constexpr message_row message_rows[] = {
#define KRX_WIN32(name, value, text) {value, u"" text},
#define KRX_WSA(name, value, text) {static_cast<DWORD>(value), u"" text},
#define KRX_HR(name, value, text) {static_cast<DWORD>(value##u), u"" text},
#define KRX_HR_NOTEXT(name, value) KRX_HR(name, value, "")
#include <win/error_codes.inc>
#undef KRX_WIN32
#undef KRX_WSA
#undef KRX_HR
#undef KRX_HR_NOTEXT
};

DWORD fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// What an insert's conversion takes from the arguments.
enum class arg_kind { none, int32, int64, size, pointer };

struct insert_spec {
    std::u16string conversion; // printf form, "%s" by default
    arg_kind kind = arg_kind::pointer;
    bool is_signed = false;
    bool narrow = false; // a pointer to narrow text
    bool raw = false;    // a pointer printed as such
};

// Checks an insert's printf conversion (the text between the '!') and says what it takes. False for
// what the formatter would reject and for '*' and floating point, which inserts do not support.
bool parse_insert_spec(std::u16string_view spec, insert_spec& out) {
    size_t i = 0;
    while (i < spec.size() && std::u16string_view(u"-+0 #").find(spec[i]) != std::u16string_view::npos)
        ++i;
    size_t digits = 0;
    while (i < spec.size() && spec[i] >= u'0' && spec[i] <= u'9')
        ++i, ++digits;
    if (i < spec.size() && spec[i] == u'.') {
        ++i;
        while (i < spec.size() && spec[i] >= u'0' && spec[i] <= u'9')
            ++i, ++digits;
    }
    if (digits > 9)
        return false;
    std::u16string_view size;
    for (std::u16string_view s : {u"I64", u"ll", u"h", u"l", u"I", u"z"}) {
        if (spec.substr(i, s.size()) == s) {
            size = s;
            break;
        }
    }
    i += size.size();
    if (i + 1 != spec.size())
        return false;
    char16_t type = spec[i];
    bool wide_size = size == u"I64" || size == u"ll" || size == u"I" || size == u"z";
    switch (type) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
        out.kind = (size == u"I64" || size == u"ll") ? arg_kind::int64
                   : wide_size                       ? arg_kind::size
                                                     : arg_kind::int32;
        out.is_signed = type == u'd' || type == u'i';
        break;
    case u'c':
    case u'C':
        if (wide_size)
            return false;
        out.kind = arg_kind::int32;
        out.is_signed = true;
        break;
    case u's':
    case u'S':
        if (wide_size)
            return false;
        out.kind = arg_kind::pointer;
        out.narrow = size == u"h" || (type == u'S' && size.empty());
        break;
    case u'p':
        if (!size.empty())
            return false;
        out.kind = arg_kind::pointer;
        out.raw = true;
        break;
    default:
        return false;
    }
    out.conversion = u"%";
    out.conversion += spec;
    return true;
}

// A message cut into literal text, inserts and the stop mark (%0).
struct piece {
    enum { text, insert, stop } what = text;
    std::u16string literal;
    int index = 0;
    insert_spec spec;
};

bool is_break(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// Cuts the message into pieces, resolving escapes. Text line breaks become spaces when a line width is
// set; %n and %r stay hard breaks. False (ERROR_INVALID_PARAMETER) for a malformed insert.
bool split_message(std::u16string_view message, bool ignore_inserts, bool join_lines,
                   std::vector<piece>& pieces) {
    auto literal = [&]() -> std::u16string& {
        if (pieces.empty() || pieces.back().what != piece::text)
            pieces.push_back(piece{});
        return pieces.back().literal;
    };
    for (size_t i = 0; i < message.size();) {
        char16_t c = message[i];
        if (c != u'%') {
            if (join_lines && is_break(c)) {
                literal() += u' ';
                i += (c == u'\r' && i + 1 < message.size() && message[i + 1] == u'\n') ? 2 : 1;
            } else {
                literal() += c;
                ++i;
            }
            continue;
        }
        if (i + 1 == message.size()) {
            literal() += u'%';
            break;
        }
        char16_t e = message[i + 1];
        if (e >= u'1' && e <= u'9') {
            size_t start = i;
            int index = e - u'0';
            i += 2;
            if (i < message.size() && message[i] >= u'0' && message[i] <= u'9')
                index = index * 10 + (message[i++] - u'0');
            std::u16string_view spec = u"s";
            if (i < message.size() && message[i] == u'!') {
                size_t close = message.find(u'!', i + 1);
                if (close == std::u16string_view::npos) {
                    if (!ignore_inserts)
                        return false;
                } else {
                    spec = message.substr(i + 1, close - i - 1);
                    i = close + 1;
                }
            }
            if (ignore_inserts) {
                literal() += message.substr(start, i - start);
                continue;
            }
            piece p;
            p.what = piece::insert;
            p.index = index;
            if (!parse_insert_spec(spec, p.spec))
                return false;
            pieces.push_back(std::move(p));
            continue;
        }
        i += 2;
        switch (e) {
        case u'0':
            pieces.push_back(piece{piece::stop, {}, 0, {}});
            return true;
        case u'n':
            literal() += u"\r\n";
            break;
        case u'r':
            literal() += u'\r';
            break;
        case u't':
            literal() += u'\t';
            break;
        default:
            literal() += e;
            break; // %%, "% ", "%.", "%!" and the like
        }
    }
    return true;
}

// One insert's text through the formatter, with the value typed as its conversion reads it.
std::u16string render_insert(const insert_spec& spec, ULONG_PTR value) {
    const WCHAR* f = spec.conversion.c_str();
    switch (spec.kind) {
    case arg_kind::int32:
        return spec.is_signed ? krx::platform::format(f, static_cast<int>(static_cast<unsigned>(value)))
                              : krx::platform::format(f, static_cast<unsigned>(value));
    case arg_kind::int64:
        return spec.is_signed ? krx::platform::format(f, static_cast<long long>(value))
                              : krx::platform::format(f, static_cast<unsigned long long>(value));
    case arg_kind::size:
        return spec.is_signed ? krx::platform::format(f, static_cast<std::ptrdiff_t>(value))
                              : krx::platform::format(f, static_cast<size_t>(value));
    default:
        if (spec.raw)
            return krx::platform::format(f, reinterpret_cast<const void*>(value));
        if (spec.narrow)
            return krx::platform::format(f, reinterpret_cast<const char*>(value));
        return krx::platform::format(f, reinterpret_cast<const WCHAR*>(value));
    }
}

// Breaks lines longer than width at their last blank, or inside a word that fills the line alone.
std::u16string wrap_lines(std::u16string_view text, size_t width) {
    std::u16string out;
    size_t line_start = 0;
    for (char16_t c : text) {
        out += c;
        if (is_break(c)) {
            line_start = out.size();
            continue;
        }
        if (out.size() - line_start <= width)
            continue;
        size_t blank = out.rfind(u' ', line_start + width);
        if (blank != std::u16string::npos && blank > line_start) {
            out.replace(blank, 1, u"\r\n");
            line_start = blank + 2;
        } else {
            out.insert(line_start + width, u"\r\n");
            line_start += width + 2;
        }
    }
    return out;
}

bool language_available(DWORD language) {
    WORD primary = static_cast<WORD>(language & 0x3FF);
    return language == 0 || primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

} // namespace

namespace krx::platform {

namespace {

struct area_list {
    const message_entry* rows;
    size_t count;
};

// The areas' lists, added as their modules load and removed as they unload.
std::shared_mutex g_areas_lock;
std::vector<area_list> g_areas;

bool in_table(DWORD code) {
    for (const auto& row : message_rows)
        if (row.code == code)
            return true;
    for (const auto& area : g_areas)
        for (size_t i = 0; i < area.count; ++i)
            if (area.rows[i].code == code)
                return true;
    return false;
}

} // namespace

const char16_t* message_text(DWORD code) {
    if ((code & 0xFFFF0000u) == 0x80070000u) // FACILITY_WIN32 failure: the Win32 code's text
        code &= 0xFFFF;
    for (const auto& row : message_rows)
        if (row.code == code && row.text[0])
            return row.text;
    std::shared_lock guard(g_areas_lock);
    for (const auto& area : g_areas)
        for (size_t i = 0; i < area.count; ++i)
            if (area.rows[i].code == code && area.rows[i].text[0])
                return area.rows[i].text;
    return nullptr;
}

bool add_messages(const message_entry* rows, size_t count) {
    std::unique_lock guard(g_areas_lock);
    for (size_t i = 0; i < count; ++i) {
        if (in_table(rows[i].code))
            return false;
        for (size_t j = 0; j < i; ++j)
            if (rows[j].code == rows[i].code)
                return false;
    }
    g_areas.push_back({rows, count});
    return true;
}

void remove_messages(const message_entry* rows) {
    std::unique_lock guard(g_areas_lock);
    std::erase_if(g_areas, [rows](const area_list& area) { return area.rows == rows; });
}

} // namespace krx::platform

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments) {
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    const DWORD sources =
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    if (!buffer)
        return fail(ERROR_INVALID_PARAMETER);

    std::u16string message;
    if ((flags & sources) == FORMAT_MESSAGE_FROM_STRING) {
        if (!source)
            return fail(ERROR_INVALID_PARAMETER);
        message = static_cast<const WCHAR*>(source);
    } else if (flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE)) {
        if (flags & FORMAT_MESSAGE_FROM_STRING)
            return fail(ERROR_INVALID_PARAMETER);
        if (!language_available(languageId))
            return fail(ERROR_RESOURCE_LANG_NOT_FOUND);
        if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM))
            return fail(ERROR_RESOURCE_TYPE_NOT_FOUND); // modules carry no message tables
        const char16_t* text = krx::platform::message_text(messageId);
        if (!text)
            return fail(ERROR_MR_MID_NOT_FOUND);
        message = text;
        if (width == 0)
            message += u"\r\n";
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }

    std::vector<piece> pieces;
    bool ignore_inserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
    if (!split_message(message, ignore_inserts, width != 0, pieces))
        return fail(ERROR_INVALID_PARAMETER);

    // The values of %1..%n. A va_list is read in order, each value as the first conversion that names
    // it reads it; values no insert names are read as pointers.
    std::vector<ULONG_PTR> values;
    int highest = 0;
    for (const auto& p : pieces)
        if (p.what == piece::insert && p.index > highest)
            highest = p.index;
    if (highest > 0) {
        if (!arguments)
            return fail(ERROR_INVALID_PARAMETER);
        values.resize(static_cast<size_t>(highest) + 1);
        if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
            const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
            for (int i = 1; i <= highest; ++i)
                values[static_cast<size_t>(i)] = array[i - 1];
        } else {
            std::vector<arg_kind> kinds(values.size(), arg_kind::none);
            for (const auto& p : pieces)
                if (p.what == piece::insert && kinds[static_cast<size_t>(p.index)] == arg_kind::none)
                    kinds[static_cast<size_t>(p.index)] = p.spec.kind;
            va_list args;
            va_copy(args, *arguments);
            for (int i = 1; i <= highest; ++i) {
                ULONG_PTR& v = values[static_cast<size_t>(i)];
                switch (kinds[static_cast<size_t>(i)]) {
                case arg_kind::int32:
                    v = static_cast<unsigned>(va_arg(args, int));
                    break;
                case arg_kind::int64:
                    v = static_cast<ULONG_PTR>(va_arg(args, long long));
                    break;
                case arg_kind::size:
                    v = va_arg(args, size_t);
                    break;
                default:
                    v = reinterpret_cast<ULONG_PTR>(va_arg(args, void*));
                    break;
                }
            }
            va_end(args);
        }
    }

    std::u16string text;
    for (const auto& p : pieces) {
        if (p.what == piece::stop)
            break;
        if (p.what == piece::text) {
            text += p.literal;
            continue;
        }
        try {
            text += render_insert(p.spec, values[static_cast<size_t>(p.index)]);
        } catch (const std::invalid_argument&) {
            return fail(ERROR_INVALID_PARAMETER);
        }
    }
    if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK)
        text = wrap_lines(text, width);
    if (text.size() >= 0x7FFFFFFF)
        return fail(ERROR_NOT_ENOUGH_MEMORY);

    const DWORD length = static_cast<DWORD>(text.size());
    WCHAR* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t chars = std::max<size_t>(text.size() + 1, size);
        out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
        if (!out)
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        *reinterpret_cast<WCHAR**>(buffer) = out;
    } else if (text.size() >= size) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    text.copy(out, text.size());
    out[text.size()] = u'\0';
    return length;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (flags & ~LPTR) { // only fixed blocks: nothing here moves memory
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t n = bytes ? bytes : 1;
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (!block)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL mem) {
    std::free(mem);
    return nullptr;
}
