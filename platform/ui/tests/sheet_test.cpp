// Property sheets and wizards: the pages' protocol as the user moves through them; and the file choosers.
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commdlg.h>
#include <win/error.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;
using krx::ui::testing::fake_backend;

namespace {

// Checks the order in which property sheets and wizards call their pages, and what the file
// choosers answer. Each page's dialog procedure and callback append short texts to one shared log
// while a script in ui.on_sheet presses buttons and switches pages; after PropertySheetW returns,
// the whole log is compared. Any extra, lost or reordered message therefore fails a test. Separate
// tests run with no backend, where a sheet or chooser must fail cleanly, and go through the
// choosers' buffer handling.
constexpr int IDC_VALUE = 401;
constexpr control_template page_controls[] = {{control_kind::edit, IDC_VALUE, u"", WS_TABSTOP, 5, 5, 80, 12}};
constexpr dialog_template page_layout{u"General", 0, 0, 0, 100, 60, page_controls};

// One page's object: what its dialog and its callback saw, in order, as "name" or "name:page".
struct page_object {
    std::string name;
    // Not owned; both pages write to the same log, so the order between pages can be checked as
    // well.
    std::vector<std::string>* log;
    bool refuse_leave = false; // PSN_KILLACTIVE keeps the page while its value is "abc"
    // 0 lets the wizard go on and -1 keeps it on the page.
    LRESULT wizard_next = 0;   // the answer to PSN_WIZNEXT
};

// A code not listed here is logged as "notify", so an unexpected notification still shows up in
// the comparison.
std::string code_name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE:
        return "setactive";
    case PSN_KILLACTIVE:
        return "killactive";
    case PSN_APPLY:
        return "apply";
    case PSN_RESET:
        return "reset";
    case PSN_QUERYCANCEL:
        return "querycancel";
    case PSN_WIZNEXT:
        return "wiznext";
    case PSN_WIZBACK:
        return "wizback";
    case PSN_WIZFINISH:
        return "wizfinish";
    default:
        return "notify";
    }
}

// The dialog procedure of every test page. The page object travels from the record's lParam into
// DWLP_USER at WM_INITDIALOG; until then self is null, so earlier messages must not use it.
INT_PTR CALLBACK page_procedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<page_object*>(GetWindowLongPtrW(page, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // For a property page, the lParam of WM_INITDIALOG points to the page's PROPSHEETPAGEW,
        // and the object is one step further, in that record's own lParam.
        self = reinterpret_cast<page_object*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->log->push_back("init:" + self->name);
        return TRUE;
    case WM_COMMAND:
        // A page has to report its changes itself; this message is what makes sheet_changed true
        // after typing.
        if (HIWORD(wParam) == EN_CHANGE)
            SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        return TRUE;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
        // PSN_APPLY has a nonzero lParam when OK caused it. The log thus reads "apply:first+ok"
        // for OK and "apply:first" for Apply.
        self->log->push_back(code_name(n->hdr.code) + ":" + self->name +
                             (n->hdr.code == PSN_APPLY && n->lParam ? "+ok" : ""));
        LRESULT answer = 0;
        if (n->hdr.code == PSN_KILLACTIVE && self->refuse_leave) {
            WCHAR value[16];
            GetDlgItemTextW(page, IDC_VALUE, value, 16);
            // True becomes 1, which tells the sheet to stay on the page; any other text gives 0
            // and lets it leave.
            answer = std::u16string(value) == u"abc";
        }
        if (n->hdr.code == PSN_WIZNEXT)
            answer = self->wizard_next;
        // The return value only says that the message was handled; the sheet reads the answer from
        // DWLP_MSGRESULT. It is written for every notification, so an earlier refusal does not
        // linger.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    case WM_NCDESTROY:
        // A window destroyed before WM_INITDIALOG has no object to log to.
        if (self)
            self->log->push_back("gone:" + self->name);
        return FALSE;
    default:
        return FALSE;
    }
}

UINT CALLBACK page_callback(HWND, UINT message, PROPSHEETPAGEW* record) {
    auto* self = reinterpret_cast<page_object*>(record->lParam);
    self->log->push_back(std::string(message == PSPCB_ADDREF   ? "addref"
                                     : message == PSPCB_CREATE ? "create"
                                                               : "release") +
                         ":" + self->name);
    // For PSPCB_CREATE a nonzero answer lets the page be made; 0 would prevent it.
    return 1;
}

// The sheet's callback gets no pointer of the caller's, so it finds the log here. SetUp has to
// point it at the current test's log before a sheet runs.
std::vector<std::string>* sheet_log = nullptr;

