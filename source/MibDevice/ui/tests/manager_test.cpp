// The manager's UI over an in-process manager, the fake backend playing the user: its menu by kind, the
// "Declare Modem" command through the "New Snmp Modem" dialog, "Delete" of the selected modems, each
// failure in a box under its caption with the driver's text, and the settings sheet's page "General".
#include "plugin_fakes.h"

#include <panekit/testing/sheet.h>
#include <MibDevice/mib_device_naming.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui_testing;

constexpr GUID manager_class = CLSID_MibDeviceManager;
// The ids of qx520l_ui.krc's templates.
constexpr int IDC_UNIT_TYPE = 216, IDC_MODEM_ADDRESS = 201, IDC_STATUS_POLL_INTERVAL = 206,
              IDC_GUARDBAND = 213;

class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return answer;
    }
    HWND handle = reinterpret_cast<HWND>(0x5150);
    HRESULT answer = S_OK;
};

class qx520l_ui_manager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
        ASSERT_EQ(manager_part.make(class_row(manager_class).instance_ui,
                                    static_cast<ISnmpManager*>(manager.get())),
                  S_OK);
    }

    // Runs the command of a menu kind, the user's part of its dialog played by play; the command's answer.
    HRESULT run(DWORD kind, const std::function<void(HWND dialog)>& play,
                std::vector<IUnknown*> selected = {}, UINT offset = 0) {
        ui.on_modal = play;
        MENUCONTEXT context{kind, window.get(), static_cast<DWORD>(selected.size()), selected.data()};
        return manager_part.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }
    com_ptr<fake_unit> unit(const char* name, const char16_t* refusal = nullptr) {
        auto u = make_object<fake_unit>();
        u->log = manager->log;
        u->name = name;
        u->refusal = refusal;
        return u;
    }
    const call_log& calls() const { return *manager->log; }

    bool popup_under(HWND dialog, int id, const std::u16string& text) {
        if (ui.help.empty())
            return false;
        const auto& shown = ui.help.back();
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        return shown.command == HH_DISPLAY_TEXT_POPUP && shown.text == text &&
               shown.popup.pt.x == (rect.left + rect.right) / 2 && shown.popup.pt.y == rect.bottom + 4;
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_manager> manager = make_object<fake_manager>();
    com_ptr<owner_window> window = make_object<owner_window>();
    part manager_part;
};

