// The home state, dynamic power control, hitless and switching pages through the fake backend: texts in,
// then the image bytes or the refusal's pop-up text and control; their warnings.
#include "page_run.h"

namespace tuneboard {
namespace {

using namespace testing;

// Drives the pages through page_run and checks what apply leaves behind. Most cases follow one
// path: parameter lines build an image, page_run opens the page at a tree row, the acts work its
// controls, and apply returns a refusal text while the image bytes show what was stored. Byte
// offsets and control numbers are written out as literals, so a change of layout or resource shows
// up here as a failing row. Warnings are tested both through the icons and the tree mark and by
// calling compute_warnings on an image directly. The row constants are positions in the window's
// tree, so a page inserted ahead of them shifts them.
constexpr std::size_t switching_row = 25, application_row = 26, hub_load_row = 27, remote_load_row = 28,
                      hitless_row = 30, dpc_row = 31, dpc_expansion_row = 32, calibration_row = 33,
                      home_row = 34, modulator_row = 42, demodulator_row = 43;
// The tests count record fields from these two bases. Records lie 20 bytes apart, so rx + 40 is
// the third demodulator and rx + 60 the fourth. Within a record the frequency is at 0, the data
// rate at 4, the code rate, modulation and coding at 8, 10 and 12, and on the transmit side the
// byte of box 1451 at 14 and the power at 16.
constexpr std::size_t tx = qx71::at::home_state, rx = qx71::at::receive_records;

// Builds the parameter lines of a remote unit, with the extra lines after the common ones. The
// model text carries counts: the second number is that of modulators and the third that of
// demodulators, so 52:1:3 has one and three. A hub needs its own list, as the role and working
// mode are fixed here.
std::vector<std::string> unit(const char* model, std::initializer_list<std::string> more = {}) {
    std::vector<std::string> lines = {
        std::string("PARAM_MODEL_NUM#0 = ") + model, "TARNWICK_ENABLE#0 = Enabled",
        "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Remote", "TARNWICK_ROLE#0 = Remote"};
    lines.insert(lines.end(), more);
    return lines;
}

// Gives the newest help text, or an empty string when none was shown, so a missing pop-up fails as
// a text mismatch instead of reading the back of an empty list.
std::string help_text(page_run& run) {
    return run.ui.help.empty() ? "" : krx::platform::to_ansi(run.ui.help.back().text);
}

// Frequencies are stored in units of 100 Hz, rates in bit/s and power in tenths of a dBm: 50 MHz
// is 500,000 or 0007A120, 512 Kbps is 512,000 or 0007D000, and -12.5 dBm is -125 or FFFFFF83.
// Apply writes field by field and does not roll back, which the refusal rows pin down: a zero
// frequency is in the image although it is refused, and the box at tx + 14 is stored before the
// power 0.1 is turned down. Power may be typed without a unit, a frequency may not.
TEST(TuneboardHomeStatePages, ModulatorApply) {
    // Both values are nonzero so that the page opens with box 1450 checked. That is why one click
    // on 1450 in the first row turns the home state off.
    const auto on = unit("52:1:1:QX410L", {"TWHS_TX_FREQ#0 = 1200", "TWHS_TX_DATA_RATE#0 = 512"});
    run_table(modulator_row,
              {
                  {"off stores frequency 0 and keeps the rate",
                   on,
                   {{1450, nullptr}},
                   "",
                   {{tx, 8, "000000000007D000"}}},
                  {"50 MHz", on, {{1371, u"50 MHz"}}, "", {{tx, 4, "0007A120"}}},
                  {"1.95 GHz", on, {{1371, u"1.95GHz"}}, "", {{tx, 4, "01298BE0"}}},
                  {"49.9999 MHz",
                   on,
                   {{1371, u"49.9999 MHz"}},
                   "1371: The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz.",
                   {}},
                  {"a frequency without unit", on, {{1371, u"1200"}}, "1371: expected a unit specifier", {}},
                  {"2400 bps", on, {{1564, u"2400 bps"}}, "", {{tx + 4, 4, "00000960"}}},
                  {"9.98 Mbps", on, {{1564, u"9.98 Mbps"}}, "", {{tx + 4, 4, "00984860"}}},
                  {"2399 bps",
                   on,
                   {{1564, u"2399 bps"}},
                   "1564: The TWHS_TX_DATA_RATE must be equal to 0bps or within 2.4Kbps and 9.98Mbps.",
                   {{tx, 4, "00B71B00"}}},
                  {"zero frequency",
                   on,
                   {{1371, u"0 Hz"}},
                   "1371: Cannot enable home state with zero frequency",
                   {{tx, 4, "00000000"}}},
                  {"zero data rate",
                   on,
                   {{1564, u"0 bps"}},
                   "1564: Cannot enable home state with zero data rate",
                   {{tx + 4, 4, "00000000"}}},
                  {"power -40",
                   on,
                   {{1377, u"-40"}, {1451, nullptr}},
                   "",
                   {{tx + 14, 1, "01"}, {tx + 16, 4, "FFFFFE70"}}},
                  {"power -12.5 dBm", on, {{1377, u"-12.5 dBm"}}, "", {{tx + 16, 4, "FFFFFF83"}}},
                  {"power 0.1",
                   on,
                   {{1377, u"0.1"}, {1451, nullptr}},
                   "1377: The TWHS_TX_POWER_LEVEL must be within -40.0dBm and 0dBm.",
                   {{tx + 14, 1, "01"}}},
                  {"the lists by item", on, {}, "", {{tx + 8, 6, "000100010000"}}},
              });
    // Choices by item data: 8-QAM, Turbo, 1/1.
    page_run run(on, modulator_row);
    // The list position is not the stored code. Item 5 of the modulations stores 6, item 4 of the
    // codings stores 6 and item 7 of the code rates stores 8. The bytes come out in image order,
    // code rate first, then modulation and coding, hence 0008 0006 0006.
    run.ui.choose(run.page, 1447, 5);
    run.ui.choose(run.page, 1448, 4);
    run.ui.choose(run.page, 1449, 7);
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(tx + 8, 6), "000800060006");
}

// Covers the way from image to controls and the effect of the enable box on its own, before
// anything is applied.
TEST(TuneboardHomeStatePages, FillAndTheEnableBox) {
    struct row {
        std::uint16_t modulation;
        int item;
    };
    // Codes 2 to 6 select the item one below them, so 6 selects item 5. The codes 0 and 9 have no
    // item and fall back to item 0, BPSK.
    for (row r : {row{1, 0}, row{0, 0}, row{9, 0}, row{2, 1}, row{6, 5}}) {
        page_run run(unit("52:1:1:QX410L"), modulator_row,
                     [&](image& img) { img.set_u16(tx + 10, r.modulation); });
        EXPECT_EQ(run.ui.selection(run.page, 1447), r.item) << r.modulation;
        EXPECT_EQ(run.apply(), "");
        // Applying an untouched page normalises the code: 0 and 9 come back as 1, while 2 and 6
        // return unchanged. The home state is off in these runs, so the lists are stored even
        // while they are disabled.
        EXPECT_EQ(run.bytes(tx + 10, 2),
                  r.modulation >= 2 && r.modulation <= 6 ? "000" + std::to_string(r.modulation) : "0001");
    }
    page_run run(unit("52:1:1:QX410L"), modulator_row);
    // With neither frequency nor rate in the parameters the box starts unchecked and the fields it
    // governs are disabled, though they still show their zero values.
    EXPECT_FALSE(run.checked(1450));
    for (int id : {1447, 1448, 1449, 1451, 1377, 1371, 1564})
        EXPECT_FALSE(run.enabled(id)) << id;
    EXPECT_EQ(run.text(1371), "0 Hz");
    EXPECT_EQ(run.text(1377), "0 dBm");
    EXPECT_EQ(run.ui.items(run.page, 1447),
              (std::vector<std::u16string>{u"BPSK", u"QPSK", u"OQPSK", u"8-PSK", u"16-QAM", u"8-QAM"}));
    EXPECT_EQ(run.ui.items(run.page, 1448),
              (std::vector<std::u16string>{u"Uncoded", u"Viterbi", u"Vit+RS", u"TCM+RS", u"Turbo"}));
    // The bytes are taken before the click to prove that the box only enables controls. The image
    // must not change until apply, or leaving the box checked by mistake would already alter the
    // unit's settings.
    const std::string before = run.bytes(tx, 20);
    run.ui.click(run.page, 1450);
    for (int id : {1447, 1448, 1449, 1451, 1377, 1371, 1564})
        EXPECT_TRUE(run.enabled(id)) << id;
    EXPECT_EQ(run.bytes(tx, 20), before);
    // The parameter gives the power without its sign: 12.5 is shown as -12.5 dBm. The frequency
    // parameter is in MHz and the rate in Kbps, and the page picks the larger unit where it fits,
    // so 1200 reads 1.2 GHz.
    page_run shown(unit("52:1:1:QX410L", {"TWHS_TX_FREQ#0 = 1200", "TWHS_TX_DATA_RATE#0 = 512",
                                          "TWHS_TX_POWER_LEVEL#0 = 12.5"}),
                   modulator_row);
    EXPECT_EQ(shown.text(1371), "1.2 GHz");
    EXPECT_EQ(shown.text(1564), "512 Kbps");
    EXPECT_EQ(shown.text(1377), "-12.5 dBm");
}

// A demodulator record holds two sets of codes: code rate, modulation and coding at rx + 8, 10 and
// 12, and the short-list set at rx + 14, 16 and 18. The model decides which lists the page offers.
// On model 52 a choice of QPSK writes 2 at rx + 10 and also 4 at rx + 16, while with 8-PSK the
// short code is 0.
TEST(TuneboardHomeStatePages, DemodulatorListsByModel) {
    struct row {
        const char* name;
        const char* model;
        std::vector<std::u16string> modulations;
        int item;
        const char* bytes; // rx + 8 .. rx + 19
    };
    const row rows[] = {
        {"model 52: 8-PSK",
         "52:1:1:QX410L",
         {u"BPSK", u"QPSK", u"OQPSK", u"8-PSK", u"16-QAM", u"8-QAM"},
         3,
         "000100040000"
         "000500000000"},
        {"model 52: QPSK sets the short code too",
         "52:1:1:QX410L",
         {u"BPSK", u"QPSK", u"OQPSK", u"8-PSK", u"16-QAM", u"8-QAM"},
         1,
         "000100020000"
         "000500040000"},
        {"model 50: 16-QAM",
         "50:1:1:QX400",
         {u"QPSK", u"8-PSK", u"16-QAM"},
         2,
         "000100030000"
         "000500050000"},
    };
    for (const row& r : rows) {
        page_run run(unit(r.model, {"TWHS_RX_FREQ#0 = 1200", "TWHS_RX_DATA_RATE#0 = 512"}), demodulator_row);
        EXPECT_EQ(run.ui.items(run.page, 1447), r.modulations) << r.name;
        // The same control numbers serve the modulator and demodulator pages, but 1377 exists only
        // on the former, so code shared by both must cope with a null window here.
        EXPECT_EQ(GetDlgItem(run.page, 1377), nullptr) << r.name << ": no power level";
        run.ui.choose(run.page, 1447, r.item);
        EXPECT_EQ(run.apply(), "") << r.name;
        EXPECT_EQ(run.bytes(rx + 8, 12), r.bytes) << r.name;
    }
    // A short-list model selects from the short-list codes.
    page_run run(unit("50:1:1:QX400"), demodulator_row, [](image& img) {
        // The three short codes are set to values whose items differ from the codes: modulation 5
        // is item 2, coding 6 is item 1 and code rate 7 is item 2. A fill that read the long-list
        // fields of the record would not find these values.
        img.set_u16(rx + 16, 5);
        img.set_u16(rx + 18, 6);
        img.set_u16(rx + 14, 7);
    });
    EXPECT_EQ(run.ui.selection(run.page, 1447), 2);
    EXPECT_EQ(run.ui.selection(run.page, 1448), 1);
    EXPECT_EQ(run.ui.selection(run.page, 1449), 2);
    run_table(demodulator_row,
              {{"the receive range",
                unit("52:1:1:QX410L", {"TWHS_RX_FREQ#0 = 1200", "TWHS_RX_DATA_RATE#0 = 512"}),
                {{1371, u"2 GHz"}},
                "1371: The TWHS_RX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz.",
                {}},
               {"the receive rate",
                unit("52:1:1:QX410L", {"TWHS_RX_FREQ#0 = 1200", "TWHS_RX_DATA_RATE#0 = 512"}),
                {{1564, u"10 Mbps"}},
                "1564: The TWHS_RX_DATA_RATE must be equal to 0bps or within 2.4Kbps and 9.98Mbps.",
                {}}});
}

// Shows that the L-band limit only warns. 900 MHz lies within the accepted 50 MHz to 1.95 GHz, so
// apply stores it and then the icon and the tree mark appear. The second half checks that page and
// record stay paired when the model has more channels than the image has records.
TEST(TuneboardHomeStatePages, LBandWarningAndRecordCounts) {
    page_run run(unit("55:1:1:QX410LB", {"TWHS_TX_FREQ#0 = 1200", "TWHS_TX_DATA_RATE#0 = 512"}),
                 modulator_row);
    EXPECT_FALSE(run.visible(1549));
    run.ui.type(run.page, 1371, u"900 MHz");
    EXPECT_EQ(run.apply(), "");
    EXPECT_TRUE(run.visible(1549));
    run.ui.click(run.page, 1549);
    EXPECT_EQ(help_text(run), "L-band frequency should be at least 950 MHz");
    EXPECT_TRUE(run.window.tree().at(run.window.modulator_nodes()[0]).warning);
    // Sets the frequency of the third receive record and returns the warning at index 2, so a
    // mix-up of record and index gives a wrong text. The limit is 9,500,000 units of 100 Hz:
    // 9,499,999 warns and 9,500,000 does not. Zero means the state is off and stays silent, and
    // model 53 has no such rule even at 100 units.
    const auto rules = [](const char* model, std::uint32_t frequency) {
        configuration config = page_image(unit(model));
        config.working().set_u32(rx + 40, frequency);
        return qx71_editor::compute_warnings(config.working()).demodulators[2];
    };
    EXPECT_EQ(rules("52:1:3:X", 9499999), "L-band frequency should be at least 950 MHz");
    EXPECT_EQ(rules("56:1:3:X", 9500000), "");
    EXPECT_EQ(rules("56:1:3:X", 0), "");
    EXPECT_EQ(rules("53:1:3:X", 100), "");

    // Six of each: four pages, each over its own record; nothing beyond the fourth.
    page_run many(unit("52:6:6:QX410L"), modulator_row);
    ASSERT_EQ(many.window.modulator_nodes().size(), 4u);
    ASSERT_EQ(many.window.demodulator_nodes().size(), 4u);
    ASSERT_TRUE(many.window.switch_to(many.window.demodulator_nodes()[3]));
    // Switching created a new dialog, so the page handle must be fetched again. The one held in
    // many.page belongs to the modulator page.
    HWND page = many.ui.dialogs().back();
    many.ui.click(page, 1450);
    many.ui.type(page, 1371, u"70 MHz");
    many.ui.type(page, 1564, u"64 Kbps");
    EXPECT_TRUE(many.window.ok());
    // 70 MHz is 700,000 units or 000AAE60, and 64 Kbps is 0000FA00. They land in the fourth record
    // at rx + 60, and the third at rx + 40 must remain zero.
    EXPECT_EQ(many.bytes(rx + 60, 8), "000AAE600000FA00");
    EXPECT_EQ(many.bytes(rx + 40, 8), "0000000000000000");
    EXPECT_EQ(many.bytes(tx + 160, 2), "01"
                                       "00")
        << "the block's state byte after the four receive records";

    // The byte is 1 before the click, as the check above shows, so a single click on the box has
    // to store 0.
    run_table(home_row,
              {{"TIDAL state off", unit("52:1:1:QX410L"), {{1302, nullptr}}, "", {{tx + 160, 1, "00"}}}});
}

// Both levels are kept in tenths of a dB as 32-bit values, the target at 8096 and the speed-up at
// 8100: 15 dB is 150 or 96 in hex, 0.5 dB is 5. Four addresses follow from 8104, 4 bytes apart.
// The row for 15.1 dB also shows that the box at byte 233 is stored before the target is refused.
TEST(TuneboardDpcPages, ApplyAndVisibility) {
    const auto hub4 =
        std::vector<std::string>{"PARAM_MODEL_NUM#0 = 52:1:4:QX410L", "TARNWICK_ENABLE#0 = Enabled",
                                 "SYS_WORKING_STREAMLINE_MODE#0 = Tarnwick Router-Hub",
                                 "TARNWICK_ROLE#0 = Hub", "TIDAL_ENABLE#0 = Enabled"};
    const auto remote4 = unit("52:1:4:QX410L");
    run_table(dpc_row,
              {
                  {"15 dB and 0.5",
                   remote4,
                   {{1146, u"15"}, {1160, u"0.5 dB"}},
                   "",
                   {{8096, 8, "0000009600000005"}}},
                  {"15.1 dB",
                   remote4,
                   {{1153, nullptr}, {1146, u"15.1"}},
                   "1146: The TW_DPC_TARGET_EBN0_ID must be less than or equal to 15.0dB.",
                   {{233, 1, "01"}}},
                  {"speed-up 15.1 dB",
                   remote4,
                   {{1160, u"15.1 dB"}},
                   "1160: The TW_DPC_SPEEDUP_EBN0_ID must be less than or equal to 15.0dB.",
                   {}},
                  {"a negative target", remote4, {{1146, u"-1"}}, "1146: negative not allowed", {}},
                  {"the addresses",
                   remote4,
                   {{1332, u"10.0.0.1"}, {1334, u"10.0.0.2"}, {1335, u"10.0.0.3"}, {1336, u"10.0.0.4"}},
                   "",
                   {{8104, 16, "0A0000010A0000020A0000030A000004"}}},
              });
    // Only the speed-up is typed here. The target must keep its 10 dB, 64 in hex, since this page
    // has no field for it.
    run_table(
        dpc_expansion_row,
        {{"no target on the expansion page", remote4, {{1160, u"2"}}, "", {{8096, 8, "0000006400000014"}}}});
    struct row {
        const char* name;
        std::vector<std::string> lines;
        std::size_t page;
        std::array<bool, 3> shown; // 1334, 1335, 1336
    };
    // A page shows one address per demodulator, so three demodulators show 1332, 1334 and 1335 but
    // not 1336. On a TIDAL hub the extra addresses move from the first page to the expansion page,
    // and only 1332 is visible on both.
    const row rows[] = {
        {"one demodulator", unit("52:1:1:QX410L"), dpc_row, {false, false, false}},
        {"one demodulator, expansion", unit("52:1:1:QX410L"), dpc_expansion_row, {false, false, false}},
        {"three demodulators", unit("52:1:3:QX410L"), dpc_row, {true, true, false}},
        {"a TIDAL hub with four", hub4, dpc_row, {false, false, false}},
        {"a TIDAL hub with four, expansion", hub4, dpc_expansion_row, {true, true, true}},
    };
    for (const row& r : rows) {
        // Gives the four addresses different last bytes, so that an apply that blanks a hidden
        // field or writes one into its neighbour's place is seen in the byte check below.
        page_run run(r.lines, r.page, [](image& img) {
            for (std::size_t i = 0; i < 4; ++i)
                img.set_address(8104 + 4 * i, {10, 9, 9, static_cast<std::uint8_t>(i + 1)});
        });
        EXPECT_TRUE(run.visible(1332)) << r.name;
        EXPECT_EQ(run.visible(1334), r.shown[0]) << r.name;
        EXPECT_EQ(run.visible(1335), r.shown[1]) << r.name;
        EXPECT_EQ(run.visible(1336), r.shown[2]) << r.name;
        EXPECT_EQ(run.apply(), "") << r.name;
        EXPECT_EQ(run.bytes(8104, 16), "0A0909010A0909020A0909030A090904") << r.name << ": hidden ones kept";
    }
    page_run dpc(remote4, dpc_row);
    EXPECT_EQ(dpc.text(1555), "INVALID");
    EXPECT_EQ(dpc.text(1157), "INVALID");
    EXPECT_EQ(dpc.text(1146), "10 dB");
    EXPECT_EQ(dpc.text(1160), "5 dB");
}

// The page turns stored codes into names and must show something for codes outside its tables.
// Modulations 0 and 9 read BPSK, coding 3 reads Uncoded and code rates 0 and 9 read 5/16, which is
// also the name of code rate 1.
TEST(TuneboardDpcPages, CalibrationNames) {
    struct row {
        std::uint16_t modulation, fec, code_rate;
        const char *modulation_text, *fec_text, *code_rate_text;
    };
    const row rows[] = {
        {1, 0, 1, "BPSK", "Uncoded", "5/16"}, {0, 3, 0, "BPSK", "Uncoded", "5/16"},
        {6, 6, 8, "8-QAM", "Turbo", "1/1"},   {4, 5, 7, "8-PSK", "TCM+RS", "0.95"},
        {9, 2, 9, "BPSK", "Vit+RS", "5/16"},
    };
    for (const row& r : rows) {
        page_run run(unit("52:1:1:QX410L"), calibration_row, [&](image& img) {
            img.set_u32(8248, 2048000);
            img.set_u16(8252, r.code_rate);
            img.set_u16(8254, r.modulation);
            img.set_u16(8256, r.fec);
        });
        EXPECT_EQ(run.text(1564), "2.048 Mbps");
        EXPECT_EQ(run.text(1447), r.modulation_text) << r.modulation;
        EXPECT_EQ(run.text(1448), r.fec_text) << r.fec;
        EXPECT_EQ(run.text(1449), r.code_rate_text) << r.code_rate;
        EXPECT_EQ(run.apply(), "");
    }
}

// The page covers 24 bytes from 4304: two delays and then four signed lock times, all in
// milliseconds. A lock time of -1 means not set and goes with an unchecked box and a disabled
// field. Boxes 1535 to 1538 belong in order to fields 1539 to 1542.
TEST(TuneboardHitlessPage, LockTimesAndDefaults) {
    const auto lines = unit("52:1:1:QX410L");
    auto locks = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        // The values are captured by copy because the returned function outlives this call.
        // References to the parameters would dangle when page_run uses it.
        return [=](image& img) {
            img.set_u32(4304, 12);
            img.set_u32(4308, 34);
            img.set_s32(4312, a);
            img.set_s32(4316, b);
            img.set_s32(4320, c);
            img.set_s32(4324, d);
        };
    };
    struct row {
        const char* name;
        std::vector<act> acts;
        std::string refusal;
        const char* bytes; // 4304..4327
    };
    // The starting values are 12, 34, 300, 250, 80 and 40, or 0C, 22, 12C, FA, 50 and 28. The
    // limits differ by rate: the 64 kbps field stops at 2000 ms, while the 128 kbps field takes
    // 5000 ms, 1388 in hex. The row with 2001 msec shows the delay of 1 sec, 3E8, already stored
    // when the lock time is refused.
    const row rows[] = {
        {"as filled",
         {},
         "",
         "0000000C00000022"
         "0000012C000000FA0000005000000028"},
        {"unchecked stores -1",
         {{1536, nullptr}},
         "",
         "0000000C00000022"
         "0000012CFFFFFFFF0000005000000028"},
        {"64 kbps 2 sec",
         {{1539, u"2 sec"}},
         "",
         "0000000C00000022"
         "000007D0000000FA0000005000000028"},
        {"64 kbps 2001 msec",
         {{1519, u"1 sec"}, {1539, u"2001 msec"}},
         "1539: The HITLESS_64k_LOCK must be within -0.001secs and 2.000secs.",
         "000003E800000022"
         "0000012C000000FA0000005000000028"},
        {"128 kbps 5000 msec",
         {{1540, u"5000 msec"}},
         "",
         "0000000C00000022"
         "0000012C000013880000005000000028"},
        {"a negative delay",
         {{1520, u"-1 msec"}},
         "1520: negative not allowed",
         "0000000C00000022"
         "0000012C000000FA0000005000000028"},
        {"a delay without unit",
         {{1519, u"5"}},
         "1519: expected a unit specifier",
         "0000000C00000022"
         "0000012C000000FA0000005000000028"},
    };
    for (const row& r : rows) {
        page_run run(lines, hitless_row, locks(300, 250, 80, 40));
        run.play(r.acts);
        EXPECT_EQ(run.apply(), r.refusal) << r.name;
        EXPECT_EQ(run.bytes(4304, 24), r.bytes) << r.name;
    }
    // All not set: unchecked, disabled, the text of -1 ms; Defaults checks them and leaves the delays.
    page_run run(lines, hitless_row, locks(-1, -1, -1, -1));
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(run.checked(1535 + k)) << k;
        EXPECT_FALSE(run.enabled(1539 + k)) << k;
        EXPECT_EQ(run.text(1539 + k), "-1 msec") << k;
    }
    // A typed but unapplied delay is in place before Defaults is pressed, which proves that the
    // button neither resets the delays nor refills the page from the image.
    run.ui.type(run.page, 1519, u"7 msec");
    run.ui.click(run.page, 1543);
    EXPECT_EQ(run.text(1519), "7 msec");
    EXPECT_EQ(run.text(1520), "34 msec");
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(run.checked(1535 + k)) << k;
        EXPECT_TRUE(run.enabled(1539 + k)) << k;
    }
    EXPECT_EQ(run.text(1539), "300 msec");
    EXPECT_EQ(run.text(1542), "40 msec");
    // Unchecking acts on the text at once, replacing 40 msec by -1 msec, and the apply then stores
    // FFFFFFFF in the last lock time only.
    run.ui.click(run.page, 1538);
    EXPECT_EQ(run.text(1542), "-1 msec");
    EXPECT_FALSE(run.enabled(1542));
    EXPECT_EQ(run.apply(), "");
    EXPECT_EQ(run.bytes(4304, 24), "0000000700000022"
                                   "0000012C000000FA00000050FFFFFFFF");
}

