#include <tuneboard/config_text.h>
#include <tuneboard/number.h>
#include <tuneboard/text.h>

namespace tuneboard {

namespace {

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string number_text(std::int64_t v) {
    return std::to_string(v);
}

} // namespace

std::uint8_t find_key(std::span<const std::string_view> names, std::string_view text) {
    std::string_view compared = text.size() > 300 ? text.substr(0, 300) : text;
    // Names are unique without regard to case, so the cheap length and first-letter tests decide nothing
    // but speed.
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        if (name.size() == compared.size() && !name.empty() && fold(name[0]) == fold(compared[0]) &&
            equal_nocase(compared, name))
            return static_cast<std::uint8_t>(i);
    }
    raise_unrecognized(text);
}

std::string key_name(std::span<const std::string_view> names, std::size_t index) {
    return index < names.size() ? std::string(names[index]) : std::string("INVALID KEY TYPE");
}

std::string line_prefix(std::string_view name, std::int32_t element) {
    std::string out(name);
    out += '#';
    out += number_text(element);
    out += ' ';
    if (out.size() < 21)
        out.append(21 - out.size(), ' ');
    out += "= ";
    return out;
}

key_line parse_line(std::string_view line) {
    key_line result;
    std::size_t pos = 0;
    // %40[^#]
    while (pos < line.size() && pos < 40 && line[pos] != '#' && line[pos] != 0)
        ++pos;
    if (pos == 0 || pos >= line.size() || line[pos] != '#')
        throw generic_error("Parse error");
    result.key.assign(line.substr(0, pos));
    ++pos;
    // %4d: blanks, then at most 4 characters of sign and digits.
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    std::size_t start = pos;
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-'))
        negative = line[pos++] == '-';
    std::int32_t value = 0;
    std::size_t digits = 0;
    while (pos < line.size() && pos - start < 4 && line[pos] >= '0' && line[pos] <= '9') {
        value = value * 10 + (line[pos++] - '0');
        ++digits;
    }
    if (digits == 0)
        throw generic_error("Parse error");
    result.element = negative ? -value : value;
    // " = ": any run of blanks, "=", any run of blanks; then the value, at most 256 characters.
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return result;
    ++pos;
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    std::string_view value_text = line.substr(pos);
    std::size_t nul = value_text.find('\0');
    if (nul != std::string_view::npos)
        value_text = value_text.substr(0, nul);
    result.value.assign(value_text.substr(0, 256));
    return result;
}

void check_range(const range& r, std::int64_t value) {
    bool ok = value >= r.low && value <= r.high;
    if (r.form == shape::zero_or_within)
        ok = ok || value == 0;
    if (ok)
        return;
    std::string text = "The ";
    text += r.name;
    switch (r.form) {
    case shape::within:
        text = text + " must be within " + r.low_text + " and " + r.high_text + ".";
        break;
    case shape::zero_or_within:
        text = text + " must be equal to " + r.zero_text + " or within " + r.low_text + " and " +
               r.high_text + ".";
        break;
    case shape::at_most:
        text = text + " must be less than or equal to " + r.high_text + ".";
        break;
    }
    throw text_error(std::move(text));
}

void configuration::reset() {
    m_image.clear();
    m_build->reset(m_image, m_settings);
    m_kept.clear();
}

