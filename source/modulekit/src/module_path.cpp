#include <modulekit/module_path.h>

#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/write_range.h>
#include <win/format.h>

#include <cstdarg>
#include <string>

namespace krx::registry {

namespace {

// Longest path of a module key, with its terminator.
constexpr std::size_t key_path_room = 2048;

const WCHAR* g_module_name = nullptr;
WCHAR g_data_folder[MAX_PATH] = {};
std::size_t g_data_folder_length = 0;

std::size_t length_of(const WCHAR* text) noexcept {
    std::size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

// A backslash and the expansion of format, when there is one. The expansion is made whole first, so a
// result that is too long is refused by the checked stream instead of being cut.
void append_sub_path(io::text::output_stream<WCHAR>& out, const WCHAR* format, va_list args) {
    if (!format)
        return;
    std::u16string expanded = krx::platform::vformat(format, args);
    out << u"\\";
    out.write(expanded.data(), expanded.size());
}

} // namespace

void set_module_name(const WCHAR* name) {
    g_module_name = name;
    g_data_folder[0] = 0;
    g_data_folder_length = 0;
    try {
        _key key;
        key.open(HKEY_LOCAL_MACHINE, system_key_path, GENERIC_READ);
        key.query_string(install_path_value, g_data_folder, MAX_PATH);
        key.close();

        std::size_t length = length_of(g_data_folder);
        io::text::output_stream<WCHAR> out(MAX_PATH - length, g_data_folder + length);
        out << u"data\\" << name;
        g_data_folder_length = static_cast<std::size_t>(out.cursor() - g_data_folder);
    } catch (...) {
        // A half-built folder must not be taken for the module's.
        g_data_folder[0] = 0;
        g_data_folder_length = 0;
        throw;
    }
}

const WCHAR* data_folder() noexcept {
    return g_data_folder;
}

void module_key_path(WCHAR* buffer, std::size_t size) noexcept {
    io::text::write_range out(buffer, size);
    out.write(system_key_path, length_of(system_key_path));
    out.write(u"\\", 1);
    if (g_module_name)
        out.write(g_module_name, length_of(g_module_name));
}

void open_module_key(_key& key, const WCHAR* sub_path_format, ...) {
    WCHAR path[key_path_room];
    io::text::output_stream<WCHAR> out(path);
    out << system_key_path << u"\\" << g_module_name;

    va_list args;
    va_start(args, sub_path_format);
    try {
        append_sub_path(out, sub_path_format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);

    key.create(HKEY_LOCAL_MACHINE, path, REG_OPTION_NON_VOLATILE, GENERIC_ALL);
}

} // namespace krx::registry

namespace krx {

void format_install_path(WCHAR* buffer, std::size_t size, const WCHAR* format, ...) {
    io::text::output_stream<WCHAR> out(size, buffer);
    out.write(registry::g_data_folder, registry::g_data_folder_length);

    va_list args;
    va_start(args, format);
    try {
        registry::append_sub_path(out, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

} // namespace krx
