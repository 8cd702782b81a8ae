#include "node_cells.h"

#include <foundation/error.h>

#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelc::cells;
using tarnwick::node::qos_rule;
using tarnwick::node::route;

namespace {

std::string message_of(const error& e) {
    WCHAR buffer[256];
    e.describe(buffer, 256);
    return krx::platform::to_utf8(buffer);
}

template <class Record, class Writer>
std::vector<std::u16string> row_of(const Record& value, int columns, Writer write) {
    std::vector<std::u16string> cells;
    for (int column = 0; column < columns + 1; ++column) {
        WCHAR buffer[64];
        io::text::output_stream<WCHAR> out(buffer);
        write(out, value, column);
        cells.emplace_back(out.text());
    }
    return cells;
}

std::vector<std::u16string> choices_of(const column_editor& editor) {
    return {editor.choices.begin(), editor.choices.end()};
}

route sample_route() {
    route r;
    r.Enabled = true;
    r.Network = 0x0A010000;
    r.Mask = 0xFFFF0000;
    r.Gateway = 0x0A000001;
    r.Interface = 2;
    r.HeaderComp = false;
    r.PayloadComp = true;
    r.Encrypt = false;
    return r;
}

qos_rule sample_rule() {
    qos_rule q;
    q.SourceAddress = 0xC0A80100;
    q.SourceMask = 24;
    q.SourcePortMin = 0;
    q.SourcePortMax = 65535;
    q.DestinationAddress = 0x0A000000;
    q.DestinationMask = 8;
    q.DestinationPortMin = 5060;
    q.DestinationPortMax = 5061;
    q.Protocol = qos_rule::rtp_voice;
    q.Priority = 3;
    q.MinBW = 32000;
    q.MaxBW = 9999000;
    q.Filter = true;
    q.WRED = false;
    return q;
}

} // namespace

TEST(node_cells, rows_as_the_lists_show_them) {
    const auto route_row = row_of(sample_route(), route_columns, write_route_cell);
    const std::vector<std::u16string> route_expected = {u"",         u"10.1.0.0",  u"255.255.0.0",
                                                        u"10.0.0.1", u"Satellite", u"Disabled",
                                                        u"Enabled",  u"Disabled",  u""};
    EXPECT_EQ(route_row, route_expected);
    EXPECT_EQ(row_of(route{}, route_columns, write_route_cell)[4], u"Ethernet");

    const auto qos_row = row_of(sample_rule(), qos_columns, write_qos_cell);
    const std::vector<std::u16string> qos_expected = {
        u"",  u"192.168.1.0/24", u"0/65535",   u"10.0.0.0/8", u"5060/5061", u"RTP Voice",
        u"3", u"32Kbps",         u"9.999Mbps", u"On",         u"Off",       u""};
    EXPECT_EQ(qos_row, qos_expected);

    struct {
        std::int32_t protocol;
        std::int64_t rate;
        const char16_t* protocol_text;
        const char16_t* rate_text;
    } const cases[] = {
        {qos_rule::all, 1500, u"All", u"1.5Kbps"},
        {qos_rule::all_ip, 999, u"All IP", u"999bps"},
        {qos_rule::none, 0, u"None", u"0bps"},
        {20, 2000000000000, u"(invalid)", u"2Tbps"},
        {-1, 1, u"(invalid)", u"1bps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        qos_rule q;
        q.Protocol = static_cast<qos_rule::protocol>(c.protocol);
        q.MinBW = c.rate;
        const auto row = row_of(q, qos_columns, write_qos_cell);
        EXPECT_EQ(row[5], c.protocol_text);
        EXPECT_EQ(row[7], c.rate_text);
    }
}

TEST(node_cells, editors_by_column) {
    const std::vector<std::u16string> none;
    struct {
        int column;
        editor_kind kind;
        std::vector<std::u16string> choices;
    } const routes[] = {
        {0, editor_kind::none, none},
        {1, editor_kind::text, none},
        {3, editor_kind::text, none},
        {4, editor_kind::list, {u"Ethernet", u"Satellite"}},
        {5, editor_kind::list, {u"Enabled", u"Disabled"}},
        {7, editor_kind::list, {u"Enabled", u"Disabled"}},
        {8, editor_kind::none, none},
        {-1, editor_kind::none, none},
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(route_editor(c.column).kind, c.kind);
        EXPECT_EQ(choices_of(route_editor(c.column)), c.choices);
    }
    const std::vector<std::u16string> protocols = {
        u"None",       u"UDP",    u"TCP",  u"ICMP",   u"RTP",        u"RTP Voice", u"RTP Video",
        u"RTP Signal", u"FTP",    u"HTTP", u"Telnet", u"SMTP",       u"SNMP",      u"SAP",
        u"Oracle",     u"Citrix", u"SQL",  u"All IP", u"All non-IP", u"All"};
    struct {
        int column;
        editor_kind kind;
        std::vector<std::u16string> choices;
    } const rules[] = {
        {0, editor_kind::none, none},
        {1, editor_kind::text, none},
        {4, editor_kind::text, none},
        {5, editor_kind::list, protocols},
        {6, editor_kind::text, none},
        {8, editor_kind::text, none},
        {9, editor_kind::list, {u"On", u"Off"}},
        {10, editor_kind::list, {u"On", u"Off"}},
        {11, editor_kind::none, none},
    };
    for (const auto& c : rules) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(qos_editor(c.column).kind, c.kind);
        EXPECT_EQ(choices_of(qos_editor(c.column)), c.choices);
    }
}

