// Admin with its authentication dialog, Access, Triple DES with its key dialog, SNMP, SMTP, Maintenance
// and Compression through the fake backend: (image state, texts typed) to image bytes or the refusal.
#include "page_run.h"

namespace tuneboard {
namespace {

using namespace testing;

constexpr std::size_t admin_row = 35, access_row = 36, snmp_row = 37, smtp_row = 38, compression_row = 39,
                      des_row = 40, maintenance_row = 41;

struct page_case {
    const char* name;
    std::function<void(image&)> state;
    std::vector<act> acts;
    std::string refusal; // "" for success
    std::vector<byte_check> stored;
};

void run_cases(std::size_t row, const std::vector<page_case>& cases) {
    for (const page_case& c : cases) {
        page_run run({}, row, c.state);
        run.play(c.acts);
        EXPECT_EQ(run.apply(), c.refusal) << c.name;
        for (const byte_check& b : c.stored)
            EXPECT_EQ(run.bytes(b.offset, b.length), b.bytes) << c.name << " at " << b.offset;
    }
}

std::function<void(image&)> none = [](image&) {};

// A full model with per-route features available, so the Compression and DES rows exist.
std::function<void(image&)> full(std::function<void(image&)> more = nullptr) {
    return [more](image& img) {
        img.set_u16(qx71::at::model, 52);
        img.set_bits(127, 2, 2, 3);
        const key_spec& des = qx71::definition().specs[qx71::TRANS_DES_ENABLE];
        img.set_bits(des.offset, des.shift, des.width, 1);
        if (more)
            more(img);
    };
}

TEST(TuneboardAdminPage, AppliesItsFieldsInOrder) {
    auto users = [](image& img) {
        img.set_text(12, 11, "admin");
        img.set_text(23, 11, "Secret");
        img.set_u8(80, 10);
    };
    run_cases(
        admin_row,
        {
            {"a timeout of 15 minutes", users, {{1359, u"15 minutes"}}, "", {{80, 1, "0F"}}},
            {"60 passes", users, {{1359, u"60"}}, "", {{80, 1, "3C"}}},
            {"0 is refused", users, {{1359, u"0"}}, "1359: The TELNET_TIMEOUT must be within 1 and 60.", {}},
            {"61 is refused",
             users,
             {{1359, u"61"}},
             "1359: The TELNET_TIMEOUT must be within 1 and 60.",
             {}},
            {"a name of 11 characters has no terminator",
             users,
             {{1256, u"elevenchars"}},
             "",
             {{34, 11, "656C6576656E6368617273"}}},
            {"a name of 12 characters",
             users,
             {{1260, u"twelve_chars"}},
             "1260: Text string exceeds maximum field width by 1 character(s).",
             {}},
        });
    // The ping and telnet bits keep the other bits of their byte.
    page_run bits({}, admin_row, [&](image& img) {
        users(img);
        img.set_u8(126, 0xF9);
    });
    bits.play({{1291, nullptr}, {1292, nullptr}});
    EXPECT_EQ(bits.apply(), "");
    EXPECT_EQ(bits.bytes(126, 1), "FF");
}

TEST(TuneboardAdminPage, CredentialsStayLockedUntilTheAdminPasswordIsGiven) {
    struct row {
        const char* name;
        std::u16string typed;
        std::string refusal;
        bool unlocked;
    };
    const row rows[] = {
        {"the password", u"Secret", "", true},
        {"another letter case", u"secret", "1255: Entry does not match the Admin password.", false},
        {"a prefix", u"Secr", "1255: Entry does not match the Admin password.", false},
        {"twelve characters", u"Secret123456",
         "1255: Text string exceeds maximum field width by 1 character(s).", false},
    };
    for (const row& r : rows) {
        page_run run({}, admin_row, [](image& img) { img.set_text(23, 11, "Secret"); });
        for (int id : {1254, 1255, 1256, 1257, 1260, 1261})
            EXPECT_FALSE(run.enabled(id)) << r.name << " " << id;
        const entry_result result = play_entry(run, 1010, {{1255, r.typed.c_str()}});
        EXPECT_EQ(result.title, u"Authentication") << r.name;
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        for (int id : {1254, 1255, 1256, 1257, 1260, 1261})
            EXPECT_EQ(run.enabled(id), r.unlocked) << r.name << " " << id;
        EXPECT_EQ(run.visible(1010), !r.unlocked) << r.name;
    }
}

TEST(TuneboardAdminPage, WarningIconsFollowTheWarningsPass) {
    page_run clean({}, admin_row, [](image& img) {
        img.set_text(12, 11, "a");
        img.set_text(34, 11, "b");
        img.set_text(56, 11, "c");
        for (std::size_t password : {23, 45, 67})
            img.set_text(password, 11, "p");
    });
    for (int icon : {1551, 1552, 1554, 1555, 1556, 1557})
        EXPECT_FALSE(clean.visible(icon)) << icon;
    page_run run({}, admin_row, [](image& img) {
        img.set_text(12, 11, "same");
        img.set_text(34, 11, "same");
        img.set_text(56, 11, "c");
        img.set_text(45, 11, "pass word");
    });
    EXPECT_TRUE(run.visible(1551));
    EXPECT_TRUE(run.visible(1556));
    EXPECT_FALSE(run.visible(1554));
    run.ui.click(run.page, 1556);
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text),
              "User names and passwords must not contain spaces.");
}

