// The dialog and page templates over the fake backend: a properties object's pages in a sheet opened by
// ObjectPropertySheet, and a modal dialog, each with a number field the user fills.
#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/integer.h>
#include <foundation/io/errors.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using krx::ui::testing::fake_backend;
using port_number = integer<unsigned short>;

constexpr UINT IDD_PORT = 500;
constexpr int IDC_PORT = 501;
constexpr UINT IDD_TIMEOUT = 510;
constexpr int IDC_TIMEOUT = 511;
constexpr UINT IDD_COUNT = 520;
constexpr int IDC_COUNT = 521;

// The object's stored settings, and how often they were written.
struct stored_settings {
    port_number port{161};
    port_number timeout{5};
    int writes = 0;
};

// Raised and lowered by number_page's constructor and destructor. Zero after a sheet has closed
// shows that each page made was also freed.
int g_pages_alive = 0;

// The pages work on edited, a copy taken by load, and the stored settings change in save alone.
// Cancelling thus needs no undo: the copy is simply dropped.
class test_properties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<test_properties, IUnknown> {
public:
    BEGIN_COM_MAP(test_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    stored_settings* server_settings = nullptr;
    stored_settings edited;

    void load() { edited = *server_settings; }
    // Copies the two numbers and not the whole structure, so the write count stays that of the
    // stored settings.
    void save() {
        server_settings->port = edited.port;
        server_settings->timeout = edited.timeout;
        ++server_settings->writes;
    }
    UINT page_count() { return 2; }
    // Defined further down, since it needs the page templates, which in turn use this class.
    HPROPSHEETPAGE create_page(UINT index);
};

// A page counting its objects, with one number field bound to a setting.
template <class T, class TProperties, UINT IDD, int Field, port_number stored_settings::*Setting>
class number_page : public CBasePropertyPage<T, TProperties, IDD> {
public:
    explicit number_page(TProperties* owner) : CBasePropertyPage<T, TProperties, IDD>(owner) {
        ++g_pages_alive;
    }
    ~number_page() override { --g_pages_alive; }

    // Fills the field, which reports the new text as a user's edit would, as some toolkits' fields do.
    void load_controls() {
        this->put(Field, this->owner()->edited.*Setting);
        // SendMessageW returns after the message is handled, so set_modified runs while the page
        // is still being filled. The sheet must nevertheless count as unchanged, which the first
        // test checks.
        SendMessageW(this->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Field), EN_CHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(this->m_hWnd, Field)));
    }
    // Reads the field into the working copy. Text that is not a number has to stop here, before
    // the sheet can change tabs or save.
    void save_controls() { this->take(Field, this->owner()->edited.*Setting); }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
            this->set_modified();
        return false;
    }
};
template <class T, class TProperties>
using port_page = number_page<T, TProperties, IDD_PORT, IDC_PORT, &stored_settings::port>;
template <class T, class TProperties>
using timeout_page = number_page<T, TProperties, IDD_TIMEOUT, IDC_TIMEOUT, &stored_settings::timeout>;

HPROPSHEETPAGE test_properties::create_page(UINT index) {
    // Any index but 0 gives the timeout page; page_count limits the indexes to 0 and 1.
    return index == 0 ? CSimplePage<test_properties, port_page>::create(this)
                      : CSimplePage<test_properties, timeout_page>::create(this);
}

// The server object's instance UI part: new properties over the stored settings.
class settings_object final : public ui::ICreateObjectProperties {
public:
    stored_settings settings;

    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, ui::IID_ICreateObjectProperties))
            return E_NOINTERFACE;
        *result = static_cast<ui::ICreateObjectProperties*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        // CreateInstance returns an object with a count of zero, so the QueryInterface below gives
        // the caller its first reference. The settings pointer is set before that, as load reads
        // through it.
        CComObject<test_properties>* created = nullptr;
        CComObject<test_properties>::CreateInstance(&created);
        created->server_settings = &settings;
        return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
    }
};

class owner_window final : public ui::IWindow {
public:
    HRESULT QueryInterface(REFIID, void** result) override {
        *result = static_cast<ui::IWindow*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Reports a null window, so the sheet is opened without an owner.
    HRESULT GetWindow(HWND* window) override {
        *window = nullptr;
        return S_OK;
    }
};

// Builds the expected text from the error itself, so the tests do not repeat its wording.
std::u16string message_of(const ::error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    return text;
}

class panekit_dialogs : public ::testing::Test {
protected:
    void SetUp() override { g_pages_alive = 0; }

