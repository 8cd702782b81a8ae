// The antenna's "Out of band" page and its channel dialog over fake server objects, with the fake backend
// playing the user: the road to the manager taken afresh for each Revert and Apply (every broken step
// refused), the modulators in the state record's order, nothing written before Apply, the buttons by the
// selected row, Enable with the modem's defaults (kept after Cancel), Disable's question, the dialog's
// values read and refused under their field, the "&Extra" button and "Advanced" over a copy of the block,
// and the widths' key opened, never made.
#include <panekit/testing/extra_block_fakes.h>

#include "offchannel_ui_fakes.h"

#include "uis.h"

#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace offchannel_console_testing;
using panekit::testing::outer_object;

// Ids 201 to 204 are looked up on the page, 206 to 208 in the channel dialog. GetDlgItem finds
// them by number, so a control renumbered in the page or the dialog needs the same change here.
constexpr int config_list = 201;
constexpr int properties_button = 202;
constexpr int enable_button = 203;
constexpr int disable_button = 204;
constexpr int bit_rate_field = 206;
constexpr int power_field = 207;
constexpr int extra_button = 208;

// Under HKEY_CURRENT_USER. The widths test counts on this key being absent at its start, so it
// deletes the key again at its end.
constexpr const char16_t* widths_key = u"Software\\Tarnwick\\KRX\\3.0\\pelc\\configs_page";

// Narrows each code unit on its own, so it holds for ASCII text; it serves the trace labels of the
// field cases.
std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Each test fills the fake manager's stored configurations, gets the page object from
// properties(), plays the user inside show(), and then judges what reached manager->reads and
// manager->writes.
class offchannel_console_antenna_page : public ::testing::Test {
protected:
    // The static keeps InitPanekit to one call per process although the fixture is built for each
    // test; its answer is still checked for every test.
    void SetUp() override {
        static const HRESULT started = InitPanekit();
        ASSERT_EQ(started, S_OK);
        // The page object is given the antenna alone and must find the manager through the road,
        // so the links are set from the far end: manager on road, road on antenna.
        road->manager = manager;
        antenna->road = road;
        // The middle converter carries no modulator, so the expected order m1, m2, m3 also shows
        // that an empty converter is passed over.
        antenna->up_converters = {{m1, m2}, {}, {m3}};
        // A modulator whose name can't be read must still get its row, shown as "unknown".
        m2->name_answer = E_FAIL;
    }

    // Builds the antenna's UI part inside an outer object, asks it for the property page and loads
    // that with Revert, whose answer must be the expected one. A page whose Revert failed is still
    // returned; null means that creation failed, so callers assert on it.
    com_ptr<ui::IObjectProperties> properties(HRESULT expected = S_OK) {
        // The former part goes before its outer object is replaced: an aggregated object holds no
        // counted reference to its outer and so can't keep it alive.
        part.reset();
        outer = std::make_unique<outer_object>();
        IUnknown* inner = nullptr;
        EXPECT_EQ(
            offchannel_console::create_antenna_ui(static_cast<IAntenna*>(antenna.get()), outer.get(), &inner),
            S_OK);
        // Takes over the reference that create_antenna_ui handed out, without adding another.
        part = com_ptr<IUnknown>::attach(inner);
        outer->inner = inner;
        com_ptr<ui::ICreateObjectProperties> create;
        EXPECT_EQ(inner->QueryInterface(ui::IID_ICreateObjectProperties, create.put_void()), S_OK);
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(create->CreateObjectProperties(nullptr, nullptr, p.put()), S_OK);
        if (p) {
            EXPECT_EQ(p->Revert(), expected);
        }
        return p;
    }