TEST(TuneboardAccessPage, ClientsAndEnforcement) {
    run_cases(
        access_row,
        {
            {"a client", none, {{1334, u"10.2.0.0"}, {1337, u"16"}}, "", {{139, 5, "0A02000010"}}},
            {"subnet bits 7",
             none,
             {{1338, u"7"}},
             "1338: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
             {}},
            {"subnet bits 31",
             none,
             {{1339, u"31"}},
             "1339: The Subnet Bits must be equal to 0 or within 8 and 30 or equal to 32.",
             {}},
            {"0 and 32 pass", none, {{1333, u"0"}, {1339, u"32"}}, "", {{138, 1, "00"}, {153, 1, "20"}}},
            {"an empty address is 0.0.0.0",
             none,
             {{1332, u""}, {1333, u"0"}, {1331, nullptr}},
             "",
             {{134, 4, "00000000"}}},
        });
    page_run run({}, access_row, [](image& img) {
        img.set_address(134, {10, 1, 2, 3});
        img.set_u8(138, 24);
    });
    EXPECT_TRUE(run.visible(1552));
    EXPECT_FALSE(run.visible(1556));
    run.ui.click(run.page, 1552);
    EXPECT_EQ(krx::platform::to_ansi(run.ui.help.back().text), "Host part of IP address must be all zeroes.");
}