namespace {

bool is_option(form f) noexcept {
    return f == form::option_byte || f == form::option_bits || f == form::option_u16;
}

std::size_t element_offset(const key_spec& spec, std::int32_t element) {
    return spec.offset + static_cast<std::size_t>(spec.count > 1 ? element : 0) * spec.stride;
}

decimal parse_scaled(std::string_view text, const unit_row* units, std::size_t unit_count, const char* suffix,
                     const decimal& scale) {
    std::string copy(text);
    const char* p = copy.c_str();
    decimal value = read_decimal(p);
    if (units)
        value = with_editor_errors([&] { return value * read_unit(p, std::span(units, unit_count)); });
    else if (suffix)
        skip_suffix(p, suffix);
    return with_editor_errors([&] { return value / scale; });
}

void store_generic(image& img, const key_spec& spec, std::int32_t element, std::string_view value) {
    std::size_t at = element_offset(spec, element);
    auto checked = [&](std::int64_t v) {
        if (spec.limits)
            check_range(*spec.limits, v);
    };
    switch (spec.kind) {
    case form::ignored:
    case form::special:
        return;
    case form::option_byte: {
        std::int32_t v = read_option(*spec.options, value);
        img.set_u8(at, static_cast<std::uint8_t>(v));
        return;
    }
    case form::option_bits:
        img.set_bits(at, spec.shift, spec.width, static_cast<unsigned>(read_option(*spec.options, value)));
        return;
    case form::option_u16:
        img.set_u16(at, static_cast<std::uint16_t>(read_option(*spec.options, value)));
        return;
    case form::address:
        img.set_address(at, read_address(value));
        return;
    case form::address_bits: {
        address_bits a = read_address_bits(value);
        img.set_address(at, a.address);
        img.set_u8(at + 4, a.bits);
        return;
    }
    case form::mac: {
        auto mac = read_mac(value);
        std::copy(mac.begin(), mac.end(), img.bytes(at, 6).begin());
        return;
    }
    case form::hex_key: {
        auto key = read_hex_key(value);
        std::copy(key.begin(), key.end(), img.bytes(at, 24).begin());
        return;
    }
    case form::user_password:
        read_user_password(value, img.bytes(at, spec.width), img.bytes(at + spec.width, spec.width));
        return;
    case form::model: {
        model_record m = read_model(value);
        std::uint8_t name[16];
        store_fixed_text(name, m.name);
        img.set_u16(at, m.code);
        img.set_u16(at + 2, m.modulators);
        img.set_u16(at + 4, m.demodulators);
        std::copy(std::begin(name), std::end(name), img.bytes(at + 6, 16).begin());
        return;
    }
    case form::text:
        img.set_text(at, spec.width, value);
        return;
    case form::u8:
    case form::u16:
    case form::port: {
        std::string copy(value);
        const char* p = copy.c_str();
        std::uint32_t v = read_unsigned(p, spec.kind == form::u8 ? 255 : 65535);
        checked(v);
        if (spec.kind == form::u8)
            img.set_u8(at, static_cast<std::uint8_t>(v));
        else
            img.set_u16(at, static_cast<std::uint16_t>(v));
        return;
    }
    case form::u32: {
        std::uint32_t v = to_unsigned(parse_scaled(value, nullptr, 0, nullptr, decimal(1)), UINT32_MAX);
        checked(v);
        img.set_u32(at, v);
        return;
    }
    case form::s32: {
        std::int32_t v = to_signed32(parse_scaled(value, nullptr, 0, nullptr, decimal(1)));
        checked(v);
        img.set_s32(at, v);
        return;
    }
    case form::percent: {
        std::uint32_t v = to_unsigned(parse_scaled(value, nullptr, 0, "%", decimal(1)), 255);
        checked(v);
        img.set_u8(at, static_cast<std::uint8_t>(v));
        return;
    }
    case form::seconds: {
        std::uint32_t v = to_unsigned(parse_scaled(value, nullptr, 0, " seconds", decimal(1)), 65535);
        checked(v);
        img.set_u16(at, static_cast<std::uint16_t>(v));
        return;
    }
    case form::milliseconds: {
        std::uint32_t v = to_unsigned(parse_scaled(value, nullptr, 0, nullptr, decimal(1)), 65535);
        checked(v);
        img.set_u16(at, static_cast<std::uint16_t>(v));
        return;
    }
    case form::tenths: {
        std::uint32_t v = to_unsigned(parse_scaled(value, nullptr, 0, " dB", decimal(1, -1)), UINT32_MAX);
        checked(v);
        img.set_u32(at, v);
        return;
    }
    case form::mhz: {
        std::string text = std::string(value) + " MHz";
        std::uint32_t v =
            to_unsigned(parse_scaled(text, frequency_units, 10, nullptr, decimal(100)), UINT32_MAX);
        checked(v);
        img.set_u32(at, v);
        return;
    }
    case form::kbps: {
        std::string text = std::string(value) + " Kbps";
        std::uint32_t v =
            to_unsigned(parse_scaled(text, bit_rate_units, 10, nullptr, decimal(1)), UINT32_MAX);
        checked(v);
        img.set_u32(at, v);
        return;
    }
    case form::power: {
        std::string text = "-" + std::string(value);
        std::int32_t v = to_signed32(parse_scaled(text, nullptr, 0, " dBm", decimal(1, -1)));
        checked(v);
        img.set_s32(at, v);
        return;
    }
    case form::signed_tenths: {
        std::int32_t v = to_signed32(parse_scaled(value, nullptr, 0, " dBm", decimal(1, -1)));
        checked(v);
        img.set_s32(at, v);
        return;
    }
    }
}

} // namespace

void store_value(configuration& config, std::uint8_t key, std::int32_t element, std::string_view value) {
    const build& b = config.definition();
    const key_spec& spec = b.specs[key];
    if (!is_option(spec.kind)) {
        store_generic(config.working(), spec, element, value);
        return;
    }
    try {
        store_generic(config.working(), spec, element, value);
    } catch (const error& e) {
        throw text_error("in data field for key " + key_name(b.names, key) + ".", e);
    }
}

void read_line(configuration& config, std::string_view line) {
    if (line.size() < 4)
        return;
    key_line parsed = parse_line(line);
    const build& b = config.definition();
    std::uint8_t key = find_key(b.names, parsed.key);
    const key_spec& spec = b.specs[key];
    if (equal_nocase(parsed.value, "NOT-DEFINED") || equal_nocase(parsed.value, "UNDEFINED")) {
        if (spec.kind == form::ignored || spec.keep_line)
            config.kept_lines().emplace_back(line);
        return;
    }
    if (!spec.ignores_index && static_cast<std::uint32_t>(parsed.element) >= spec.count)
        throw generic_error("Index out of range.");
    if (!b.apply(config, key, parsed.element, parsed.value))
        store_value(config, key, parsed.element, parsed.value);
    if (spec.kind == form::ignored || spec.keep_line)
        config.kept_lines().emplace_back(line);
}

