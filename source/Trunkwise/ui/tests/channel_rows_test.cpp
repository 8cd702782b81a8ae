// The channel list's rows over records written by hand: the cells of a channel, the status labels and
// colours, the events (a Created of a known Id, an Updated or Deleted of an unknown one change nothing),
// the sort keys of header clicks in click order with comparators by value, and the layout stream: saved,
// loaded back, short, with n = 0, and with more keys than columns.
#include "channel_rows.h"

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trunkwise_console;

TRUNKWISE_CHANNEL channel(LONG id, const WCHAR* name, INT status = 1, std::uint32_t hub = 0x0A000009,
                          std::uint32_t remote = 0x0A00000A, LONG rate = 64000, std::uint32_t priority = 1,
                          std::uint32_t group = 2) {
    TRUNKWISE_CHANNEL c{};
    c.Id = id;
    c.Name = const_cast<LPWSTR>(name);
    c.Status = static_cast<TRUNKWISE_CHANNEL_STATUS>(status);
    c.HubModem = static_cast<LONG>(hub);
    c.RemoteModem = static_cast<LONG>(remote);
    c.BitRate = rate;
    c.Priority = static_cast<LONG>(priority);
    c.Group = static_cast<LONG>(group);
    return c;
}

std::vector<std::int32_t> ids(const channel_rows& rows) {
    std::vector<std::int32_t> all;
    for (int i = 0; i < rows.size(); ++i)
        all.push_back(rows.row(i).id);
    return all;
}

void fill(channel_rows& rows, std::vector<TRUNKWISE_CHANNEL> channels) {
    TRUNKWISE_CHANNEL_ARRAY array{static_cast<UINT>(channels.size()), channels.data()};
    rows.fill(array);
}

TEST(trunkwise_console_rows, cells_labels_and_colours) {
    const auto cells = cells_of(channel(-7, u"Hub link", 3, 0xC0A80101, 0x0A000010, 1500, 4294967295u, 7));
    EXPECT_EQ(std::vector<std::u16string>(cells.begin(), cells.end()),
              (std::vector<std::u16string>{u"-7", u"Hub link", u"Active", u"192.168.1.1", u"10.0.0.16",
                                           u"1.5Kbps", u"4294967295", u"7"}));
    EXPECT_EQ(cells_of(channel(0, nullptr, 0, 0, 0, 0, 0, 0))[5], u"0bps");
    EXPECT_EQ(cells_of(channel(0, nullptr))[1], u"");

    struct status_case {
        INT status;
        const char16_t* label;
        COLORREF colour;
    };
    constexpr COLORREF silver = 0xC0C0C0, green = 0x00FF00, yellow = 0x00FFFF, red = 0x0000FF;
    const status_case statuses[] = {
        {0, u"Unknown", silver},   {1, u"Idle", green},        {2, u"Busy", yellow},
        {3, u"Active", green},     {4, u"Setup Failed", red},  {5, u"Takedown Failed", red},
        {7, u"(invalid)", silver}, {-1, u"(invalid)", silver},
    };
    for (const status_case& s : statuses) {
        EXPECT_EQ(std::u16string(status_label(s.status)), s.label);
        EXPECT_EQ(status_colour(s.label), s.colour) << s.status;
    }
    EXPECT_EQ(status_colour(u""), silver);
    EXPECT_EQ(status_colour(u"I"), silver);

    // A name of 260 characters does not fit a cell; 259 does.
    const std::u16string long_name(260, u'n');
    EXPECT_THROW(cells_of(channel(1, long_name.c_str())), ::error);
    const std::u16string fits(259, u'n');
    EXPECT_EQ(cells_of(channel(1, fits.c_str()))[1].size(), 259u);
}

