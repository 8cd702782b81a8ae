#include "channel_rows.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <algorithm>
#include <cwctype>

namespace trunkwise_console {

namespace {

using out_stream = io::text::output_stream<WCHAR>;

constexpr COLORREF rgb(int r, int g, int b) {
    return static_cast<COLORREF>(r | g << 8 | b << 16);
}
constexpr COLORREF silver = rgb(192, 192, 192);
constexpr COLORREF green = rgb(0, 255, 0);
constexpr COLORREF yellow = rgb(255, 255, 0);
constexpr COLORREF red = rgb(255, 0, 0);

// A cell of at most 259 characters: the piece written into a 260-character room (io::overflow beyond).
template <class Value>
std::u16string cell(const Value& value) {
    WCHAR text[260];
    out_stream out(text);
    out << value;
    return std::u16string(out.text());
}

std::u16string address_cell(std::uint32_t address) {
    WCHAR text[260];
    out_stream out(text);
    io::text::write_dotted_quad(out, address);
    return std::u16string(out.text());
}

std::u16string name_cell(const WCHAR* name) {
    if (!name)
        return {};
    std::u16string_view text(name);
    if (text.size() >= 260)
        throw io::overflow(text.size(), 259);
    return std::u16string(text);
}

// ---- the comparators: each reads its cells again and compares the values ----

template <class T>
int order_of(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A cell its reader refuses counts as the least value of its column.
template <class Read>
auto value_of(const std::u16string& text, Read read)
    -> std::pair<bool, decltype(read(std::declval<io::text::input&>()))> {
    try {
        io::text::input in(text.c_str());
        return {true, read(in)};
    } catch (const ::error&) {
        return {false, {}};
    }
}

template <class Read>
int compare_values(const std::u16string& a, const std::u16string& b, Read read) {
    const auto va = value_of(a, read);
    const auto vb = value_of(b, read);
    if (va.first != vb.first)
        return va.first ? 1 : -1;
    return order_of(va.second, vb.second);
}

int compare_text(const std::u16string& a, const std::u16string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = std::towlower(static_cast<wint_t>(a[i]));
        const auto cb = std::towlower(static_cast<wint_t>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return order_of(a.size(), b.size());
}

int compare_column(int column, const std::u16string& a, const std::u16string& b) {
    switch (column) {
    case 0:
        return compare_values(a, b,
                              [](io::text::input& in) { return io::text::read<integer<int>>(in).value; });
    case 1:
    case 2:
        return compare_text(a, b);
    case 3:
    case 4:
        return compare_values(a, b, [](io::text::input& in) { return io::text::read_dotted_quad(in); });
    case 5:
        return compare_values(a, b, [](io::text::input& in) {
            return static_cast<std::uint64_t>(io::text::read<number<console::bitrate_traits>>(in).value);
        });
    case 6:
    case 7:
        // Shown unsigned, compared unsigned.
        return compare_values(
            a, b, [](io::text::input& in) { return io::text::read<integer<unsigned int>>(in).value; });
    default:
        return 0;
    }
}

void read_exactly(IStream* stream, void* data, ULONG count) {
    ULONG done = 0;
    com::check(stream->Read(data, count, &done));
    if (done != count)
        com::raise(STG_E_INCOMPLETE, nullptr);
}

void write_exactly(IStream* stream, const void* data, ULONG count) {
    ULONG done = 0;
    com::check(stream->Write(data, count, &done));
    if (done != count)
        com::raise(STG_E_MEDIUMFULL, nullptr);
}

void write_le32(IStream* stream, std::uint32_t v) {
    const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                           static_cast<BYTE>(v >> 24)};
    write_exactly(stream, bytes, 4);
}

std::uint32_t read_le32(IStream* stream) {
    BYTE b[4];
    read_exactly(stream, b, 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

} // namespace

const WCHAR* const channel_column_captions[channel_columns] = {
    u"Id", u"Name", u"Status", u"First Modem", u"Second Modem", u"Bit Rate", u"Priority", u"Group"};
const int channel_column_widths[channel_columns] = {32, 128, 48, 48, 48, 48, 48, 48};

const WCHAR* status_label(std::int32_t status) noexcept {
    static const WCHAR* const labels[] = {u"Unknown", u"Idle",         u"Busy",
                                          u"Active",  u"Setup Failed", u"Takedown Failed"};
    return status >= 0 && status < 6 ? labels[status] : u"(invalid)";
}

COLORREF status_colour(std::u16string_view text) noexcept {
    if (text.size() < 2)
        return silver;
    switch (text[1]) {
    case u'a':
    case u'e':
        return red;
    case u'c':
    case u'd':
        return green;
    case u'u':
        return yellow;
    default:
        return silver;
    }
}

std::array<std::u16string, channel_columns> cells_of(const TRUNKWISE_CHANNEL& c) {
    return {cell(integer<int>{c.Id}),
            name_cell(c.Name),
            std::u16string(status_label(c.Status)),
            address_cell(static_cast<std::uint32_t>(c.HubModem)),
            address_cell(static_cast<std::uint32_t>(c.RemoteModem)),
            cell(number<console::bitrate_traits>{static_cast<std::uint32_t>(c.BitRate)}),
            cell(integer<unsigned int>{static_cast<std::uint32_t>(c.Priority)}),
            cell(integer<unsigned int>{static_cast<std::uint32_t>(c.Group)})};
}

void channel_rows::write_cells(channel_row& row, const TRUNKWISE_CHANNEL& channel) {
    row.texts = cells_of(channel);
    row.id = channel.Id;
}

void channel_rows::fill(const TRUNKWISE_CHANNEL_ARRAY& channels) {
    for (UINT i = 0; channels.Items && i < channels.Count; ++i) {
        channel_row row;
        write_cells(row, channels.Items[i]);
        m_rows.push_back(std::move(row));
        if (m_listener)
            m_listener->inserted(size() - 1);
    }
}

void channel_rows::clear() {
    m_rows.clear();
    if (m_listener)
        m_listener->reset();
}

int channel_rows::find(std::int32_t id) const noexcept {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void channel_rows::created(const TRUNKWISE_CHANNEL& channel) {
    if (find(channel.Id) >= 0)
        return;
    channel_row row;
    write_cells(row, channel);
    m_rows.push_back(std::move(row));
    if (m_listener)
        m_listener->inserted(size() - 1);
}

void channel_rows::updated(const TRUNKWISE_CHANNEL& channel) {
    const int index = find(channel.Id);
    if (index < 0)
        return;
    channel_row row;
    write_cells(row, channel);
    m_rows[static_cast<std::size_t>(index)] = std::move(row);
    if (m_listener)
        m_listener->changed(index);
}

void channel_rows::deleted(std::int32_t id) {
    const int index = find(id);
    if (index < 0)
        return;
    m_rows.erase(m_rows.begin() + index);
    if (m_listener)
        m_listener->removed(index);
}

void channel_rows::column_clicked(int column) {
    const std::int32_t up = column + 1;
    const auto found =
        std::find_if(m_keys.begin(), m_keys.end(), [&](std::int32_t k) { return k == up || k == -up; });
    if (found == m_keys.begin() && found != m_keys.end()) {
        *found = -*found;
    } else if (found != m_keys.end()) {
        const std::int32_t key = *found;
        m_keys.erase(found);
        m_keys.insert(m_keys.begin(), key);
    } else {
        m_keys.insert(m_keys.begin(), up);
    }
    sort();
}

int channel_rows::compare(const channel_row& a, const channel_row& b) const {
    for (std::int32_t key : m_keys) {
        const int column = key >= 0 ? key - 1 : -key - 1;
        if (column < 0 || column >= channel_columns)
            continue;
        int r = compare_column(column, a.texts[static_cast<std::size_t>(column)],
                               b.texts[static_cast<std::size_t>(column)]);
        if (key < 0)
            r = -r;
        if (r != 0)
            return r;
    }
    return 0;
}

void channel_rows::sort() {
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const channel_row& a, const channel_row& b) { return compare(a, b) < 0; });
    if (m_listener)
        m_listener->reset();
}

void channel_rows::save(IStream* stream) const {
    for (int i = 0; i < stored_pairs; ++i) {
        write_le32(stream,
                   static_cast<std::uint32_t>(i < channel_columns ? widths[static_cast<std::size_t>(i)] : 0));
        write_le32(stream, static_cast<std::uint32_t>(order[static_cast<std::size_t>(i)]));
    }
    write_le32(stream, static_cast<std::uint32_t>(m_keys.size()));
    for (std::int32_t key : m_keys)
        write_le32(stream, static_cast<std::uint32_t>(key));
}

void channel_rows::load(IStream* stream) {
    std::array<int, stored_pairs> read_order = order;
    struct applied {
        channel_rows& rows;
        ~applied() {
            if (rows.m_listener)
                rows.m_listener->layout_changed();
        }
    } tell{*this};
    for (int i = 0; i < stored_pairs; ++i) {
        const std::uint32_t width = read_le32(stream) & 0xFFFF;
        if (i < channel_columns)
            widths[static_cast<std::size_t>(i)] = static_cast<int>(width);
        read_order[static_cast<std::size_t>(i)] = static_cast<int>(read_le32(stream));
    }
    // An order that is no permutation of the eight columns is not applied.
    std::array<bool, channel_columns> seen{};
    bool valid = true;
    for (int i = 0; i < channel_columns; ++i) {
        const int c = read_order[static_cast<std::size_t>(i)];
        if (c < 0 || c >= channel_columns || seen[static_cast<std::size_t>(c)])
            valid = false;
        else
            seen[static_cast<std::size_t>(c)] = true;
    }
    if (valid)
        order = read_order;
    const std::uint32_t count = read_le32(stream);
    if (count > static_cast<std::uint32_t>(max_keys))
        com::raise(STG_E_INCOMPLETE, nullptr);
    std::vector<std::int32_t> keys(count);
    for (std::int32_t& key : keys)
        key = static_cast<std::int32_t>(read_le32(stream));
    m_keys = std::move(keys);
    sort();
}

} // namespace trunkwise_console
