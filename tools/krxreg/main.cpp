// krxreg: reads and changes the registry store from the command line, and imports and exports .reg files.
#include "reg_file.h"
#include "store_ops.h"

#include <krx/platform/registry_store.h>
#include <win/error.h>
#include <win/text.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace krx::krxreg;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

// Exit statuses.
constexpr int exit_failed = 1;
// Kept apart from exit_failed so that a calling script can tell a mistyped command from a store or
// file that refused the work. The numbers are promised in general_help.
constexpr int exit_usage = 2;

// Thrown by fail and usage and caught in main, which prints the message and returns the status.
// Leaving by an exception lets the key handles and transactions on the way be destroyed, which a
// call to exit would skip.
struct tool_error {
    int status;
    std::string message;
};

// For a command that was well formed but could not be carried out. Being noreturn, it lets callers
// go on without an else, as run_query does after a failed open.
[[noreturn]] void fail(std::string message) {
    throw tool_error{exit_failed, std::move(message)};
}
// For arguments that make no sense. cli_key dereferences its optional right after this call, which
// is valid because it never returns.
[[noreturn]] void usage(std::string message) {
    throw tool_error{exit_usage, std::move(message)};
}

// LSTATUS is signed while error_text gets a DWORD, hence the cast.
std::string win32_text(LSTATUS rc) {
    return error_text(static_cast<DWORD>(rc));
}

// The help texts are printed exactly as they stand. Each begins on the line of its opening bracket
// and ends with a line break, so the output has no blank line in front and the shell prompt starts
// on a fresh line.
const char general_help[] =
    R"(Usage: krxreg COMMAND [ARGUMENTS]

Reads and changes the registry store under $KRX_ROOT (default ./var).

Commands:
  import FILE                 apply a .reg file (all or nothing; FILE '-' reads standard input)
  export KEY [FILE]           write KEY and everything below it as a .reg file
                              (to standard output without FILE)
  query KEY [VALUE]           show a key's values and sub-keys, or one value
  set KEY [NAME TYPE DATA]    create a key, or set one of its values
  delete KEY [VALUE]          delete a value, or a key with everything below it

Keys are written with their root: HKEY_LOCAL_MACHINE\Software\..., or HKLM, HKCU, HKCR, HKU
(HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes). A value NAME of "" is the key's default
value. 'krxreg COMMAND --help' tells more about a command.

Exit status: 0 when done, 1 when the command failed (the message says why), 2 for wrong usage.
)";

const char import_help[] =
    R"(Usage: krxreg import FILE

Applies a .reg file (FILE '-' reads standard input). The file starts with the line
"Windows Registry Editor Version 5.00"; then come key lines, each followed by its values:
  [HKEY_LOCAL_MACHINE\path]   creates the key (and the keys above it)
  [-HKEY_LOCAL_MACHINE\path]  deletes the key with everything below it (a missing key is no error)
  "name"="text"               REG_SZ; @= instead of "name"= sets the default value
  "name"=dword:0000002a       REG_DWORD, exactly 8 hex digits
  "name"=hex:01,ff            REG_BINARY
  "name"=hex(N):01,ff         a value of type N (hex): hex(0) REG_NONE, hex(2) REG_EXPAND_SZ,
                              hex(7) REG_MULTI_SZ, hex(b) REG_QWORD, ...
  "name"=-                    deletes the value
Roots are written in full: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS.
In quotes, \\ stands for \ and \" for ". Lines starting with ';' are comments. A hex list that ends
in '\' goes on in the next line. The file is UTF-8 (with or without a byte order mark) or UTF-16LE
with a byte order mark, with LF or CR LF line ends.

The whole file is read first: a malformed file changes nothing, and the message names its line. The
changes are made in one transaction per hive, so a failure changes nothing either. HKEY_CURRENT_USER
is a hive of its own, apart from the machine hive (HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT):
a file that changes both commits the machine hive first, then the user's.
)";

const char export_help[] =
    R"(Usage: krxreg export KEY [FILE]

Writes KEY with its values and all keys below it as a .reg file (UTF-8, LF line ends) to FILE, or to
standard output. Keys come depth first, each key before its sub-keys; values in their order in the
store. Importing the file gives the same keys, values, types and bytes back.
)";

