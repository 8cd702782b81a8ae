#include <tuneboard/error.h>
#include <tuneboard/kinds.h>
#include <tuneboard/number.h>
#include <tuneboard/text.h>

#include <cstring>

namespace tuneboard {

namespace {

bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char upper_hex[] = "0123456789ABCDEF";

void put_hex_byte(std::string& out, std::uint8_t b) {
    out.push_back(upper_hex[b >> 4]);
    out.push_back(upper_hex[b & 15]);
}

} // namespace

std::int32_t read_option(const option_list& list, std::string_view text) {
    std::string_view compared = text.size() > 300 ? text.substr(0, 300) : text;
    for (const option& o : list.options)
        if (equal_nocase(compared, o.text))
            return o.value;
    raise_unrecognized(text);
}

const char* write_option(const option_list& list, std::int32_t value) noexcept {
    for (const option& o : list.options)
        if (o.value == value)
            return o.text;
    return list.options[list.fallback].text;
}

const char* option_text_at(const option_list& list, std::size_t position) noexcept {
    return position < list.options.size() ? list.options[position].text : list.outside;
}

ipv4 read_address(const char*& cursor) {
    ipv4 result{};
    const char* p = cursor;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                throw generic_error("Invalid IP address format.");
            ++p;
        }
        if (*p < '0' || *p > '9')
            throw generic_error("Invalid IP address format.");
        std::uint32_t value = 0;
        while (*p >= '0' && *p <= '9')
            value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
        result[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    }
    while (is_blank(*p))
        ++p;
    cursor = p;
    return result;
}

ipv4 read_address(std::string_view text) {
    if (text == "NOT-DEFINED")
        return {};
    std::string copy(text);
    const char* p = copy.c_str();
    return read_address(p);
}

std::string dotted(const ipv4& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

std::string write_address(const ipv4& address) {
    return address == ipv4{} ? std::string("NOT-DEFINED") : dotted(address);
}

void check_subnet_bits(std::uint32_t bits) {
    if (bits != 0 && bits != 32 && (bits < 8 || bits > 30))
        throw generic_error("The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.");
}

address_bits read_address_bits(std::string_view text) {
    if (text.find('*') != std::string_view::npos || equal_nocase(text, "NOT-DEFINED/NA"))
        return {};
    std::string copy(text);
    const char* p = copy.c_str();
    address_bits result;
    result.address = read_address(p);
    if (*p != '/')
        throw generic_error("Address not immediately followed by slash.");
    ++p;
    std::uint32_t bits = read_unsigned(p, 255);
    check_subnet_bits(bits);
    result.bits = static_cast<std::uint8_t>(bits);
    return result;
}

std::array<std::uint8_t, 6> read_mac(std::string_view text) {
    if (text.size() != 17)
        throw generic_error("Invalid MAC address format.\nPlease use xx-xx-xx-xx-xx-xx format.");
    std::array<std::uint8_t, 6> mac{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            if (text[pos] != '-')
                throw generic_error("Invalid MAC address format");
            ++pos;
        }
        // A %02X conversion: one or two hexadecimal digits.
        int hi = hex_digit(text[pos]);
        if (hi < 0)
            throw generic_error("Invalid MAC address format");
        ++pos;
        int value = hi;
        if (pos < text.size() && hex_digit(text[pos]) >= 0)
            value = value * 16 + hex_digit(text[pos++]);
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::string write_mac(std::span<const std::uint8_t> mac) {
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i)
            out.push_back('-');
        put_hex_byte(out, mac[i]);
    }
    return out;
}