// The pages share the 8 bytes at 4240: flag bits, then three percentages of one byte each, then
// the step-up and step-down delays as 16-bit seconds. The factory values 55, 14 and 4B are 85, 20
// and 75 percent, followed by 15 and 20 seconds. A page must leave alone the bytes and bits it
// does not show.
TEST(TuneboardSwitchingPages, Apply) {
    const auto lines = unit("52:1:1:QX410L");
    run_table(switching_row, {{"automatic switching", lines, {{1304, nullptr}}, "", {{232, 1, "01"}}}});
    // The four boxes set bits 0, 1, 3 and 4, which gives 1B. Bit 2 belongs to load switching and
    // stays clear. In the row with 0 streams the flag is stored before the count is refused.
    run_table(
        application_row,
        {
            {"the detection bits and 128 streams",
             lines,
             {{1287, nullptr}, {1288, nullptr}, {1500, nullptr}, {1461, nullptr}, {1562, u"128"}},
             "",
             {{4240, 1, "1B"}, {264, 2, "0080"}}},
            {"1 stream", lines, {{1562, u"1"}}, "", {{264, 2, "0001"}}},
            {"0 streams",
             lines,
             {{1287, nullptr}, {1562, u"0"}},
             "1562: The TOSglobalMax must be within 1 and 128.",
             {{4240, 1, "01"}}},
            {"129 streams", lines, {{1562, u"129"}}, "1562: The TOSglobalMax must be within 1 and 128.", {}},
            {"a stream text", lines, {{1562, u"many"}}, "1562: integer expected", {}},
        });
    // The fields are not in byte order: 1225 is at 4243, 1226 at 4244 and 1227 at 4241. A
    // percentage is cut to a whole number and must fit a byte before its range is tested, so 255.9
    // becomes 255 and fails the range, while 256 already fails as an overflow.
    run_table(hub_load_row,
              {
                  {"the factory values", lines, {}, "", {{4240, 8, "0055144B000F0014"}}},
                  {"every field",
                   lines,
                   {{1224, nullptr}, {1225, u"100%"}, {1226, u"50 seconds"}, {1227, u"0"}},
                   "",
                   {{4240, 8, "0400146400320014"}}},
                  {"101%",
                   lines,
                   {{1225, u"101%"}},
                   "1225: The LS_STEPUP_THRESHOLD must be within 0per_cent and 100per_cent.",
                   {}},
                  {"255.9 is 255",
                   lines,
                   {{1225, u"255.9"}},
                   "1225: The LS_STEPUP_THRESHOLD must be within 0per_cent and 100per_cent.",
                   {}},
                  {"256", lines, {{1225, u"256"}}, "1225: integer overflow", {}},
                  {"a negative percent", lines, {{1227, u"-1%"}}, "1227: negative not allowed", {}},
                  {"delay 51",
                   lines,
                   {{1226, u"51"}},
                   "1226: The LS_SWITCH_DELAY must be within 0 ms and 50 s.",
                   {}},
                  {"allocation 101",
                   lines,
                   {{1227, u"101%"}},
                   "1227: The LS_EXCESS_CAPACITY must be within 0per_cent and 100per_cent.",
                   {}},
              });
    // Fields 1560, 1559 and 1558 write the same places as 1227, 1225 and 1226 of the hub page.
    // Only 1229 at 4242 and 1228 at 4246 are new here. 600 seconds is 0258, the upper limit, and
    // needs the 16-bit field.
    run_table(remote_load_row,
              {
                  {"every field",
                   lines,
                   {{1559, u"1%"}, {1558, u"2 seconds"}, {1560, u"3"}, {1229, u"4%"}, {1228, u"600 seconds"}},
                   "",
                   {{4240, 8, "0003040100020258"}}},
                  {"step-down delay 601",
                   lines,
                   {{1559, u"9"}, {1228, u"601"}},
                   "1228: The LS_STEPDOWN_DELAY must be within 0 ms and 600 s.",
                   {{4243, 1, "09"}}},
                  {"step-down 101%",
                   lines,
                   {{1229, u"101%"}},
                   "1229: The LS_STEPDOWN_THRESHOLD must be within 0per_cent and 100per_cent.",
                   {}},
                  {"step-up delay 51",
                   lines,
                   {{1558, u"51 seconds"}},
                   "1558: The LS_SWITCH_DELAY must be within 0 ms and 50 s.",
                   {}},
              });
}

