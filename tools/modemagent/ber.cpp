#include "ber.h"

#include <charconv>

namespace modemagent {

namespace {

void put_length(bytes& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    bytes digits;
    for (; length; length >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(length & 0xff));
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}

void put(bytes& out, std::uint8_t type, const bytes& content) {
    out.push_back(type);
    put_length(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

bytes signed_content(std::int64_t v) {
    bytes content;
    for (int shift = 56; shift > 0; shift -= 8) {
        auto high = static_cast<std::uint8_t>(v >> shift);
        auto next = static_cast<std::uint8_t>(v >> (shift - 8));
        // Leading bytes that only repeat the sign are left out.
        if (content.empty() && ((high == 0 && !(next & 0x80)) || (high == 0xff && (next & 0x80))))
            continue;
        content.push_back(high);
    }
    content.push_back(static_cast<std::uint8_t>(v));
    return content;
}

bytes unsigned_content(std::uint64_t v) {
    bytes content;
    for (; v; v >>= 8)
        content.insert(content.begin(), static_cast<std::uint8_t>(v & 0xff));
    if (content.empty() || (content.front() & 0x80))
        content.insert(content.begin(), 0);
    return content;
}

bytes oid_content(const oid& name) {
    bytes content;
    auto put_arc = [&](std::uint64_t arc) {
        bytes digits{static_cast<std::uint8_t>(arc & 0x7f)};
        for (arc >>= 7; arc; arc >>= 7)
            digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | (arc & 0x7f)));
        content.insert(content.end(), digits.begin(), digits.end());
    };
    if (name.size() < 2) {
        put_arc(name.empty() ? 0 : name[0] * 40);
        return content;
    }
    put_arc(name[0] * 40ull + name[1]);
    for (std::size_t i = 2; i < name.size(); ++i)
        put_arc(name[i]);
    return content;
}

bytes value_content(const value& v) {
    switch (v.type) {
    case tag::integer:
        return signed_content(v.number);
    case tag::counter32:
    case tag::gauge32:
    case tag::timeticks:
    case tag::counter64:
        return unsigned_content(static_cast<std::uint64_t>(v.number));
    case tag::object_id:
        return oid_content(v.identifier);
    case tag::octet_string:
    case tag::ip_address:
    case tag::opaque:
        return bytes(v.octets.begin(), v.octets.end());
    default:
        return {};
    }
}

class reader {
public:
    reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_end(p + n) {}

    bool done() const { return m_p == m_end; }

    // The next element's tag and a reader over its content.
    bool next(std::uint8_t& type, reader& content) {
        if (m_end - m_p < 2)
            return false;
        type = *m_p++;
        std::size_t length = *m_p++;
        if (length & 0x80) {
            std::size_t count = length & 0x7f;
            if (count == 0 || count > 4 || static_cast<std::size_t>(m_end - m_p) < count)
                return false;
            length = 0;
            while (count--)
                length = (length << 8) | *m_p++;
        }
        if (static_cast<std::size_t>(m_end - m_p) < length)
            return false;
        content = reader(m_p, length);
        m_p += length;
        return true;
    }

    bool expect(std::uint8_t wanted, reader& content) {
        std::uint8_t type;
        return next(type, content) && type == wanted;
    }

    bool integer(std::int64_t& v) {
        reader c(nullptr, 0);
        if (!expect(tag::integer, c) || c.size() == 0 || c.size() > 8)
            return false;
        v = c.as_signed();
        return true;
    }

    std::size_t size() const { return static_cast<std::size_t>(m_end - m_p); }
    std::string as_string() const { return std::string(m_p, m_end); }

    std::int64_t as_signed() const {
        std::int64_t v = (size() && (*m_p & 0x80)) ? -1 : 0;
        for (const std::uint8_t* p = m_p; p != m_end; ++p)
            v = static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << 8) | *p);
        return v;
    }

    std::uint64_t as_unsigned() const {
        std::uint64_t v = 0;
        for (const std::uint8_t* p = m_p; p != m_end; ++p)
            v = (v << 8) | *p;
        return v;
    }