// Describes the format that value_line and run_query build; a change to either belongs here too.
const char query_help[] =
    R"(Usage: krxreg query KEY [VALUE]

Shows KEY: its full name, then its values, one "NAME  TYPE  DATA" line each (the default value as
(Default)), then the full names of its sub-keys after a blank line. With VALUE, shows only that
value's line ("" is the default value).

DATA shows texts as they are, REG_MULTI_SZ items separated by \0, REG_DWORD and REG_QWORD in hex and
decimal, anything else (or a text that is not plain text) as hex bytes.
)";

// The types listed here are the ones parse_value lets through, so the two lists have to change
// together.
const char set_help[] =
    R"(Usage: krxreg set KEY [NAME TYPE DATA]

Creates KEY, with the keys above it, when it is missing. With NAME, TYPE and DATA it also sets the
value NAME of KEY ("" is the default value), all in one transaction. TYPE and DATA:
  REG_SZ, REG_EXPAND_SZ   the text
  REG_MULTI_SZ            the items, separated by the two characters \0 (a\0b)
  REG_DWORD               a number up to 4294967295, decimal or 0x-hex
  REG_QWORD               a number up to 18446744073709551615, decimal or 0x-hex
  REG_BINARY, REG_NONE    hex bytes, as 01ff or 01,ff ("" for none)
)";

const char delete_help[] =
    R"(Usage: krxreg delete KEY [VALUE]

Deletes KEY with all keys and values below it, in one transaction; or, with VALUE, only that value
of KEY ("" is the default value). A root key cannot be deleted.
)";

// Writes by length, so a zero character within the text doesn't cut it short. The result isn't
// looked at here: a failure stays recorded in the stream, and main finds it with fflush and ferror
// before it reports success.
void write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Turns a KEY argument into its root and path. A bad name is wrong usage (status 2), whereas a
// well-formed key that doesn't exist is found out later by the commands and gives status 1.
reg_key cli_key(const std::string& text) {
    std::string why;
    std::optional<reg_key> key = parse_key_name(to_utf16(text), true, &why);
    if (!key)
        usage("bad key '" + text + "': " + why);
    return *key;
}

// For messages: without it the default value, whose name is empty, would show as a pair of quotes.
std::string value_label(const std::u16string& name) {
    return name.empty() ? "(default)" : "'" + to_utf8(name) + "'";
}

struct type_name {
    const char* name;
    DWORD type;
};

// Read in both directions: value_line looks up the name of a type, parse_value the type of a name.
// The table holds more types than `set` accepts, because a query has to name whatever the store
// contains.
constexpr type_name type_names[] = {
    {"REG_NONE", REG_NONE},
    {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},
    {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
    {"REG_LINK", REG_LINK},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_RESOURCE_LIST", REG_RESOURCE_LIST},
    {"REG_QWORD", REG_QWORD},
};

template <typename T>
std::string hex_number(T v, int width) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string digits(buf, r.ptr);
    return "0x" + std::string(digits.size() < static_cast<size_t>(width) ? width - digits.size() : 0, '0') +
           digits;
}