// Logs the PSBTN_ number of the button: 2 is Finish, 3 OK, 4 Apply and 5 Cancel.
int CALLBACK sheet_callback(HWND, UINT message, LPARAM lParam) {
    if (message == PSCB_BUTTONPRESSED)
        sheet_log->push_back("pressed:" + std::to_string(lParam));
    return 0;
}

// Prepares a sheet of two pages that a test can still adjust, through header or the page objects,
// before it calls PropertySheetW. That call releases the page handles, so there is no TearDown.
class sheet : public ::testing::Test {
protected:
    void SetUp() override {
        sheet_log = &log;
        for (auto* p : {&first, &second}) {
            PROPSHEETPAGEW record{};
            record.dwSize = sizeof record;
            record.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
            record.pResource = &page_layout;
            record.pfnDlgProc = page_procedure;
            record.lParam = reinterpret_cast<LPARAM>(p);
            record.pfnCallback = page_callback;
            // The handle keeps its own copy of the record, which may go out of scope; the page
            // object and page_layout are pointed to and must outlive the sheet.
            pages.push_back(CreatePropertySheetPageW(&record));
        }
        header.dwSize = sizeof header;
        header.dwFlags = PSH_USECALLBACK;
        header.pszCaption = u"Server Properties";
        header.nPages = 2;
        // Points into the vector, so no page may be added after this.
        header.phpage = pages.data();
        header.pfnCallback = sheet_callback;
        log.clear(); // the two addrefs
    }

    fake_backend ui;
    std::vector<std::string> log;
    page_object first{"first", &log};
    page_object second{"second", &log};
    std::vector<HPROPSHEETPAGE> pages;
    PROPSHEETHEADERW header{};
};

// OK first asks the current page whether it may be left, then applies the pages in order, and only
// afterwards reports the button. Both windows go before either page is released.
TEST_F(sheet, ok_leaves_the_page_applies_every_page_made_and_releases_all) {
    ui.on_sheet = [&](HWND s) {
        EXPECT_EQ(krx::ui::current_page(s), 0);
        EXPECT_EQ(krx::ui::sheet_page(s, 1), nullptr); // made when first shown
        EXPECT_TRUE(krx::ui::select_page(s, 1));
        HWND page = krx::ui::sheet_page(s, 1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(GetParent(page), s);
        EXPECT_FALSE(krx::ui::sheet_changed(s));
        ui.type(page, IDC_VALUE, u"42");
        EXPECT_TRUE(krx::ui::sheet_changed(s));
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_OK));
    };
    EXPECT_EQ(PropertySheetW(&header), 1);
    EXPECT_EQ(log,
              (std::vector<std::string>{"create:first", "init:first", "setactive:first", "killactive:first",
                                        "create:second", "init:second", "setactive:second",
                                        "killactive:second", "apply:first+ok", "apply:second+ok", "pressed:3",
                                        "gone:first", "gone:second", "release:first", "release:second"}));
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(ui.sheets[0].caption, u"Server Properties");
    // No page or sheet window may remain once the call has returned.
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(sheet, a_page_that_refuses_to_be_left_keeps_the_sheet_on_it) {
    first.refuse_leave = true;
    ui.on_sheet = [&](HWND s) {
        HWND page = krx::ui::sheet_page(s, 0);
        ui.type(page, IDC_VALUE, u"abc");
        EXPECT_FALSE(krx::ui::select_page(s, 1));
        EXPECT_EQ(krx::ui::current_page(s), 0);
        EXPECT_FALSE(krx::ui::press_button(s, PSBTN_OK));
        ui.type(page, IDC_VALUE, u"12");
        // Apply asks the page too, with "12" now accepted, and then clears the changed state
        // without closing the sheet.
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_APPLYNOW));
        EXPECT_FALSE(krx::ui::sheet_changed(s));
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_CANCEL));
    };
    // Applied once, so the sheet answers 1 though it was closed with Cancel.
    EXPECT_EQ(PropertySheetW(&header), 1);
    // The three killactive entries are the refused page change, the refused OK and the accepted
    // Apply. The refused ones are followed by no apply, and the second page is released without
    // having been created.
    EXPECT_EQ(log, (std::vector<std::string>{"create:first", "init:first", "setactive:first",
                                             "killactive:first", "killactive:first", "killactive:first",
                                             "apply:first", "pressed:4", "querycancel:first", "reset:first",
                                             "pressed:5", "gone:first", "release:first", "release:second"}));
}

TEST_F(sheet, cancel_applies_nothing_and_a_page_never_shown_is_released_without_a_window) {
    EXPECT_EQ(PropertySheetW(&header), 0); // the fake cancels a sheet its script left open
    EXPECT_EQ(log, (std::vector<std::string>{"create:first", "init:first", "setactive:first",
                                             "querycancel:first", "reset:first", "pressed:5", "gone:first",
                                             "release:first", "release:second"}));
}

