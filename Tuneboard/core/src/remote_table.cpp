#include <tuneboard/error.h>
#include <tuneboard/remote_table.h>
#include <tuneboard/text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace tuneboard::tidal {
namespace {

constexpr std::size_t address_at = 16, flags_at = 20, gir_at = 22, switch_rate_at = 26, scpc_at = 30,
                      type_at = 34;

std::uint32_t be32(const entry& e, std::size_t at) noexcept {
    return (std::uint32_t{e[at]} << 24) | (std::uint32_t{e[at + 1]} << 16) | (std::uint32_t{e[at + 2]} << 8) |
           e[at + 3];
}
void set_be32(entry& e, std::size_t at, std::uint32_t v) noexcept {
    e[at] = static_cast<std::uint8_t>(v >> 24);
    e[at + 1] = static_cast<std::uint8_t>(v >> 16);
    e[at + 2] = static_cast<std::uint8_t>(v >> 8);
    e[at + 3] = static_cast<std::uint8_t>(v);
}
std::span<const std::uint8_t> name_field(const entry& e) noexcept {
    return std::span(e).first(name_size);
}

} // namespace

std::string_view name(const entry& e) noexcept {
    return fixed_text(name_field(e));
}
std::string_view trimmed_name(const entry& e) noexcept {
    return fixed_text_trimmed(name_field(e));
}
bool in_use(const entry& e) noexcept {
    return e[0] != 0;
}
ipv4 address(const entry& e) noexcept {
    return {e[address_at], e[address_at + 1], e[address_at + 2], e[address_at + 3]};
}
std::uint32_t address_number(const entry& e) noexcept {
    return be32(e, address_at);
}
bool disabled(const entry& e) noexcept {
    return (e[flags_at] & 2u) != 0;
}
std::uint32_t gir(const entry& e) noexcept {
    return be32(e, gir_at);
}
std::uint32_t gir_switch_rate(const entry& e) noexcept {
    return be32(e, switch_rate_at);
}
std::uint32_t scpc_rate(const entry& e) noexcept {
    return be32(e, scpc_at);
}
std::uint8_t switch_type(const entry& e) noexcept {
    return e[type_at];
}

void set_name(entry& e, std::string_view text) {
    store_fixed_text(std::span(e).first(name_size), text);
}
void set_address(entry& e, const ipv4& a) noexcept {
    std::copy(a.begin(), a.end(), e.begin() + address_at);
}
void set_disabled(entry& e, bool on) noexcept {
    e[flags_at] = static_cast<std::uint8_t>(on ? e[flags_at] | 2u : e[flags_at] & ~2u);
}
void mark_edited(entry& e) noexcept {
    e[flags_at] = static_cast<std::uint8_t>(e[flags_at] | 0x11u);
}
void set_gir(entry& e, std::uint32_t kbps) noexcept {
    set_be32(e, gir_at, kbps);
}
void set_gir_switch_rate(entry& e, std::uint32_t kbps) noexcept {
    set_be32(e, switch_rate_at, kbps);
}
void set_scpc_rate(entry& e, std::uint32_t kbps) noexcept {
    set_be32(e, scpc_at, kbps);
}
void set_switch_type(entry& e, std::uint8_t type) noexcept {
    e[type_at] = type;
}