// Follows one image across pages: a switch applies the page being left, and the next page is
// filled from the result. So the 40% typed on the hub page must turn up on the remote page without
// an explicit apply.
TEST(TuneboardSwitchingPages, SharedBytesWarningsAndTheWorkingMode) {
    page_run run(unit("52:1:1:QX410L"), hub_load_row);
    EXPECT_EQ(run.text(1225), "75%");
    EXPECT_EQ(run.text(1226), "15 seconds");
    run.ui.type(run.page, 1225, u"40%");
    ASSERT_TRUE(run.window.switch_to(run.window.node_of(remote_load_row)));
    HWND remote = run.ui.dialogs().back();
    EXPECT_EQ(krx::platform::to_ansi(run.ui.text(remote, 1559)), "40%") << "one byte, two labels";

    // Step up 10 s, step down 5 s with load switching on: both icons, after the apply.
    EXPECT_FALSE(run.ui.visible(GetDlgItem(remote, 1561)));
    run.ui.click(remote, 1224);
    run.ui.type(remote, 1558, u"10");
    run.ui.type(remote, 1228, u"5 seconds");
    EXPECT_TRUE(run.window.ok());
    EXPECT_TRUE(run.ui.visible(GetDlgItem(remote, 1561)));
    EXPECT_TRUE(run.ui.visible(GetDlgItem(remote, 1551)));
    run.ui.click(remote, 1551);
    EXPECT_EQ(help_text(run), "Step Up Delay must be less than or equal to Step Down Delay");
    EXPECT_TRUE(run.window.tree().at(run.window.node_of(remote_load_row)).warning);
    // Off: no load warning whatever the delays.
    run.ui.click(remote, 1224);
    EXPECT_TRUE(run.window.ok());
    EXPECT_FALSE(run.ui.visible(GetDlgItem(remote, 1561)));
    EXPECT_FALSE(run.window.tree().at(run.window.node_of(remote_load_row)).warning);

    struct row {
        bool load;
        std::uint16_t delay, stepdown;
        const char *hub, *up, *down;
    };
    // The rules have an order. A delay of 0 is reported first and hides the comparison, as in the
    // row 0 and 5. Equal delays are fine, and 6 against 5 marks both remote fields but not the
    // hub, which has no step-down delay. With load switching off nothing is reported.
    const row rows[] = {
        {true, 0, 0, "Delay must be at least 1 sec.", "Delay must be at least 1 sec.",
         "Delay must be at least 1 sec."},
        {true, 0, 5, "Delay must be at least 1 sec.", "Delay must be at least 1 sec.", ""},
        {true, 5, 5, "", "", ""},
        {true, 6, 5, "", "Step Up Delay must be less than or equal to Step Down Delay",
         "Step Up Delay must be less than or equal to Step Down Delay"},
        {false, 0, 0, "", "", ""},
    };
    for (const row& r : rows) {
        configuration config = page_image(unit("52:1:1:QX410L"));
        config.working().set_flag(4240, 2, r.load);
        config.working().set_u16(4244, r.delay);
        config.working().set_u16(4246, r.stepdown);
        const auto w = qx71_editor::compute_warnings(config.working());
        EXPECT_EQ(w.hub_load, r.hub) << r.delay << " " << r.stepdown;
        EXPECT_EQ(w.remote_load[0], r.up) << r.delay << " " << r.stepdown;
        EXPECT_EQ(w.remote_load[1], r.down) << r.delay << " " << r.stepdown;
    }

    // A hub working mode clears the detection bits the Application page shows.
    page_run app(
        unit("52:1:1:QX410L", {"VOICE_SWITCH_DETECTION#0 = Enabled", "LOAD_SWITCH_ENABLE#0 = Enabled"}),
        application_row);
    EXPECT_TRUE(app.checked(1287));
    // The Application page is left before the mode changes, so that coming back fills its boxes
    // afresh from the image and the check does not read an old box.
    ASSERT_TRUE(app.window.switch_to(app.window.node_of(hitless_row)));
    app.window.working_mode_changed(5);
    ASSERT_TRUE(app.window.switch_to(app.window.node_of(application_row)));
    EXPECT_FALSE(app.checked(1287));
    // The byte starts with bits 0 and 2 set by the two parameters, 05. The mode change removes bit
    // 0 and leaves 04.
    EXPECT_EQ(app.bytes(4240, 1), "04") << "load switching stays on for a hub";
}

} // namespace
} // namespace tuneboard
