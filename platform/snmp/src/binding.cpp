#include <krx/snmp/binding.h>

#include <charconv>

namespace krx::snmp {

oid parse_oid(const std::string& text) {
    oid arcs;
    const char* p = text.data();
    const char* end = p + text.size();
    if (p != end && *p == '.')
        ++p;
    while (p != end) {
        std::uint32_t arc = 0;
        auto [next, error] = std::from_chars(p, end, arc);
        if (error != std::errc() || next == p)
            return {};
        arcs.push_back(arc);
        p = next;
        if (p != end && (*p != '.' || ++p == end))
            return {};
    }
    return arcs;
}

std::string to_string(const oid& name) {
    std::string text;
    for (std::uint32_t arc : name) {
        if (!text.empty())
            text += '.';
        text += std::to_string(arc);
    }
    return text;
}

} // namespace krx::snmp
