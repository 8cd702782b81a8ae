// The files of a node's routes and QoS rules as the console's dialogs import and export them: narrow text in
// the ANSI code page (Windows-1252), lines ended by CR LF when written and by CR LF or LF when read. The
// records' text forms are those of route.h, qos_rule.h and bit_rate.h, over the wide text a read gives.
//
//     tarnwick::node::settings_file out;
//     out.open(path, "w");
//     out.put_wide(u"true, 10.0.0.0, 255.0.0.0, 10.0.0.1, 1\n");
//     const std::u16string text = tarnwick::node::settings_file::read_all(path);
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarnwick::node {

class settings_file {
public:
    settings_file() = default;
    settings_file(const settings_file&) = delete;
    settings_file& operator=(const settings_file&) = delete;
    ~settings_file();

    // mode "r" or "w". generic_error "file already open!" while one is open, "unable to open file!" when the
    // file cannot be opened (or the mode is neither).
    void open(const std::string& path, const char* mode);
    // "File not open!" when none is open.
    void close();
    bool is_open() const noexcept { return m_file != nullptr; }

    // A line feed goes out as CR LF. "write failure!" when the file refuses a byte, "File not open!" when
    // none is open.
    void put(char c);
    void put(std::string_view text);
    // Through Windows-1252; a character it cannot hold is written as '?'.
    void put_wide(std::u16string_view text);

    // The whole file as wide text (Windows-1252), CR LF read as LF. "unable to open file!", "seek failure!"
    // as open and seeking fail; the file is closed on every path.
    static std::u16string read_all(const std::string& path);

private:
    void put_byte(char c);

    std::FILE* m_file = nullptr;
};

inline constexpr const char16_t* file_already_open_text = u"file already open!";
inline constexpr const char16_t* unable_to_open_text = u"unable to open file!";
inline constexpr const char16_t* seek_failure_text = u"seek failure!";
inline constexpr const char16_t* write_failure_text = u"write failure!";
inline constexpr const char16_t* file_not_open_text = u"File not open!";

} // namespace tarnwick::node