// Two digits a byte without separators, which is one of the two forms parse_hex_bytes reads, so
// shown REG_BINARY data can be given back to `set`.
std::string hex_bytes(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Puts little-endian byte pairs together: 41 00 becomes "A". An odd last byte is dropped without
// notice, so a caller that cares must check the size itself, as multi_string_text does.
std::u16string units(const std::vector<BYTE>& data) {
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return out;
}

// The items of a REG_MULTI_SZ as `set` takes them, when the bytes are a plain list.
std::optional<std::string> multi_string_text(const std::vector<BYTE>& data) {
    // The bytes of the list a, b are a 0 b 0 0 in units. The first pop_back takes the 0 that ends
    // the list, the second the 0 that ends the last item, which leaves a 0 b for the loop to
    // split.
    std::u16string text = units(data);
    if (data.size() % 2 || text.empty() || text.back() != 0)
        return std::nullopt;
    text.pop_back();
    // A single 0 is the empty list, the form parse_value writes for empty data. It gives an empty
    // text, not nullopt, so the line shows no data instead of the bytes 0000.
    if (text.empty())
        return std::string();
    // The last item has no terminator of its own, as in a 0; the value is then shown as hex bytes,
    // which hides nothing.
    if (text.back() != 0)
        return std::nullopt;
    text.pop_back();
    std::string out;
    size_t start = 0;
    while (true) {
        size_t end = text.find(u'\0', start);
        std::u16string item =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // An empty item would end the list early for a reader, and `set` refuses it, so such data
        // goes to the hex form too. Two zeros alone end up here: after both pop_backs the text is
        // empty and so is its one item.
        if (item.empty() || !is_writable_name(item))
            return std::nullopt;
        // start is 0 just for the first item, so the separator comes between items and not before
        // them. It is written as a backslash and the digit 0, not as a zero character.
        if (start)
            out += "\\0";
        out += to_utf8(item);
        if (end == std::u16string::npos)
            return out;
        start = end + 1;
    }
}

// Builds the line from the type and the bytes together. Data that doesn't fit its type, such as a
// REG_DWORD of 3 bytes, falls through to the hex form, so an odd value can still be looked at.
std::string value_line(const reg_value& v) {
    std::string type;
    for (const auto& t : type_names)
        if (t.type == v.type)
            type = t.name;
    // A type without a name in the table is shown by its number: 12 becomes 0x0000000c.
    if (type.empty())
        type = hex_number(v.type, 8);
    std::string data;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && is_plain_string(v.data)) {
        std::u16string text = units(v.data);
        // Takes off the terminator. This needs at least one unit in the text, which the
        // is_plain_string test in the condition has to ensure.
        text.pop_back();
        data = to_utf8(text);
    } else if (v.type == REG_MULTI_SZ && multi_string_text(v.data)) {
        data = *multi_string_text(v.data);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // Goes from the highest byte down, because the store keeps the lowest first: 2a 00 00 00
        // gives 42, shown as 0x0000002a (42). Building the number by shifts makes it independent
        // of the byte order of the machine.
        DWORD n = 0;
        for (int i = 3; i >= 0; --i)
            n = n << 8 | v.data[static_cast<size_t>(i)];
        data = hex_number(n, 8) + " (" + std::to_string(n) + ")";
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        ULONGLONG n = 0;
        for (int i = 7; i >= 0; --i)
            n = n << 8 | v.data[static_cast<size_t>(i)];
        data = hex_number(n, 16) + " (" + std::to_string(n) + ")";
    } else {
        data = hex_bytes(v.data);
    }
    // The default value has no name and is shown as (Default). Without data the line ends after
    // the type, with no trailing blanks.
    std::string line = (v.name.empty() ? std::string("(Default)") : to_utf8(v.name)) + "  " + type;
    if (!data.empty())
        line += "  " + data;
    return line + "\n";
}

// A number for REG_DWORD or REG_QWORD: decimal, or hex after 0x.
ULONGLONG parse_number(const std::string& text, ULONGLONG max) {
    // Needs at least one character after the prefix. A bare 0x is thus read as decimal, stops at
    // the x and is refused as no number.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    ULONGLONG v = 0;
    auto r = std::from_chars(first, last, v, hex ? 16 : 10);
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 5" and "-1" are
    // refused, as is "12a", where it stops before the end. The empty text is caught by first ==
    // last.
    if (first == last || r.ptr != last || r.ec == std::errc::invalid_argument)
        usage("'" + text + "' is not a number (decimal, or hex after 0x)");
    // A number too big even for 64 bits still has all its digits consumed, so it passes the test
    // above and gets this message. One that fits 64 bits but not the type, such as 5000000000 for
    // REG_DWORD, is caught by max.
    if (r.ec == std::errc::result_out_of_range || v > max)
        usage("'" + text + "' is out of range (at most " + std::to_string(max) + ")");
    return v;
}

// Reads both 01ff and 01,ff. A comma anywhere makes commas required between all the bytes, so
// 01,ff02 is refused. The empty text gives no bytes.
std::vector<BYTE> parse_hex_bytes(const std::string& text) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<BYTE> out;
    bool commas = text.find(',') != std::string::npos;
    for (size_t i = 0; i < text.size();) {
        // The length is tested first, so a lone digit at the end never leads to a read past the
        // text.
        if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0 ||
            (commas && i + 2 < text.size() && text[i + 2] != ','))
            usage("'" + text + "' is not a list of hex bytes (as 01ff or 01,ff)");
        out.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
        // Steps over the comma as well. After the last byte i may end up one past the size, which
        // the loop condition takes as the end.
        i += commas ? 3 : 2;
        // Reached exactly at the end when the text closes with a comma: "01," goes from 0 to 3,
        // its size. Without this check the trailing comma would be accepted.
        if (commas && i == text.size())
            usage("'" + text + "' is not a list of hex bytes (as 01ff or 01,ff)");
    }
    return out;
}