TEST(TuneboardSnmpSmtpPages, Apply) {
    run_cases(snmp_row, {
                            {"a stored trap version 0 stores 1",
                             [](image& img) { img.set_u8(668, 0); },
                             {},
                             "",
                             {{668, 1, "01"}}},
                            {"SNMPv2", none, {{1352, nullptr}}, "", {{668, 1, "02"}}},
                            {"an empty trap destination is 0.0.0.0",
                             [](image& img) {
                                 img.set_address(660, {10, 0, 0, 1});
                             },
                             {{1332, u""}},
                             "",
                             {{660, 4, "00000000"}}},
                            {"a community of 20 characters has no terminator",
                             none,
                             {{1410, u"abcdefghijklmnopqrst"}},
                             "",
                             {{600, 20, "6162636465666768696A6B6C6D6E6F7071727374"}, {620, 1, "00"}}},
                            {"21 characters",
                             none,
                             {{1414, u"abcdefghijklmnopqrstu"}},
                             "1414: Text string exceeds maximum field width by 1 character(s).",
                             {}},
                            {"a system text of 129",
                             none,
                             {{1413, std::u16string(129, u'x').c_str()}},
                             "1413: Text string exceeds maximum field width by 1 character(s).",
                             {}},
                            {"the switches",
                             [](image& img) {
                                 img.set_u8(126, 0);
                                 img.set_u8(669, 0);
                             },
                             {{1293, nullptr}, {1409, nullptr}},
                             "",
                             {{126, 1, "08"}, {669, 1, "01"}}},
                        });
    page_run shown({}, snmp_row, [](image& img) {
        img.set_u8(668, 0);
        img.set_text(600, 20, "abcdefghijklmnopqrst");
    });
    EXPECT_TRUE(shown.checked(1351));
    EXPECT_EQ(shown.text(1410), "abcdefghijklmnopqrst");
    run_cases(smtp_row, {
                            {"server, domain, name",
                             none,
                             {{1041, u"10.0.0.25"}, {1406, u"example.net"}, {1407, u"ops"}},
                             "",
                             {{280, 4, "0A000019"}, {284, 4, "6578616D"}, {412, 4, "6F707300"}}},
                            {"a domain of 129",
                             none,
                             {{1406, std::u16string(129, u'd').c_str()}},
                             "1406: Text string exceeds maximum field width by 1 character(s).",
                             {}},
                        });
}

TEST(TuneboardMaintenancePage, FillAndApply) {
    struct row {
        const char* name;
        std::uint16_t model;
        std::uint8_t upgrade, remote, mode;
        bool redundancy;
        std::vector<int> checked;
        std::vector<int> disabled;
        std::string stored; // bytes 132 and 82
    };
    const row rows[] = {
        {"a stored upgrade slot 0 shows Oldest", 52, 0, 0, 1, true, {1418, 1557}, {}, "0100"},
        {"Remote-Serial 5 is stored as 1", 53, 2, 5, 1, true, {1419, 1558}, {}, "0201"},
        {"Remote-Ethernet 7", 52, 3, 7, 1, true, {1420, 1560}, {}, "0303"},
        {"another model keeps the remote state", 51, 3, 5, 1, true, {1420}, {1557, 1558, 1560}, "0305"},
        {"redundancy off cannot be switched on", 52, 1, 0, 1, false, {1418, 1557}, {1471}, "0100"},
        {"Tarnwick Router-Remote locks auto-save", 52, 1, 0, 7, true, {1418, 1557}, {1504}, "0100"},
    };
    for (const row& r : rows) {
        page_run run({}, maintenance_row, [&](image& img) {
            img.set_u16(qx71::at::model, r.model);
            img.set_u8(132, r.upgrade);
            img.set_u8(82, r.remote);
            img.set_u8(qx71::at::working_mode, r.mode);
            img.set_flag(126, 6, r.redundancy);
        });
        for (int id : {1418, 1419, 1420, 1557, 1558, 1560}) {
            const bool expected = std::find(r.checked.begin(), r.checked.end(), id) != r.checked.end();
            EXPECT_EQ(run.checked(id), expected) << r.name << " " << id;
        }
        for (int id : r.disabled)
            EXPECT_FALSE(run.enabled(id)) << r.name << " " << id;
        EXPECT_EQ(run.apply(), "") << r.name;
        EXPECT_EQ(run.bytes(132, 1) + run.bytes(82, 1), r.stored) << r.name;
    }
    run_cases(maintenance_row, {
                                   {"logging level and the Imagebeam address",
                                    none,
                                    {{1421, nullptr}, {1424, nullptr}, {1271, u"239.1.1.1"}},
                                    "",
                                    {{155, 1, "03"}, {252, 4, "EF010101"}}},
                               });
}