    bool as_oid(oid& name) const {
        name.clear();
        std::uint64_t arc = 0;
        for (const std::uint8_t* p = m_p; p != m_end; ++p) {
            arc = (arc << 7) | (*p & 0x7f);
            if (arc > 0xffffffffull * 40)
                return false;
            if (*p & 0x80)
                continue;
            if (name.empty()) {
                std::uint64_t first = arc < 80 ? arc / 40 : 2;
                name.push_back(static_cast<std::uint32_t>(first));
                name.push_back(static_cast<std::uint32_t>(arc - first * 40));
            } else {
                name.push_back(static_cast<std::uint32_t>(arc));
            }
            arc = 0;
        }
        return !name.empty() && (m_p == m_end || !(m_end[-1] & 0x80));
    }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

bool read_value(std::uint8_t type, const reader& c, value& v) {
    v.type = type;
    switch (type) {
    case tag::integer:
        if (c.size() == 0 || c.size() > 8)
            return false;
        v.number = c.as_signed();
        return true;
    case tag::counter32:
    case tag::gauge32:
    case tag::timeticks:
    case tag::counter64:
        if (c.size() == 0 || c.size() > 9)
            return false;
        v.number = static_cast<std::int64_t>(c.as_unsigned());
        return true;
    case tag::object_id:
        return c.as_oid(v.identifier);
    default:
        v.octets = c.as_string();
        return true;
    }
}

} // namespace

bytes encode(const message& m) {
    bytes list;
    for (const auto& b : m.bindings) {
        bytes pair;
        put(pair, tag::object_id, oid_content(b.name));
        put(pair, b.value.type, value_content(b.value));
        put(list, tag::sequence, pair);
    }
    bytes pdu;
    if (m.command == tag::trap_v1) {
        put(pdu, tag::object_id, oid_content(m.enterprise));
        put(pdu, tag::ip_address,
            bytes{static_cast<std::uint8_t>(m.agent_address >> 24),
                  static_cast<std::uint8_t>(m.agent_address >> 16),
                  static_cast<std::uint8_t>(m.agent_address >> 8),
                  static_cast<std::uint8_t>(m.agent_address)});
        put(pdu, tag::integer, signed_content(m.generic_trap));
        put(pdu, tag::integer, signed_content(m.specific_trap));
        put(pdu, tag::timeticks, unsigned_content(m.timestamp));
    } else {
        put(pdu, tag::integer, signed_content(m.request_id));
        put(pdu, tag::integer, signed_content(m.error_status));
        put(pdu, tag::integer, signed_content(m.error_index));
    }
    put(pdu, tag::sequence, list);
    bytes body;
    put(body, tag::integer, signed_content(m.version));
    put(body, tag::octet_string, bytes(m.community.begin(), m.community.end()));
    put(body, m.command, pdu);
    bytes out;
    put(out, tag::sequence, body);
    return out;
}

std::optional<message> decode(const bytes& data) {
    message m;
    reader all(data.data(), data.size());
    reader body(nullptr, 0);
    if (!all.expect(tag::sequence, body) || !body.integer(m.version))
        return std::nullopt;
    reader c(nullptr, 0);
    if (!body.expect(tag::octet_string, c))
        return std::nullopt;
    m.community = c.as_string();
    reader pdu(nullptr, 0);
    if (!body.next(m.command, pdu) || (m.command & 0xe0) != 0xa0)
        return std::nullopt;
    if (m.command == tag::trap_v1) {
        std::int64_t stamp = 0;
        reader e(nullptr, 0), a(nullptr, 0), t(nullptr, 0);
        if (!pdu.expect(tag::object_id, e) || !e.as_oid(m.enterprise) || !pdu.expect(tag::ip_address, a) ||
            a.size() != 4 || !pdu.integer(m.generic_trap) || !pdu.integer(m.specific_trap) ||
            !pdu.expect(tag::timeticks, t))
            return std::nullopt;
        m.agent_address = static_cast<std::uint32_t>(a.as_unsigned());
        stamp = static_cast<std::int64_t>(t.as_unsigned());
        m.timestamp = static_cast<std::uint32_t>(stamp);
    } else if (!pdu.integer(m.request_id) || !pdu.integer(m.error_status) || !pdu.integer(m.error_index)) {
        return std::nullopt;
    }
    reader list(nullptr, 0);
    if (!pdu.expect(tag::sequence, list))
        return std::nullopt;
    while (!list.done()) {
        reader pair(nullptr, 0), name(nullptr, 0), v(nullptr, 0);
        binding b;
        std::uint8_t type;
        if (!list.expect(tag::sequence, pair) || !pair.expect(tag::object_id, name) || !name.as_oid(b.name) ||
            !pair.next(type, v) || !read_value(type, v, b.value))
            return std::nullopt;
        m.bindings.push_back(std::move(b));
    }
    return m;
}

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

} // namespace modemagent
