// The list pages' model without widgets: operations on packed and gapped tables, then each list's rows,
// readers and checks against the image bytes they write.
#include <tuneboard/rt3180a_editor/list_model.h>

#include <tuneboard/error.h>
#include <tuneboard/rt3180a.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tuneboard::rt3180a_editor {
namespace {

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const tuneboard::error& e) {
        return e.text();
    }
    return "";
}

void put32(image& img, std::size_t at, std::uint32_t v) {
    img.set_u32(at, v);
}

// A type of service rule in slot `slot`: identifier, name, rate.
struct rule {
    std::size_t slot;
    std::uint32_t ident;
    const char* name;
    std::uint32_t rate;
};

void put_rule(image& img, const rule& r) {
    const std::size_t at = tos_list.offset + r.slot * tos_list.slot_size;
    img.set_text(at, 16, r.name);
    put32(img, at + 16, r.ident);
    put32(img, at + 24, r.rate);
    img.set_u8(at + 32, 1);
}

record tos_record(std::uint32_t ident, const std::string& name, std::uint32_t rate) {
    image img(rt3180a::image_size);
    put_rule(img, {0, ident, name.c_str(), rate});
    auto b = img.bytes(tos_list.offset, tos_list.slot_size);
    return record(b.begin(), b.end());
}

// The rows as "ident:name" joined by blanks, selected rows marked with "*".
std::string shown(const list_model& m) {
    std::string out;
    for (std::size_t i = 0; i < m.rows(); ++i) {
        if (i)
            out += ' ';
        out += m.texts(i)[0] + ":" + m.texts(i)[1] + (m.selected(i) ? "*" : "");
    }
    return out;
}

// The image's table as "ident:name" per used slot from slot 0; "|gap" when a used slot follows a free one,
// "|dirty" when a free slot holds any byte.
std::string stored(const image& img) {
    std::string out;
    bool free_seen = false;
    for (std::size_t i = 0; i < tos_list.slots; ++i) {
        auto s = img.bytes(tos_list.offset + i * tos_list.slot_size, tos_list.slot_size);
        if (!(s[32] & 1)) {
            free_seen = true;
            for (auto b : s)
                if (b) {
                    out += "|dirty";
                    break;
                }
            continue;
        }
        if (free_seen)
            out += "|gap";
        if (!out.empty())
            out += ' ';
        out += std::to_string(img.u32(tos_list.offset + i * 40 + 16)) + ":" +
               std::string(img.text(tos_list.offset + i * 40, 16));
    }
    return out;
}

// Operations: "a<ident>:<name>:<rate>" add, "s<row>,<row>" select, "u" up, "d" down, "r" remove the
// selected rows, "c" clear, "o<column>" sort by a column.
void run(list_model& m, const std::string& script) {
    std::istringstream in(script);
    std::string op;
    while (in >> op) {
        const std::string arg = op.substr(1);
        switch (op[0]) {
        case 'a': {
            const auto c1 = arg.find(':'), c2 = arg.rfind(':');
            ASSERT_TRUE(m.add(tos_record(static_cast<std::uint32_t>(std::stoul(arg.substr(0, c1))),
                                         arg.substr(c1 + 1, c2 - c1 - 1),
                                         static_cast<std::uint32_t>(std::stoul(arg.substr(c2 + 1))))))
                << op;
            break;
        }
        case 's': {
            std::vector<std::size_t> rows;
            std::istringstream list(arg);
            for (std::string n; std::getline(list, n, ',');)
                rows.push_back(std::stoul(n));
            m.select(rows);
            break;
        }
        case 'u':
            m.move(-1);
            break;
        case 'd':
            m.move(+1);
            break;
        case 'r':
            m.remove_selected();
            break;
        case 'c':
            m.clear();
            break;
        case 'o':
            m.sort(std::stoul(arg));
            break;
        default:
            FAIL() << op;
        }
    }
}