TEST(trunkwise_console_rows, rows_change_only_by_fill_and_events) {
    channel_rows rows;
    fill(rows, {channel(1, u"one"), channel(2, u"two")});
    EXPECT_EQ(ids(rows), (std::vector<std::int32_t>{1, 2}));

    struct event_case {
        const char* what;
        char kind; // c created, u updated, d deleted
        TRUNKWISE_CHANNEL record;
        std::vector<std::int32_t> ids;
        const char16_t* name_of_2;
    };
    const event_case cases[] = {
        {"created, new", 'c', channel(3, u"three"), {1, 2, 3}, u"two"},
        {"created, known: no second row", 'c', channel(2, u"again"), {1, 2, 3}, u"two"},
        {"updated, known", 'u', channel(2, u"renamed", 4), {1, 2, 3}, u"renamed"},
        {"updated, unknown: nothing", 'u', channel(9, u"nine"), {1, 2, 3}, u"renamed"},
        {"deleted, known", 'd', channel(1, u""), {2, 3}, u"renamed"},
        {"deleted, unknown: nothing", 'd', channel(1, u""), {2, 3}, u"renamed"},
    };
    for (const event_case& e : cases) {
        SCOPED_TRACE(e.what);
        if (e.kind == 'c')
            rows.created(e.record);
        else if (e.kind == 'u')
            rows.updated(e.record);
        else
            rows.deleted(e.record.Id);
        EXPECT_EQ(ids(rows), e.ids);
        EXPECT_EQ(rows.row(rows.find(2)).texts[1], e.name_of_2);
    }
    EXPECT_EQ(rows.row(rows.find(2)).texts[2], u"Setup Failed");

    // A fill that meets a name too long keeps the rows before it.
    channel_rows cut;
    const std::u16string long_name(300, u'x');
    EXPECT_THROW(fill(cut, {channel(1, u"a"), channel(2, long_name.c_str()), channel(3, u"c")}), ::error);
    EXPECT_EQ(ids(cut), std::vector<std::int32_t>{1});
}

TEST(trunkwise_console_rows, header_clicks_sort_by_value_in_click_order) {
    const std::vector<TRUNKWISE_CHANNEL> channels = {
        channel(10, u"beta", 1, 0x0A00000A, 0, 1000000, 3, 1),
        channel(9, u"Alpha", 4, 0x0A000009, 0, 2000, 1, 1),
        channel(-2, u"alpha", 1, 0x0B000001, 0, 64000, 3, 4294967295u),
        channel(100, u"Gamma", 2, 0x01000000, 0, 0, 2, 0)};
    struct sort_case {
        const char* what;
        std::vector<int> clicks;
        std::vector<std::int32_t> keys;
        std::vector<std::int32_t> order;
    };
    const sort_case cases[] = {
        {"Id: numbers, not texts", {0}, {1}, {-2, 9, 10, 100}},
        {"Id twice flips", {0, 0}, {-1}, {100, 10, 9, -2}},
        {"Name: without regard to case, stable", {1}, {2}, {9, -2, 10, 100}},
        {"Name twice: Z to A", {1, 1}, {-2}, {100, 10, 9, -2}},
        {"Status then Name: by Name, equal names by Status", {2, 1}, {2, 3}, {-2, 9, 10, 100}},
        {"addresses numerically", {3}, {4}, {100, 9, 10, -2}},
        {"bit rates by value", {5}, {6}, {100, 9, -2, 10}},
        {"Priority, Name, Priority: Priority primary again, ascending", {6, 1, 6}, {7, 2}, {9, 100, -2, 10}},
        {"Group compares unsigned", {7}, {8}, {100, 10, 9, -2}},
    };
    for (const sort_case& c : cases) {
        SCOPED_TRACE(c.what);
        channel_rows rows;
        fill(rows, channels);
        for (int column : c.clicks)
            rows.column_clicked(column);
        EXPECT_EQ(rows.keys(), c.keys);
        EXPECT_EQ(ids(rows), c.order);
    }
}

std::vector<BYTE> bytes_of(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

krx::com::com_ptr<IStream> stream_of(const std::vector<std::uint32_t>& values, std::size_t cut = SIZE_MAX) {
    krx::com::com_ptr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    std::vector<BYTE> bytes;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    if (cut < bytes.size())
        bytes.resize(cut);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

std::vector<std::uint32_t> layout(const std::vector<std::uint32_t>& widths,
                                  const std::vector<std::uint32_t>& order,
                                  const std::vector<std::uint32_t>& keys) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 9; ++i) {
        values.push_back(widths[static_cast<std::size_t>(i)]);
        values.push_back(order[static_cast<std::size_t>(i)]);
    }
    values.push_back(static_cast<std::uint32_t>(keys.size()));
    values.insert(values.end(), keys.begin(), keys.end());
    return values;
}