int compare_names(const entry& a, const entry& b) noexcept {
    const int order = trimmed_name(a).compare(trimmed_name(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void check_address(const ipv4& a) {
    const unsigned first = a[0];
    if (a == ipv4{} || (first >= 1 && first <= 9) || first == 127 || first >= 224)
        throw generic_error("Illegal IP address.");
}

void check_name(std::string_view text) {
    if (text.empty())
        throw generic_error("Name cannot be empty.");
}

void check_switch_type(std::uint32_t type) {
    if ((type >= 1 && type <= 63) || type >= 255)
        throw generic_error("The Switch Type must be equal to 0 or within 64 and 254.");
}

void check_scpc_rate(std::uint32_t kbps) {
    if (kbps > max_rate_kbps)
        throw generic_error("The Entry Channel Mode SCPC Data Rate must be less than or equal to 10Mbps.");
}

void check_gir_switch_rate(std::uint32_t kbps) {
    if (kbps > max_rate_kbps)
        throw generic_error("The GIR Switch Rate must be less than or equal to 10Mbps.");
}

void check_gir_rate(std::uint32_t kbps) {
    if (kbps > max_rate_kbps)
        throw generic_error("The Guaranteed Information Rate must be less than or equal to 10Mbps.");
}

void check_gir(std::uint32_t gir_kbps, std::int32_t available, std::int32_t minimum, bool several) {
    const std::int64_t rate = gir_kbps;
    // A GIR of 0 is judged by the minimum allocation alone, so an over-allocated table refuses it too.
    if (rate != 0 && rate > available)
        throw generic_error(several ? "GIR exceeds available bandwidth."
                                    : "GIR excceeds available bandwidth.");
    if (rate == 0 && minimum > available)
        throw generic_error("Minimum allocation exceeds available bandwidth.");
}

// ---- remote_table ----

remote_table::remote_table(std::span<std::uint8_t> bytes) : m_bytes(bytes) {
    if (bytes.size() != table_bytes)
        throw std::invalid_argument("a remote table holds 100 entries of 36 bytes");
}

std::span<std::uint8_t> remote_table::slot(std::size_t index) const {
    if (index >= max_entries)
        throw std::out_of_range("remote index outside the table");
    return m_bytes.subspan(index * entry_size, entry_size);
}

std::size_t remote_table::used() const noexcept {
    std::size_t n = 0;
    while (n < max_entries && m_bytes[n * entry_size] != 0)
        ++n;
    return n;
}

entry remote_table::at(std::size_t index) const {
    entry e{};
    auto s = slot(index);
    std::copy(s.begin(), s.end(), e.begin());
    return e;
}

void remote_table::put(std::size_t index, const entry& e) {
    std::copy(e.begin(), e.end(), slot(index).begin());
}

bool remote_table::insert(std::size_t at, const entry& e) {
    const std::size_t n = used();
    if (n >= max_entries || at > n)
        return false;
    for (std::size_t i = n; i > at; --i)
        put(i, this->at(i - 1));
    put(at, e);
    return true;
}

void remote_table::remove(std::span<const std::size_t> indexes) {
    const std::size_t n = used();
    std::vector<entry> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::find(indexes.begin(), indexes.end(), i) == indexes.end())
            kept.push_back(at(i));
    for (std::size_t i = 0; i < n; ++i)
        put(i, i < kept.size() ? kept[i] : entry{});
}

void remote_table::clear() noexcept {
    std::fill(m_bytes.begin(), m_bytes.end(), std::uint8_t{0});
}

void remote_table::exchange(std::size_t a, std::size_t b) {
    auto first = slot(a);
    auto second = slot(b);
    std::swap_ranges(first.begin(), first.end(), second.begin());
}

void remote_table::sort(sort_key key) {
    const std::size_t n = used();
    auto smaller = [key](const entry& x, const entry& y) {
        return key == sort_key::address ? address_number(x) < address_number(y) : compare_names(x, y) < 0;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t l = i + 1; l < n; ++l)
            if (smaller(at(l), at(i)))
                exchange(i, l);
}

std::vector<std::size_t> remote_table::move_up(std::span<const std::size_t> selected) {
    std::vector<std::size_t> order(selected.begin(), selected.end());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    const std::size_t n = used();
    std::vector<std::size_t> placed;
    for (std::size_t i : order) {
        if (i >= n)
            continue;
        // A selected entry that could not move holds the one below it in place.
        if (i > 0 && std::find(placed.begin(), placed.end(), i - 1) == placed.end()) {
            exchange(i, i - 1);
            --i;
        }
        placed.push_back(i);
    }
    return placed;
}

std::vector<std::size_t> remote_table::move_down(std::span<const std::size_t> selected) {
    std::vector<std::size_t> order(selected.begin(), selected.end());
    std::sort(order.begin(), order.end(), std::greater<>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    const std::size_t n = used();
    std::vector<std::size_t> placed;
    for (std::size_t i : order) {
        if (i >= n)
            continue;
        if (i + 1 < n && std::find(placed.begin(), placed.end(), i + 1) == placed.end()) {
            exchange(i, i + 1);
            ++i;
        }
        placed.push_back(i);
    }
    std::sort(placed.begin(), placed.end());
    return placed;
}

std::optional<std::string> remote_table::duplicate(const entry& candidate, std::size_t own) const {
    const std::size_t n = used();
    char text[260];
    for (std::size_t i = 0; i < n; ++i) {
        if (i == own)
            continue;
        const entry other = at(i);
        const bool same_name = compare_names(other, candidate) == 0;
        const bool same_address = address_number(other) == address_number(candidate);
        const int index = static_cast<int>(i);
        if (same_name && same_address) {
            std::snprintf(text, sizeof text, "This entry already exists at index %d", index);
        } else if (same_name) {
            const std::string shown(name(candidate));
            std::snprintf(text, sizeof text, "The name %s is already in the remote list at index %d",
                          shown.c_str(), index);
        } else if (same_address) {
            const ipv4 a = address(candidate);
            std::snprintf(text, sizeof text,
                          "The address %u.%u.%u.%u is already in the remote list at index %d", unsigned{a[0]},
                          unsigned{a[1]}, unsigned{a[2]}, unsigned{a[3]}, index);
        } else {
            continue;
        }
        return std::string(text);
    }
    return std::nullopt;
}

// ---- bandwidth ----

std::int32_t whole_kbps(double kbps) noexcept {
    if (std::isnan(kbps))
        return 0;
    if (kbps >= 2147483647.0)
        return INT32_MAX;
    if (kbps <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(kbps);
}

bandwidth bandwidth::from(std::uint32_t rate_bps, std::uint32_t preamble_ms, std::uint32_t guard_ms,
                          std::uint32_t min_slot_ms) noexcept {
    bandwidth b;
    b.rate = static_cast<double>(rate_bps) * 0.001;
    b.overhead = (static_cast<double>(preamble_ms) + guard_ms) * b.rate * 0.001;
    b.minimum = static_cast<double>(min_slot_ms) * b.rate * 0.001;
    return b;
}

double bandwidth::allocation(const entry& e) const noexcept {
    const std::uint32_t g = gir(e);
    return g != 0 ? static_cast<double>(g) : minimum;
}

double bandwidth::in_use(const remote_table& table) const {
    const std::size_t n = table.used();
    double sum = static_cast<double>(n + 1) * overhead;
    for (std::size_t i = 0; i < n; ++i)
        sum += allocation(table.at(i));
    return sum;
}

bool bandwidth::can_add(const remote_table& table) const {
    return table.used() < max_gir_entries && rate > in_use(table);
}

std::int32_t bandwidth::available_for_new(const remote_table& table) const {
    return whole_kbps(rate - in_use(table));
}

std::int32_t bandwidth::available_for_one(const remote_table& table, std::size_t index) const {
    return whole_kbps(rate - (in_use(table) - overhead - allocation(table.at(index))));
}

std::int32_t bandwidth::available_for_each(const remote_table& table,
                                           std::span<const std::size_t> selected) const {
    const std::size_t n = table.used();
    double others = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::find(selected.begin(), selected.end(), i) == selected.end())
            others += allocation(table.at(i));
    const double count = selected.empty() ? 1.0 : static_cast<double>(selected.size());
    return whole_kbps((rate - static_cast<double>(n) * overhead - others) / count);
}

std::int32_t bandwidth::minimum_whole() const noexcept {
    return whole_kbps(minimum);
}

} // namespace tuneboard::tidal