namespace {

// The route's row after an edit of column with text, or the error's message; the row must be unchanged on
// an error.
std::string route_edit(int column, const char16_t* text, std::u16string* cell = nullptr) {
    route r = sample_route();
    const route before = r;
    try {
        read_route_cell(r, column, text);
    } catch (const error& e) {
        EXPECT_EQ(r, before) << "a refused edit changed the route";
        return "error: " + message_of(e);
    }
    if (cell) {
        WCHAR buffer[64];
        io::text::output_stream<WCHAR> out(buffer);
        write_route_cell(out, r, column);
        *cell = out.text();
    }
    return "ok";
}

std::string qos_edit(int column, const char16_t* text, qos_rule& r) {
    const qos_rule before = r;
    try {
        read_qos_cell(r, column, text);
    } catch (const error& e) {
        EXPECT_EQ(r, before) << "a refused edit changed the rule";
        return "error: " + message_of(e);
    }
    return "ok";
}

} // namespace

TEST(node_cells, route_cells_read_back) {
    struct {
        int column;
        const char16_t* text;
        const char* result;
        const char16_t* shown;
    } const cases[] = {
        {1, u"192.168.7.0", "ok", u"192.168.7.0"},
        {1, u"192.168.7.0 and more", "ok", u"192.168.7.0"},
        {2, u"+255.255.255.007", "ok", u"255.255.255.7"},
        {3, u"10.0.0", "error: Expected a char with a value of '.'.", nullptr},
        {3, u"10.0.0, ", "error: Expected a char with a value of '.'.", nullptr},
        {3, u"10.0.0.256", "error: integer overflow", nullptr},
        {1, u"", "error: Expected a integer<unsigned char,10,0,struct default_tag>.", nullptr},
        {4, u"Satellite", "ok", u"Satellite"},
        {4, u"Ethernet", "ok", u"Ethernet"},
        {4, u"satellite", "ok", u"Ethernet"}, // the list's capital S only
        {5, u"Enabled", "ok", u"Enabled"},
        {6, u"Disabled", "ok", u"Disabled"},
        {7, u"E", "ok", u"Enabled"},
        {7, u"", "ok", u"Disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << krx::platform::to_utf8(c.text));
        std::u16string cell;
        EXPECT_EQ(route_edit(c.column, c.text, &cell), c.result);
        if (c.shown) {
            EXPECT_EQ(cell, c.shown);
        }
    }
    // The interface is stored as 0 or 1; the check box column has no editor and changes nothing.
    route r = sample_route();
    read_route_cell(r, 4, u"Satellite");
    EXPECT_EQ(r.Interface, 1);
    read_route_cell(r, 0, u"10.0.0.0");
    EXPECT_EQ(r.Network, sample_route().Network);
}

TEST(node_cells, qos_cells_read_back) {
    constexpr const char* slash = "error: Expected a char with a value of '/'.";
    struct {
        int column;
        const char16_t* text;
        const char* result;
    } const cases[] = {
        {1, u"10.1.2.0/16", "ok"},
        {1, u"10.1.2.0/16, rest", "ok"},
        {1, u"10.1.2.0", slash},
        {1, u"10.1.2.0/300", "error: integer overflow"},
        {1, u"10.1.2/16", "error: Expected a char with a value of '.'."},
        {2, u"1024/2048", "ok"},
        {2, u"+7/007", "ok"},
        {2, u"1024", slash},
        {2, u"1024/-7", "error: Encountered a char with an enexpected value of '-'."},
        {2, u"65536/1", "error: integer overflow"},
        {4, u"/", "error: Expected a integer<unsigned short,10,0,struct default_tag>."},
        {5, u"All", "ok"},
        {5, u"(invalid)", "error: Expected a enum tarnwick::node::qos_rule::protocol."},
        {6, u"256", "error: integer overflow"},
        {6, u"-7", "error: Encountered a char with an enexpected value of '-'."},
        {7, u"0.5Mbps", "ok"},
        {7, u"1.5 ", "error: expected a unit specifier"},
        {8, u"32 Kbps", "error: expected a unit specifier"},
        {8, u"Kbps", "error: decimal expected"},
        {9, u"Off", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << krx::platform::to_utf8(c.text));
        qos_rule r = sample_rule();
        EXPECT_EQ(qos_edit(c.column, c.text, r), c.result);
    }

    // What the edits store.
    qos_rule r = sample_rule();
    read_qos_cell(r, 1, u"10.1.2.0/16");
    EXPECT_EQ(r.SourceAddress, 0x0A010200u);
    EXPECT_EQ(r.SourceMask, 16);
    read_qos_cell(r, 4, u"+7/007");
    EXPECT_EQ(r.DestinationPortMin, 7);
    EXPECT_EQ(r.DestinationPortMax, 7);
    struct {
        const char16_t* text;
        qos_rule::protocol protocol;
    } const protocols[] = {
        {u"All", qos_rule::all}, {u"All IP", qos_rule::all_ip}, {u"RTP Voice", qos_rule::rtp_voice},
        {u"RTP", qos_rule::rtp}, {u"Tel", qos_rule::telnet},    {u"all non", qos_rule::all_non_ip},
    };
    for (const auto& p : protocols) {
        SCOPED_TRACE(krx::platform::to_utf8(p.text));
        read_qos_cell(r, 5, p.text);
        EXPECT_EQ(r.Protocol, p.protocol);
    }
    read_qos_cell(r, 6, u"007");
    EXPECT_EQ(r.Priority, 7);
    read_qos_cell(r, 7, u"0.5Mbps");
    EXPECT_EQ(r.MinBW, 500000);
    read_qos_cell(r, 8, u"32k");
    EXPECT_EQ(r.MaxBW, 32000);
    read_qos_cell(r, 8, u"1bps");
    EXPECT_EQ(r.MaxBW, 1);
    read_qos_cell(r, 9, u"Off");
    EXPECT_FALSE(r.Filter);
    read_qos_cell(r, 10, u"On");
    EXPECT_TRUE(r.WRED);
    read_qos_cell(r, 10, u"");
    EXPECT_FALSE(r.WRED);

    // A pair refused in its second half keeps its first half too.
    r = sample_rule();
    EXPECT_THROW(read_qos_cell(r, 3, u"172.16.0.0/999"), text::integer_overflow);
    EXPECT_EQ(r.DestinationAddress, sample_rule().DestinationAddress);
    EXPECT_THROW(read_qos_cell(r, 2, u"80/70000"), text::integer_overflow);
    EXPECT_EQ(r.SourcePortMin, sample_rule().SourcePortMin);
}