// Low byte first, then a terminator of two zero bytes: "A" becomes 41 00 00 00. The terminator
// counts as part of the stored data, and units turns the bytes back.
std::vector<BYTE> string_data(std::u16string_view text) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// Builds the whole value from the arguments before the store is touched; anything wrong in them
// ends in usage.
reg_value parse_value(const std::string& name, const std::string& type_text, const std::string& data) {
    reg_value v;
    v.name = to_utf16(name);
    const type_name* type = nullptr;
    // The type name is compared without regard to case, so reg_sz works as well.
    for (const auto& t : type_names)
        if (krx::platform::compare_no_case(to_utf16(type_text), to_utf16(t.name)) == 0)
            type = &t;
    // These three can be shown by a query but have no textual form that `set` reads, so they get
    // the same answer as an unknown name.
    if (!type || type->type == REG_DWORD_BIG_ENDIAN || type->type == REG_LINK ||
        type->type == REG_RESOURCE_LIST)
        usage("unknown type '" + type_text +
              "' (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE)");
    v.type = type->type;
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        v.data = string_data(to_utf16(data));
        break;
    case REG_MULTI_SZ: {
        std::u16string list;
        // Empty data skips the loop and leaves an empty list. Otherwise the loop ends at the item
        // that has no separator after it.
        for (size_t start = 0; !data.empty();) {
            size_t end = data.find("\\0", start);
            std::string item = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty item would look like the end of the list to a reader of the value. This
            // also refuses a separator at the start or the end, as in a\0.
            if (item.empty())
                usage("empty item in the REG_MULTI_SZ list '" + data + "'");
            list += to_utf16(item);
            list += u'\0';
            if (end == std::string::npos)
                break;
            // The separator is the two characters backslash and 0 as typed on the command line,
            // hence 2.
            start = end + 2;
        }
        // Each item already has its own 0; string_data adds the one that closes the list. For a\0b
        // the units are a 0 b 0 0.
        v.data = string_data(list);
        break;
    }
    case REG_DWORD: {
        // The cast loses nothing, since parse_number has refused anything above 0xFFFFFFFF.
        auto n = static_cast<DWORD>(parse_number(data, 0xFFFFFFFFull));
        for (int i = 0; i < 4; ++i)
            v.data.push_back(static_cast<BYTE>(n >> (8 * i)));
        break;
    }
    case REG_QWORD: {
        ULONGLONG n = parse_number(data, ~0ull);
        for (int i = 0; i < 8; ++i)
            v.data.push_back(static_cast<BYTE>(n >> (8 * i)));
        break;
    }
    // REG_BINARY and REG_NONE are what remains here, as the other types were refused above.
    default:
        v.data = parse_hex_bytes(data);
        break;
    }
    return v;
}

// Gives the raw bytes without any decoding; encoding and line ends are left to parse_reg.
std::string read_input(const std::string& path) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read '" + path + "': " + error_text(krx::platform::win32_from_errno(errno)));
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
    // apart. errno is saved before fclose, which may change it.
    int err = std::ferror(f) ? errno : 0;
    if (f != stdin)
        std::fclose(f);
    if (err)
        fail("cannot read '" + path + "': " + error_text(krx::platform::win32_from_errno(err)));
    return bytes;
}

// Parses the whole input before apply_operations is called, so a malformed file ends here with its
// line and leaves the store alone.
int run_import(const std::vector<std::string>& args) {
    const std::string& path = args[0];
    std::string source = path == "-" ? "(standard input)" : path;
    reg_parse_result parsed = parse_reg(read_input(path));
    if (parsed.error)
        fail(source + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message);
    if (std::string error = apply_operations(parsed.operations, source); !error.empty())
        fail(error);
    return 0;
}