    // The page as the user sees it once the sheet runs; OK pressed after play unless it closed the sheet.
    // Applies when the sheet closed by OK with a change, as the host does.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play,
              HRESULT* applied = nullptr) {
        // Runs the sheet to its end before returning, so play may capture the test's locals by
        // reference.
        return panekit::testing::run_sheet(
            ui, p,
            [&](HWND shown) {
                // Set before play runs, because rows(), enabled() and buttons() all read the page
                // from this member.
                page = shown;
                play(page);
            },
            {.caption = u"Antenna", .select_first = false}, applied);
    }

    std::vector<std::vector<std::u16string>> rows() const { return ui.rows(page, config_list); }
    bool enabled(int id) const { return ui.enabled(GetDlgItem(page, id)); }
    std::vector<bool> buttons() const {
        // The order is Enable, Disable, Properties: a disabled row gives {true, false, false}, an
        // enabled row {false, true, true}.
        return {enabled(enable_button), enabled(disable_button), enabled(properties_button)};
    }

    // The channel dialog's user: types the two fields and presses OK (or Cancel).
    void answer_dialog(std::u16string bit_rate, std::u16string power, int button = IDOK) {
        // The texts are captured by value because the hook runs later, when a click opens the
        // dialog. It stays set for further dialogs until another one replaces it.
        ui.on_modal = [this, bit_rate, power, button](HWND dialog) {
            // Recorded before anything is typed, so these are the values the dialog was filled
            // with, not the user's.
            shown_fields.emplace_back(ui.text(dialog, bit_rate_field), ui.text(dialog, power_field));
            extra_enabled.push_back(ui.enabled(GetDlgItem(dialog, extra_button)));
            ui.type(dialog, bit_rate_field, bit_rate);
            ui.type(dialog, power_field, power);
            ui.click(dialog, button);
        };
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<fake_road> road = make_object<fake_road>();
    com_ptr<fake_antenna> antenna = make_object<fake_antenna>();
    com_ptr<fake_modulator> m1 = make_modulator(u"Modulator A");
    com_ptr<fake_modulator> m2 = make_modulator(u"Modulator B");
    com_ptr<fake_modulator> m3 = make_modulator(u"Modulator C");
    std::unique_ptr<outer_object> outer;
    com_ptr<IUnknown> part;
    HWND page = nullptr;
    std::vector<std::pair<std::u16string, std::u16string>> shown_fields;
    std::vector<bool> extra_enabled;
};

