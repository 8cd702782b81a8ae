// The 5.4 editor's Home, DPC and Switching pages and the hitless dialog on the sheet, drawn by the Qt
// backend offscreen: texts typed and boxes clicked by control id, OK pressed, then the image bytes
// stored or the refusal's pop-up text; each page and the dialog saved as PNG.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/run.h>

#include "sheet_driver.h"

#include <krx/qt/testing/qt_test.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::find;
using qx54_editor::tab;
using sheet_driver::act;
using sheet_driver::byte_check;
using sheet_driver::checked;
using sheet_driver::enabled;
using sheet_driver::hex;
using sheet_driver::press;
using sheet_driver::when_titled;

// A list's choice is reported as the user's: the pages follow it.
constexpr auto play = sheet_driver::play_chosen;

// Yields an empty string when no pop-up stands, which is the value an accepted row carries in its
// refusal, so one comparison serves both outcomes.
QString popup_text() {
    QLabel* popup = sheet_driver::help_popup();
    return popup ? popup->text() : QString();
}

// Single bytes set over the factory values of a unit of the model and its unit counts.
struct unit {
    // With one modulator and one demodulator the Home page names its tabs "Transmit" and
    // "Receive"; higher counts give it numbered tabs.
    std::uint16_t model = 53;
    std::uint16_t modulators = 1;
    std::uint16_t demodulators = 1;
    // Offset and value pairs, applied in list order, so a later pair for the same offset replaces
    // an earlier one. The unit builders below rely on this for their extra bytes.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

// The model and the two counts are three 16-bit fields in a row. The single bytes go in last, so
// they win over both the factory settings and these three.
configuration unit_config(const unit& u) {
    configuration config(qx54::definition(), load_factory_settings());
    // A reference into config, not a copy: the writes below land in the configuration that is
    // returned.
    image& img = config.working();
    img.set_u16(qx54::at::model, u.model);
    img.set_u16(qx54::at::model + 2, u.modulators);
    img.set_u16(qx54::at::model + 4, u.demodulators);
    for (const auto& [at, value] : u.bytes)
        img.set_u8(at, value);
    return config;
}

// One case of a page: the unit it starts from, what the user does, and what must come of it. The
// rows are brace-initialised by position, so the field order here is part of how every table is
// written.
struct apply_row {
    const char* name;
    unit u;
    // An id alone clicks the control, an id with a text types it, and "#n" picks entry n of a list
    // counted from 0: {units, "#1"} on a unit with one of each opens the receive tab.
    std::vector<act> acts;
    std::string refusal; // "" for OK accepted
    int refused_at = 0;  // the control the refusal's pop-up stands under (0: not looked at)
    // Compared after the sheet has closed, for refused rows too. That is how a row shows which
    // values reached the image before the refusal stopped the page.
    std::vector<byte_check> stored;
};

// The page alone on the sheet; the acts played, OK pressed. A refusal is read from the pop-up with the
// control it stands under, and the sheet cancelled (the values stored before it stay in the image).
void run_rows(tab page, const std::vector<apply_row>& rows) {
    app();
    for (const apply_row& r : rows) {
        // A fresh image for each row, so nothing stored by one row can leak into the next. The
        // site is built on this configuration, and both must outlive run_sheet below.
        configuration config = unit_config(r.u);
        qx54_editor::sheet_site site(config);
        const tab tabs[] = {page};
        // Stays in place if the callback never runs. It matches no row's refusal, so a sheet that
        // did not appear fails the comparison instead of passing as accepted.
        std::string refusal = "(not run)";
        int focus = 0;
        // Has to be set up before run_sheet, which does not return until the sheet closes: the
        // callback runs from the sheet's own loop and is what closes it. The captured locals are
        // still alive then, as run_sheet is called in the same scope.
        when_titled(QStringLiteral("sheet"), [&](QWidget* sheet) {
            for (const act& a : r.acts)
                play(sheet, a);
            press(sheet, "ok");
            refusal = popup_text().toStdString();
            // A sheet still visible after OK means the page refused. It must be cancelled here, or
            // run_sheet would not return and the remaining rows would never run.
            if (sheet->isVisible()) {
                // Without this text, a sheet that stays open silently would look like an accepted
                // row in the refusal comparison.
                if (refusal.empty())
                    refusal = "(kept open without a pop-up)";
                // Read before Cancel, while the pop-up still stands under its control.
                focus = sheet_driver::popup_field(sheet);
                press(sheet, "cancel");
            }
        });
        // True for OK and false for Cancel. The page is made from the site, so what it stores is
        // visible through config afterwards.
        const bool ok = qx54_editor::run_sheet(nullptr, "C", tabs,
                                               [&](tab t) { return qx54_editor::make_page(t, site); });
        EXPECT_EQ(refusal, r.refusal) << r.name;
        EXPECT_EQ(ok, r.refusal.empty()) << r.name;
        // Rows with 0 skip this check, either because nothing was refused or because the refused
        // control is disabled and cannot take the focus.
        if (r.refused_at) {
            EXPECT_EQ(focus, r.refused_at) << r.name;
        }
        for (const byte_check& b : r.stored)
            EXPECT_EQ(hex(config.working().bytes(b.offset, b.length)), b.bytes)
                << r.name << " at " << b.offset;
    }
}

// What a page shows once filled and after the acts, looked at before Cancel; the image after it.
configuration look_at(tab page, const unit& u, const std::vector<act>& acts,
                      const std::function<void(QWidget*)>& look) {
    app();
    // Held by value and returned at the end, so the caller can examine the image after the page
    // and the site are gone.
    configuration config = unit_config(u);
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {page};
    when_titled(QStringLiteral("sheet"), [&](QWidget* sheet) {
        for (const act& a : acts)
            play(sheet, a);
        // Runs while the sheet is still open, with the acts already played. It may play further
        // acts itself, as the tab and dialog tests do.
        look(sheet);
        press(sheet, "cancel");
    });
    // The result is of no interest, since this sheet is always cancelled.
    qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
    // Cancel does not take back what was stored while the sheet was open: values written by moving
    // between Home's tabs or by the hitless dialog are still in this image, and tests below depend
    // on that.
    return config;
}

// Tries an edit field, then a label, then a button, so one helper reads captions and values alike.
// The id must belong to one of these three kinds; the last lookup is dereferenced without a test.
QString text_of(QWidget* window, int id) {
    if (auto* edit = control<QLineEdit>(window, id))
        return edit->text();
    if (auto* label = control<QLabel>(window, id))
        return label->text();
    return control<QAbstractButton>(window, id)->text();
}
// An id that names no list gives an empty result, so the caller's comparison fails with a readable
// message instead of the test crashing.
QStringList items(QWidget* window, int id) {
    auto* list = control<QComboBox>(window, id);
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// ---- Home ----

namespace home {
// Control ids on the Home page. One set of fields serves every tab; units is the list that selects
// which transmit or receive record they show.
constexpr int units = 1343, tidal = 1302, enable = 1450, power = 1377, frequency = 1371, rate = 1259,
              modulation = 1447, fec = 1448, code_rate = 1449, carrier = 1451;
// Offset of the first transmit record. Within it the frequency is at +0, the data rate at +4,
// modulation, FEC and code rate share the six bytes from +8, the carrier is at +14 and the power
// at +16.
constexpr std::size_t tx = qx54::at::home_state;
// Offset of the first receive record; record n, counted from 0, starts n * receive_record_size
// further on.
constexpr std::size_t rx = qx54::at::receive_records;
} // namespace home

// In Tarnwick addressing, the first transmit record at 1 GHz and 1 Mbps, QPSK, Turbo 3/4, carrier on,
// -10 dBm; the first receive record off.
unit home_unit(std::uint16_t model, std::uint8_t addressing = 4) {
    unit u;
    u.model = model;
    // Mode 4 is Tarnwick addressing, without which the page disables its home state and TIDAL
    // boxes. TIDAL starts at 0 so that a row clicking its box can expect exactly 01.
    u.bytes = {{qx54::at::addressing_mode, addressing}, {qx54::at::tidal_state, 0}};
    // Big-endian fields. The frequency counts 100 Hz steps: 0x00989680 is 10,000,000, or 1 GHz.
    // The rate 0x000F4240 is 1,000,000 bps, and the power 0xFFFFFF9C is -100 in tenths of a dBm,
    // so -10 dBm.
    const std::uint8_t transmit[] = {0x00, 0x98, 0x96, 0x80, 0x00, 0x0F, 0x42, 0x40, 0x00, 0x05,
                                     0x00, 0x02, 0x00, 0x06, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x9C};
    for (std::size_t i = 0; i < std::size(transmit); ++i)
        u.bytes.push_back({home::tx + i, transmit[i]});
    // A record of zeros has frequency 0, which the page shows as home state off. The receive tab
    // of HomeFill starts from this.
    for (std::size_t i = 0; i < qx54::receive_record_size; ++i)
        u.bytes.push_back({home::rx + i, 0});
    return u;
}

// Pins both the checks and the order of storing. 900 MHz is 9,000,000 steps of 100 Hz, 0x00895440;
// on model 55 those bytes are in the image even though OK was refused. With the home state off and
// the power refused, the frequency is already 0 and the carrier already 00, so both are written
// before the power is checked.
TEST(TuneboardQx54StatePages, HomeApply) {
    using namespace home;
    const std::string l_band = "L-band frequency should be at least 950 MHz";
    // In the rows that switch the home state off, the enable box is clicked last: clearing it
    // disables the power field, so the power has to be typed before. The field is still read and
    // checked on OK, which the refused 0.1 shows.
    run_rows(
        tab::home,
        {
            {"as filled", home_unit(53), {}, "", 0, {{tx, 20, "00989680000F42400005000200060100FFFFFF9C"}}},
            // The L-band models refuse a home frequency below 950 MHz; it is stored before the refusal.
            {"model 55 at 900 MHz",
             home_unit(55),
             {{frequency, "900MHz"}},
             l_band,
             frequency,
             {{tx, 4, "00895440"}}},
            {"model 52 at 900 MHz", home_unit(52), {{frequency, "900MHz"}}, l_band, frequency, {}},
            {"model 56 at 900 MHz", home_unit(56), {{frequency, "900MHz"}}, l_band, frequency, {}},
            {"model 55 at 950 MHz", home_unit(55), {{frequency, "950MHz"}}, "", 0, {{tx, 4, "0090F560"}}},
            {"model 53 at 900 MHz", home_unit(53), {{frequency, "900MHz"}}, "", 0, {{tx, 4, "00895440"}}},
            {"zero data rate",
             home_unit(53),
             {{rate, "0bps"}},
             "Cannot enable home state with zero data rate",
             rate,
             {}},
            {"zero frequency",
             home_unit(55),
             {{frequency, "0Hz"}},
             "Cannot enable home state with zero frequency",
             frequency,
             {}},
            {"frequency out of range",
             home_unit(53),
             {{frequency, "2GHz"}},
             "The TWHS_TX_FREQ must be equal to 0Hz or within 50MHz and 1.95GHz.",
             frequency,
             {}},
            // Home state off: frequency 0, the data rate kept, the carrier and the power still read.
            {"home state off",
             home_unit(53),
             {{carrier}, {enable}},
             "",
             0,
             {{tx, 8, "00000000000F4240"}, {tx + 14, 1, "00"}}},
            {"home state off, power refused",
             home_unit(53),
             {{carrier}, {power, "0.1"}, {enable}},
             "The TWHS_TX_POWER_LEVEL must be within -40.0dBm and 0dBm.",
             0, // disabled, it takes no focus
             {{tx, 4, "00000000"}, {tx + 14, 1, "00"}}},
            {"power -40", home_unit(53), {{power, "-40 dBm"}}, "", 0, {{tx + 16, 4, "FFFFFE70"}}},
            // The short lists of a model other than 52 and 53, on the transmit side too.
            {"model 55, 16-QAM, Uncoded, 1/1",
             home_unit(55, 1),
             {{frequency, "1GHz"}, {modulation, "#2"}, {fec, "#0"}, {code_rate, "#3"}},
             "",
             0,
             {{tx + 8, 6, "000800050000"}}},
            {"model 53, 8-QAM, TCM+RS, 5/16",
             home_unit(53),
             {{modulation, "#5"}, {fec, "#3"}, {code_rate, "#0"}},
             "",
             0,
             {{tx + 8, 6, "000100060005"}}},
            {"Enable TIDAL", home_unit(53), {{tidal}}, "", 0, {{qx54::at::tidal_state, 1, "01"}}},
        });
}

TEST(TuneboardQx54StatePages, HomeFill) {
    using namespace home;
    // One of each: "Transmit" and "Receive"; the transmit tab shows the power and the carrier.
    look_at(tab::home, home_unit(53), {}, [](QWidget* page) {
        EXPECT_EQ(items(page, units), QStringList({"Transmit", "Receive"}));
        EXPECT_EQ(text_of(page, frequency), QStringLiteral("1 GHz"));
        EXPECT_TRUE(control(page, power)->isVisible());
        EXPECT_TRUE(control(page, carrier)->isVisible());
        // Model 53 offers six modulations where model 55 offers three, so a "#n" choice in a row
        // means different things on different models.
        EXPECT_EQ(items(page, modulation).size(), 6);
        EXPECT_TRUE(enabled(page, enable));
        EXPECT_TRUE(enabled(page, tidal));
        EXPECT_TRUE(enabled(page, frequency));
        krx::qt::testing::save_grab(page, "qx54_page_Home");
    });
    // Model 55: the short lists on the transmit side; the receive tab hides power and carrier and, with
    // home state off, its fields are disabled.
    look_at(tab::home, home_unit(55), {{units, "#1"}}, [](QWidget* page) {
        // The order matters as well as the content: HomeApply picks "#2", "#0" and "#3" on this
        // model and expects 16-QAM, Uncoded and 1/1.
        EXPECT_EQ(items(page, modulation), QStringList({"QPSK", "8-PSK", "16-QAM"}));
        EXPECT_EQ(items(page, fec), QStringList({"Uncoded", "Turbo"}));
        EXPECT_EQ(items(page, code_rate), QStringList({"3/4", "7/8", "0.95", "1/1"}));
        EXPECT_FALSE(control(page, power)->isVisible());
        EXPECT_FALSE(control(page, carrier)->isVisible());
        EXPECT_FALSE(checked(page, enable));
        for (int id : {frequency, rate, modulation, fec, code_rate})
            EXPECT_FALSE(enabled(page, id)) << id;
        // Ticking the box brings the fields back at once, without leaving the tab or pressing OK.
        play(page, {enable});
        EXPECT_TRUE(enabled(page, frequency));
        krx::qt::testing::save_grab(page, "qx54_page_Home_receive");
    });
    // Not in Tarnwick addressing when the sheet opened: "Enable Home State" and "Enable TIDAL" disabled.
    look_at(tab::home, home_unit(53, 1), {}, [](QWidget* page) {
        // The addressing mode blocks the two boxes alone; the record's own fields stay open for
        // editing.
        EXPECT_FALSE(enabled(page, enable));
        EXPECT_FALSE(enabled(page, tidal));
        EXPECT_TRUE(enabled(page, frequency));
    });
    // Two of each.
    unit two = home_unit(53);
    two.modulators = two.demodulators = 2;
    look_at(tab::home, two, {}, [](QWidget* page) {
        EXPECT_EQ(items(page, units), QStringList({"Tx #1", "Tx #2", "Rx #1", "Rx #2"}));
    });
    // No modulator: the receive tab alone.
    unit receive_only = home_unit(53);
    // With no transmit tab the receive record comes first in the list, so the page must hide the
    // transmit-only fields on its very first fill.
    receive_only.modulators = 0;
    look_at(tab::home, receive_only, {}, [](QWidget* page) {
        EXPECT_EQ(items(page, units), QStringList({"Receive"}));
        EXPECT_FALSE(control(page, power)->isVisible());
    });
}

// Tabs move between records; a refused apply keeps the tab; counts above eight give no tab beyond the
// eighth and no record past the block.
TEST(TuneboardQx54StatePages, HomeTabs) {
    using namespace home;
    // A model with the 950 MHz floor, so that typing 900MHz gives a refusal when the tab is left.
    unit many = home_unit(55);
    many.modulators = 9;
    many.demodulators = 12;
    QStringList shown;
    // Not a possible tab index here, so a callback that never ran cannot be taken for a tab that
    // was kept.
    int kept = -1;
    QString refusal;
    configuration config = look_at(tab::home, many, {}, [&](QWidget* page) {
        shown = items(page, units);
        play(page, {frequency, "900MHz"});
        // Changing the tab applies the current record first. 900 MHz is refused, so the list must
        // fall back to entry 0, and the pop-up is the same one OK would raise.
        play(page, {units, "#1"});
        kept = control<QComboBox>(page, units)->currentIndex();
        refusal = popup_text();
        play(page, {frequency, "1.2GHz"});
        // Entries 0 to 7 are transmit and 8 to 15 receive, so 15 is Rx #8. Leaving Tx #1 now
        // succeeds and stores its 1.2 GHz.
        play(page, {units, "#15"});
        // The eighth receive record, its home state on.
        play(page, {enable});
        play(page, {frequency, "1.1GHz"});
        play(page, {rate, "64Kbps"});
        // Leaving Rx #8 stores it, and returning to Tx #1 fills the fields from the image again.
        // The text read next therefore proves that the first record was stored and not overwritten
        // by the eighth.
        play(page, {units, "#0"});
        EXPECT_EQ(text_of(page, frequency), QStringLiteral("1.2 GHz"));
    });
    QStringList expected;
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("Tx #%1").arg(i);
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("Rx #%1").arg(i);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(refusal.toStdString(), "L-band frequency should be at least 950 MHz");
    const image& img = config.working();
    // 1.2 GHz in steps of 100 Hz. The sheet was cancelled, so this value can only have come from
    // changing tabs.
    EXPECT_EQ(img.u32(tx), 12000000u);
    // 0x00A7D8C0 is 11,000,000 steps, or 1.1 GHz, and 0x0000FA00 is 64,000 bps, found at the start
    // of the record at index 7.
    EXPECT_EQ(hex(img.bytes(rx + 7 * qx54::receive_record_size, 8)), "00A7D8C00000FA00");
    // Behind the eighth receive record: the TIDAL state and the reader's flags, untouched.
    EXPECT_EQ(hex(img.bytes(qx54::at::tidal_state, 6)), "000000000000");
}

// The Home page takes Tarnwick addressing from the image as the sheet opened; DPC from the image at each
// fill. Network switches a unit in small network mode to Tarnwick addressing before either is shown.
TEST(TuneboardQx54StatePages, TarnwickModeAsTheSheetOpened) {
    app();
    // Starts with addressing mode 1, so the image is not in Tarnwick addressing at the moment the
    // sheet opens.
    unit u = home_unit(53, 1);
    u.bytes.insert(u.bytes.end(), {{98, 24}, {3212, 0x01}, {3213, 0xF4}});
    configuration config = unit_config(u);
    // Must be built before Network changes the mode: the Home page follows the addressing as it
    // was at the opening.
    qx54_editor::sheet_site site(config);
    // Positions on the tab bar follow this array, so choose(1) below is Home and choose(2) is DPC.
    const tab tabs[] = {tab::network, tab::home, tab::dpc};
    // Each starts as the opposite of what is expected, so the test fails if the callback does not
    // run.
    bool home_enable = true, home_tidal = true, dpc_enable = false;
    when_titled(QStringLiteral("sheet"), [&](QWidget* sheet) {
        const auto choose = [sheet](int index) {
            QTabBar* bar = find<QTabWidget>(QStringLiteral("tabs"), sheet)->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        };
        // Played while Network is the tab on show. The change has to be in the image before DPC is
        // filled, since DPC judges its enable box by the image at that time.
        play(sheet, {1487, "#3"});
        choose(1);
        home_enable = enabled(sheet, home::enable);
        home_tidal = enabled(sheet, home::tidal);
        choose(2);
        dpc_enable = enabled(sheet, 1153);
        press(sheet, "cancel");
    });
    qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
    // The new mode survives Cancel. Home nevertheless kept both boxes disabled while DPC enabled
    // its own, which shows that the two pages read the mode at different times.
    EXPECT_EQ(config.working().u8(qx54::at::addressing_mode), 4);
    EXPECT_FALSE(home_enable);
    EXPECT_FALSE(home_tidal);
    EXPECT_TRUE(dpc_enable);
}

// ---- DPC ----

namespace dpc {
constexpr int enable = 1153, min_power = 1154, max_power = 1157, target = 1146, speedup = 1160,
              target_range = 1161;
// In order of the demodulator each belongs to; the enabling rule opens them from the first on.
constexpr int addresses[] = {1332, 1334, 1335, 1336};
// Start of a run of 32-bit values: maximum power, minimum power, target, target range, speed-up,
// then the first address at +20. The maximum comes before the minimum, the reverse of the order in
// which they are checked.
constexpr std::size_t at = qx54::at::dpc;
constexpr std::size_t expansion_at = 157, tidal_at = 230, role_at = 125;
} // namespace dpc

// A remote in Tarnwick addressing, with TIDAL and the expansion flag off. The extra bytes are
// appended after these defaults, so {tidal_at, 1} in more overrides the 0 set here.
unit dpc_unit(std::uint16_t demodulators, std::vector<std::pair<std::size_t, std::uint8_t>> more = {}) {
    unit u;
    u.demodulators = demodulators;
    u.bytes = {{qx54::at::addressing_mode, 4}, {dpc::expansion_at, 0}, {dpc::tidal_at, 0}, {dpc::role_at, 1}};
    u.bytes.insert(u.bytes.end(), more.begin(), more.end());
    return u;
}

TEST(TuneboardQx54StatePages, DpcApply) {
    using namespace dpc;
    run_rows(tab::dpc,
             {
                 // No rule relates the two powers.
                 {"minimum above maximum",
                  dpc_unit(1),
                  {{min_power, "-5"}, {max_power, "-20 dBm"}},
                  "",
                  0,
                  {{at, 8, "FFFFFF38FFFFFFCE"}}},
                 {"target range 5.0 dB",
                  dpc_unit(1),
                  {{target_range, "5.0 dB"}},
                  "",
                  0,
                  {{at + 12, 4, "00000032"}}},
                 {"target range 5.1 dB",
                  dpc_unit(1),
                  {{target_range, "5.1"}},
                  "The TW_DPC_TARGET_RANGE_ID must be less than or equal to 5.0dB.",
                  target_range,
                  {}},
                 {"target 15.1 dB",
                  dpc_unit(1),
                  {{target, "15.1"}},
                  "The TW_DPC_TARGET_EBN0_ID must be less than or equal to 15.0dB.",
                  target,
                  {}},
                 {"speed-up 15.1 dB",
                  dpc_unit(1),
                  {{speedup, "15.1 dB"}},
                  "The TW_DPC_SPEEDUP_EBN0_ID must be less than or equal to 15.0dB.",
                  speedup,
                  {}},
                 // Each value is stored right after its check: the minimum before the maximum's refusal.
                 {"maximum 0.1 dBm",
                  dpc_unit(1),
                  {{min_power, "-30"}, {max_power, "0.1"}},
                  "The TW_DPC_MAX_POWER_ID must be within -40.0dBm and 0dBm.",
                  max_power,
                  {{at + 4, 4, "FFFFFED4"}}},
                 {"minimum -40.1 dBm",
                  dpc_unit(1),
                  {{min_power, "-40.1"}},
                  "The TW_DPC_MIN_POWER_ID must be within -40.0dBm and 0dBm.",
                  min_power,
                  {}},
                 // Disabled addresses are written back too.
                 {"addresses and the enable flag",
                  dpc_unit(1, {{233, 0}}),
                  {{enable}, {addresses[0], "10.0.0.1"}, {speedup, "1.5"}, {target, "12"}},
                  "",
                  0,
                  {{233, 1, "01"}, {at + 8, 4, "00000078"}, {at + 16, 8, "0000000F0A000001"}}},
             });
}

// A remote gets as many open address fields as it has demodulators. A hub gets the first alone,
// even with four demodulators, but the expansion flag lifts that limit: the expansion unit here
// also has the hub's role, and its three demodulators open three fields.
TEST(TuneboardQx54StatePages, DpcEnableRule) {
    using namespace dpc;
    struct row {
        const char* name;
        unit u;
        // Nine entries matched by position with ids below; both must change together.
        std::vector<bool> expected; // enable, the powers, target, range, speed-up, addresses 1 to 4
    };
    const row rows[] = {
        {"remote, four demodulators", dpc_unit(4), {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"remote, two demodulators", dpc_unit(2), {1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"TIDAL hub", dpc_unit(4, {{tidal_at, 1}, {role_at, 0}}), {1, 1, 1, 1, 1, 1, 0, 0, 0}},
        // An expansion unit: speed-up stays, the addresses follow the demodulators alone.
        {"expansion unit",
         dpc_unit(3, {{tidal_at, 1}, {role_at, 0}, {expansion_at, 1}}),
         {1, 0, 0, 0, 1, 1, 1, 1, 0}},
        {"small network mode", dpc_unit(0, {{qx54::at::addressing_mode, 1}}), {0, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const row& r : rows)
        look_at(tab::dpc, r.u, {}, [&](QWidget* page) {
            const int ids[] = {enable,       min_power,    target,       target_range, speedup,
                               addresses[0], addresses[1], addresses[2], addresses[3]};
            std::vector<bool> seen;
            for (int id : ids)
                seen.push_back(enabled(page, id));
            // The two powers share one entry in expected, so the maximum is held against the
            // minimum here instead of having a place of its own.
            EXPECT_EQ(enabled(page, max_power), enabled(page, min_power)) << r.name;
            EXPECT_EQ(seen, r.expected) << r.name;
            // Made a std::string so that the characters are compared, not the pointers.
            if (std::string(r.name) == "expansion unit")
                krx::qt::testing::save_grab(page, "qx54_page_DPC");
        });
}

// ---- Switching and the hitless dialog ----

namespace sw {
constexpr int automatic = 1304, video = 1288, voice = 1287, qos = 1500, cts = 1491, tos = 1461, load = 1224,
              stepup = 1225, stepdown = 1229, delay = 1226, excess = 1227, hitless = 1534;
// Labels whose wording depends on the role: a remote and a hub give the same stored fields
// different names.
constexpr int stepup_label = 1364, delay_label = 1228, excess_label = 1365;
// The block holds the detection bits at +0, the excess at +1, step down at +2, step up at +3 and a
// big-endian 16-bit delay at +4. The role and expansion bytes lie outside it.
constexpr std::size_t at = qx54::at::switching, role_at = 125, expansion_at = 157;
} // namespace sw

// Tarnwick addressing; detection bits, excess 10%, step down 20%, step up 30%, delay 5 s.
unit switching_unit(std::uint8_t role, std::uint8_t detection = 0,
                    std::vector<std::pair<std::size_t, std::uint8_t>> more = {}) {
    // All the bytes the page depends on are set, so the expected hex does not rest on the factory
    // settings. Byte 232 holds the automatic box, and a role of 1 is a remote, 0 a hub.
    unit u;
    u.bytes = {{qx54::at::addressing_mode, 4},
               {sw::role_at, role},
               {sw::expansion_at, 0},
               {232, 0},
               {qx54::at::cts, 0},
               {sw::at, detection},
               {sw::at + 1, 10},
               {sw::at + 2, 20},
               {sw::at + 3, 30},
               {sw::at + 4, 0},
               {sw::at + 5, 5}};
    // Appended last, so a row can turn on the expansion flag or change the addressing mode over
    // the defaults above.
    u.bytes.insert(u.bytes.end(), more.begin(), more.end());
    return u;
}

// In the first row voice and qos give bits 0x11, then 60, 50, 40 and 7 follow as 3C, 32, 28 and
// 0007. A zero delay is refused only while the load bit 0x04 is set, and it is stored before that
// refusal. The hub row keeps 0x14, its old step down of 20, although 101% was typed.
TEST(TuneboardQx54StatePages, SwitchingApply) {
    using namespace sw;
    const std::string zero_delay = "Delay must be at least 1 sec.";
    run_rows(tab::switching, {
                                 {"remote, every field",
                                  switching_unit(1),
                                  {{automatic},
                                   {voice},
                                   {qos},
                                   {stepup, "40%"},
                                   {stepdown, "50"},
                                   {delay, "7 seconds"},
                                   {excess, "60%"}},
                                  "",
                                  0,
                                  {{232, 1, "01"}, {at, 6, "113C32280007"}}},
                                 {"zero delay, load switching on",
                                  switching_unit(1, 0x04),
                                  {{delay, "0 seconds"}},
                                  zero_delay,
                                  delay,
                                  {{at + 4, 2, "0000"}}},
                                 {"zero delay, load switching off",
                                  switching_unit(1),
                                  {{delay, "0"}},
                                  "",
                                  0,
                                  {{at + 4, 2, "0000"}}},
                                 {"step up 101%",
                                  switching_unit(1),
                                  {{stepup, "101%"}},
                                  "The LS_STEPUP_THRESHOLD must be within 0per_cent and 100per_cent.",
                                  stepup,
                                  {}},
                                 {"delay 51 s",
                                  switching_unit(1),
                                  {{delay, "51"}},
                                  "The LS_SWITCH_DELAY must be within 0 ms and 50 s.",
                                  delay,
                                  {}},
                                 {"excess 101%",
                                  switching_unit(0),
                                  {{excess, "101"}},
                                  "The LS_EXCESS_CAPACITY must be within 0per_cent and 100per_cent.",
                                  excess,
                                  {}},
                                 {"remote step down 101%",
                                  switching_unit(1),
                                  {{stepdown, "101%"}},
                                  "The LS_STEPDOWN_THRESHOLD must be within 0per_cent and 100per_cent.",
                                  stepdown,
                                  {}},
                                 // A hub never reads the step-down threshold.
                                 {"hub",
                                  switching_unit(0),
                                  {{stepup, "45%"}, {stepdown, "101%"}},
                                  "",
                                  0,
                                  {{at, 6, "000A142D0005"}}},
                                 // An expansion unit stores the boxes only.
                                 {"expansion unit",
                                  switching_unit(1, 0x03, {{expansion_at, 1}, {qx54::at::cts, 1}}),
                                  {{stepup, "101%"}, {delay, "0"}, {automatic}},
                                  "",
                                  0,
                                  {{232, 1, "01"}, {qx54::at::cts, 1, "01"}, {at, 6, "030A141E0005"}}},
                                 {"channel table signalling",
                                  switching_unit(1, 0x1F),
                                  {{cts}},
                                  "",
                                  0,
                                  {{qx54::at::cts, 1, "01"}, {at, 1, "00"}}},
                             });
}

TEST(TuneboardQx54StatePages, SwitchingFill) {
    using namespace sw;
    // "Channel Table Signalling" and the detection boxes exclude each other, each way.
    look_at(tab::switching, switching_unit(1, 0x1F), {}, [](QWidget* page) {
        EXPECT_EQ(text_of(page, stepup_label), QStringLiteral("SCPC Step Up Threshold:"));
        EXPECT_EQ(text_of(page, delay_label), QStringLiteral("SCPC Step Delay:"));
        EXPECT_EQ(text_of(page, excess_label), QStringLiteral("SCPC Step Up Excess:"));
        // The unit starts with all five detection bits set, so this single click has to clear five
        // boxes.
        play(page, {cts});
        for (int id : {voice, video, qos, tos, load})
            EXPECT_FALSE(checked(page, id)) << id;
        EXPECT_TRUE(checked(page, cts));
        for (int id : {voice, video, qos, tos, load}) {
            // A click toggles, so the state is tested afterwards. In the first round the box is
            // already ticked, this click clears it and the next one restores it. In later rounds
            // the previous detection box has cleared it, and one click is enough.
            play(page, {cts});
            if (!checked(page, cts))
                play(page, {cts});
            // Ticking cts has just cleared the detection boxes, so this click can only tick the
            // box, not untick it.
            play(page, {id});
            EXPECT_FALSE(checked(page, cts)) << id;
            EXPECT_TRUE(checked(page, id)) << id;
        }
        krx::qt::testing::save_grab(page, "qx54_page_Switching");
    });
    look_at(tab::switching, switching_unit(0), {}, [](QWidget* page) {
        EXPECT_EQ(text_of(page, stepup_label), QStringLiteral("TIDAL Slot Capacity:"));
        EXPECT_EQ(text_of(page, delay_label), QStringLiteral("TIDAL Switch Delay:"));
        EXPECT_EQ(text_of(page, excess_label), QStringLiteral("Percent Allocation:"));
        // A hub loses the detection boxes except load, and the step-down field, which matches
        // SwitchingApply, where its step-down text is not read.
        for (int id : {voice, video, qos, tos, stepdown})
            EXPECT_FALSE(enabled(page, id)) << id;
        for (int id : {automatic, cts, load, stepup, delay, excess, hitless})
            EXPECT_TRUE(enabled(page, id)) << id;
    });
    look_at(tab::switching, switching_unit(1, 0, {{expansion_at, 1}}), {}, [](QWidget* page) {
        // An expansion unit keeps automatic and hitless open, the two controls not in this list,
        // which fits its storing nothing but the boxes on OK.
        for (int id : {voice, video, qos, tos, stepdown, cts, load, stepup, delay, excess})
            EXPECT_FALSE(enabled(page, id)) << id;
        EXPECT_TRUE(enabled(page, automatic));
        EXPECT_TRUE(enabled(page, hitless));
    });
    look_at(tab::switching, switching_unit(1, 0, {{qx54::at::addressing_mode, 1}}), {}, [](QWidget* page) {
        // Outside Tarnwick addressing automatic is closed, while the hitless button does not
        // depend on the mode.
        EXPECT_FALSE(enabled(page, automatic));
        EXPECT_TRUE(enabled(page, hitless));
    });
}

// The hitless dialog edits the image itself: a refused OK keeps it open with the values read before the
// refusal stored, and Cancel keeps them; Cancel right after opening changes nothing.
TEST(TuneboardQx54StatePages, HitlessDialog) {
    constexpr std::size_t at = qx54::at::hitless;
    constexpr int mod_delay = 1519, demod_delay = 1520, lock64_box = 1535, lock64 = 1539;
    const QString title = QStringLiteral("Configure Hitless Switching");
    // The same 24 bytes as record below, written as hex for comparison; the two must be kept in
    // step.
    const std::string stored = "0000000A0000000BFFFFFFFF0000012C00000050FFFFFFFF";
    unit u = switching_unit(1);
    // Six big-endian 32-bit words in milliseconds: 10, 11, -1, 300, 80 and -1. The modulator delay
    // is the first, the demodulator delay the second and lock64 the third, at +8.
    const std::uint8_t record[] = {0, 0, 0, 10,   0, 0, 0, 11,   0xFF, 0xFF, 0xFF, 0xFF,
                                   0, 0, 1, 0x2C, 0, 0, 0, 0x50, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < std::size(record); ++i)
        u.bytes.push_back({at + i, record[i]});
    const auto click = [](QWidget* dialog, int id) {
        QTest::mouseClick(control(dialog, id), Qt::LeftButton);
    };

    // Needed because an unchanged record proves nothing by itself: it would look the same if the
    // dialog had never opened.
    bool opened = false;
    configuration untouched = look_at(tab::switching, u, {}, [&](QWidget* page) {
        // Registered before the button is clicked, because the click opens a modal dialog and does
        // not return until that dialog closes. The inner callback runs from the dialog's loop,
        // nested in the sheet's.
        when_titled(title, [&](QWidget* dialog) {
            opened = true;
            click(dialog, IDCANCEL);
        });
        play(page, {sw::hitless});
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(hex(untouched.working().bytes(at, 24)), stored);

    QString refusal, lock_text;
    bool open_after_ok = false;
    configuration kept = look_at(tab::switching, u, {}, [&](QWidget* page) {
        when_titled(title, [&](QWidget* dialog) {
            play(dialog, {mod_delay, "20msec"});
            play(dialog, {demod_delay, "30msec"});
            play(dialog, {lock64_box});
            // Read between ticking the box and typing, so it catches the value the dialog itself
            // puts into the field.
            lock_text = text_of(dialog, lock64);
            play(dialog, {lock64, "2500msec"});
            // The delays are stored before lock64 is checked, so this refused OK still changes the
            // first two words.
            click(dialog, IDOK);
            refusal = popup_text();
            open_after_ok = dialog->isVisible();
            krx::qt::testing::save_grab(dialog, "qx54_hitless_refused");
            // Ends the dialog's loop, so that the click on the page returns and the sheet can be
            // cancelled in turn.
            click(dialog, IDCANCEL);
        });
        play(page, {sw::hitless});
    });
    EXPECT_EQ(lock_text.toStdString(), "300 msec");
    EXPECT_EQ(refusal.toStdString(), "The HITLESS_64k_LOCK must be within -0.001secs and 2.000secs.");
    EXPECT_TRUE(open_after_ok);
    // 20 and 30 msec are 0x14 and 0x1E. The third word is still -1, as 2500 msec exceeds the limit
    // of 2.000secs and was refused before being stored.
    EXPECT_EQ(hex(kept.working().bytes(at, 24)), "000000140000001EFFFFFFFF0000012C00000050FFFFFFFF");

    // Accepted: every value stored, the dialog closed.
    configuration accepted = look_at(tab::switching, u, {}, [&](QWidget* page) {
        when_titled(title, [&](QWidget* dialog) {
            play(dialog, {lock64_box});
            play(dialog, {lock64, "2sec"});
            click(dialog, IDOK);
            // An unexpected refusal would leave the dialog's loop running and hang the test, so it
            // is reported with the pop-up's text and the dialog is closed.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "OK refused: " << popup_text().toStdString();
                click(dialog, IDCANCEL);
            }
        });
        play(page, {sw::hitless});
    });
    // 2 seconds is 2000 milliseconds, 0x7D0, exactly the upper limit, so the limit itself is
    // accepted.
    EXPECT_EQ(hex(accepted.working().bytes(at + 8, 4)), "000007D0");
}

// "Type of Service" opens its dialog from the page (the dialog itself: qos_widget_test.cpp).
TEST(TuneboardQx54StatePages, TypeOfServiceButtonOpensItsDialog) {
    constexpr int tos_button = 1462;
    bool opened = false;
    look_at(tab::switching, switching_unit(1), {}, [&](QWidget* page) {
        // As with the hitless dialog, the watcher must be waiting before the button is played; its
        // Cancel lets that click return.
        when_titled(QStringLiteral("Type of Service Parameters"), [&](QWidget* dialog) {
            opened = true;
            QTest::mouseClick(control(dialog, IDCANCEL), Qt::LeftButton);
        });
        play(page, {tos_button});
    });
    EXPECT_TRUE(opened);
}

} // namespace
} // namespace tuneboard