    // The text pop-up shown last, and whether it sits centred 4 pixels under the control.
    ::testing::AssertionResult popup_under(HWND dialog, int id, const std::u16string& text) const {
        if (ui.help.empty())
            return ::testing::AssertionFailure() << "no pop-up";
        // Looks at the latest pop-up alone; earlier ones do not matter.
        const auto& shown = ui.help.back();
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        // Both points are in screen coordinates. A control from x 10 to 51 with its bottom at 30
        // expects the pop-up at 30,34, as the halving drops the remainder.
        if (shown.command != HH_DISPLAY_TEXT_POPUP || shown.text != text ||
            shown.popup.pt.x != (rect.left + rect.right) / 2 || shown.popup.pt.y != rect.bottom + 4)
            return ::testing::AssertionFailure()
                   << "pop-up at " << shown.popup.pt.x << "," << shown.popup.pt.y;
        return ::testing::AssertionSuccess();
    }

    fake_backend ui;
    owner_window owner;
    settings_object object;
};

TEST_F(panekit_dialogs, a_page_keeps_its_tab_for_a_number_that_does_not_read_and_ok_applies_the_edit) {
    // Runs while the sheet is open, inside ObjectPropertySheet, so it must be set before that
    // call. A failed ASSERT in here leaves this lambda, not the test.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        ASSERT_TRUE(page);
        EXPECT_EQ(ui.text(page, IDC_PORT), u"161");
        EXPECT_FALSE(krx::ui::sheet_changed(sheet)) << "filling is no change";

        ui.type(page, IDC_PORT, u"abc");
        EXPECT_TRUE(krx::ui::sheet_changed(sheet)) << "typing enables Apply";
        // The refused change must leave page 0 current, show the reading error under the field and
        // put the focus there.
        EXPECT_FALSE(krx::ui::select_page(sheet, 1));
        EXPECT_EQ(krx::ui::current_page(sheet), 0);
        EXPECT_TRUE(popup_under(page, IDC_PORT, message_of(io::expected_type<port_number>{})));
        EXPECT_EQ(ui.focus(), GetDlgItem(page, IDC_PORT));

        // The whole text has to be a number: 16 must not be taken from the front of it.
        ui.type(page, IDC_PORT, u"16x");
        EXPECT_FALSE(krx::ui::select_page(sheet, 1)) << "text after the number";

        ui.type(page, IDC_PORT, u"162");
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        EXPECT_EQ(ui.text(krx::ui::sheet_page(sheet, 1), IDC_TIMEOUT), u"5");
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_EQ(ObjectPropertySheet(&owner, &object), S_OK);
    // One write, although the sheet has two pages: OK saves the object once, not once for each
    // page.
    EXPECT_EQ(object.settings.writes, 1);
    EXPECT_EQ(object.settings.port.value, 162);
    EXPECT_EQ(object.settings.timeout.value, 5);
    EXPECT_EQ(g_pages_alive, 0);
}

TEST_F(panekit_dialogs, ok_without_a_change_and_cancel_after_one_write_nothing) {
    struct closing {
        const char* name;
        const char16_t* typed; // null: nothing typed
        int button;
    };
    // The cases share one settings object, so a write in any of them would also show in those
    // after it. Cancel must close the sheet even over text that does not read, because it does not
    // read the field.
    const closing cases[] = {
        {"ok, nothing typed", nullptr, PSBTN_OK},
        {"cancel after typing", u"99", PSBTN_CANCEL},
        {"cancel with a value that does not read", u"abc", PSBTN_CANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pages_alive = 0;
        ui.on_sheet = [&](HWND sheet) {
            if (c.typed)
                ui.type(krx::ui::sheet_page(sheet, 0), IDC_PORT, c.typed);
            EXPECT_TRUE(krx::ui::press_button(sheet, c.button));
        };
        ASSERT_EQ(ObjectPropertySheet(&owner, &object), S_OK);
        EXPECT_EQ(object.settings.writes, 0);
        EXPECT_EQ(object.settings.port.value, 161);
        // Both pages are freed, the one never shown too.
        EXPECT_EQ(g_pages_alive, 0);
    }
}

// A page its creator owns (auto_delete off), whose filling fails after writing its field.
class creators_page : public CRichPropertyPageImpl<creators_page, false> {
public:
    static constexpr UINT IDD = IDD_PORT;
    bool* alive;
    explicit creators_page(bool* flag) : alive(flag) { *alive = true; }
    ~creators_page() override { *alive = false; }

    void load_controls() {
        put(IDC_PORT, port_number{7});
        // The error names no control, yet the pop-up is expected under the field that put has just
        // written. The 7 written before the throw must stay visible.
        throw io::expected_type<port_number>{};
    }
};

TEST_F(panekit_dialogs, a_creators_page_outlives_its_sheet_and_a_load_error_leaves_it_active) {
    bool alive = false;
    auto* page = new creators_page(&alive);
    HPROPSHEETPAGE handle = page->create_page();
    ASSERT_TRUE(handle);
    bool active = false;
    ui.on_sheet = [&](HWND sheet) {
        active = krx::ui::current_page(sheet) == 0;
        HWND window = krx::ui::sheet_page(sheet, 0);
        EXPECT_EQ(ui.text(window, IDC_PORT), u"7");
        EXPECT_TRUE(popup_under(window, IDC_PORT, message_of(io::expected_type<port_number>{})));
        EXPECT_EQ(ui.focus(), GetDlgItem(window, IDC_PORT));
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    // With dwFlags left at zero, phpage is taken as an array of page handles rather than of page
    // structures.
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.nPages = 1;
    header.phpage = &handle;
    PropertySheetW(&header);
    // Recorded inside the callback, because the sheet is gone by now.
    EXPECT_TRUE(active);
    EXPECT_TRUE(alive);
    // The sheet has left the page alive, so the test must delete it.
    delete page;
    EXPECT_FALSE(alive);
}

// A modal dialog reading one number.
class count_dialog : public CRichDialogImpl<count_dialog> {
public:
    static constexpr UINT IDD = IDD_COUNT;
    port_number count{3};
    int closed_with = 0;

    void load_controls() { put(IDC_COUNT, count); }
    void save_controls() { take(IDC_COUNT, count); }
    void on_close(int result) { closed_with = result; }
};

TEST_F(panekit_dialogs, a_dialog_stays_open_for_a_value_that_does_not_read_and_cancel_reads_nothing) {
    count_dialog dialog;
    bool stayed = false;
    ui.on_modal = [&](HWND window) {
        EXPECT_EQ(ui.text(window, IDC_COUNT), u"3");
        ui.type(window, IDC_COUNT, u"abc");
        ui.click(window, IDOK);
        // Taken between the refused OK and the Cancel: one dialog is still open and on_close has
        // not run.
        stayed = ui.dialogs().size() == 1 && dialog.closed_with == 0;
        EXPECT_TRUE(popup_under(window, IDC_COUNT, message_of(io::expected_type<port_number>{})));
        EXPECT_EQ(ui.focus(), GetDlgItem(window, IDC_COUNT));
        ui.click(window, IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(dialog.closed_with, IDCANCEL);
    // Neither the failed reading of abc nor the Cancel may touch the value.
    EXPECT_EQ(dialog.count.value, 3);

    ui.on_modal = [&](HWND window) {
        ui.type(window, IDC_COUNT, u"12");
        ui.click(window, IDOK);
    };
    // The same object is shown a second time, so closed_with must change from IDCANCEL to IDOK and
    // count from 3 to 12.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.closed_with, IDOK);
    EXPECT_EQ(dialog.count.value, 12);
}

TEST_F(panekit_dialogs, help_on_a_dialog_without_a_help_file_shows_nothing) {
    count_dialog dialog;
    ui.on_modal = [&](HWND window) {
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_COUNT, GetDlgItem(window, IDC_COUNT), 0, {}};
        // Sent, not posted, so the help request is fully handled before the Cancel ends the
        // dialog.
        SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        ui.click(window, IDCANCEL);
    };
    dialog.DoModal();
    EXPECT_TRUE(ui.help.empty());
}

} // namespace
