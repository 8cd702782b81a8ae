// The configuration text engine shared by the builds: the key catalogue look-up, the key line grammar,
// the field descriptors and their setters, the reading of a text into an image and the writing of an
// image into a text. A build contributes constant tables and a few hooks (see qx71.h).
//
//     tuneboard::configuration config(tuneboard::qx71::build());
//     if (auto failure = tuneboard::read_text(config, text)) show(failure->message);
//     std::string out = tuneboard::write_text(config);
#pragma once

#include <tuneboard/error.h>
#include <tuneboard/image.h>
#include <tuneboard/kinds.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuneboard {

// Case folded A to Z, whole names; "<text>: Unrecognized option." when none is equal.
std::uint8_t find_key(std::span<const std::string_view> names, std::string_view text);
// "INVALID KEY TYPE" for an index past the catalogue.
std::string key_name(std::span<const std::string_view> names, std::size_t index);
// name, "#", element, one blank, blanks up to 21 characters, "= ".
std::string line_prefix(std::string_view name, std::int32_t element);

// One key line as "%40[^#]#%4d = %256[^\0]" reads it; "Parse error" when the key or the index is missing.
struct key_line {
    std::string key;
    std::int32_t element = 0;
    std::string value;
};
key_line parse_line(std::string_view line);

// A setter's range and its message in one of three shapes, limits in display units.
enum class shape : std::uint8_t { within, zero_or_within, at_most };
struct range {
    const char* name;
    std::int64_t low;
    std::int64_t high;
    shape form;
    const char* low_text;
    const char* high_text;
    const char* zero_text = "0";
};
void check_range(const range& r, std::int64_t value);

// How a key's value is read and written.
enum class form : std::uint8_t {
    ignored,     // accepted; nothing stored; the line is kept
    option_byte, // the whole byte holds the option value
    option_bits, // `width` bits from bit `shift`
    option_u16,
    address,
    address_bits,
    mac,
    hex_key,
    user_password, // name at offset, password at offset + width; both `width` characters
    model,
    text, // `width` characters
    u8,
    u16,
    port,          // u16, written "%hu [0x%04hX]"
    u32,           // decimal number stored as an unsigned 32-bit integer
    s32,           // signed 32-bit
    percent,       // u8 with "%"
    seconds,       // u16 with " seconds"
    milliseconds,  // u16, written with the byte count at the reference rate
    tenths,        // u32 tenths of a dB, written "%2d.%1d"
    mhz,           // u32 units of 100 Hz, read as bare MHz, written "%04d.%04d"
    kbps,          // u32 bit/s, read as bare kbit/s, written "%04d.%03d"
    power,         // s32 tenths of a dBm read as a magnitude, written "%02d.%1d" of its negation
    signed_tenths, // s32 tenths of a dBm read with its sign, written "%2d.%1d" with the sign kept
    special,       // read and written by the build's hooks
};

struct key_spec {
    form kind = form::ignored;
    std::uint16_t offset = 0;
    std::uint16_t width = 0; // bytes of a text, bits of option_bits
    std::uint8_t shift = 0;
    std::uint16_t count = 1;  // elements of a table key; 1 for a scalar
    std::uint16_t stride = 0; // bytes between elements
    const option_list* options = nullptr;
    const range* limits = nullptr;
    bool ignores_index = false;
    bool keep_line = false; // stored and also kept, since the writer never emits it
};

class configuration;

// The factory values that are settings rather than code: the three access levels and the DES key that
// fills every key slot (never written out: the slots carry no marker until a text fills them).
struct factory_settings {
    std::string admin_user = "tekkgro";
    std::string admin_password = "bramble";
    std::string readonly_user = "ykvrerb";
    std::string readonly_password = "8529";
    std::string readwrite_user = "inwlcvfu";
    std::string readwrite_password = "8529";
    std::array<std::uint8_t, 24> des_key{};
};

// The settings under HKEY_LOCAL_MACHINE\Software\Tarnwick\KRX\3.0\Tuneboard (REG_SZ values AdminUser,
// AdminPassword, ReadOnlyUser, ReadOnlyPassword, ReadWriteUser, ReadWritePassword, and FactoryDesKey as
// 48 hexadecimal digits); a value that is missing or does not fit its field keeps its default.
factory_settings load_factory_settings();

enum class condition : std::uint8_t {
    always,
    address_set,   // the key's address is not 0.0.0.0
    full_features, // model code 52 or 53
    other_model,   // neither 52 nor 53
    below_two_demods,
    two_or_more_demods,
};

struct write_step {
    std::uint8_t key;
    condition when = condition::always;
    std::int32_t element = 0;
};

struct build {
    std::span<const std::string_view> names;
    std::span<const key_spec> specs;
    std::size_t image_size;
    std::span<const write_step> program;
    // Resets an image to the factory values.
    void (*reset)(image&, const factory_settings&);
    // Applies a line the generic store does not handle (form::special and keys with effects of their own);
    // returns false to let the generic store handle it.
    bool (*apply)(configuration&, std::uint8_t key, std::int32_t element, std::string_view value);
    // Writes the lines of a special key or a step with a writing of its own; false for the generic writer.
    bool (*write)(const configuration&, const write_step&, std::vector<std::string>& lines);
    // The model record's model code and demodulator count.
    std::uint16_t (*model_code)(const image&);
    std::uint16_t (*demodulators)(const image&);
};

// A working image with the lines that reading accepted and the writer would otherwise lose.
class configuration {
public:
    explicit configuration(const build& b, factory_settings settings = {})
        : m_build(&b), m_image(b.image_size), m_settings(std::move(settings)) {}
    const build& definition() const noexcept { return *m_build; }
    image& working() noexcept { return m_image; }
    const image& working() const noexcept { return m_image; }
    std::vector<std::string>& kept_lines() noexcept { return m_kept; }
    const std::vector<std::string>& kept_lines() const noexcept { return m_kept; }
    // Clears every byte, then the factory values; forgets kept lines.
    void reset();

    friend bool operator==(const configuration& a, const configuration& b) noexcept {
        return a.m_image == b.m_image && a.m_kept == b.m_kept;
    }

private:
    const build* m_build;
    image m_image;
    factory_settings m_settings;
    std::vector<std::string> m_kept;
};

// Applies one key line (lines under 4 characters are ignored).
void read_line(configuration& config, std::string_view line);

// The generic store of one element by its descriptor; option kinds wrap their errors with
// "in data field for key %s.".
void store_value(configuration& config, std::uint8_t key, std::int32_t element, std::string_view value);
// The generic text of one element.
std::string value_text(const configuration& config, std::uint8_t key, std::int32_t element);

struct read_failure {
    std::size_t line; // 1-based
    std::string message;
};
// Resets, then reads every line after the header; stops at the first failure, reported as the transfer
// dialog shows it: the text without its final ".", then " in <header> at line <n>.".
std::optional<read_failure> read_text(configuration& config, std::string_view text,
                                      std::string_view header = "Param File");
std::string transfer_message(const error& e, std::string_view header, std::size_t line);

// The header line as written: one LF added when the header is 11 characters ending in CR, then LFs up
// to 11 characters, then the line end ("Param File" gives "Param File", LF, LF).
std::string header_line(std::string_view header);
// The header line, every key line in the build's order, then the kept lines.
std::string write_text(const configuration& config, std::string_view header = "Param File");
// The key lines alone; returns their byte count, each line with its LF.
std::size_t write_lines(const configuration& config, std::vector<std::string>& lines);

} // namespace tuneboard