TEST_F(qx520l_ui_manager, menu_by_kind_with_one_command_each) {
    auto menu = manager_part.as<ui::IMenu2>();
    const struct {
        DWORD kind;
        HRESULT hr;
        const char16_t* item; // null: nothing added
    } cases[] = {
        {0, S_OK, u"Declare Modem"}, {1, S_OK, u"Delete"},       {4, S_OK, nullptr},
        {5, S_OK, nullptr},          {6, S_OK, nullptr},         {2, E_UNEXPECTED, nullptr},
        {3, E_UNEXPECTED, nullptr},  {7, E_UNEXPECTED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{c.kind, window.get(), 1, nullptr};
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), c.hr);
        ASSERT_EQ(GetMenuItemCount(popup), c.item ? 1 : 0);
        EXPECT_EQ(position, c.item ? 1u : 0u);
        if (c.item) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), c.item);
            EXPECT_EQ(GetMenuItemID(popup, 0), 100u);
        }
        DestroyMenu(popup);
    }
    UINT position = 0;
    MENUCONTEXT context{0, window.get(), 1, nullptr};
    EXPECT_EQ(menu->QueryMenu(nullptr, CreatePopupMenu(), &position, 100, 200), E_POINTER);
    EXPECT_EQ(menu->QueryMenu(&context, nullptr, &position, 100, 200), E_POINTER);
    EXPECT_EQ(menu->ExecuteCommand(nullptr, 0), E_POINTER);

    // Commands: an offset but 0 is no command, kinds 4 to 6 have none, the others are no kinds.
    const struct {
        DWORD kind;
        UINT offset;
        HRESULT hr;
    } commands[] = {{0, 1, E_UNEXPECTED}, {1, 1, E_UNEXPECTED}, {4, 0, E_NOTIMPL},   {5, 0, E_NOTIMPL},
                    {6, 0, E_NOTIMPL},    {2, 0, E_UNEXPECTED}, {7, 0, E_UNEXPECTED}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(run(
                      c.kind, [](HWND) { ADD_FAILURE() << "a dialog"; }, {}, c.offset),
                  c.hr);
    }
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(qx520l_ui_manager, declare_modem_runs_the_dialog_declares_and_saves) {
    std::vector<std::u16string> items;
    int opened_with = -2;
    std::u16string opened_address;
    EXPECT_EQ(run(0,
                  [&](HWND dialog) {
                      items = ui.items(dialog, IDC_UNIT_TYPE);
                      opened_with = ui.selection(dialog, IDC_UNIT_TYPE);
                      opened_address = ui.text(dialog, IDC_MODEM_ADDRESS);
                      ui.choose(dialog, IDC_UNIT_TYPE, 6);
                      ui.type(dialog, IDC_MODEM_ADDRESS, u"10.1.2.3");
                      ui.click(dialog, IDOK);
                  }),
              S_OK);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"QX520", u"QX520L", u"RT3180", u"QX530", u"RT3180A",
                                                  u"QX410L", u"QX410I"}))
        << "table order, not sorted";
    EXPECT_EQ(opened_with, 1) << "QX520L";
    EXPECT_EQ(opened_address, u"0.0.0.0");
    EXPECT_EQ(calls(), (call_log{"DeclareModem 7 167838211 0", "Save"}));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(qx520l_ui_manager, declare_modem_cases_and_their_boxes) {
    const auto ok = [&](HWND dialog) { ui.click(dialog, IDOK); };
    const auto cancel = [&](HWND dialog) {
        ui.choose(dialog, IDC_UNIT_TYPE, 3);
        ui.type(dialog, IDC_MODEM_ADDRESS, u"10.9.9.9");
        ui.click(dialog, IDCANCEL);
    };
    const struct {
        const char* what;
        std::function<void(HWND)> play;
        std::vector<std::pair<std::string, const char16_t*>> refusals;
        call_log calls;
        const char16_t* caption; // the one box shown, or none
        const char16_t* text;
    } cases[] = {
        {"empty address fields read 0", ok, {}, {"DeclareModem 2 0 0", "Save"}, nullptr, nullptr},
        {"cancel still saves", cancel, {}, {"Save"}, nullptr, nullptr},
        {"a refused declaration is shown and nothing saved",
         ok,
         {{"DeclareModem", u"A modem with this address already exists."}},
         {"DeclareModem 2 0 0"},
         u"Declare Modem Failed",
         u"A modem with this address already exists."},
        {"a refused save is shown",
         cancel,
         {{"Save", u"The registry cannot be written."}},
         {"Save"},
         u"Save Database Failed",
         u"The registry cannot be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager->log->clear();
        ui.boxes.clear();
        manager->refusals = c.refusals;
        EXPECT_EQ(run(0, c.play), S_OK);
        EXPECT_EQ(calls(), c.calls);
        ASSERT_EQ(ui.boxes.size(), c.caption ? 1u : 0u);
        if (c.caption) {
            EXPECT_EQ(ui.boxes[0].caption, c.caption);
            EXPECT_EQ(ui.boxes[0].text, c.text);
            EXPECT_EQ(ui.boxes[0].owner, window->handle);
            EXPECT_EQ(ui.boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
        }
    }

    // No model chosen: shown under the list, the focus there, the dialog open; then Cancel.
    manager->log->clear();
    bool stayed = false;
    EXPECT_EQ(run(0,
                  [&](HWND dialog) {
                      ui.choose(dialog, IDC_UNIT_TYPE, -1);
                      ui.click(dialog, IDOK);
                      EXPECT_TRUE(popup_under(dialog, IDC_UNIT_TYPE, u"You must select an option."));
                      EXPECT_EQ(ui.focus(), GetDlgItem(dialog, IDC_UNIT_TYPE));
                      stayed = !ui.dialogs().empty();
                      ui.click(dialog, IDCANCEL);
                  }),
              S_OK);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(calls(), (call_log{"Save"}));

    // An owner window that cannot be named: no box can be shown, the command answers the failure.
    manager->log->clear();
    window->answer = E_ACCESSDENIED;
    EXPECT_EQ(run(0, [](HWND) { ADD_FAILURE() << "a dialog"; }), E_ACCESSDENIED);
    EXPECT_TRUE(calls().empty());
}

TEST_F(qx520l_ui_manager, delete_asks_then_destroys_and_saves_each_until_one_is_refused) {
    auto first = unit("first");
    auto second = unit("second", u"The unit is being polled.");
    auto third = unit("third");
    auto plain = make_object<plain_object>();
    const struct {
        const char* what;
        int answer;
        std::vector<IUnknown*> selected;
        std::vector<std::pair<std::string, const char16_t*>> refusals;
        call_log calls;
        std::vector<std::u16string> captions; // after the question
    } cases[] = {
        {"No deletes nothing", IDNO, {first.get()}, {}, {}, {}},
        {"one unit", IDYES, {first.get()}, {}, {"Destroy first", "Save"}, {}},
        {"the second refuses: the first stays destroyed",
         IDYES,
         {first.get(), second.get(), third.get()},
         {},
         {"Destroy first", "Save", "Destroy second"},
         {u"Delete Modem Failed"}},
        {"a refused save is shown and the next goes on",
         IDYES,
         {first.get(), third.get()},
         {{"Save", u"The registry cannot be written."}},
         {"Destroy first", "Save", "Destroy third", "Save"},
         {u"Save Database Failed"}},
        {"not a unit", IDYES, {plain.get(), first.get()}, {}, {}, {u"Delete Modem Failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager->log->clear();
        ui.boxes.clear();
        manager->refusals = c.refusals;
        ui.box_answers.push_back(c.answer);
        // Error information a previous call left must not stand for a refused QueryInterface.
        refuse(u"stale");
        EXPECT_EQ(run(
                      1, [](HWND) { ADD_FAILURE() << "a dialog"; }, c.selected),
                  S_OK);
        EXPECT_EQ(calls(), c.calls);
        ASSERT_EQ(ui.boxes.size(), 1 + c.captions.size());
        EXPECT_EQ(ui.boxes[0].caption, u"Delete Modem");
        EXPECT_EQ(ui.boxes[0].text, u"This change cannot be undone!");
        EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
        EXPECT_EQ(ui.boxes[0].owner, window->handle);
        for (std::size_t i = 0; i < c.captions.size(); ++i) {
            EXPECT_EQ(ui.boxes[i + 1].caption, c.captions[i]);
            EXPECT_NE(ui.boxes[i + 1].text, u"stale");
            EXPECT_FALSE(ui.boxes[i + 1].text.empty());
        }
    }
    EXPECT_EQ(ui.boxes.size(), 2u);
    manager->log->clear();
    ui.boxes.clear();
    ui.box_answers.push_back(IDYES);
    EXPECT_EQ(run(1, [](HWND) {}, {second.get()}), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, u"The unit is being polled.") << "the driver's text";
}

class qx520l_ui_manager_sheet : public qx520l_ui_manager {
protected:
    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(manager_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                         made.put()),
                  S_OK);
        return made;
    }
    // Shows the page with the user's part played by play, and applies when the sheet closed by OK with a
    // change, as the host does. False when the sheet did not close by OK.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play,
              HRESULT* applied = nullptr) {
        return panekit::testing::run_sheet(ui, p, play, {.caption = u"Snmp Modem Manager"}, applied);
    }
};

TEST_F(qx520l_ui_manager_sheet, general_page_shows_the_settings_in_their_units_and_marks_only_edits) {
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    HPROPSHEETPAGE none[1] = {};
    UINT room = 0;
    EXPECT_EQ(p->GetPages(&room, none), E_UNEXPECTED);
    EXPECT_EQ(none[0], nullptr);

    std::u16string interval, guardband;
    EXPECT_TRUE(show(p.get(), [&](HWND page) {
        interval = ui.text(page, IDC_STATUS_POLL_INTERVAL);
        guardband = ui.text(page, IDC_GUARDBAND);
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "activating is no edit";
    }));
    EXPECT_EQ(interval, u"60s");
    EXPECT_EQ(guardband, u"10%");
    EXPECT_TRUE(manager->written.empty()) << "OK without a change writes nothing";
    EXPECT_EQ(calls(), (call_log{"ReadSettings"}));

    ASSERT_EQ(p->Revert(), S_OK) << "a second read frees the first one's texts";
}

TEST_F(qx520l_ui_manager_sheet, general_page_reads_its_numbers_or_shows_why_under_the_edit) {
    const struct {
        const char* what;
        int edit;
        std::u16string text;
        const char16_t* error; // null: stored
        LONG stored;
    } cases[] = {
        {"plain", IDC_STATUS_POLL_INTERVAL, u"45", nullptr, 45},
        {"with its unit", IDC_STATUS_POLL_INTERVAL, u"45s", nullptr, 45},
        {"a blank before the unit", IDC_STATUS_POLL_INTERVAL, u"45 s", nullptr, 45},
        {"a fraction cut", IDC_STATUS_POLL_INTERVAL, u"45.9s", nullptr, 45},
        {"a sign", IDC_STATUS_POLL_INTERVAL, u"+45", nullptr, 45},
        {"minus a half is 0", IDC_STATUS_POLL_INTERVAL, u"-0.5", nullptr, 0},
        {"the largest", IDC_GUARDBAND, u"4294967295%", nullptr, static_cast<LONG>(4294967295u)},
        {"a leading blank", IDC_STATUS_POLL_INTERVAL, u" 45", u"decimal expected", 60},
        {"no number", IDC_GUARDBAND, u"%", u"decimal expected", 10},
        {"negative", IDC_STATUS_POLL_INTERVAL, u"-5", u"unexpected negative", 60},
        {"above 32 bits", IDC_GUARDBAND, u"4294967296", u"integer overflow", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager->log->clear();
        manager->written.clear();
        auto p = properties();
        ASSERT_EQ(p->Revert(), S_OK);
        HRESULT applied = E_FAIL;
        bool refused_under = false, focus_there = false;
        const bool ok = show(
            p.get(),
            [&](HWND page) {
                ui.type(page, c.edit, c.text);
                EXPECT_EQ(p->IsDirty(), S_OK) << "typing marks it";
                if (c.error) {
                    EXPECT_FALSE(krx::ui::press_button(GetParent(page), PSBTN_OK))
                        << "the page keeps its tab";
                    refused_under = popup_under(page, c.edit, c.error);
                    focus_there = ui.focus() == GetDlgItem(page, c.edit);
                    ui.type(page, c.edit, c.edit == IDC_GUARDBAND ? u"10" : u"60");
                }
            },
            &applied);
        EXPECT_TRUE(ok);
        EXPECT_EQ(applied, S_OK);
        if (c.error) {
            EXPECT_TRUE(refused_under);
            EXPECT_TRUE(focus_there);
        }
        ASSERT_EQ(manager->written.size(), 1u);
        const SNMP_MANAGER_DATA& w = manager->written[0];
        EXPECT_EQ(c.edit == IDC_GUARDBAND ? w.Guardband : w.StatusPollInterval, c.stored);
        EXPECT_EQ(c.edit == IDC_GUARDBAND ? w.StatusPollInterval : w.Guardband,
                  c.edit == IDC_GUARDBAND ? 60 : 10);
        EXPECT_EQ(w.FullPollInterval, 600) << "the others go back as read";
        EXPECT_EQ(w.PollTimeout, 5);
        EXPECT_EQ(calls(), (call_log{"ReadSettings", "WriteSettings", "Save"}));
        EXPECT_EQ(p->IsDirty(), S_FALSE);
    }
}

TEST_F(qx520l_ui_manager_sheet, apply_and_revert_failures_keep_the_dirty_flag) {
    auto p = properties();
    ASSERT_EQ(p->Revert(), S_OK);
    HRESULT applied = S_OK;
    manager->refusals = {{"Save", u"The registry cannot be written."}};
    EXPECT_TRUE(show(
        p.get(), [&](HWND page) { ui.type(page, IDC_GUARDBAND, u"12"); }, &applied));
    EXPECT_EQ(applied, E_FAIL);
    EXPECT_EQ(error_text(), "The registry cannot be written.");
    EXPECT_EQ(p->IsDirty(), S_OK) << "written, not saved: still dirty";
    EXPECT_EQ(calls(), (call_log{"ReadSettings", "WriteSettings", "Save"}));

    manager->refusals = {{"WriteSettings", u"The settings are out of range."}};
    EXPECT_EQ(p->Apply(), E_FAIL);
    EXPECT_EQ(error_text(), "The settings are out of range.");
    EXPECT_EQ(p->IsDirty(), S_OK);
    EXPECT_EQ(calls().back(), "WriteSettings") << "no save after a refused write";

    manager->refusals = {{"ReadSettings", u"The driver is gone."}};
    EXPECT_EQ(p->Revert(), E_FAIL);
    EXPECT_EQ(p->IsDirty(), S_OK);
    EXPECT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    EXPECT_EQ(manager->written.back().Guardband, 12) << "the record kept what was typed";
}

} // namespace