// Collects the whole tree in memory before it opens the output, so a key that cannot be read
// doesn't truncate an existing file. Without FILE the text goes to standard output.
int run_export(const std::vector<std::string>& args) {
    reg_key key = cli_key(args[0]);
    std::string text;
    if (std::string error = export_tree(key, text); !error.empty())
        fail(error);
    if (args.size() == 1) {
        write_out(text);
        return 0;
    }
    const std::string& path = args[1];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write '" + path + "': " + error_text(krx::platform::win32_from_errno(errno)));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = errno;
    // fclose writes out what is still buffered, so a full disk may show up only here. It is called
    // in any case, being the first operand, but its error counts just when fwrite succeeded;
    // otherwise the earlier errno is kept.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        fail("cannot write '" + path + "': " + error_text(krx::platform::win32_from_errno(err)));
    return 0;
}

// Opens the key for reading only, so a query never creates a missing key. The output is put
// together first and written at the end, so a failure to read the sub-keys doesn't leave half a
// listing.
int run_query(const std::vector<std::string>& args) {
    reg_key key = cli_key(args[0]);
    key_handle h;
    if (LSTATUS rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_READ, h.put()); rc != ERROR_SUCCESS)
        fail("cannot open key " + quoted(key) + ": " + win32_text(rc));
    std::vector<reg_value> values;
    if (LSTATUS rc = read_values(h.get(), values); rc != ERROR_SUCCESS)
        fail("cannot read key " + quoted(key) + ": " + win32_text(rc));
    if (args.size() == 2) {
        // Found among all values, so that the line shows the name as the store keeps it.
        std::u16string name = to_utf16(args[1]);
        for (const auto& v : values) {
            if (krx::platform::compare_no_case(v.name, name) == 0) {
                write_out(value_line(v));
                return 0;
            }
        }
        // No call has failed at this point; the search just found nothing. The error code is
        // supplied by hand so that the message reads like those of the other commands.
        fail("cannot read value " + value_label(name) + " of key " + quoted(key) + ": " +
             win32_text(ERROR_FILE_NOT_FOUND));
    }
    std::vector<std::u16string> names;
    if (LSTATUS rc = read_sub_keys(h.get(), names); rc != ERROR_SUCCESS)
        fail("cannot read key " + quoted(key) + ": " + win32_text(rc));
    std::string out = to_utf8(key.full_name()) + "\n";
    for (const auto& v : values)
        out += "    " + value_line(v);
    if (!names.empty())
        out += "\n";
    for (const auto& name : names)
        out += to_utf8(key.full_name()) + "\\" + to_utf8(name) + "\n";
    write_out(out);
    return 0;
}

int run_set(const std::vector<std::string>& args) {
    // The command table can express only a range of 1 to 4 arguments, so 2 and 3 get this far and
    // are refused here.
    if (args.size() != 1 && args.size() != 4)
        usage("set takes KEY, or KEY NAME TYPE DATA (see krxreg set --help)");
    reg_key key = cli_key(args[0]);
    // Parsed ahead of the transaction: a bad type or number ends the command before a missing key
    // could be created.
    std::optional<reg_value> value;
    if (args.size() == 4)
        value = parse_value(args[1], args[2], args[3]);
    // The two hives have separate transactions, so the one begun must be that of the hive the key
    // lies in. tx is declared before h, so when fail throws the key is closed first and commit is
    // never reached.
    krx::platform::registry_transaction tx(in_user_hive(key) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (LSTATUS rc = tx.begin(); rc != ERROR_SUCCESS)
        fail("cannot begin a transaction for key " + quoted(key) + ": " + win32_text(rc));
    key_handle h;
    if (LSTATUS rc = RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, h.put(), nullptr);
        rc != ERROR_SUCCESS)
        fail("cannot create key " + quoted(key) + ": " + win32_text(rc));
    // Without a value the command just creates the key. RegCreateKeyExW opens a key that exists
    // already, so repeating the command is no error.
    if (value) {
        if (LSTATUS rc = RegSetValueExW(h.get(), value->name.c_str(), 0, value->type, value->data.data(),
                                        static_cast<DWORD>(value->data.size()));
            rc != ERROR_SUCCESS)
            fail("cannot set value " + value_label(value->name) + " of key " + quoted(key) + ": " +
                 win32_text(rc));
    }
    // Closes the key before the commit, so no handle opened within the transaction outlives it.
    h.reset();
    if (LSTATUS rc = tx.commit(); rc != ERROR_SUCCESS)
        fail("cannot commit the change to key " + quoted(key) + ": " + win32_text(rc));
    return 0;
}

