// Small helpers of the file tests: Windows-style paths into a scratch folder, and file contents.
#pragma once

#include <krx/testing/scratch.h>
#include <win/text.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace krx::files_test {

// The path as the system's code spells it: backslashes.
inline std::u16string windows_path(const std::string& linux) {
    std::u16string text = krx::platform::to_utf16(linux);
    for (auto& c : text)
        if (c == u'/')
            c = u'\\';
    return text;
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace krx::files_test