std::array<std::uint8_t, 24> read_hex_key(std::string_view text) {
    std::array<std::uint8_t, 24> key{};
    std::size_t pos = 0;
    for (auto& byte : key) {
        if (pos < text.size() && hex_digit(text[pos]) < 0)
            ++pos;
        // The text ends before this byte's two digits.
        if (pos + 2 > text.size())
            throw generic_error("Error parsing hex string.");
        int hi = pos < text.size() ? hex_digit(text[pos]) : -1;
        int lo = pos + 1 < text.size() ? hex_digit(text[pos + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw generic_error("Error parsing hex digits.");
        byte = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    return key;
}

std::string write_hex_key(std::span<const std::uint8_t> key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i && i % 8 == 0)
            out.push_back(' ');
        put_hex_byte(out, key[i]);
    }
    return out;
}

void read_user_password(std::string_view text, std::span<std::uint8_t> name,
                        std::span<std::uint8_t> password) {
    std::fill(name.begin(), name.end(), std::uint8_t{0});
    std::fill(password.begin(), password.end(), std::uint8_t{0});
    // "%80[^/]/%80s": the name up to the first "/", then the password's run up to a blank.
    std::size_t slash = text.find('/');
    std::string_view user = text.substr(0, std::min<std::size_t>(std::min(slash, text.size()), 80));
    if (user.empty())
        throw generic_error("Parse error looking for two fields separated by slash.");
    std::string_view word;
    if (slash != std::string_view::npos && user.size() == slash) {
        std::size_t start = slash + 1;
        while (start < text.size() && is_blank(text[start]))
            ++start;
        std::size_t end = start;
        while (end < text.size() && !is_blank(text[end]) && end - start < 80)
            ++end;
        word = text.substr(start, end - start);
    }
    if (word.empty()) {
        if (equal_nocase(user, "none"))
            return;
        throw generic_error("Parse error looking for two fields separated by slash.");
    }
    // Both are checked before either is stored, so a refused pair leaves both fields empty.
    bool any = equal_nocase(word, "any");
    if (user.size() > name.size())
        throw string_length_error(static_cast<std::int32_t>(user.size() - name.size()));
    if (!any && word.size() > password.size())
        throw string_length_error(static_cast<std::int32_t>(word.size() - password.size()));
    store_fixed_text(name, user);
    if (!any)
        store_fixed_text(password, word);
}

std::string write_user_password(std::string_view name, std::string_view password) {
    if (name.empty())
        return "NONE";
    return std::string(name) + "/" + (password.empty() ? std::string("ANY") : std::string(password));
}

namespace {

// A "%d" conversion: blanks, optional sign, digits; the value kept as its low 32 bits.
bool scan_int(const char*& p, std::int64_t& out) {
    while (is_blank(*p))
        ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (*q < '0' || *q > '9')
        return false;
    std::uint64_t v = 0;
    while (*q >= '0' && *q <= '9')
        v = v * 10 + static_cast<std::uint64_t>(*q++ - '0');
    out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    p = q;
    return true;
}

} // namespace

model_record read_model(std::string_view text) {
    std::string copy(text);
    const char* p = copy.c_str();
    std::int64_t n[3];
    for (int i = 0; i < 3; ++i) {
        if (!scan_int(p, n[i]) || *p != ':')
            throw generic_error("Parse error");
        ++p;
    }
    while (is_blank(*p))
        ++p;
    const char* start = p;
    while (*p && !is_blank(*p))
        ++p;
    // An empty model name is the writer's form of an unset record; anything else needs its word.
    if (p == start && *p)
        throw generic_error("Parse error");
    model_record m;
    m.code = static_cast<std::uint16_t>(n[0]);
    m.modulators = static_cast<std::uint16_t>(n[1]);
    m.demodulators = static_cast<std::uint16_t>(n[2]);
    m.name.assign(start, p);
    return m;
}

std::string pad_number(std::int64_t value, int width, bool zero_pad) {
    bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (zero_pad) {
        int room = width - static_cast<int>(digits.size()) - (negative ? 1 : 0);
        if (room > 0)
            digits.insert(0, static_cast<std::size_t>(room), '0');
        return negative ? "-" + digits : digits;
    }
    if (negative)
        digits.insert(0, 1, '-');
    return pad_left(digits, static_cast<std::size_t>(width < 0 ? 0 : width));
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    std::string out;
    if (text.size() < width)
        out.append(width - text.size(), ' ');
    out.append(text);
    return out;
}

std::string write_kbps(std::uint32_t bps) {
    return pad_number(bps / 1000, 4, true) + "." + pad_number(bps % 1000, 3, true);
}

std::string write_mhz(std::uint32_t units) {
    return pad_number(units / 10000, 4, true) + "." + pad_number(units % 10000, 4, true);
}

std::string write_tenths(std::int32_t tenths) {
    return pad_number(tenths / 10, 2) + "." + pad_number(tenths % 10, 1);
}

std::string write_negated_tenths(std::int32_t tenths) {
    std::int64_t v = -static_cast<std::int64_t>(tenths);
    return pad_number(v / 10, 2, true) + "." + pad_number(v % 10, 1);
}

std::string write_signed_tenths(std::int32_t tenths) {
    std::int64_t v = tenths;
    std::int64_t digit = v < 0 ? -(v % 10) : v % 10;
    std::string whole = v < 0 && v > -10 ? std::string("-0") : pad_number(v / 10, 2);
    return whole + "." + pad_number(digit, 1);
}

std::string write_ms_bytes(std::uint16_t ms, std::uint32_t rate) {
    std::uint64_t bytes = std::uint64_t{rate} * ms / 8000;
    return pad_number(static_cast<std::int16_t>(ms), 4) + " mSec (" +
           pad_number(static_cast<std::int32_t>(bytes), 5) + " bytes)";
}

std::string write_port(std::uint16_t port) {
    std::string hex;
    for (int shift = 12; shift >= 0; shift -= 4)
        hex.push_back(upper_hex[(port >> shift) & 15]);
    return std::to_string(port) + " [0x" + hex + "]";
}

} // namespace tuneboard