TEST(Rt3180aListModel, OperationsOnPackedAndGappedTables) {
    const std::vector<rule> packed = {{0, 30, "c", 64000}, {1, 10, "a", 9600}, {2, 20, "B", 128}};
    const std::vector<rule> gapped = {{3, 30, "c", 64000}, {17, 10, "a", 9600}, {39, 20, "B", 128}};
    struct row {
        const char* name;
        const std::vector<rule>* table;
        const char* script;
        const char* rows;   // after the script
        const char* stored; // after apply
        bool add, clear, edit;
    };
    const std::vector<row> rows = {
        {"load packed", &packed, "", "30:c 10:a 20:B", "30:c 10:a 20:B", true, true, false},
        {"load gapped, apply packs", &gapped, "", "30:c 10:a 20:B", "30:c 10:a 20:B", true, true, false},
        {"key match replaces in place", &gapped, "a10:z:1", "30:c 10:z 20:B", "30:c 10:z 20:B", true, true,
         false},
        {"new key appends", &packed, "a11:n:1", "30:c 10:a 20:B 11:n", "30:c 10:a 20:B 11:n", true, true,
         false},
        {"sort number ascending", &packed, "o0", "10:a 20:B 30:c", "10:a 20:B 30:c", true, true, false},
        {"same column twice descends", &packed, "o0 o0", "30:c 20:B 10:a", "30:c 20:B 10:a", true, true,
         false},
        {"other column ascends, by bytes", &packed, "o0 o0 o1", "20:B 10:a 30:c", "20:B 10:a 30:c", true,
         true, false},
        {"rate sorts as a number", &packed, "o3", "20:B 10:a 30:c", "20:B 10:a 30:c", true, true, false},
        {"first row does not move up", &packed, "s0 u", "30:c* 10:a 20:B", "30:c 10:a 20:B", true, true,
         true},
        {"last row does not move down", &gapped, "s2 d", "30:c 10:a 20:B*", "30:c 10:a 20:B", true, true,
         true},
        {"two at the top: the second passes the first", &packed, "s0,1 u", "10:a* 30:c* 20:B",
         "10:a 30:c 20:B", true, true, true},
        {"two at the bottom moved down", &packed, "s1,2 d", "30:c 20:B* 10:a*", "30:c 20:B 10:a", true, true,
         true},
        {"middle down then up", &gapped, "s1 d u", "30:c 10:a* 20:B", "30:c 10:a 20:B", true, true, true},
        {"remove two of three", &gapped, "s0,2 r", "10:a", "10:a", true, true, false},
        {"clear writes an empty table", &gapped, "c", "", "", true, false, false},
        {"empty table", nullptr, "", "", "", true, false, false},
        {"adds after clear start at slot 0", &gapped, "c a5:x:1", "5:x", "5:x", true, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        image img(rt3180a::image_size);
        img.fill(tos_list.offset - 1, 1, 0xEE); // the bytes around the table stay
        img.fill(tos_list.offset + tos_list.slots * 40, 1, 0xEE);
        if (r.table)
            for (const auto& x : *r.table)
                put_rule(img, x);
        list_model m(tos_list);
        m.load(img);
        run(m, r.script);
        EXPECT_EQ(shown(m), r.rows);
        EXPECT_EQ(m.can_add(), r.add);
        EXPECT_EQ(m.can_clear(), r.clear);
        EXPECT_EQ(m.can_edit(), r.edit);
        m.apply(img);
        EXPECT_EQ(stored(img), r.stored);
        EXPECT_EQ(img.u8(tos_list.offset - 1), 0xEE);
        EXPECT_EQ(img.u8(tos_list.offset + tos_list.slots * 40), 0xEE);
    }
}

TEST(Rt3180aListModel, LimitAddLoopAndQuestions) {
    EXPECT_EQ(remove_question(1), "Remove 1 entry?");
    EXPECT_EQ(remove_question(3), "Remove 3 entries?");

    image img(rt3180a::image_size);
    for (std::uint32_t i = 0; i < 38; ++i)
        put_rule(img, {i, 100 + i, "r", 1});
    list_model m(tos_list);
    m.load(img);
    // The dialog adds a new identifier each time; the loop ends at the limit, not past it.
    std::uint32_t next = 1;
    int runs = m.add_loop([&](record& pending) {
        pending = tos_record(next++, "n", 2);
        return true;
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m.rows(), 40u);
    EXPECT_FALSE(m.can_add());
    EXPECT_FALSE(m.add(tos_record(999, "x", 1)));
    EXPECT_TRUE(m.add(tos_record(100, "y", 1))); // a key match still replaces when full
    EXPECT_EQ(m.texts(0)[1], "y");
    EXPECT_EQ(m.rows(), 40u);

    // The pending record keeps the last values: pressing Add again unchanged rewrites the same rule.
    list_model k(tos_list);
    int seen = 0;
    k.add_loop([&](record& pending) {
        if (seen++ == 0) {
            pending = tos_record(7, "first", 3);
            return true;
        }
        EXPECT_EQ(pending, tos_record(7, "first", 3));
        return seen < 3;
    });
    EXPECT_EQ(k.rows(), 1u);
    EXPECT_EQ(seen, 3);
}

record row_of(const list_kind& kind, const row_texts& texts) {
    record r(kind.slot_size, 0);
    kind.read(texts, r);
    return r;
}

TEST(Rt3180aListModel, RouteRowsAndRules) {
    // Row texts read back into the slot, or their refusal.
    struct row {
        row_texts texts;
        const char* error;
    };
    const std::vector<row> rows = {
        {{"10.1.0.0/16", "lan", "toLAN", "10.0.0.1"}, ""},
        {{"10.1.0.0 /16", "lan", "toLAN", "10.0.0.1"}, "Address not immediately followed by slash."},
        {{"10.1.0/16", "lan", "toLAN", "10.0.0.1"}, "Invalid IP address format."},
        {{"10.1.0.0/31", "lan", "toLAN", "10.0.0.1"},
         "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32."},
        {{"10.1.0.0/65536", "lan", "toLAN", "10.0.0.1"}, "integer overflow"},
        {{"10.1.0.0/16", std::string(25, 'd'), "toLAN", "10.0.0.1"},
         "Text string exceeds maximum field width by 1 character(s)."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.texts[0]);
        EXPECT_EQ(failure([&] { row_of(route_list, r.texts); }), r.error);
    }

    // A WAN route: "Not Applicable" shown, next hop and interface number written as 0.
    image img(rt3180a::image_size);
    const std::size_t s3 = route_list.offset + 3 * 40, s200 = route_list.offset + 200 * 40;
    img.set_address(s3 + 24, {10, 1, 0, 0});
    img.set_u16(s3 + 28, 16);
    img.set_u8(s3 + 30, 1);
    img.set_u8(s3 + 31, 1);
    img.set_address(s3 + 32, {10, 0, 0, 9});
    put32(img, s3 + 36, 77);
    img.set_address(s200 + 24, {192, 168, 1, 0});
    img.set_u16(s200 + 28, 24);
    img.set_u8(s200 + 30, 1);
    img.set_u8(s200 + 31, 5); // shown as toLAN without a next hop, written as a LAN route
    img.set_address(s200 + 32, {192, 168, 1, 1});
    list_model m(route_list);
    m.load(img);
    ASSERT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.texts(0), (row_texts{"10.1.0.0/16", "", "toWAN", "Not Applicable"}));
    EXPECT_EQ(m.texts(1), (row_texts{"192.168.1.0/24", "", "toLAN", "Not Applicable"}));
    EXPECT_EQ(m.modify_caption(0), "Modify Route 10.1.0.0/16");
    m.apply(img);
    const std::size_t s0 = route_list.offset, s1 = route_list.offset + 40;
    EXPECT_EQ(img.address(s0 + 32), (ipv4{0, 0, 0, 0}));
    EXPECT_EQ(img.u32(s0 + 36), 0u);
    EXPECT_EQ(img.u8(s0 + 31), 1);
    EXPECT_EQ(img.u8(s1 + 31), 0);
    EXPECT_EQ(img.address(s1 + 32), (ipv4{0, 0, 0, 0}));
    EXPECT_EQ(img.u8(s1 + 30), 1);
    EXPECT_EQ(img.u8(s3 + 30), 0);
    EXPECT_EQ(img.u8(s200 + 30), 0);

    // Key: the destination with its bits.
    record other = m.row_record(0);
    other[29] = 24;
    EXPECT_TRUE(m.add(other));
    EXPECT_EQ(m.rows(), 3u);
    record same = m.row_record(0);
    same[0] = 'x';
    EXPECT_TRUE(m.add(same));
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.texts(0)[1], "x");
    // Sorting by destination: the address, then the bits.
    m.sort(0);
    EXPECT_EQ(m.texts(0)[0], "10.1.0.0/16");
    EXPECT_EQ(m.texts(1)[0], "10.1.0.0/24");
    EXPECT_EQ(m.texts(2)[0], "192.168.1.0/24");

    // A row loaded with bad subnet bits fails its apply; the image stays as it was.
    img.set_u16(s1 + 28, 31);
    list_model bad(route_list);
    bad.load(img);
    image before = img;
    EXPECT_EQ(failure([&] { bad.apply(img); }),
              "The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.");
    EXPECT_TRUE(img == before);

    struct destination {
        ipv4 address;
        std::uint32_t bits;
        const char* error;
    };
    const std::vector<destination> destinations = {
        {{0, 0, 0, 0}, 0, ""},
        {{0, 0, 0, 0}, 8, "Illegal IP address."},
        {{9, 1, 0, 0}, 8, "Illegal IP address."},
        {{127, 0, 0, 0}, 8, "Illegal IP address."},
        {{224, 0, 0, 0}, 24, "Illegal IP address."},
        {{10, 0, 0, 0}, 8, ""},
        {{172, 16, 0, 0}, 12, "IP address inconsistent with number of subnet bits."},
        {{172, 16, 0, 0}, 16, ""},
        {{192, 168, 1, 0}, 23, "IP address inconsistent with number of subnet bits."},
        {{192, 168, 1, 0}, 32, ""},
    };
    for (const auto& d : destinations) {
        SCOPED_TRACE(d.bits);
        EXPECT_EQ(failure([&] { check_route_destination(d.address, d.bits); }), d.error);
    }
}