TEST_F(sheet, a_wizard_moves_by_next_and_back_and_ends_at_finish) {
    header.dwFlags |= PSH_WIZARD;
    // Refuses the first Next; the script sets it back to 0 between the two presses.
    first.wizard_next = -1;
    ui.on_sheet = [&](HWND s) {
        EXPECT_FALSE(krx::ui::press_button(s, PSBTN_NEXT)); // the page says stay
        first.wizard_next = 0;
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_NEXT));
        EXPECT_EQ(krx::ui::current_page(s), 1);
        SendMessageW(s, PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
        EXPECT_EQ(krx::ui::wizard_buttons(s), PSWIZB_BACK | PSWIZB_FINISH);
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_BACK));
        // Selecting a page directly skips the question of PSN_WIZNEXT: the log has
        // killactive:first here without another wiznext. The second page is shown again and not
        // created anew.
        EXPECT_TRUE(krx::ui::select_page(s, 1));
        EXPECT_TRUE(krx::ui::press_button(s, PSBTN_FINISH));
    };
    EXPECT_EQ(PropertySheetW(&header), 1);
    // The refused Next leaves a lone wiznext:first. Finish sends wizfinish without a killactive
    // before it, and it is the only button that reaches the sheet's callback.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "create:first",     "init:first",       "setactive:first",   "wiznext:first",
                       "wiznext:first",    "killactive:first", "create:second",     "init:second",
                       "setactive:second", "wizback:second",   "killactive:second", "setactive:first",
                       "killactive:first", "setactive:second", "wizfinish:second",  "pressed:2",
                       "gone:first",       "gone:second",      "release:first",     "release:second"}));
}

// Stands outside the fixture, whose ui member would supply a backend. The handle passes to
// PropertySheetW even when it fails, so the page is released, with no create in between.
TEST(sheet_without_a_backend, is_not_shown_and_its_pages_are_released) {
    std::vector<std::string> log;
    page_object only{"only", &log};
    PROPSHEETPAGEW record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
    record.pResource = &page_layout;
    record.pfnDlgProc = page_procedure;
    record.lParam = reinterpret_cast<LPARAM>(&only);
    record.pfnCallback = page_callback;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.nPages = 1;
    header.phpage = &page;
    EXPECT_EQ(PropertySheetW(&header), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(log, (std::vector<std::string>{"addref:only", "release:only"}));
}

TEST(file_chooser, answers_the_users_path_or_false_when_cancelled) {
    struct {
        const char* name;
        bool backend;
        std::u16string answer; // empty: cancel
        // The size told to the chooser, not that of the real buffer. "/tmp/event.xml" needs 14
        // characters and a terminator, 15 in all, so 8 is too few and 260 is enough.
        DWORD room;
        BOOL result;
    } cases[] = {
        {"chosen", true, u"/tmp/event.xml", 260, TRUE},
        {"cancelled", true, u"", 260, FALSE},
        {"too long for the buffer", true, u"/tmp/event.xml", 8, FALSE},
        {"no backend", false, u"/tmp/event.xml", 260, FALSE},
    };
    for (const auto& c : cases) {
        // Each case gets its own backend or none, and it is gone before the next case starts.
        std::optional<fake_backend> ui;
        if (c.backend)
            ui.emplace();
        // With no answer queued, the fake cancels the chooser.
        if (ui && !c.answer.empty())
            ui->file_answers.push_back(c.answer);
        // The text is both the suggested name and the mark of an untouched buffer: every failing
        // case must leave it as it is, with no partial path.
        WCHAR file[260] = u"event.xml";
        OPENFILENAMEW request{};
        request.lStructSize = sizeof request;
        request.lpstrFile = file;
        request.nMaxFile = c.room;
        request.lpstrDefExt = u"xml";
        request.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        EXPECT_EQ(GetSaveFileNameW(&request), c.result) << c.name;
        EXPECT_EQ(std::u16string(file), c.result ? c.answer : u"event.xml") << c.name;
        if (ui) {
            // The request is recorded even when it is cancelled or its answer does not fit.
            ASSERT_EQ(ui->files.size(), 1u) << c.name;
            EXPECT_TRUE(ui->files[0].save);
            EXPECT_EQ(ui->files[0].initial, u"event.xml");
            EXPECT_EQ(ui->files[0].extension, u"xml");
            EXPECT_EQ(ui->files[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        }
    }
    fake_backend ui;
    ui.file_answers.push_back(u"/tmp/backup.krx-backup");
    WCHAR file[260] = u"";
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.lpstrFile = file;
    request.nMaxFile = 260;
    EXPECT_TRUE(GetOpenFileNameW(&request));
    EXPECT_FALSE(ui.files[0].save);
    // Zero means no error is pending after a successful choice.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

} // namespace