TEST_F(offchannel_console_antenna_page, revert_lists_the_modulators_and_apply_writes_them_back) {
    // Of the three modulators only m3 has a stored configuration; m1 and m2 must still be listed,
    // as disabled. Power is in hundredths of a dBm, so -1050 reads -10.5dBm.
    manager->stored = {{m3.get(), 1, 512000, -1050, {1, 2}}};
    auto p = properties();
    ASSERT_TRUE(p);
    ASSERT_EQ(manager->reads.size(), 1u);
    // One call asks for all three modulators at once, rather than one call for each.
    EXPECT_EQ(manager->reads[0], (std::vector<IKwsModulator*>{m1.get(), m2.get(), m3.get()}))
        << "state order";
    EXPECT_EQ(antenna->depths, std::vector<UINT>{2});
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    EXPECT_EQ(road->services.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(road->services[0], CLSID_OffchannelManager));

    std::vector<std::vector<std::u16string>> shown;
    std::vector<std::vector<bool>> states;
    std::vector<std::u16string> columns;
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND) {
            shown = rows();
            columns = ui.columns(page, config_list);
            // Row 0 is disabled, row 2 enabled, and -1 clears the selection, which must grey all
            // three buttons.
            for (int row : {0, 2, -1}) {
                ui.choose(page, config_list, row);
                states.push_back(buttons());
            }
            // Disable the enabled one: Yes.
            ui.choose(page, config_list, 2);
            // Queued before the click, since the question is asked and answered while the click is
            // being handled.
            ui.box_answers.push_back(IDYES);
            ui.click(page, disable_button);
        },
        &applied));
    EXPECT_EQ(columns, (std::vector<std::u16string>{u"Name", u"Config"}));
    EXPECT_EQ(shown, (std::vector<std::vector<std::u16string>>{{u"Modulator A", u"Disabled"},
                                                               {u"unknown", u"Disabled"},
                                                               {u"Modulator C", u"-10.5dBm@512Kbps"}}));
    EXPECT_EQ(states, (std::vector<std::vector<bool>>{
                          {true, false, false}, {false, true, true}, {false, false, false}}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Confirmation");
    EXPECT_EQ(ui.boxes[0].text, u"Disabling out-of-band switching will loose all settings.\nAre You Sure?");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));

    // The whole array, disabled items alike, the disabled one keeping its values; the road taken again.
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(manager->writes.size(), 1u);
    const auto& written = manager->writes[0];
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].modulator, m1.get());
    EXPECT_EQ(written[2].modulator, m3.get());
    // Disable clears the flag alone. The values written beside it let a later Enable start from
    // them instead of the modem's defaults.
    EXPECT_EQ(written[2].enabled, 0);
    EXPECT_EQ(written[2].bit_rate, 512000);
    EXPECT_EQ(written[2].power, -1050);
    EXPECT_EQ(written[2].extra, (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(road->services.size(), 2u) << "the manager reached afresh for Apply";
    EXPECT_EQ(p->IsDirty(), S_FALSE);
}

// A failing step must hand its own code through unchanged, while a step that succeeds but yields
// null must become E_POINTER. Revert and Apply are both held to this.
TEST_F(offchannel_console_antenna_page, every_broken_step_of_the_road_is_refused) {
    struct step_case {
        const char* what;
        fake_road::step broken;
        // What the broken step returns. S_OK means success with nothing handed out, which gives
        // E_POINTER, except at the control step, where the missing interface gives E_NOINTERFACE.
        HRESULT answer;
        HRESULT expected;
    };
    using step = fake_road::step;
    const step_case cases[] = {
        {"satellite's parent fails", step::satellite_parent, E_ACCESSDENIED, E_ACCESSDENIED},
        {"satellite's parent null", step::satellite_parent, S_OK, E_POINTER},
        {"no IServiceControl", step::control, S_OK, E_NOINTERFACE},
        {"site fails", step::site, E_UNEXPECTED, E_UNEXPECTED},
        {"no site yet", step::site, S_OK, E_POINTER},
        {"no object service", step::object_service, E_UNEXPECTED, E_UNEXPECTED},
        {"object service null", step::object_service, S_OK, E_POINTER},
        {"no manager service", step::query_service, E_NOINTERFACE, E_NOINTERFACE},
        {"manager null", step::query_service, S_OK, E_POINTER},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->stored = {{m1.get(), 1, 64000, 0, {}}};
        // The road is whole while properties() loads the page, so the copy holds the 64000 before
        // the step is broken below.
        road->broken = step::none;
        auto p = properties();
        ASSERT_TRUE(p);
        road->broken = c.broken;
        road->broken_answer = c.answer;
        // Taken just before the two refused calls; an unchanged count afterwards shows that
        // neither of them got as far as the manager.
        const std::size_t reads = manager->reads.size();
        EXPECT_EQ(p->Revert(), c.expected);
        EXPECT_EQ(p->Apply(), c.expected);
        EXPECT_EQ(manager->reads.size(), reads);
        EXPECT_TRUE(manager->writes.empty());
        // What the copy held stays.
        road->broken = step::none;
        // With the store emptied, the 64000 that the next Apply writes can come only from the
        // page's own copy, which the failed Revert must not have cleared.
        manager->stored.clear();
        EXPECT_EQ(p->Apply(), S_OK);
        ASSERT_FALSE(manager->writes.empty());
        ASSERT_EQ(manager->writes.back().size(), 3u);
        EXPECT_EQ(manager->writes.back()[0].bit_rate, 64000);
        // Each round starts by expecting no writes, so this round's successful one is removed.
        manager->writes.clear();
    }

    // The manager's refusal comes with its text.
    manager->get_refusal = u"The manager cannot read its store.";
    // Here the road is whole and the manager itself refuses the read, so the Revert inside
    // properties() must fail with E_FAIL.
    auto p = properties(E_FAIL);
    krx::com::com_ptr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so it is called once, with no other COM
    // call between it and the refused Revert.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_EQ(std::u16string(text), u"The manager cannot read its store.");
    // GetDescription gives the string to the caller, who must free it.
    SysFreeString(text);
}

TEST_F(offchannel_console_antenna_page, enable_takes_the_modems_defaults_and_cancel_keeps_them) {
    // m1 has no stored configuration, so Enable has to ask the modem, and this block must arrive
    // in the written configuration.
    m1->extra = {9, 8, 7};
    auto p = properties();
    ASSERT_TRUE(p);
    std::vector<std::vector<std::u16string>> after_cancel, after_ok;
    show(p.get(), [&](HWND) {
        ui.choose(page, config_list, 0);
        // The same texts are typed twice, first ended by Cancel and then by OK. Only the second
        // may change the row, and the second dialog must open with the defaults again, not with
        // the cancelled texts.
        answer_dialog(u"1Mbps", u"-3dBm", IDCANCEL);
        ui.click(page, enable_button);
        after_cancel = rows();
        answer_dialog(u"1Mbps", u"-3dBm");
        ui.click(page, enable_button);
        after_ok = rows();
    });
    EXPECT_EQ(m1->state_reads, 1) << "the defaults read once: they stayed after Cancel";
    ASSERT_EQ(shown_fields.size(), 2u);
    EXPECT_EQ(shown_fields[0], (std::pair<std::u16string, std::u16string>{u"256Kbps", u"-12.5dBm"}));
    EXPECT_EQ(shown_fields[1], shown_fields[0]);
    EXPECT_EQ(extra_enabled, (std::vector<bool>{true, true}));
    EXPECT_EQ(after_cancel[0][1], u"Disabled");
    EXPECT_EQ(after_ok[0][1], u"-3dBm@1Mbps");
    ASSERT_EQ(manager->writes.size(), 1u);
    EXPECT_EQ(manager->writes[0][0].enabled, 1);
    // "1Mbps" is 1000000 bits per second and "-3dBm" is -300 hundredths.
    EXPECT_EQ(manager->writes[0][0].bit_rate, 1000000);
    EXPECT_EQ(manager->writes[0][0].power, -300);
    EXPECT_EQ(manager->writes[0][0].extra, (std::vector<BYTE>{9, 8, 7}));
}

TEST_F(offchannel_console_antenna_page, defaults_by_what_the_item_and_the_modem_have) {
    // One way of filling the dialog on Enable: what the item already holds, how the modem and its
    // extra UI answer, and what the dialog, the written block and the popup must then be.
    struct defaults_case {
        const char* what;
        // The modulator is null in the table because each round makes its own.
        fake_manager::stored_config stored; // modulator filled in
        HRESULT state_answer;
        std::vector<BYTE> modem_extra;
        bool extra_ui;
        HRESULT size_answer;
        HRESULT default_answer;
        // How often the modem's state is asked: 0 when the item keeps values of its own, 1
        // otherwise, even when the modem refuses.
        int state_reads;
        std::pair<std::u16string, std::u16string> fields;
        bool extra_button_enabled;
        std::vector<BYTE> written_extra;
        // Set where the extra UI refuses its size or its defaults: the error is shown in a popup,
        // yet Enable goes on without a block.
        bool popup;
    };
    // The first case shows the precedence: a kept rate of 64000 means the modem is not read, so
    // its block {5} is not taken and Extra stays disabled. With all values zero, the modem's block
    // comes first, and the UI's default block A0 to A3 is used when the modem has none.
    const defaults_case cases[] = {
        {"kept values: the modem not read",
         {nullptr, 0, 64000, 0, {}},
         S_OK,
         {5},
         true,
         S_OK,
         S_OK,
         0,
         {u"64Kbps", u"0dBm"},
         false,
         {},
         false},
        {"modem's state with its block",
         {nullptr, 0, 0, 0, {}},
         S_OK,
         {5},
         true,
         S_OK,
         S_OK,
         1,
         {u"256Kbps", u"-12.5dBm"},
         true,
         {5},
         false},
        {"no block: the UI's default",
         {nullptr, 0, 0, 0, {}},
         S_OK,
         {},
         true,
         S_OK,
         S_OK,
         1,
         {u"256Kbps", u"-12.5dBm"},
         true,
         {0xA0, 0xA1, 0xA2, 0xA3},
         false},
        {"state refused: zeros, the UI's default",
         {nullptr, 0, 0, 0, {}},
         E_FAIL,
         {},
         true,
         S_OK,
         S_OK,
         1,
         {u"0bps", u"0dBm"},
         true,
         {0xA0, 0xA1, 0xA2, 0xA3},
         false},
        {"no extra UI: no block",
         {nullptr, 0, 0, 0, {}},
         S_OK,
         {},
         false,
         S_OK,
         S_OK,
         1,
         {u"256Kbps", u"-12.5dBm"},
         false,
         {},
         false},
        {"size refused: shown, no block",
         {nullptr, 0, 0, 0, {}},
         S_OK,
         {},
         true,
         E_UNEXPECTED,
         S_OK,
         1,
         {u"256Kbps", u"-12.5dBm"},
         false,
         {},
         true},
        {"defaults refused: shown, no block",
         {nullptr, 0, 0, 0, {}},
         S_OK,
         {},
         true,
         S_OK,
         E_NOTIMPL,
         1,
         {u"256Kbps", u"-12.5dBm"},
         false,
         {},
         true},
    };
    for (const defaults_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = make_modulator(u"M");
        m->state_answer = c.state_answer;
        m->extra = c.modem_extra;
        m->offers_extra_ui = c.extra_ui;
        m->extra_size_answer = c.size_answer;
        m->default_answer = c.default_answer;
        // A fresh modulator replaces the fixture's three, so its state_reads counts from zero and
        // row 0 is the one under test.
        antenna->up_converters = {{m}};
        manager->stored = {c.stored};
        manager->stored[0].modulator = m.get();
        manager->writes.clear();
        // Cleared with the other records because the checks below look at entry 0 and expect
        // exactly one dialog and one write.
        shown_fields.clear();
        extra_enabled.clear();
        ui.help.clear();
        auto p = properties();
        ASSERT_TRUE(p);
        show(p.get(), [&](HWND) {
            ui.choose(page, config_list, 0);
            // A power of "0" without a unit is accepted. The typed values are the same in each
            // case, since here the prefilled fields and the block matter.
            answer_dialog(u"1Mbps", u"0");
            ui.click(page, enable_button);
        });
        EXPECT_EQ(m->state_reads, c.state_reads);
        ASSERT_EQ(shown_fields.size(), 1u);
        EXPECT_EQ(shown_fields[0], c.fields);
        EXPECT_EQ(extra_enabled[0], c.extra_button_enabled);
        ASSERT_EQ(manager->writes.size(), 1u);
        EXPECT_EQ(manager->writes[0][0].extra, c.written_extra);
        EXPECT_EQ(manager->writes[0][0].enabled, 1);
        const bool popup = !ui.help.empty() && ui.help.back().command == HH_DISPLAY_TEXT_POPUP;
        EXPECT_EQ(popup, c.popup);
        // The modem's own error text is compared only for refused defaults; for a refused size it
        // is enough that a popup came.
        if (c.popup && c.default_answer == E_NOTIMPL) {
            EXPECT_EQ(ui.help.back().text, u"No defaults for this modem.");
        }
    }
}

TEST_F(offchannel_console_antenna_page, channel_dialog_reads_its_fields_and_refuses_under_them) {
    // A pair of typed texts and its result: either the numbers to be written, or the field that
    // gets the focus and the popup's text. The numbers are compared only when failing is 0.
    struct field_case {
        const char16_t* bit_rate;
        const char16_t* power;
        int failing; // 0: reads
        const char16_t* error;
        std::int32_t rate;
        std::int16_t hundredths;
    };
    // Digits beyond the unit's precision are dropped: "-10.555dBm" gives -1055 and "1.5bps" gives
    // 1. A power of 400 would be 40000 hundredths, over the 32767 of 16 bits; 3Gbps exceeds the
    // 2147483647 of 32 bits. A blank before the unit is refused. In the last case both fields are
    // bad and the bit rate is reported, so it is read first.
    const field_case cases[] = {
        {u"512K", u"-10.555dBm", 0, nullptr, 512000, -1055},
        {u"1.5bps", u"-10.5", 0, nullptr, 1, -1050},
        {u"512 Kbps", u"0", bit_rate_field, u"expected a unit specifier", 0, 0},
        {u"512", u"0", bit_rate_field, u"expected a unit specifier", 0, 0},
        {u"-", u"0", bit_rate_field, u"decimal expected", 0, 0},
        {u"64K", u"400", power_field, u"integer overflow", 0, 0},
        {u"64K", u"+", power_field, u"decimal expected", 0, 0},
        {u"3Gbps", u"400", bit_rate_field, u"integer overflow", 0, 0},
    };
    // Enabled, so that Properties opens the dialog. Its 64000 and 100 differ from the numbers of
    // the accepted cases, so a write with those numbers proves that the typed texts were taken.
    manager->stored = {{m1.get(), 1, 64000, 100, {}}};
    for (const field_case& c : cases) {
        SCOPED_TRACE(narrow(c.bit_rate) + " / " + narrow(c.power));
        manager->writes.clear();
        ui.help.clear();
        auto p = properties();
        ASSERT_TRUE(p);
        bool stayed = false;
        HWND focus_expected = nullptr;
        bool focus_ok = false;
        std::u16string popup_text;
        show(p.get(), [&](HWND) {
            ui.choose(page, config_list, 0);
            ui.on_modal = [&](HWND dialog) {
                ui.type(dialog, bit_rate_field, c.bit_rate);
                ui.type(dialog, power_field, c.power);
                ui.click(dialog, IDOK);
                // Read inside the hook, while the dialog can still be open: after a refused OK it
                // must still be the topmost one.
                stayed = !ui.dialogs().empty() && ui.dialogs().back() == dialog;
                if (c.failing) {
                    focus_expected = GetDlgItem(dialog, c.failing);
                    focus_ok = ui.focus() == focus_expected;
                    if (!ui.help.empty())
                        popup_text = ui.help.back().text;
                    RECT rect{};
                    GetWindowRect(focus_expected, &rect);
                    if (!ui.help.empty()) {
                        // The popup hangs 4 pixels below the refused field, so its place also
                        // tells which field was meant.
                        EXPECT_EQ(ui.help.back().popup.pt.y, rect.bottom + 4);
                    }
                    // A refused OK leaves the dialog running, so it has to be cancelled for the
                    // sheet to go on.
                    ui.click(dialog, IDCANCEL);
                }
            };
            ui.click(page, properties_button);
        });
        if (c.failing) {
            EXPECT_TRUE(stayed);
            EXPECT_TRUE(focus_ok);
            EXPECT_EQ(popup_text, c.error);
            // After the cancelled dialog the sheet still closes by OK, but without a change there
            // is nothing to apply.
            EXPECT_TRUE(manager->writes.empty()) << "nothing changed";
        } else {
            ASSERT_EQ(manager->writes.size(), 1u);
            EXPECT_EQ(manager->writes[0][0].bit_rate, c.rate);
            EXPECT_EQ(manager->writes[0][0].power, c.hundredths);
        }
    }
}

TEST_F(offchannel_console_antenna_page, extra_without_editor_double_click_and_leaving_the_page) {
    // m1 offers an extra UI but this test gives it no make_editor, so the Extra button is enabled
    // while opening the editor is refused.
    m1->offers_extra_ui = true;
    manager->stored = {{m1.get(), 1, 64000, 100, {1, 2, 3, 4}}, {m2.get(), 0, 0, 0, {}}};
    auto p = properties();
    ASSERT_TRUE(p);
    std::vector<bool> no_change;
    show(p.get(), [&](HWND) {
        ui.choose(page, config_list, 0);
        ui.on_modal = [&](HWND dialog) {
            // The refusal is shown in a box and the channel dialog stays open, so it still needs
            // its Cancel.
            ui.click(dialog, extra_button);
            ui.click(dialog, IDCANCEL);
        };
        // A double-click on an enabled row opens its properties.
        ui.notify(page, config_list, NM_DBLCLK);
        // No reaches nothing.
        ui.choose(page, config_list, 0);
        ui.box_answers.push_back(IDNO);
        ui.click(page, disable_button);
        // Asked while the sheet is still up: answering No must leave the page without a change.
        no_change.push_back(p->IsDirty() == S_FALSE);
        // Nothing selected: the commands do nothing.
        ui.choose(page, config_list, -1);
        ui.click(page, disable_button);
        ui.notify(page, config_list, NM_DBLCLK);
    });
    // Exactly two boxes: the editor's refusal and the question answered No. A third would mean
    // that Disable or the double-click acted without a selected row.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].caption, u"Edit Advanced Failed!");
    EXPECT_EQ(ui.boxes[0].text, u"No editor for this modem type.");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    // The editor was asked for with the size of the stored four-byte block.
    EXPECT_EQ(m1->editor_size, 4u);
    EXPECT_EQ(ui.boxes[1].caption, u"Confirmation");
    EXPECT_EQ(no_change, std::vector<bool>{true});
    EXPECT_TRUE(manager->writes.empty());

    // An edit not yet applied is shown again when the page is shown again.
    std::vector<std::vector<std::u16string>> again;
    show(p.get(), [&](HWND) {
        ui.choose(page, config_list, 1);
        answer_dialog(u"2Mbps", u"1");
        ui.click(page, enable_button);
    });
    ASSERT_EQ(manager->writes.size(), 1u);
    // Index 1 is m2, the row that was enabled; its place in the written array is its place in the
    // list.
    EXPECT_EQ(manager->writes[0][1].bit_rate, 2000000);
}

TEST_F(offchannel_console_antenna_page, advanced_edits_a_copy_of_the_block_taken_only_after_ok) {
    // How the user leaves the "Advanced" dialog. With no_view it doesn't open, because the
    // parameter view can't be made.
    enum class play { ok, cancel, refused_apply, no_view };
    struct advanced_case {
        const char* name;
        play how;
        std::vector<BYTE> written;
        const char16_t* box; // the box shown, if any
        // The calls the parameter view must have received, in order; empty when no view could be
        // made.
        std::vector<std::string> view_calls;
    };
    // The view gets its configuration before its window is created and loses it before the window
    // is destroyed. The order is the same whether the dialog ends by OK or by Cancel.
    const std::vector<std::string> whole_view = {"SetConfiguration", "Create", "SetColumnWidths 112 112",
                                                 "SetConfiguration(null)", "Destroy"};
    const advanced_case cases[] = {
        {"OK: the block takes the edit", play::ok, {5, 6, 7, 8}, nullptr, whole_view},
        {"Cancel leaves it", play::cancel, {1, 2, 3, 4}, nullptr, whole_view},
        // The editor wrote part of the block before it refused.
        {"a refused Apply, then Cancel, leaves it",
         play::refused_apply,
         {1, 2, 3, 4},
         u"Apply Failed!",
         whole_view},
        {"no view: the dialog ends", play::no_view, {1, 2, 3, 4}, u"Edit advanced failed", {}},
    };
    for (const advanced_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so the recorded calls and the refusal of one case don't reach
        // the next.
        panekit::testing::parameter_view_registration view;
        if (c.how == play::no_view)
            view.views->refusal = REGDB_E_CLASSNOTREG;
        panekit::testing::extra_editors editors;
        m1->offers_extra_ui = true;
        // The function holds this round's editors by reference, so it is set again in each round
        // and must not be called after the round ends.
        m1->make_editor = [&](BYTE* block, ULONG size, IUnknown** editor) {
            return editors.make(block, size, editor);
        };
        manager->stored = {{m1.get(), 1, 64000, 100, {1, 2, 3, 4}}};
        manager->writes.clear();
        ui.boxes.clear();
        auto p = properties();
        ASSERT_TRUE(p);
        int advanced_shown = 0;
        bool kept_after_refusal = false;
        std::vector<BYTE> under_editor;
        show(p.get(), [&](HWND) {
            ui.choose(page, config_list, 0);
            // One hook serves both dialogs and tells them apart by caption. Clicking Extra runs it
            // a second time, nested, for "Advanced"; when that dialog is over, the outer call goes
            // on to type the rate.
            ui.on_modal = [&](HWND dialog) {
                if (ui.text(dialog) != u"Advanced") {
                    ui.click(dialog, extra_button);
                    // The rate is changed and confirmed in every case, so the sheet has something
                    // to write even where the block must stay as it was, and the written block can
                    // be compared.
                    ui.type(dialog, bit_rate_field, u"2Mbps");
                    ui.click(dialog, IDOK);
                    return;
                }
                ++advanced_shown;
                ASSERT_EQ(editors.made.size(), 1u);
                panekit::testing::fake_extra_editor& editor = *editors.made[0];
                // Copied before the edit, to show that the editor started from the stored bytes.
                under_editor.assign(editor.block, editor.block + editor.size);
                // The bytes the fake editor puts into its block when it is told to apply.
                editor.typed = {5, 6, 7, 8};
                if (c.how == play::refused_apply) {
                    // A refused Apply must leave "Advanced" open. The Cancel that follows must
                    // also undo what the editor had already written, which works only if the
                    // editor was given a copy.
                    editor.apply_answer = E_INVALIDARG;
                    ui.click(dialog, IDOK);
                    const std::vector<HWND> open = ui.dialogs();
                    kept_after_refusal = std::find(open.begin(), open.end(), dialog) != open.end();
                    ui.click(dialog, IDCANCEL);
                    return;
                }
                ui.click(dialog, c.how == play::ok ? IDOK : IDCANCEL);
            };
            ui.click(page, properties_button);
        });
        EXPECT_EQ(advanced_shown, c.how == play::no_view ? 0 : 1);
        if (advanced_shown) {
            EXPECT_EQ(under_editor, (std::vector<BYTE>{1, 2, 3, 4})) << "the editor over the block";
        }
        EXPECT_EQ(kept_after_refusal, c.how == play::refused_apply);
        EXPECT_EQ(view.views->calls, c.view_calls);
        if (!c.view_calls.empty()) {
            const RECT& area = view.views->area;
            // The view must fill a rectangle 310 wide and 180 high, with its corner at (14, 14).
            EXPECT_EQ((std::vector<LONG>{area.left, area.top, area.right, area.bottom}),
                      (std::vector<LONG>{14, 14, 324, 194}))
                << "over control 209";
        }
        if (c.box) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, c.box);
        } else {
            EXPECT_TRUE(ui.boxes.empty());
        }
        ASSERT_EQ(manager->writes.size(), 1u);
        EXPECT_EQ(manager->writes[0][0].bit_rate, 2000000);
        // Only the OK case has the new bytes; the other three must still write 1, 2, 3, 4 beside
        // the new rate.
        EXPECT_EQ(manager->writes[0][0].extra, c.written);
    }
}