TEST(Rt3180aListModel, ArpRowsAndMacReader) {
    struct mac_case {
        const char* text;
        const char* shown; // or the refusal
    };
    const std::vector<mac_case> macs = {
        {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
        {"00:1A:2B:3C:4D:5E", "00:1a:2b:3c:4d:5e"},
        {"0:1:2:3:4:5:6:7:8:9", "00:01:02:03:04:05"},
        {"0:1:2:3:4:5", "Invalid MAC address format.\nPlease use xx:xx:xx:xx:xx:xx format."},
        {"00-1a-2b-3c-4d-5e", "Invalid MAC address format"},
        {"00:1a:2b:3c:4d:zz", "Invalid MAC address format"},
    };
    for (const auto& c : macs) {
        SCOPED_TRACE(c.text);
        std::string result;
        try {
            result = arp_list.texts(row_of(arp_list, {"10.0.0.1", c.text}))[1];
        } catch (const tuneboard::error& e) {
            result = e.text();
        }
        EXPECT_EQ(result, c.shown);
    }
    EXPECT_EQ(failure([] { check_arp_address({0, 0, 0, 0}); }), "Illegal IP address.");
    EXPECT_EQ(failure([] { check_arp_address({10, 0, 0, 1}); }), "");

    // The third entry's address 0.0.0.0 ends the table; apply zeroes what lay behind it.
    image img(rt3180a::image_size);
    const std::size_t at = arp_list.offset;
    img.set_address(at, {10, 0, 0, 1});
    img.set_address(at + 10, {10, 0, 0, 2});
    img.set_u8(at + 20 + 4, 0xAB);
    img.set_address(at + 30, {10, 0, 0, 4});
    list_model m(arp_list);
    m.load(img);
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.modify_caption(1), "Modify MAC Address for 10.0.0.2");
    // A listed address changes only its MAC, in place.
    EXPECT_TRUE(m.add(row_of(arp_list, {"10.0.0.1", "aa:bb:cc:dd:ee:ff"})));
    EXPECT_EQ(m.texts(0), (row_texts{"10.0.0.1", "aa:bb:cc:dd:ee:ff"}));
    m.apply(img);
    EXPECT_EQ(img.u8(at + 4), 0xAA);
    EXPECT_EQ(img.address(at + 10), (ipv4{10, 0, 0, 2}));
    for (std::size_t i = at + 20; i < at + 1500; ++i)
        ASSERT_EQ(img.u8(i), 0) << i;
}

