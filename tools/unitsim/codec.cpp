#include "codec.h"

namespace unitsim {

namespace {

// A read position over a datagram; every take fails instead of passing the end.
class cursor {
public:
    explicit cursor(std::span<const std::uint8_t> data) : m_rest(data) {}

    bool u8(std::uint8_t& value) {
        if (m_rest.empty())
            return false;
        value = m_rest[0];
        m_rest = m_rest.subspan(1);
        return true;
    }
    bool u16(std::uint16_t& value) {
        if (m_rest.size() < 2)
            return false;
        value = static_cast<std::uint16_t>(m_rest[0] << 8 | m_rest[1]);
        m_rest = m_rest.subspan(2);
        return true;
    }
    bool u32(std::uint32_t& value) {
        std::uint16_t high = 0;
        std::uint16_t low = 0;
        if (m_rest.size() < 4 || !u16(high) || !u16(low))
            return false;
        value = static_cast<std::uint32_t>(high) << 16 | low;
        return true;
    }
    bool take(std::size_t count, std::span<const std::uint8_t>& out) {
        if (m_rest.size() < count)
            return false;
        out = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return true;
    }
    std::size_t left() const { return m_rest.size(); }

private:
    std::span<const std::uint8_t> m_rest;
};

bool read_blocks(cursor& in, std::size_t count, std::vector<block>& out) {
    for (std::size_t i = 0; i < count; ++i) {
        block b;
        std::uint16_t length = 0;
        std::span<const std::uint8_t> payload;
        if (!in.u8(b.command) || !in.u16(length) || !in.take(length, payload))
            return false;
        b.payload.assign(payload.begin(), payload.end());
        out.push_back(std::move(b));
    }
    return true;
}

void put_u16(bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_items(bytes& out, const std::vector<bytes>& items) {
    for (const bytes& item : items) {
        put_u16(out, item.size());
        out.insert(out.end(), item.begin(), item.end());
    }
}

} // namespace

std::optional<std::vector<block>> parse_blocks(std::span<const std::uint8_t> datagram) {
    cursor in(datagram);
    std::uint8_t reserved = 0;
    std::uint8_t letter = 0;
    std::uint8_t count = 0;
    if (!in.u8(reserved) || !in.u8(letter) || !in.u8(count) || reserved != 0 ||
        (letter != 'C' && letter != 'M'))
        return std::nullopt;
    std::vector<block> blocks;
    if (!read_blocks(in, count, blocks))
        return std::nullopt;
    return blocks;
}

std::optional<std::vector<record>> parse_records(std::span<const std::uint8_t> datagram) {
    cursor in(datagram);
    std::uint8_t reserved = 0;
    std::uint8_t letter = 0;
    std::uint8_t count = 0;
    if (!in.u8(reserved) || !in.u8(letter) || !in.u8(count) || reserved != 0 ||
        (letter != '@' && letter != 'L'))
        return std::nullopt;
    std::vector<record> records;
    for (std::uint8_t r = 0; r < count; ++r) {
        record rec;
        std::uint8_t targets = 0;
        if (!in.u8(targets))
            return std::nullopt;
        for (std::uint8_t t = 0; t < targets; ++t) {
            std::uint32_t address = 0;
            if (!in.u32(address))
                return std::nullopt;
            rec.addresses.push_back(address);
        }
        std::uint16_t length = 0;
        std::span<const std::uint8_t> body;
        if (!in.u16(length) || !in.take(length, body))
            return std::nullopt;
        // The record length counts its block-count byte and its blocks, nothing else.
        cursor inner(body);
        std::uint8_t blocks = 0;
        if (!inner.u8(blocks) || !read_blocks(inner, blocks, rec.blocks) || inner.left() != 0)
            return std::nullopt;
        records.push_back(std::move(rec));
    }
    return records;
}

bytes write_d_reply(const std::vector<bytes>& items) {
    bytes out{0x00, 'D', static_cast<std::uint8_t>(items.size())};
    put_items(out, items);
    return out;
}

bytes write_a_reply(const std::vector<std::vector<bytes>>& records) {
    bytes out{0x00, 'A', static_cast<std::uint8_t>(records.size())};
    for (const auto& items : records) {
        out.push_back(static_cast<std::uint8_t>(items.size()));
        put_items(out, items);
    }
    return out;
}

std::string to_hex(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

std::optional<bytes> from_hex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return std::nullopt;
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
        i += 2;
    }
    return out;
}

namespace {

std::uint32_t be32(const bytes& p, std::size_t at) {
    return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 | std::uint32_t{p[at + 2]} << 8 |
           p[at + 3];
}
std::uint32_t le32(const bytes& p, std::size_t at) {
    return std::uint32_t{p[at]} | std::uint32_t{p[at + 1]} << 8 | std::uint32_t{p[at + 2]} << 16 |
           std::uint32_t{p[at + 3]} << 24;
}
std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}
std::string hex2(std::uint8_t v) {
    constexpr char digits[] = "0123456789abcdef";
    return {digits[v >> 4], digits[v & 0x0F]};
}

} // namespace

std::string describe_switch_block(const block& b) {
    const bytes& p = b.payload;
    switch (b.command) {
    case 23:
        if (p.size() != 20)
            return "malformed";
        return "tune first=" + dotted(be32(p, 0)) + " if=" + std::to_string(le32(p, 4)) +
               " rate=" + std::to_string(le32(p, 8)) + " power=" + std::to_string(p[12] | p[13] << 8) +
               " key=" + std::to_string(p[14]) + " flags=" + hex2(p[16]) + " codes=" + std::to_string(p[17]) +
               "/" + std::to_string(p[18]) + "/" + std::to_string(p[19]);
    case 22:
        if (p.size() != 8)
            return "malformed";
        return "attach key=" + std::to_string(p[0]) + " unit=" + dotted(be32(p, 2)) +
               " value=" + std::to_string(p[7]);
    case 21: {
        if (p.empty() || p.size() != 1 + std::size_t{p[0]} * 10)
            return "malformed";
        std::string text = "pairs " + std::to_string(p[0]);
        for (std::size_t at = 1; at < p.size(); at += 10)
            text += " " + std::to_string(p[at]) + ":" + std::to_string(p[at + 1]) + ":" +
                    std::to_string(be32(p, at + 2)) + ":" + std::to_string(be32(p, at + 6));
        return text;
    }
    default:
        return {};
    }
}

} // namespace unitsim