TEST(trunkwise_console_rows, layout_streams) {
    EXPECT_EQ(layout_size_max, 108u);
    channel_rows rows;
    fill(rows, {channel(1, u"b"), channel(2, u"a")});
    rows.widths = {40, 120, 50, 60, 61, 62, 63, 64};
    rows.order = {1, 0, 2, 3, 4, 5, 6, 7, 8};
    rows.column_clicked(0);
    rows.column_clicked(1);
    krx::com::com_ptr<IStream> saved;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.put()), S_OK);
    rows.save(saved.get());
    const std::vector<std::uint32_t> expected =
        layout({40, 120, 50, 60, 61, 62, 63, 64, 0}, {1, 0, 2, 3, 4, 5, 6, 7, 8}, {2, 1});
    const std::vector<BYTE> bytes = bytes_of(saved.get());
    ASSERT_EQ(bytes.size(), 4 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | bytes[4 * i + 3] << 24,
                  static_cast<int>(expected[i]))
            << i;

    struct load_case {
        const char* what;
        std::vector<std::uint32_t> values;
        std::size_t cut;
        HRESULT answer;
        std::array<int, 8> widths;
        std::vector<std::int32_t> keys;
        std::vector<std::int32_t> order; // ids after the load
    };
    const std::vector<std::uint32_t> order9 = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint32_t> widths9 = {0x10011, 22, 33, 44, 55, 66, 77, 88, 0};
    const std::array<int, 8> loaded = {0x11, 22, 33, 44, 55, 66, 77, 88};
    const load_case cases[] = {
        {"keys read back and sorted by",
         layout(widths9, order9, {0xFFFFFFFE}),
         SIZE_MAX,
         S_OK,
         loaded,
         {-2},
         {1, 2}},
        {"n = 0: widths, no keys", layout(widths9, order9, {}), SIZE_MAX, S_OK, loaded, {}, {1, 2}},
        {"eight keys",
         layout(widths9, order9, {2, 1, 3, 4, 5, 6, 7, 8}),
         SIZE_MAX,
         S_OK,
         loaded,
         {2, 1, 3, 4, 5, 6, 7, 8},
         {2, 1}},
        {"more keys than columns: refused after the widths",
         layout(widths9, order9, {2, 1, 3, 4, 5, 6, 7, 8, 2}),
         SIZE_MAX,
         STG_E_INCOMPLETE,
         loaded,
         {},
         {1, 2}},
        {"cut inside the pairs",
         layout(widths9, order9, {}),
         10,
         STG_E_INCOMPLETE,
         {0x11, 128, 48, 48, 48, 48, 48, 48},
         {},
         {1, 2}},
        {"cut inside the keys", layout(widths9, order9, {2, 1}), 80, STG_E_INCOMPLETE, loaded, {}, {1, 2}},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        channel_rows target;
        fill(target, {channel(1, u"b"), channel(2, u"a")});
        auto stream = stream_of(c.values, c.cut);
        HRESULT hr = S_OK;
        try {
            target.load(stream.get());
        } catch (const com::error& e) {
            hr = e.hr;
        }
        EXPECT_EQ(hr, c.answer);
        EXPECT_EQ(target.widths, c.widths);
        EXPECT_EQ(target.keys(), c.keys);
        EXPECT_EQ(ids(target), c.order);
        if (c.answer != S_OK) {
            // Nothing read past the refused count.
            STATSTG stat{};
            stream->Stat(&stat, STATFLAG_NONAME);
            LARGE_INTEGER none{};
            ULARGE_INTEGER at{};
            stream->Seek(none, STREAM_SEEK_CUR, &at);
            if (c.cut == SIZE_MAX) {
                EXPECT_EQ(at.QuadPart, 76u);
            }
        }
    }
    // The column order read back.
    channel_rows ordered;
    auto moved = stream_of(layout(widths9, {7, 6, 5, 4, 3, 2, 1, 0, 8}, {}));
    ordered.load(moved.get());
    EXPECT_EQ(ordered.order[0], 7);
    EXPECT_EQ(ordered.order[7], 0);
}

} // namespace