TEST(TuneboardCompressionPage, RefreshRates) {
    const std::string range = "must be within 1 and 600.";
    run_cases(
        compression_row,
        {
            {"packets suffix ignored",
             full(),
             {{1341, u"25 packet(s)"}, {1342, u"25"}},
             "",
             {{10, 2, "0019"}, {128, 2, "0019"}}},
            {"600 passes", full(), {{1344, u"600"}}, "", {{78, 2, "0258"}}},
            {"0", full(), {{1341, u"0"}}, "1341: The HDR_REFRESH_UDP_RTP1 " + range, {}},
            {"601", full(), {{1342, u"601"}}, "1342: The HDR_REFRESH_UDPO " + range, {}},
            {"601 others", full(), {{1343, u"601"}}, "1343: The HDR_REFRESH_ALL_OTHERS " + range, {}},
            {"601 payload", full(), {{1344, u"601 packet(s)"}}, "1344: The PAYLOAD_REFRESH " + range, {}},
            {"a letter", full(), {{1343, u"x"}}, "1343: integer expected", {}},
            {"70000", full(), {{1344, u"70000"}}, "1344: integer overflow", {}},
            {"layer 2",
             full([](image& img) { img.set_u8(262, 0xF0); }),
             {{1516, nullptr}},
             "",
             {{262, 1, "F1"}}},
        });
    page_run enabled({}, compression_row, full());
    EXPECT_FALSE(enabled.checked(1299)) << "Enabled (3) is shown unchecked";
    EXPECT_FALSE(enabled.enabled(1299));
    page_run per_route({}, compression_row, full([](image& img) { img.set_bits(127, 2, 2, 1); }));
    EXPECT_TRUE(per_route.checked(1299));
    EXPECT_EQ(per_route.text(1341).substr(per_route.text(1341).size() - 10), " packet(s)");
}

