// The value kinds of the configuration text: option lists, addresses, keys, texts, and their readers and
// writers. Readers raise tuneboard errors with the words the transfer dialog and the pages show.
#pragma once

#include <tuneboard/image.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tuneboard {

struct option {
    const char* text;
    std::int32_t value;
};

// An ordered list of option texts; a stored value that no option has is written as the text at
// position `fallback`; a position outside the list reads as `outside`.
struct option_list {
    std::span<const option> options;
    std::size_t fallback = 0;
    const char* outside = "UNDEFINED";
};

// The first option equal to text without regard to case (A to Z); else "<text>: Unrecognized option.".
std::int32_t read_option(const option_list& list, std::string_view text);
const char* write_option(const option_list& list, std::int32_t value) noexcept;
const char* option_text_at(const option_list& list, std::size_t position) noexcept;

// "NOT-DEFINED" (this case only) or four dotted decimal numbers, each kept to its low 8 bits.
// "Invalid IP address format.".
ipv4 read_address(std::string_view text);
// The cursor form: stops after the fourth number and skips the blanks behind it.
ipv4 read_address(const char*& cursor);
std::string write_address(const ipv4& address); // "NOT-DEFINED" for 0.0.0.0
std::string dotted(const ipv4& address);        // always "%u.%u.%u.%u"

struct address_bits {
    ipv4 address{};
    std::uint8_t bits = 0;
};
// "*" anywhere or "NOT-DEFINED/NA" (any case) is 0.0.0.0/0; else address, blanks, "/", bits (0, 8..30, 32).
address_bits read_address_bits(std::string_view text);
void check_subnet_bits(std::uint32_t bits);

std::array<std::uint8_t, 6> read_mac(std::string_view text);
std::string write_mac(std::span<const std::uint8_t> mac);

std::array<std::uint8_t, 24> read_hex_key(std::string_view text);
// Three groups of 16 upper-case digits behind single blanks, without the first blank.
std::string write_hex_key(std::span<const std::uint8_t> key);

// "name/password", "name/ANY" (no password), "NONE" (no name). Both fields are emptied first.
void read_user_password(std::string_view text, std::span<std::uint8_t> name,
                        std::span<std::uint8_t> password);
std::string write_user_password(std::string_view name, std::string_view password);

struct model_record {
    std::uint16_t code = 0;
    std::uint16_t modulators = 0;
    std::uint16_t demodulators = 0;
    std::string name;
};
// "%d:%d:%d:%s"; "Parse error" for fewer fields.
model_record read_model(std::string_view text);

// The fixed number forms of the writer.
std::string write_kbps(std::uint32_t bits_per_second); // "%04d.%03d"
std::string write_mhz(std::uint32_t hundreds_of_hz);   // "%04d.%04d"
std::string write_tenths(std::int32_t tenths);         // "%2d.%1d"
std::string write_negated_tenths(std::int32_t tenths); // "%02d.%1d" of the negated value
// "%2d.%1d" of the whole part and the unsigned tenths digit; -9..-1 keep their "-" before the 0.
std::string write_signed_tenths(std::int32_t tenths);
std::string write_ms_bytes(std::uint16_t ms, std::uint32_t rate); // "%4hd mSec (%5d bytes)"
std::string write_port(std::uint16_t port);                       // "%hu [0x%04hX]"

// Right-aligned decimal in width (zero-padded when zero_pad), "-" before a negative number.
std::string pad_number(std::int64_t value, int width, bool zero_pad = false);
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

} // namespace tuneboard
