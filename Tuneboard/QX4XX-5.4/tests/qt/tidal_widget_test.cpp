// The 5.4 editor's TIDAL tab and its remote list dialog on the sheet, drawn by the Qt backend offscreen:
// texts typed, boxes clicked and questions answered on the page, OK pressed, then the image bytes stored
// or the refusal's text and field; the list dialog working on a copy that only its OK stores.
#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/remote_table.h>

#include "sheet_driver.h"

#include <krx/qt/testing/qt_test.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tuneboard {
namespace {

using krx::qt::testing::app;
using krx::qt::testing::control;
using krx::qt::testing::save_grab;
using qx54_editor::tab;
using sheet_driver::act;
using sheet_driver::help_popup;
using sheet_driver::hex;
using sheet_driver::modal_titled;
using sheet_driver::press;
using sheet_driver::when;
using sheet_driver::when_titled;

// A list's choice is reported as the user's: the page follows it.
constexpr auto play = sheet_driver::play_chosen;

// The click lands 6 pixels from the left edge at half height, so that on a wide check box it falls
// on the box and not on the empty space behind the caption. ASSERT_NE returns from this helper
// alone; the calling test goes on with the failure recorded.
void click(QWidget* dialog, int id) {
    QWidget* w = control(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

// Offsets and controls of the page.
namespace at {
// The names repeat those of the control ids below, so the prefix decides: at::enable is image
// offset 230, plain enable is control 1302. rate lies four bytes into the first receive record,
// behind its frequency.
constexpr std::size_t management = 0, role = 125, expansion = 157, enable = 230, type = 3328, cycles = 3329,
                      group = 3330, guard = 3334, preamble = 3336, slot = 3338, min_slot = 3340,
                      remove = 3342, retry = 3344, burst_map = 3346, dpc_out = 3350, fast = 3354, hunt = 3355,
                      rate = qx54::at::receive_records + 4, routes = qx54::at::routes;
} // namespace at
// Passed as ids to control, click and play. Refusals are checked against them too, as the id of
// the field a pop-up belongs to.
constexpr int enable = 1302, fast = 1479, hunt = 1507, type = 1472, list_remotes = 1210, group = 1283,
              min_slot = 1194, slot = 1192, stats = 1191, cycles = 1249, preamble = 1189, guard = 1193,
              burst_map = 1041, dpc_out = 1475, removal = 1184, timeout = 1185, retry = 1197,
              retry_cycles = 1188;
// The list dialog.
constexpr int remote_list = 1206, insert = 1093, remove_button = 1009, modify = 1010;

// Bytes written over the factory image: (offset, hex).
using writes = std::vector<std::pair<std::size_t, const char*>>;

// Takes two hex digits at a time, so "0A14" gives 10 and 20; a single digit left at the end is
// dropped. std::stoi throws on a pair that does not start with a hex digit.
std::vector<std::uint8_t> bytes_of(const char* text) {
    std::vector<std::uint8_t> out;
    for (const char* p = text; p[0] && p[1]; p += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// A Tarnwick hub in Tarnwick addressing with a known TIDAL block: Fixed, 5 cycles, group 3, statistics
// 10 s, guard 10 ms, preamble 20 ms, slot 120 ms, minimum 20 ms, removal after 7 cycles with 2 retries,
// burst map 225.0.0.9, DPC 10.0.0.9; no channel rate, no route, no management address.
configuration tidal_unit(const writes& more = {}) {
    configuration config(qx54::definition(), load_factory_settings());
    image& img = config.working();
    // Neighbouring fields are written in one go: "0005000300" from offset 3328 is type 0, 5
    // cycles, group 3 and the first byte of the statistics window, which the write at 3332 then
    // covers in full. Byte 231 = 2 together with addressing mode 4 is the pair for which the unit
    // counts as being in Tarnwick addressing.
    writes all = {{231, "02"},
                  {at::enable, "00"},
                  {qx54::at::addressing_mode, "04"},
                  {at::role, "00"},
                  {at::expansion, "00"},
                  {at::management, "00000000"},
                  {at::rate, "00000000"},
                  {at::routes, "00"},
                  {at::type, "0005000300"},
                  {3332, "000A000A00140078001400070002E1000009"},
                  {at::dpc_out, "0A00000900000000"}};
    // The caller's writes go last because a later write wins: {at::rate, "0001F400"} replaces the
    // zero rate above.
    all.insert(all.end(), more.begin(), more.end());
    for (const auto& [offset, text] : all) {
        const std::vector<std::uint8_t> b = bytes_of(text);
        // bytes() gives a view into the image, so the copy itself changes the configuration; it
        // covers as many bytes as the text has digit pairs.
        std::copy(b.begin(), b.end(), img.bytes(offset, b.size()).begin());
    }
    return config;
}

// The sheet with the TIDAL tab alone; act runs once it shows, and the sheet is cancelled if still open.
bool on_sheet(configuration& config, const std::function<void(QWidget*)>& act) {
    // Widgets cannot be built before a QApplication exists, hence app() ahead of everything else.
    app();
    qx54_editor::sheet_site site(config);
    const tab tabs[] = {tab::tidal};
    // Armed before run_sheet, since that call does not return until the sheet closes. The test on
    // the object name keeps a message box or the list dialog from being taken for the sheet.
    when(
        [] {
            return QApplication::activeModalWidget() &&
                   QApplication::activeModalWidget()->objectName() == QStringLiteral("sheet");
        },
        [&] {
            QWidget* sheet = QApplication::activeModalWidget();
            act(sheet);
            // A refused OK leaves the sheet open. Without this cancel run_sheet would not return
            // and the test would hang.
            if (sheet->isVisible())
                press(sheet, "cancel");
        });
    // The page factory uses site by reference, which works because the sheet has closed before
    // this function returns. The result is true for an accepted OK and false after a cancel; Apply
    // relies on that.
    return qx54_editor::run_sheet(nullptr, "C", tabs, [&](tab t) { return qx54_editor::make_page(t, site); });
}

// Answers each "Warning" box in turn (true: OK), recording its text.
class answers {
public:
    // Keeps a pointer to asked, so that vector must outlive the object. The first wait starts in
    // the constructor: build the object before the sheet opens.
    answers(std::vector<bool> given, std::vector<std::string>& asked)
        : m_given(std::move(given)), m_asked(&asked) {
        arm();
    }
    // The waiting callback holds this, so a timer still pending must go with the object. If the
    // timer was destroyed earlier, the QPointer is already null and nothing is deleted.
    ~answers() {
        if (m_timer)
            delete m_timer.data();
    }

private:
    void arm() {
        // Once the answers are used up no further wait is armed, so an empty list answers no box
        // at all.
        if (m_next >= m_given.size())
            return;
        m_timer = when(
            [] { return qobject_cast<QMessageBox*>(modal_titled(QStringLiteral("Warning"))) != nullptr; },
            [this] {
                auto* box = qobject_cast<QMessageBox*>(modal_titled(QStringLiteral("Warning")));
                // The text is copied before the click, because the click closes the box.
                m_asked->push_back(box->text().toStdString());
                const bool ok = m_given[m_next++];
                box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
                // Waits for the next question with m_next already moved on: {true, false} answers
                // OK first and Cancel second.
                arm();
            });
    }

    std::vector<bool> m_given;
    std::vector<std::string>* m_asked;
    // Index of the next answer to give, which is also the number of questions answered so far.
    std::size_t m_next = 0;
    // Qt clears it when the timer is destroyed; the destructor depends on that.
    QPointer<QTimer> m_timer;
};

// The length compared follows from the text: "0032" checks two bytes.
struct byte_check {
    std::size_t offset;
    const char* bytes;
};

// unit goes over the bytes of tidal_unit, acts are played in order, then OK is pressed. stored is
// checked for refused rows too, since the page writes fields to the working image before it
// refuses: a minimum slot of 200 msec refused as above nominal is still found there as 00C8.
struct apply_row {
    const char* name;
    writes unit;
    std::vector<act> acts;
    std::vector<bool> answers; // to the "Warning" questions, in order
    std::vector<std::string> questions;
    std::string refusal; // "" for accepted
    int field;           // the refused control (-1: none)
    std::vector<byte_check> stored;
};

// Both questions are compared to the letter, including the two spaces before "Proceed". With the
// receive rate at 128 Kbps they come up for a slot below 100 msec; 100 msec itself passes unasked.
const std::string slot_question =
    "Slot size less than recommended low limit of 100 msec at 128 Kbps.  Proceed anyway?";
const std::string min_slot_question =
    "Minimum slot size less than recommended low limit of 100 msec at 128 Kbps.  Proceed anyway?";

// The method decides which slot fields count: Fixed reads the nominal slot alone, GIR the minimum
// alone, Dynamic Slot both. A greyed field is neither stored nor asked about, whatever was typed
// into it.
TEST(TuneboardQx54Tidal, Apply) {
    // 0x0001F400 is 128,000 bit/s. Rows without it run at rate 0, where no warning comes up: the
    // Entry Channel row keeps its 20 msec minimum and is accepted unasked.
    const writes at_128k = {{at::rate, "0001F400"}};
    // The first row traced from offset 3328: 00 type, 03 cycles, 0007 group, 0005 seconds, 000C
    // guard band (12 msec), 0014 preamble (the old 20 msec, not the typed 30), 0096 slot (150
    // msec), 0014 minimum, 0007 removal, 0000 retry because its box was unticked, and E2010203 for
    // 226.1.2.3.
    const std::vector<apply_row> rows = {
        {"hub, every field typed",
         {},
         // The clicks first: each rewrites the burst-map rate from the image.
         {{enable},
          {fast},
          {retry},
          {group, "7"},
          {slot, "150 msec"},
          {guard, "12msec"},
          {preamble, "30 msec"},
          {stats, "5sec"},
          {cycles, "3"},
          {burst_map, "226.1.2.3"},
          {dpc_out, "10.0.0.5"}},
         {},
         {},
         "",
         -1,
         // Fast acquisition greys the preamble, so the one typed is not read.
         {{at::type, "000300070005000C0014009600140007"
                     "0000"
                     "E2010203"},
          {at::dpc_out, "0A0000050100"},
          {at::enable, "01"}}},
        {"a hub's power hunt and Enable TIDAL outside Tarnwick addressing stay",
         {{qx54::at::addressing_mode, "01"}, {at::enable, "01"}, {at::hunt, "01"}},
         {{enable}, {hunt}},
         {},
         {},
         "",
         -1,
         {{at::enable, "01"}, {at::hunt, "01"}}},
        {"slot below the recommended, Cancel",
         at_128k,
         {{type, "#1"}, {slot, "50 msec"}, {min_slot, "20 msec"}, {group, "8"}},
         {false},
         {slot_question},
         "Operation cancelled",
         -1,
         {{at::type, "01"}, {at::group, "0008"}, {at::slot, "0032"}}},
        {"slot and minimum below the recommended, OK to both",
         at_128k,
         {{type, "#1"}, {slot, "50 msec"}, {min_slot, "20 msec"}},
         {true, true},
         {slot_question, min_slot_question},
         "",
         -1,
         {{at::slot, "0032"}, {at::min_slot, "0014"}}},
        {"minimum below the recommended, Cancel",
         at_128k,
         {{type, "#2"}, {slot, "150 msec"}, {min_slot, "50 msec"}},
         {false},
         {min_slot_question},
         "Operation cancelled",
         -1,
         {{at::slot, "0096"}, {at::min_slot, "0032"}}},
        {"Fixed asks nothing of the greyed minimum",
         at_128k,
         {{slot, "100 msec"}},
         {},
         {},
         "",
         -1,
         {{at::min_slot, "0014"}}},
        {"GIR asks nothing of the greyed slot",
         at_128k,
         {{type, "#3"}, {slot, "5 msec"}, {min_slot, "100 msec"}},
         {},
         {},
         "",
         -1,
         {{at::type, "03"}, {at::slot, "0078"}, {at::min_slot, "0064"}}},
        {"minimum above nominal",
         {},
         {{type, "#1"}, {min_slot, "200 msec"}},
         {},
         {},
         "Minimum slot size greater than nominal.",
         min_slot,
         {{at::min_slot, "00C8"}}},
        {"minimum above maximum",
         {},
         {{type, "#4"}, {min_slot, "200 msec"}},
         {},
         {},
         "Minimum slot size greater than maximum.",
         min_slot,
         {}},
        {"Entry Channel shows one cycle and keeps the stored rate",
         {},
         {{type, "#4"}},
         {},
         {},
         "",
         -1,
         {{at::type, "0405"}}},
        {"slot out of range",
         {},
         {{slot, "2 msec"}},
         {},
         {},
         "The TIDAL_SLOT must be within 0.003secs and 1.000secs.",
         slot,
         {}},
        {"unicast burst map",
         {},
         {{burst_map, "10.1.1.1"}},
         {},
         {},
         "Not a valid multicast address.",
         burst_map,
         {{at::burst_map, "0A010101"}}},
        {"burst map a route's network",
         {{at::routes, "01"}, {at::routes + 14, "E1000009"}},
         {},
         {},
         {},
         "Burst map address conflicts with an address in routing table.",
         burst_map,
         {}},
        {"a route behind the first free one is not looked at",
         {{at::routes + 28, "01"}, {at::routes + 28 + 14, "E1000009"}},
         {},
         {},
         {},
         "",
         -1,
         {}},
        {"multicast DPC address",
         {},
         {{dpc_out, "225.0.0.1"}},
         {},
         {},
         "Not a valid unicast address.",
         dpc_out,
         {}},
        {"DPC address the management address",
         {{at::management, "0A000009"}},
         {},
         {},
         {},
         "Address conflicts with managing KRX address.",
         dpc_out,
         {}},
        {"DPC and management both 0.0.0.0",
         {},
         {{dpc_out, "0.0.0.0"}},
         {},
         {},
         "",
         -1,
         {{at::dpc_out, "00000000"}}},
        {"timeout 0",
         {},
         {{timeout, "0"}},
         {},
         {},
         "The Timeout is invalid.  To disable remote removal, uncheck.",
         timeout,
         {}},
        {"retry 0",
         {},
         {{retry_cycles, "0 cycles"}},
         {},
         {},
         "The Retry Cycle Count is invalid.  To disable remote retry, uncheck.",
         retry_cycles,
         {}},
        {"removal off", {}, {{removal}}, {}, {}, "", -1, {{at::remove, "00000002"}}},
        // A remote edits Enable TIDAL, power hunt, group and burst map; text in greyed fields is not read.
        {"remote",
         {{at::role, "01"}},
         {{enable},
          {hunt},
          {group, "9"},
          {burst_map, "230.0.0.1"},
          {slot, "999 msec"},
          {guard, "99 msec"},
          {stats, "99sec"}},
         {},
         {},
         "",
         -1,
         {{at::enable, "01"},
          {at::hunt, "01"},
          {at::type, "00050009000A000A00140078001400070002"
                     "E6000001"
                     "0A000009"}}},
        {"expansion unit",
         {{at::expansion, "01"}, {at::enable, "01"}},
         {{hunt}, {group, "9"}},
         {},
         {},
         "",
         -1,
         {{at::enable, "01"}, {at::hunt, "01"}, {at::group, "0003"}, {at::burst_map, "E1000009"}}},
    };
    for (const apply_row& r : rows) {
        // A new configuration for each row, so bytes left behind by a refusal do not reach the
        // next one.
        configuration config = tidal_unit(r.unit);
        // Values that no row expects: if the sheet never shows, both comparisons below fail
        // instead of passing by chance.
        std::string refusal = "(not run)";
        int field = -2;
        std::vector<std::string> asked;
        {
            // Stands in the inner block so that it is waiting before the sheet opens and its timer
            // is gone before asked is compared.
            answers given(r.answers, asked);
            const bool ok = on_sheet(config, [&](QWidget* sheet) {
                for (const act& a : r.acts)
                    play(sheet, a);
                press(sheet, "ok");
                // From here on, finding no pop-up means that OK was accepted, so the starting
                // values give way to "" and -1.
                refusal.clear();
                field = -1;
                if (QLabel* popup = help_popup()) {
                    refusal = popup->text().toStdString();
                    // popup_field gives 0 for a pop-up tied to no control, as with "Operation
                    // cancelled"; field then stays -1.
                    if (const int under = sheet_driver::popup_field(sheet))
                        field = under;
                } else if (sheet->isVisible()) {
                    // A sheet that stays open without a message is neither accepted nor refused,
                    // so this text, which no row expects, fails the row.
                    refusal = "(kept open without a pop-up)";
                }
            });
            EXPECT_EQ(ok, r.refusal.empty()) << r.name;
        }
        EXPECT_EQ(refusal, r.refusal) << r.name;
        EXPECT_EQ(field, r.field) << r.name;
        EXPECT_EQ(asked, r.questions) << r.name;
        for (const byte_check& b : r.stored) {
            const std::size_t length = std::string_view(b.bytes).size() / 2;
            // Read after the sheet has closed: the cancel that closes a refused sheet does not
            // take back what the page had stored.
            EXPECT_EQ(hex(config.working().bytes(b.offset, length)), b.bytes) << r.name << " at " << b.offset;
        }
    }
}

// The acts are played and the states read at once; OK is not pressed, so the rows show how the
// page follows choices that are not stored yet.
struct role_row {
    const char* name;
    writes unit;
    std::vector<act> acts;
    std::vector<int> enabled; // every other control of the list is disabled
};

TEST(TuneboardQx54Tidal, EnabledByRole) {
    // The whole set a row is measured against: an id missing from a row's list is expected to be
    // greyed. A control added here must also be added to the rows that enable it.
    const std::vector<int> all = {enable,    fast,    hunt,    type,    list_remotes, group,
                                  min_slot,  slot,    stats,   cycles,  preamble,     guard,
                                  burst_map, dpc_out, removal, timeout, retry,        retry_cycles};
    // The conditions add up. Fast acquisition needs Tarnwick addressing and TIDAL on. In the
    // second row a removal count of 0 greys the timeout and both retry controls; in the third, GIR
    // greys the nominal slot and the cycles, and a retry count of 0 greys just the retry cycles.
    const std::vector<role_row> rows = {
        {"hub in Tarnwick addressing, TIDAL on",
         {{at::enable, "01"}},
         {},
         {enable, fast, type, list_remotes, group, slot, stats, cycles, preamble, guard, burst_map, dpc_out,
          removal, timeout, retry, retry_cycles}},
        {"hub, TIDAL off, Dynamic Slot, no removal",
         {{at::remove, "0000"}},
         {{type, "#1"}},
         {enable, type, list_remotes, group, min_slot, slot, stats, cycles, preamble, guard, burst_map,
          dpc_out, removal}},
        {"hub outside Tarnwick addressing, GIR, no retry",
         {{qx54::at::addressing_mode, "01"}, {at::retry, "0000"}},
         {{type, "#3"}},
         {type, list_remotes, group, min_slot, stats, preamble, guard, burst_map, dpc_out, removal, timeout,
          retry}},
        {"hub, fast acquisition",
         {{at::enable, "01"}, {at::fast, "01"}},
         {{type, "#4"}},
         {enable, fast, type, list_remotes, group, min_slot, slot, stats, guard, burst_map, dpc_out, removal,
          timeout, retry, retry_cycles}},
        {"remote", {{at::role, "01"}}, {}, {enable, hunt, group, burst_map}},
        {"remote outside Tarnwick addressing",
         {{at::role, "01"}, {qx54::at::addressing_mode, "01"}},
         {},
         {hunt, group, burst_map}},
        {"expansion unit", {{at::expansion, "01"}}, {}, {hunt}},
    };
    for (const role_row& r : rows) {
        configuration config = tidal_unit(r.unit);
        on_sheet(config, [&](QWidget* sheet) {
            for (const act& a : r.acts)
                play(sheet, a);
            // An exact match, so the row "remote outside Tarnwick addressing" takes no picture.
            if (std::string_view(r.name) == "remote")
                save_grab(sheet, "qx54_page_tidal_remote");
            for (int id : all) {
                const bool expected = std::find(r.enabled.begin(), r.enabled.end(), id) != r.enabled.end();
                EXPECT_EQ(control(sheet, id)->isEnabled(), expected) << r.name << ": " << id;
            }
        });
    }
    // The burst-map rate and the preamble by method and fast acquisition.
    configuration config = tidal_unit({{at::enable, "01"}});
    on_sheet(config, [](QWidget* sheet) {
        auto cycles_text = [sheet] { return control<QLineEdit>(sheet, cycles)->text(); };
        EXPECT_EQ(cycles_text(), QStringLiteral("5 cycles"));
        save_grab(sheet, "qx54_page_tidal");
        // These methods show a single cycle although the image holds 5. Going back to "#1" shows 5
        // again, so the display must not overwrite the stored count.
        for (const char* method : {"#2", "#3", "#4"}) {
            play(sheet, {type, method});
            EXPECT_EQ(cycles_text(), QStringLiteral("1 cycle")) << method;
        }
        play(sheet, {type, "#1"});
        EXPECT_EQ(cycles_text(), QStringLiteral("5 cycles"));
        EXPECT_EQ(control<QLabel>(sheet, 1199)->text(), QStringLiteral("Slot Nominal:"));
        play(sheet, {fast});
        // With Fast acquisition ticked the preamble field disappears from the page; a check of
        // isEnabled alone would not tell that from greying.
        EXPECT_FALSE(control(sheet, preamble)->isVisible());
        // TIDAL off clears fast acquisition; the preamble follows at the next update.
        play(sheet, {enable});
        EXPECT_FALSE(control<QAbstractButton>(sheet, fast)->isChecked());
        // Choosing a method is what brings about that update.
        play(sheet, {type, "#0"});
        EXPECT_TRUE(control(sheet, preamble)->isVisible());
        EXPECT_TRUE(control(sheet, preamble)->isEnabled());
    });
}

// Remote tables: n entries "R<i>" at 10.0.1.<i>.
writes table_of(std::size_t n) {
    // The returned writes point into these strings, so they are static. The next call clears them:
    // a result must be used up before table_of is called again.
    static std::vector<std::string> texts;
    texts.clear();
    texts.reserve(n);
    writes out;
    for (std::size_t i = 0; i < n; ++i) {
        // Two digits a byte plus one NUL: each snprintf below ends its pair with a NUL that the
        // next pair overwrites.
        char entry[2 * tidal::entry_size + 1] = {};
        tidal::entry e{};
        tidal::set_name(e, "R" + std::to_string(i + 1));
        tidal::set_address(e, {10, 0, 1, static_cast<std::uint8_t>(i + 1)});
        for (std::size_t b = 0; b < e.size(); ++b)
            std::snprintf(entry + 2 * b, 3, "%02X", e[b]);
        texts.emplace_back(entry);
    }
    // The pointers are taken in a second pass, when texts has stopped growing and its strings no
    // longer move.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({qx54::at::remotes + i * tidal::entry_size, texts[i].c_str()});
    return out;
}

tidal::entry stored_entry(const configuration& config, std::size_t index) {
    tidal::entry e{};
    const auto b = config.working().bytes(qx54::at::remotes + index * tidal::entry_size, tidal::entry_size);
    std::copy(b.begin(), b.end(), e.begin());
    return e;
}

// Gives the captions from left to right; they tell the three kinds of list apart.
QStringList headers(QWidget* list_dialog) {
    QStringList out;
    auto* view = control<QTreeWidget>(list_dialog, remote_list);
    for (int c = 0; c < view->columnCount(); ++c)
        out << view->headerItem()->text(c);
    return out;
}

// Opens the list from the sheet and runs act in it; the list is cancelled if act leaves it open.
void in_list(QWidget* sheet, const std::function<void(QWidget*)>& act) {
    // Armed before the click that opens the dialog. act is captured by value because the handler
    // runs later, from the event loop.
    when_titled(QStringLiteral("TIDAL Remote List"), [act](QWidget* list) {
        act(list);
        if (list->isVisible())
            click(list, IDCANCEL);
    });
    click(sheet, list_remotes);
}

TEST(TuneboardQx54Tidal, RemoteListKindAndLimit) {
    struct row {
        const char* method;
        std::size_t entries;
        QStringList columns;
        bool insert;
    };
    const QStringList tidal_columns = {"Index", "Name", "Address"};
    const QStringList ecm_columns = {"#", "Name", "Address", "SCPC Rate", "Type"};
    const QStringList gir_columns = {"#", "Name", "Address", "Switch Rate", "GIR"};
    // The entry counts lie on both sides of the limits: 30 rows shut Insert for "#2" and "#3",
    // while "#4" still takes a row at 99 and stops at 100.
    const row rows[] = {
        {"#0", 29, tidal_columns, true}, {"#2", 30, tidal_columns, false}, {"#4", 30, ecm_columns, true},
        {"#4", 99, ecm_columns, true},   {"#4", 100, ecm_columns, false},  {"#3", 29, gir_columns, true},
        {"#3", 30, gir_columns, false},
    };
    for (const row& r : rows) {
        // 10,000 Kbps, no burst overhead and 30 Kbps a GIR entry's minimum: only the row limit stops Insert.
        writes unit = table_of(r.entries);
        // 00989680 is 10,000,000 bit/s. The eight digits at guard clear the guard band and the
        // preamble together, and a minimum slot of 3 msec in a second at that rate makes the 30
        // Kbps.
        unit.insert(unit.end(), {{at::rate, "00989680"}, {at::guard, "00000000"}, {at::min_slot, "0003"}});
        configuration config = tidal_unit(unit);
        on_sheet(config, [&](QWidget* sheet) {
            // The kind follows the method chosen now, before the page is applied.
            play(sheet, {type, r.method});
            in_list(sheet, [&](QWidget* list) {
                EXPECT_EQ(headers(list), r.columns) << r.method << " " << r.entries;
                EXPECT_EQ(control<QTreeWidget>(list, remote_list)->topLevelItemCount(),
                          static_cast<int>(r.entries));
                EXPECT_EQ(control(list, insert)->isEnabled(), r.insert) << r.method << " " << r.entries;
                if (r.entries == 30 && std::string_view(r.method) == "#3")
                    save_grab(list, "qx54_remote_list_gir");
            });
        });
        // The method was chosen on the page but no OK followed, so the type byte still holds the 0
        // from tidal_unit.
        EXPECT_EQ(config.working().u8(at::type), 0) << "the page was never applied";
    }
}

// Selects rows of the list view as the operator does: a click, then Ctrl clicks.
void select_rows(QWidget* list, std::initializer_list<int> rows) {
    auto* view = control<QTreeWidget>(list, remote_list);
    // The first click carries no modifier and so replaces any earlier selection; the following
    // ones hold Ctrl and add to it.
    Qt::KeyboardModifiers with = {};
    for (int row : rows) {
        // visualItemRect answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the view.
        const QRect place = view->visualItemRect(view->topLevelItem(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, with, place.center());
        with = Qt::ControlModifier;
    }
}

TEST(TuneboardQx54Tidal, RemoteListAddsWithSwitchType64) {
    // One method for each kind of list: "#0" the plain one, "#3" GIR, "#4" Entry Channel.
    for (const char* method : {"#0", "#3", "#4"}) {
        writes unit = table_of(1);
        unit.push_back({at::rate, "000F4240"}); // 1,000,000 bit/s
        configuration config = tidal_unit(unit);
        QString note;
        on_sheet(config, [&](QWidget* sheet) {
            play(sheet, {type, method});
            // Guard 10 ms and preamble 20 ms typed on the page: overhead 30 Kbps a row, the first's minimum
            // 20 Kbps, so 1000 - 2 x 30 - 20 available to the new one.
            play(sheet, {guard, "10 msec"});
            play(sheet, {preamble, "20 msec"});
            in_list(sheet, [&](QWidget* list) {
                // The wait for the entry dialog must start before Insert is clicked below, as that
                // click opens it.
                when_titled(QStringLiteral("Remote Entry"), [&](QWidget* entry) {
                    // Read before anything is typed, so it shows what is free for a new remote.
                    note = control<QLabel>(entry, 1444)->text();
                    play(entry, {1306, "Far"});
                    play(entry, {1041, "10.9.9.9"});
                    if (std::string_view(method) == "#3")
                        play(entry, {1431, "100 Kbps"});
                    if (std::string_view(method) == "#0")
                        save_grab(entry, "qx54_remote_entry");
                    click(entry, IDOK);
                });
                click(list, insert);
                EXPECT_EQ(control<QTreeWidget>(list, remote_list)->topLevelItemCount(), 2) << method;
                click(list, IDOK);
            });
        });
        // The new remote went behind R1, so it is entry 1 and entry 0 must be unchanged.
        const tidal::entry added = stored_entry(config, 1);
        EXPECT_EQ(tidal::trimmed_name(added), "Far") << method;
        EXPECT_EQ(tidal::switch_type(added), 64) << method;
        EXPECT_EQ(tidal::trimmed_name(stored_entry(config, 0)), "R1") << method;
        if (std::string_view(method) == "#3") {
            EXPECT_EQ(note, QStringLiteral("920 Kbps available for this remote"));
            EXPECT_EQ(tidal::gir(added), 100u);
        }
        // The list's OK stored the typed guard band and preamble without the page's apply.
        EXPECT_EQ(hex(config.working().bytes(at::guard, 4)), "000A0014") << method;
    }
}

TEST(TuneboardQx54Tidal, RemoteListCancelLeavesTheImage) {
    writes unit = table_of(3);
    unit.push_back({at::rate, "000F4240"});
    configuration config = tidal_unit(unit);
    // A real copy, since bytes() gives a view that would show any later change as well.
    const std::vector<std::uint8_t> before(config.working().bytes(0, qx54::image_size).begin(),
                                           config.working().bytes(0, qx54::image_size).end());
    int questions = 0;
    on_sheet(config, [&](QWidget* sheet) {
        play(sheet, {type, "#4"});
        // Page edits that an OK in the list would store, so its Cancel has to drop them along with
        // the removed rows.
        play(sheet, {guard, "30 msec"});
        play(sheet, {min_slot, "9 msec"});
        in_list(sheet, [&](QWidget* list) {
            // Rows 0 and 2 of three: the selection has a gap, and the middle remote is the one
            // left.
            select_rows(list, {0, 2});
            when_titled(QStringLiteral("Confirmation"), [&](QWidget* box) {
                ++questions;
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
            });
            click(list, remove_button);
            EXPECT_EQ(control<QTreeWidget>(list, remote_list)->topLevelItemCount(), 1);
            click(list, IDCANCEL);
        });
    });
    // One question for both rows, not one for each.
    EXPECT_EQ(questions, 1);
    const auto after = config.working().bytes(0, qx54::image_size);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the image changed";
}

TEST(TuneboardQx54Tidal, RemoteListTakesOnlyReadableEdits) {
    struct row {
        const char* name;
        const char* guard_text;
        const char* preamble_text;
        const char* min_slot_text;
        const char* stored; // guard band, preamble, slot, minimum slot
    };
    // Ten bytes from the guard band: 000F 0019 0078 0009 0007 is guard 15, preamble 25, slot 120,
    // minimum 9 and the removal count 7, which must not move. The guard band takes 250 but not
    // 251, the minimum slot 3 and 1000 but not 2. A guard band that is not taken leaves the
    // preamble alone, yet the minimum slot is still read.
    const row rows[] = {
        {"all within", "15 msec", "25 msec", "9 msec", "000F0019007800090007"},
        {"guard out of range skips the preamble", "251 msec", "25 msec", "1000 msec", "000A0014007803E80007"},
        {"guard unreadable skips the preamble", "fast", "25 msec", "2 msec",
         "000A001400780014"
         "0007"},
        {"preamble out of range", "250 msec", "301 msec", "3 msec",
         "00FA001400780003"
         "0007"},
    };
    for (const row& r : rows) {
        configuration config = tidal_unit();
        on_sheet(config, [&](QWidget* sheet) {
            // Dynamic Slot, because Fixed greys the minimum slot and its text would not count.
            play(sheet, {type, "#1"});
            play(sheet, {guard, r.guard_text});
            play(sheet, {preamble, r.preamble_text});
            play(sheet, {min_slot, r.min_slot_text});
            // No row is touched; the OK of the list is enough to store the page's edits.
            in_list(sheet, [](QWidget* list) { click(list, IDOK); });
        });
        EXPECT_EQ(hex(config.working().bytes(at::guard, 10)), r.stored) << r.name;
    }
}

TEST(TuneboardQx54Tidal, SeveralGirRemotesRefusedAsRemoteEntry) {
    writes unit = table_of(2);
    unit.push_back({at::rate, "000F4240"});
    configuration config = tidal_unit(unit);
    std::string refusal;
    on_sheet(config, [&](QWidget* sheet) {
        play(sheet, {type, "#3"});
        in_list(sheet, [&](QWidget* list) {
            select_rows(list, {0, 1});
            when_titled(QStringLiteral("Modify Multiple GIR Remotes"), [&](QWidget* several) {
                // 900 Kbps for each of two remotes would come to 1,800 at a receive rate of 1,000
                // Kbps.
                play(several, {1431, "900 Kbps"});
                click(several, IDOK);
                // Read while the dialog is still open; the Cancel below closes what the refused OK
                // left standing.
                if (QLabel* popup = help_popup())
                    refusal = popup->text().toStdString();
                click(several, IDCANCEL);
            });
            click(list, modify);
        });
    });
    EXPECT_EQ(refusal, "GIR excceeds available bandwidth.");
}

} // namespace
} // namespace tuneboard