TEST(TuneboardDesPage, TabsKeysAndTheKeyDialog) {
    // No modulators, two demodulators: only Rx1 and Rx2.
    page_run rx({}, des_row, full([](image& img) {
                    img.set_u16(qx71::at::model + 2, 0);
                    img.set_u16(qx71::at::model + 4, 2);
                }));
    EXPECT_EQ(rx.ui.items(rx.page, 1343), (std::vector<std::u16string>{u"Rx1", u"Rx2"}));
    // A model record counting more than the image holds stops at its four sets.
    page_run many({}, des_row, full([](image& img) {
                      img.set_u16(qx71::at::model + 2, 9);
                      img.set_u16(qx71::at::model + 4, 7);
                  }));
    EXPECT_EQ(many.ui.items(many.page, 1343).size(), 8u);

    auto keys = full([](image& img) {
        img.set_u16(qx71::at::model + 2, 1);
        img.set_u16(qx71::at::model + 4, 1);
        // The receive sets follow the transmit sets in the image.
        for (std::size_t i = 0; i < 2 * 4 * 192; ++i)
            img.set_u8(qx71::at::transmit_keys + i, static_cast<std::uint8_t>(i));
    });
    page_run run({}, des_row, keys);
    const std::string markers = run.bytes(qx71::at::transmit_key_markers, 64);
    ASSERT_EQ(run.ui.rows(run.page, 1007).size(), 8u);
    EXPECT_EQ(row_text(run, 0), "Key1|0001020304050607|08090A0B0C0D0E0F|1011121314151617");
    EXPECT_FALSE(run.enabled(1010));
    run.ui.choose(run.page, 1343, 1);
    EXPECT_EQ(row_text(run, 0), "Key1|0001020304050607|08090A0B0C0D0E0F|1011121314151617")
        << "Rx1 shows the first receive set";
    EXPECT_EQ(run.bytes(qx71::at::receive_keys, 1), "00");
    run.ui.choose(run.page, 1343, 0);
    // Moves: Key1 up and Key8 down do nothing; Key1 down exchanges the contents.
    run.ui.choose(run.page, 1007, 0);
    const std::string before = run.bytes(qx71::at::transmit_keys, 192);
    run.ui.click(run.page, 1116);
    EXPECT_EQ(run.bytes(qx71::at::transmit_keys, 192), before);
    run.ui.choose(run.page, 1007, 7);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(run.bytes(qx71::at::transmit_keys, 192), before);
    run.ui.choose(run.page, 1007, 0);
    run.ui.click(run.page, 1117);
    EXPECT_EQ(row_text(run, 0).substr(0, 21), "Key1|18191A1B1C1D1E1F");
    EXPECT_EQ(selected(run), 1);

    struct row {
        const char* name;
        std::vector<act> acts;
        std::string refusal;
    };
    const row rows[] = {
        {"15 characters",
         {{1345, u"000102030405060"}},
         "1345: You must enter exactly 16 hex digits per segment."},
        {"17 characters",
         {{1346, u"00010203040506070"}},
         "1346: You must enter exactly 16 hex digits per segment."},
        {"not hexadecimal", {{1347, u"00010203040506G7"}}, "1347: Error parsing hex digits."},
        {"a blank in a pair", {{1345, u"0 01020304050607"}}, "1345: Error parsing hex digits."},
        {"segment 2 as 1",
         {{1345, u"AAAAAAAAAAAAAAAA"}, {1346, u"aaaaaaaaaaaaaaaa"}},
         "1346: Each segment must be unique."},
        {"segment 3 as 2",
         {{1347, u"18191A1B1C1D1E1F"}, {1346, u"18191a1b1c1d1e1f"}},
         "1347: Each segment must be unique."},
        {"all different", {{1345, u"0123456789abcdef"}}, ""},
    };
    for (const row& r : rows) {
        page_run fresh({}, des_row, keys);
        fresh.ui.choose(fresh.page, 1007, 2);
        const std::string stored = fresh.bytes(qx71::at::transmit_keys + 48, 24);
        const entry_result result = play_entry(fresh, 1010, r.acts, [&](HWND dialog) {
            EXPECT_EQ(fresh.ui.text(dialog, 1345), u"3031323334353637");
        });
        EXPECT_EQ(result.title, u"Modify Tx1 Key3") << r.name;
        EXPECT_EQ(result.refusal, r.refusal) << r.name;
        if (r.refusal.empty()) {
            EXPECT_EQ(fresh.bytes(qx71::at::transmit_keys + 48, 24),
                      "0123456789ABCDEF38393A3B3C3D3E3F4041424344454647")
                << r.name;
            EXPECT_EQ(row_text(fresh, 2).substr(5, 16), "0123456789ABCDEF") << r.name;
        } else {
            EXPECT_EQ(fresh.bytes(qx71::at::transmit_keys + 48, 24), stored) << r.name;
        }
        EXPECT_EQ(fresh.bytes(qx71::at::transmit_key_markers, 64), markers) << r.name << ": markers changed";
    }
}

TEST(TuneboardDesPage, AChangedKeyReachesTheStoredText) {
    // A key read from the text is written again under its key name (its slot's marker).
    page_run run({"ENCRYPT_KEY#2 = AAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCC"}, des_row,
                 full([](image& img) {
                     img.set_u16(qx71::at::model + 2, 1);
                     img.set_u16(qx71::at::model + 4, 1);
                 }));
    ASSERT_EQ(written_lines(run.config, "ENCRYPT_KEY#2 ").size(), 1u);
    run.ui.choose(run.page, 1007, 2);
    EXPECT_EQ(
        play_entry(run, 1010,
                   {{1345, u"0123456789ABCDEF"}, {1346, u"1111111111111111"}, {1347, u"2222222222222222"}})
            .refusal,
        "");
    EXPECT_EQ(run.apply(), "");
    const std::vector<std::string> keys = written_lines(run.config, "ENCRYPT_KEY#2 ");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(keys[0].find("0123456789ABCDEF 1111111111111111 2222222222222222"), std::string::npos)
        << keys[0];
}

} // namespace
} // namespace tuneboard
