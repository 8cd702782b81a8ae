#include <xolm/core/settings_file.h>

#include <foundation/error.h>

#include <win/text.h>

#include <cstring>
#include <sys/stat.h>
#include <memory>
#include <vector>

namespace tarnwick::node {

settings_file::~settings_file() {
    if (m_file)
        std::fclose(m_file);
}

void settings_file::open(const std::string& path, const char* mode) {
    if (m_file)
        throw generic_error(file_already_open_text);
    const bool reading = mode && std::strcmp(mode, "r") == 0;
    const bool writing = mode && std::strcmp(mode, "w") == 0;
    if (!reading && !writing)
        throw generic_error(unable_to_open_text);
    // Binary underneath: the line ends are this class's.
    m_file = std::fopen(path.c_str(), reading ? "rb" : "wb");
    if (!m_file)
        throw generic_error(unable_to_open_text);
}

void settings_file::close() {
    if (!m_file)
        throw generic_error(file_not_open_text);
    std::FILE* file = m_file;
    m_file = nullptr;
    std::fclose(file);
}

void settings_file::put_byte(char c) {
    if (!m_file)
        throw generic_error(file_not_open_text);
    if (std::fputc(static_cast<unsigned char>(c), m_file) == EOF)
        throw generic_error(write_failure_text);
}

void settings_file::put(char c) {
    if (c == '\n')
        put_byte('\r');
    put_byte(c);
}

void settings_file::put(std::string_view text) {
    for (char c : text)
        put(c);
}

void settings_file::put_wide(std::u16string_view text) {
    for (char16_t c : text) {
        char byte = '?';
        BOOL defaulted = FALSE;
        if (WideCharToMultiByte(CP_ACP, 0, &c, 1, &byte, 1, "?", &defaulted) != 1)
            byte = '?';
        put(byte);
    }
}

std::u16string settings_file::read_all(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw generic_error(unable_to_open_text);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
    // A folder opens on this system, and its size is no size.
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        throw generic_error(unable_to_open_text);
    if (std::fseek(file, 0, SEEK_END) != 0)
        throw generic_error(seek_failure_text);
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        throw generic_error(seek_failure_text);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file);
    std::u16string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n')
            continue;
        WCHAR wide = u'?';
        MultiByteToWideChar(CP_ACP, 0, &bytes[i], 1, &wide, 1);
        text.push_back(wide);
    }
    return text;
}

} // namespace tarnwick::node