TEST(Rt3180aListModel, TosRuleReaders) {
    const std::vector<std::pair<row_texts, const char*>> rows = {
        {{"1", "n", "0", "4294967295", "0"}, ""},
        {{"1", "n", "0", "4294967296", "0"}, "integer overflow"},
        {{"-1", "n", "0", "0", "0"}, "negative not allowed"},
        {{"1", std::string(16, 'q'), "0", "0", "0"}, ""},
        {{"1", std::string(17, 'q'), "0", "0", "0"},
         "Text string exceeds maximum field width by 1 character(s)."},
    };
    for (const auto& [texts, error] : rows) {
        SCOPED_TRACE(texts[3]);
        EXPECT_EQ(failure([&] { row_of(tos_list, texts); }), error);
    }
    const record full = row_of(tos_list, {"1", std::string(16, 'q'), "0", "4294967295", "0"});
    EXPECT_EQ(tos_list.texts(full)[1], std::string(16, 'q'));
    EXPECT_EQ(tos_list.texts(full)[3], "4294967295");
    list_model m(tos_list);
    m.add(full);
    EXPECT_EQ(m.modify_caption(0), "Modify TOS Id 1");
}

// The three remote lists share one table; each shows and writes only its own fields.
TEST(Rt3180aListModel, RemoteListsVisitedInTurnKeepEveryField) {
    image img(rt3180a::image_size);
    const std::size_t at = tidal_remote_list.offset + 5 * 40;
    img.set_text(at, 16, "site");
    img.set_address(at + 16, {10, 9, 8, 7});
    put32(img, at + 20, 2);    // disabled
    put32(img, at + 24, 512);  // GIR
    put32(img, at + 28, 1024); // SCPC or switch rate
    put32(img, at + 32, 3);    // switch type
    img.set_u8(at + 36, 1 | 0x80);
    img.set_u8(at + 38, 0x55);

    list_model gir(gir_remote_list), tidal(tidal_remote_list), ecm(ecm_remote_list);
    gir.load(img);
    ASSERT_EQ(gir.rows(), 1u);
    EXPECT_EQ(gir.texts(0), (row_texts{"10.9.8.7", "site", "1024", "512", "Disabled"}));
    // The GIR edited, then the other two lists visited (each loaded on its visit) and applied.
    gir.select(std::vector<std::size_t>{0});
    gir.modify_selected([](std::size_t, record& r) {
        r[24] = 0, r[25] = 0, r[26] = 0x07, r[27] = 0xD0; // 2000
        return true;
    });
    gir.apply(img);
    tidal.load(img);
    EXPECT_EQ(tidal.texts(0), (row_texts{"10.9.8.7", "site", "Disabled"}));
    tidal.apply(img);
    ecm.load(img);
    EXPECT_EQ(ecm.texts(0), (row_texts{"10.9.8.7", "site", "1024", "3", "Disabled"}));
    // A key match from the ECM dialog changes its fields only.
    record from_dialog(40, 0);
    ecm_remote_list.read({"10.9.8.7", "renamed", "256", "4", "Enabled"}, from_dialog);
    EXPECT_TRUE(ecm.add(from_dialog));
    ecm.apply(img);
    gir.load(img);
    EXPECT_EQ(gir.texts(0), (row_texts{"10.9.8.7", "renamed", "256", "2000", "Enabled"}));

    const std::size_t s0 = tidal_remote_list.offset;
    EXPECT_EQ(img.u32(s0 + 20), 0x411u);
    EXPECT_EQ(img.u32(s0 + 24), 2000u);
    EXPECT_EQ(img.u32(s0 + 28), 256u);
    EXPECT_EQ(img.u32(s0 + 32), 4u);
    EXPECT_EQ(img.u8(s0 + 36), 1);
    EXPECT_EQ(img.u8(s0 + 38), 0);
    EXPECT_EQ(img.u8(at + 36), 0); // packed to slot 0
    EXPECT_EQ(gir.modify_caption(0), "Modify GIR Remote 10.9.8.7");

    // The add run presets "enabled" on the pending record; flags 0 load as Enabled and store as 0x411.
    list_model t(tidal_remote_list);
    t.add_loop([](record& pending) {
        EXPECT_EQ(pending[20] << 24 | pending[21] << 16 | pending[22] << 8 | pending[23], 0x411);
        pending[16] = 10, pending[19] = 1;
        pending[20] = pending[21] = pending[22] = pending[23] = 0;
        return false;
    });
    EXPECT_EQ(t.rows(), 0u);
    EXPECT_EQ(failure([] {
                  record r(40, 0);
                  tidal_remote_list.read({"10.0.0.1", std::string(17, 's'), "Enabled"}, r);
              }),
              "Text string exceeds maximum field width by 1 character(s).");
}

} // namespace
} // namespace tuneboard::rt3180a_editor
