// The permissions editor over an object's ISecurityInformation, worked through the fake backend.
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/fake_security.h>
#include <win/aclui.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

using krx::ui::testing::fake_backend;
using krx::ui::testing::fake_security;
namespace page_ids = krx::ui::security_page;

namespace {

constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr ACCESS_MASK full_control = 0xFFFFF;
constexpr ACCESS_MASK read_rights = 0x20403;
constexpr ACCESS_MASK write_clock = 0x8;

std::u16string user_name() {
    const passwd* pw = getpwuid(geteuid());
    std::string name = pw ? pw->pw_name : "root";
    return std::u16string(name.begin(), name.end());
}

std::u16string sid_text_of(const std::u16string& account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_bytes = sizeof sid;
    WCHAR domain[256];
    DWORD domain_chars = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sid_bytes, domain, &domain_chars, &use))
        return {};
    return fake_security::sid_text(sid);
}

struct security_editor : ::testing::Test {
    fake_backend ui;
    fake_security object;
    PSID everyone = nullptr;
    std::u16string everyone_text = u"S-1-1-0";
    std::u16string user = user_name();
    std::u16string user_text = sid_text_of(user);

    void SetUp() override {
        ASSERT_FALSE(user_text.empty());
        ASSERT_TRUE(ConvertStringSidToSidW(everyone_text.c_str(), &everyone));
        object.rows = {{nullptr, full_control, u"Full Control", SI_ACCESS_GENERAL | inherit},
                       {nullptr, read_rights, u"Read", SI_ACCESS_GENERAL | inherit},
                       {nullptr, write_clock, u"Write Clock", SI_ACCESS_SPECIFIC | inherit}};
        object.default_row = 1;
        object.grant(everyone, read_rights);
    }
    void TearDown() override { LocalFree(everyone); }

    static HWND page_of(HWND sheet) { return krx::ui::sheet_page(sheet, 0); }
};

TEST_F(security_editor, an_added_principal_with_allow_and_deny_is_written_and_read_back_by_the_next_editor) {
    ui.on_sheet = [&](HWND sheet) {
        EXPECT_EQ(krx::ui::page_title(sheet, 0), u"Security");
        HWND page = page_of(sheet);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ui.rows(page, page_ids::principals),
                  (std::vector<std::vector<std::u16string>>{{u"Everyone"}}));
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write Clock", u"", u""}}));
        EXPECT_FALSE(krx::ui::sheet_changed(sheet));

        ui.type(page, page_ids::name, user);
        ui.click(page, page_ids::add);
        auto principals = ui.rows(page, page_ids::principals);
        ASSERT_EQ(principals.size(), 2u);
        EXPECT_TRUE(principals[1][0].ends_with(u"\\" + user))
            << std::string(principals[1][0].begin(), principals[1][0].end());
        EXPECT_EQ(ui.text(page, page_ids::rights_label), u"Permissions for " + principals[1][0]);
        // The new principal holds the default row.
        EXPECT_EQ(ui.rows(page, page_ids::rights)[1], (std::vector<std::u16string>{u"Read", u"Yes", u""}));
        EXPECT_TRUE(krx::ui::sheet_changed(sheet));

        ui.choose(page, page_ids::rights, 0);
        ui.click(page, page_ids::allow);
        ui.choose(page, page_ids::rights, 2);
        EXPECT_EQ(ui.check(page, page_ids::allow), BST_CHECKED);
        ui.click(page, page_ids::deny);
        EXPECT_EQ(ui.check(page, page_ids::allow), BST_UNCHECKED);
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write Clock", u"", u"Yes"}}));
        EXPECT_EQ(object.set_calls, 0);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(ui.sheets[0].caption, u"Permissions for unit 7");
    EXPECT_EQ(object.set_calls, 1);
    EXPECT_EQ(object.set_what, DACL_SECURITY_INFORMATION);
    // Denials first; the new principal's entries carry its rows' inherit flags.
    using entry = fake_security::entry;
    EXPECT_EQ(object.entries(), (std::vector<entry>{{ACCESS_DENIED_ACE_TYPE, inherit, write_clock, user_text},
                                                    {ACCESS_ALLOWED_ACE_TYPE, 0, read_rights, everyone_text},
                                                    {ACCESS_ALLOWED_ACE_TYPE, inherit,
                                                     full_control & ~write_clock, user_text}}));
    EXPECT_EQ(object.references, 1u);

    // The next editor shows what was written; removing a principal and cancelling writes nothing.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        auto principals = ui.rows(page, page_ids::principals);
        ASSERT_EQ(principals.size(), 2u);
        // In the order of their first entries: the user's denial comes first.
        EXPECT_EQ(principals[1][0], u"Everyone");
        ui.choose(page, page_ids::principals, 1);
        ui.choose(page, page_ids::principals, 0);
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write Clock", u"", u"Yes"}}));
        ui.click(page, page_ids::remove);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 1u);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(object.set_calls, 1);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(object.page_callbacks, (std::vector<UINT>{PSPCB_CREATE, PSPCB_SI_INITDIALOG, PSPCB_RELEASE,
                                                        PSPCB_CREATE, PSPCB_SI_INITDIALOG, PSPCB_RELEASE}));
}

TEST_F(security_editor, a_refused_write_keeps_the_sheet_open_and_an_unknown_name_adds_nobody) {
    object.set_answer = E_ACCESSDENIED;
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        ui.type(page, page_ids::name, u"no-such-account-here");
        ui.click(page, page_ids::add);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 1u);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].type, MB_ICONWARNING);
        EXPECT_FALSE(krx::ui::sheet_changed(sheet));

        ui.click(page, page_ids::remove);
        EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
        EXPECT_EQ(object.set_calls, 1);
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[1].type, MB_ICONERROR);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(object.entries().size(), 1u);

    // A read-only object: nothing can be changed. Its generic rights show as its own.
    object.flags = SI_READONLY;
    object.generic_all = full_control;
    object.grant(everyone, GENERIC_ALL);
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        EXPECT_EQ(ui.rows(page, page_ids::rights)[0],
                  (std::vector<std::u16string>{u"Full Control", u"Yes", u""}));
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, page_ids::add)));
        ui.click(page, page_ids::remove);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(object.set_calls, 1);
    EXPECT_EQ(object.entries().size(), 1u);
}

} // namespace