TEST_F(offchannel_console_antenna_page, widths_are_read_and_written_only_where_the_key_exists) {
    // No key: built-in widths, and none made.
    {
        // Showing the page and closing it untouched is enough to run both the reading and the
        // writing of the widths.
        auto p = properties();
        show(p.get(), [&](HWND) {});
        HKEY key = nullptr;
        // Looked up after the sheet has closed, when the page would have written its widths.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, widths_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
    // A key with a DWORD name width and a text config width: the DWORD applied, the text ignored; both
    // written back when the page goes.
    HKEY key = nullptr;
    // The test makes the key itself, as the page must not, and keeps the handle to read the values
    // back after the sheet closes.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, widths_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // 65686 in full. The high half is there to be dropped, leaving 150.
    const DWORD name_width = 0x10000 + 150;
    RegSetValueExW(key, u"NameColumnWidth", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&name_width), 4);
    const char16_t text[] = u"55";
    RegSetValueExW(key, u"ConfigColumnWidth", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    int widths[2] = {};
    auto p = properties();
    show(p.get(), [&](HWND) {
        for (int c = 0; c < 2; ++c)
            widths[c] = static_cast<int>(SendDlgItemMessageW(page, config_list, LVM_GETCOLUMNWIDTH, c, 0));
    });
    EXPECT_EQ(widths[0], 150) << "the low 16 bits";
    // The built-in width of the Config column, used because a value that isn't a DWORD is passed
    // over.
    EXPECT_EQ(widths[1], 96);
    // Both values must now be DWORDs, so the text under ConfigColumnWidth has been replaced by a
    // number.
    for (const char16_t* value : {u"NameColumnWidth", u"ConfigColumnWidth"}) {
        DWORD type = 0, stored = 0, size = sizeof stored;
        EXPECT_EQ(RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    }
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, widths_key);
}

} // namespace