std::string transfer_message(const error& e, std::string_view header, std::size_t line) {
    std::string text = e.text();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " in " + std::string(header) + " at line " + std::to_string(line) + ".";
}

std::optional<read_failure> read_text(configuration& config, std::string_view text, std::string_view header) {
    config.reset();
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos)
            break; // text after the last line end is no line
        std::string_view line = text.substr(pos, lf - pos);
        pos = lf + 1;
        if (++number == 1)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        try {
            if (line.size() > 300)
                throw generic_error("Maximum record length exceeded.");
            read_line(config, line);
        } catch (const error& e) {
            return read_failure{number, transfer_message(e, header, number)};
        } catch (const std::exception& e) {
            return read_failure{number, std::string(e.what()) + " in " + std::string(header) + " at line " +
                                            std::to_string(number) + "."};
        }
    }
    return std::nullopt;
}

std::string value_text(const configuration& config, std::uint8_t key, std::int32_t element) {
    const build& b = config.definition();
    const key_spec& spec = b.specs[key];
    const image& img = config.working();
    std::size_t at = element_offset(spec, element);
    switch (spec.kind) {
    case form::ignored:
    case form::special:
        return {};
    case form::option_byte:
        return write_option(*spec.options, img.u8(at));
    case form::option_bits:
        return write_option(*spec.options, static_cast<std::int32_t>(img.bits(at, spec.shift, spec.width)));
    case form::option_u16:
        return write_option(*spec.options, img.u16(at));
    case form::address:
        return write_address(img.address(at));
    case form::address_bits:
        return dotted(img.address(at)) + "/" + std::to_string(img.u8(at + 4));
    case form::mac:
        return write_mac(img.bytes(at, 6));
    case form::hex_key:
        return write_hex_key(img.bytes(at, 24));
    case form::user_password:
        return write_user_password(img.text(at, spec.width), img.text(at + spec.width, spec.width));
    case form::model:
        return std::to_string(img.u16(at)) + ":" + std::to_string(img.u16(at + 2)) + ":" +
               std::to_string(img.u16(at + 4)) + ":" + std::string(img.text(at + 6, 16));
    case form::text:
        return std::string(img.text(at, spec.width));
    case form::u8:
        return std::to_string(img.u8(at));
    case form::u16:
        return std::to_string(img.u16(at));
    case form::port:
        return write_port(img.u16(at));
    case form::u32:
        return std::to_string(img.u32(at));
    case form::s32:
        return std::to_string(img.s32(at));
    case form::percent:
        return std::to_string(img.u8(at)) + "%";
    case form::seconds:
        return std::to_string(img.u16(at)) + " seconds";
    case form::milliseconds:
        return {}; // needs the build's reference rate: written by the build
    case form::tenths:
        return write_tenths(static_cast<std::int32_t>(img.u32(at)));
    case form::mhz:
        return write_mhz(img.u32(at));
    case form::kbps:
        return write_kbps(img.u32(at));
    case form::power:
        return write_negated_tenths(img.s32(at));
    case form::signed_tenths:
        return write_signed_tenths(img.s32(at));
    }
    return {};
}

std::size_t write_lines(const configuration& config, std::vector<std::string>& lines) {
    const build& b = config.definition();
    const image& img = config.working();
    std::size_t first = lines.size();
    std::uint16_t code = b.model_code(img);
    std::uint16_t demods = b.demodulators(img);
    bool full = code == 52 || code == 53;
    for (const write_step& step : b.program) {
        bool wanted = true;
        switch (step.when) {
        case condition::always:
            break;
        case condition::address_set:
            wanted = img.address(b.specs[step.key].offset) != ipv4{};
            break;
        case condition::full_features:
            wanted = full;
            break;
        case condition::other_model:
            wanted = !full;
            break;
        case condition::below_two_demods:
            wanted = demods < 2;
            break;
        case condition::two_or_more_demods:
            wanted = demods >= 2;
            break;
        }
        if (!wanted)
            continue;
        if (b.write(config, step, lines))
            continue;
        lines.push_back(line_prefix(b.names[step.key], step.element) +
                        value_text(config, step.key, step.element));
    }
    for (const std::string& kept : config.kept_lines())
        lines.push_back(kept);
    std::size_t total = 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        total += lines[i].size() + 1;
    return total;
}

std::string header_line(std::string_view header) {
    std::string out(header);
    if (out.size() == 11 && out[10] == '\r')
        out += '\n';
    while (out.size() < 11)
        out += '\n';
    return out + '\n';
}

std::string write_text(const configuration& config, std::string_view header) {
    std::vector<std::string> lines;
    std::size_t total = write_lines(config, lines);
    std::string out = header_line(header);
    out.reserve(out.size() + total);
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace tuneboard