int run_delete(const std::vector<std::string>& args) {
    reg_key key = cli_key(args[0]);
    // Deleting one value is a single call and needs no transaction. This branch comes before the
    // test for a root key, so the values of a root can be deleted although the root itself cannot.
    if (args.size() == 2) {
        std::u16string name = to_utf16(args[1]);
        key_handle h;
        if (LSTATUS rc = RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_SET_VALUE, h.put());
            rc != ERROR_SUCCESS)
            fail("cannot open key " + quoted(key) + ": " + win32_text(rc));
        if (LSTATUS rc = RegDeleteValueW(h.get(), name.c_str()); rc != ERROR_SUCCESS)
            fail("cannot delete value " + value_label(name) + " of key " + quoted(key) + ": " +
                 win32_text(rc));
        return 0;
    }
    // An empty path means the root itself. It is refused before a transaction begins, and as wrong
    // usage, since no state of the store could make it work.
    if (key.path.empty())
        usage("the root key " + quoted(key) + " cannot be deleted");
    krx::platform::registry_transaction tx(in_user_hive(key) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (LSTATUS rc = tx.begin(); rc != ERROR_SUCCESS)
        fail("cannot begin a transaction for key " + quoted(key) + ": " + win32_text(rc));
    // Runs within the transaction because a tree takes several deletions; a failure midway leaves
    // before the commit. A missing key is an error here, unlike a deletion line in an imported
    // file.
    if (LSTATUS rc = delete_tree(key.root, key.path); rc != ERROR_SUCCESS)
        fail((rc == ERROR_FILE_NOT_FOUND ? "cannot open key " : "cannot delete key ") + quoted(key) + ": " +
             win32_text(rc));
    if (LSTATUS rc = tx.commit(); rc != ERROR_SUCCESS)
        fail("cannot commit the deletion of key " + quoted(key) + ": " + win32_text(rc));
    return 0;
}

struct command {
    const char* name;
    const char* help;
    // The bounds leave out the command's own name. run checks them before it calls the function,
    // which is why the run_ functions read args[0] without a test of their own.
    size_t min_args;
    size_t max_args;
    int (*run)(const std::vector<std::string>&);
};

// To add a command, write its run_ function and help text above and add a row here; general_help
// lists the commands separately and needs its own line.
constexpr command commands[] = {
    {"import", import_help, 1, 1, run_import}, {"export", export_help, 1, 2, run_export},
    {"query", query_help, 1, 2, run_query},    {"set", set_help, 1, 4, run_set},
    {"delete", delete_help, 1, 2, run_delete},
};

int run(const std::vector<std::string>& args) {
    if (args.empty())
        usage("no command given (see krxreg --help)");
    if (args[0] == "--help" || args[0] == "-h") {
        write_out(general_help);
        return 0;
    }
    for (const auto& c : commands) {
        if (args[0] != c.name)
            continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // Looked at before the count, so asking for help works for every command and --help is not
        // taken for a key or a file. Only the first argument is examined: further on, --help is
        // ordinary data.
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            write_out(c.help);
            return 0;
        }
        if (rest.size() < c.min_args || rest.size() > c.max_args)
            usage(std::string("wrong number of arguments for ") + c.name + " (see krxreg " + c.name +
                  " --help)");
        return c.run(rest);
    }
    // usage doesn't return, so the function needs no return statement here.
    usage("unknown command '" + args[0] + "' (see krxreg --help)");
}

} // namespace

int main(int argc, char** argv) {
    int status;
    try {
        status = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tool_error& e) {
        // Pushes out what was already written, so that it comes before the message when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "krxreg: %s\n", e.message.c_str());
        return e.status;
    }
    // Output may still sit in the buffer, so a full disk or a failed write can first appear at
    // this flush. Without the check a truncated export to standard output would end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "krxreg: cannot write to standard output: %s\n",
                     error_text(krx::platform::win32_from_errno(errno)).c_str());
        return exit_failed;
    }
    return status;
}
