// What the probe and its client say to each other over the Unix socket. Each message is a frame: a 4-byte
// big-endian length and that many bytes. A request is its verb on the first line and one key=value per
// line after it; values escape backslash, newline, carriage return and tab. An answer is "ok" or "error"
// on its first line and its text after that. The probe's first frame is "hello" with its pid= and
// program= lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx::qt::testing::wire {

// Longer frames end the connection.
inline constexpr std::uint32_t max_frame = 64u << 20;

inline std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A backslash before anything but the four escapes stands for itself.
inline std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[i + 1]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += '\\';
            continue;
        }
        ++i;
    }
    return out;
}

inline std::string frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out += payload;
    return out;
}

inline std::uint32_t frame_length(const char* header) {
    const auto* b = reinterpret_cast<const unsigned char*>(header);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

struct request {
    std::string verb;
    std::vector<std::pair<std::string, std::string>> args;

    // The value of key, or null when the request has none.
    const std::string* arg(std::string_view key) const {
        for (const auto& [k, v] : args)
            if (k == key)
                return &v;
        return nullptr;
    }
};

inline std::string encode(const request& r) {
    std::string out = r.verb;
    for (const auto& [k, v] : r.args)
        out += "\n" + k + "=" + escape(v);
    return out;
}

// Null when the first line is empty or another line has no "=" or an empty key.
inline std::optional<request> decode(std::string_view payload) {
    request r;
    std::size_t line_end = payload.find('\n');
    r.verb = std::string(payload.substr(0, line_end));
    if (r.verb.empty())
        return std::nullopt;
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 1;
        line_end = payload.find('\n', start);
        const std::string_view line =
            payload.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        r.args.emplace_back(std::string(line.substr(0, eq)), unescape(line.substr(eq + 1)));
    }
    return r;
}

} // namespace krx::qt::testing::wire
