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

// Runs the permissions editor from end to end against a fake object. Each test prepares the
// object's descriptor and flags, puts a script in ui.on_sheet and calls EditSecurity, which runs
// the script while the sheet is open. The script works the controls and checks what the page
// shows; once EditSecurity returns, the test checks what reached the object through its counters
// and entries(). The fixture gives every test the same three rights rows and a single grant, Read
// for Everyone. The masks below overlap, so one click can change what several rows show.
constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
// Covers both other masks: 0x20403 and 0x8 lie inside 0xFFFFF. Allowing Full Control therefore
// shows Read and Write Clock as allowed too, and losing a single bit ends Full Control.
constexpr ACCESS_MASK full_control = 0xFFFFF;
constexpr ACCESS_MASK read_rights = 0x20403;
// Not part of read_rights (0x20403 & 0x8 is 0), so denying Write Clock takes Full Control away and
// leaves Read standing.
constexpr ACCESS_MASK write_clock = 0x8;

// The tests need an account the machine can look up, so this takes the effective user's name, or
// root when there is no passwd entry. Each byte becomes one UTF-16 unit, which holds for ASCII
// names.
std::u16string user_name() {
    const passwd* pw = getpwuid(geteuid());
    std::string name = pw ? pw->pw_name : "root";
    return std::u16string(name.begin(), name.end());
}

// Resolves an account to its SID as text, the form in which entries() and owner() report
// principals. A failed lookup gives an empty string, which SetUp turns into a failure before the
// test body runs.
std::u16string sid_text_of(const std::u16string& account) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_bytes = sizeof sid;
    // The lookup hands back the domain along with the SID, so it gets a buffer although the result
    // is not used.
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
    // Allocated by ConvertStringSidToSidW in SetUp and owned by the fixture until TearDown frees
    // it.
    PSID everyone = nullptr;
    std::u16string everyone_text = u"S-1-1-0";
    std::u16string user = user_name();
    // Has to stay below user: members are initialised in the order of their declaration, and this
    // one reads it.
    std::u16string user_text = sid_text_of(user);

    void SetUp() override {
        ASSERT_FALSE(user_text.empty());
        ASSERT_TRUE(ConvertStringSidToSidW(everyone_text.c_str(), &everyone));
        // The order matters, since the tests choose rights by index: 0 is Full Control, 1 Read, 2
        // Write Clock. The inherit bits in a row's flags end up on the entries the editor writes
        // for it.
        object.rows = {{nullptr, full_control, u"Full Control", SI_ACCESS_GENERAL | inherit},
                       {nullptr, read_rights, u"Read", SI_ACCESS_GENERAL | inherit},
                       {nullptr, write_clock, u"Write Clock", SI_ACCESS_SPECIFIC | inherit}};
        // The index of Read: a principal added on the permissions page starts with 0x20403
        // allowed.
        object.default_row = 1;
        // This entry carries no inherit flags, unlike those the editor makes from a row. The
        // expected lists can so tell an untouched entry (flags 0) from a newly written one.
        object.grant(everyone, read_rights);
    }
    // Runs even when SetUp stops at an assertion; everyone may then still be null, which LocalFree
    // accepts.
    void TearDown() override { LocalFree(everyone); }

    // On the security sheet this is the permissions page; on the advanced sheet the same index
    // gives the list of entries.
    static HWND page_of(HWND sheet) { return krx::ui::sheet_page(sheet, 0); }
};

// Takes one change through a full round: edit in the page, write on OK, read back in a second
// editor. The second editor then discards its own change, so the write count has to stay at one.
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
        // Filling the controls while the page opens must not count as a change by the user.
        EXPECT_FALSE(krx::ui::sheet_changed(sheet));

        ui.type(page, page_ids::name, user);
        ui.click(page, page_ids::add);
        auto principals = ui.rows(page, page_ids::principals);
        ASSERT_EQ(principals.size(), 2u);
        // The account is shown with its domain in front, which differs between machines, so only
        // the end of the name is compared.
        EXPECT_TRUE(principals[1][0].ends_with(u"\\" + user))
            << std::string(principals[1][0].begin(), principals[1][0].end());
        // Adding also selects the new principal: the label and the rights list now speak of it,
        // with no choice made in the list.
        EXPECT_EQ(ui.text(page, page_ids::rights_label), u"Permissions for " + principals[1][0]);
        // The new principal holds the default row.
        EXPECT_EQ(ui.rows(page, page_ids::rights)[1], (std::vector<std::u16string>{u"Read", u"Yes", u""}));
        EXPECT_TRUE(krx::ui::sheet_changed(sheet));

        // Allowing Full Control sets the user's allowed mask to 0xFFFFF. Write Clock (0x8) lies
        // inside it, so its Allow box is found checked although that row was not clicked.
        ui.choose(page, page_ids::rights, 0);
        ui.click(page, page_ids::allow);
        ui.choose(page, page_ids::rights, 2);
        EXPECT_EQ(ui.check(page, page_ids::allow), BST_CHECKED);
        // Allow and Deny exclude each other for a right. Denying 0x8 leaves 0xFFFFF & ~0x8 =
        // 0xFFFF7 allowed: Full Control is no longer complete and shows blank, while all bits of
        // Read are still there.
        ui.click(page, page_ids::deny);
        EXPECT_EQ(ui.check(page, page_ids::allow), BST_UNCHECKED);
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write Clock", u"", u"Yes"}}));
        // Edits stay in the page until OK or Apply; the object has not been called yet.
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
    // Everyone's grant keeps its flags 0 and its place ahead of the user's grant. The user has two
    // entries, one for each type, with masks 0x8 and 0xFFFF7.
    EXPECT_EQ(object.entries(), (std::vector<entry>{{ACCESS_DENIED_ACE_TYPE, inherit, write_clock, user_text},
                                                    {ACCESS_ALLOWED_ACE_TYPE, 0, read_rights, everyone_text},
                                                    {ACCESS_ALLOWED_ACE_TYPE, inherit,
                                                     full_control & ~write_clock, user_text}}));
    // Back to the single reference the test itself holds: the editor gave up those it took.
    EXPECT_EQ(object.references, 1u);

    // The next editor shows what was written; removing a principal and cancelling writes nothing.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        auto principals = ui.rows(page, page_ids::principals);
        ASSERT_EQ(principals.size(), 2u);
        // In the order of their first entries: the user's denial comes first.
        EXPECT_EQ(principals[1][0], u"Everyone");
        // Moves the selection away and back, so the rights list is filled again from the entries
        // read for the user.
        ui.choose(page, page_ids::principals, 1);
        ui.choose(page, page_ids::principals, 0);
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write Clock", u"", u"Yes"}}));
        // The removal shows in the list at once but lives in the page alone; Cancel drops it, and
        // the write count below stays at 1.
        ui.click(page, page_ids::remove);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 1u);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(object.set_calls, 1);
    EXPECT_EQ(object.references, 1u);
    // The list covers both editors. Each page is created, initialised and released once, whether
    // the sheet ends with OK or with Cancel.
    EXPECT_EQ(object.page_callbacks, (std::vector<UINT>{PSPCB_CREATE, PSPCB_SI_INITDIALOG, PSPCB_RELEASE,
                                                        PSPCB_CREATE, PSPCB_SI_INITDIALOG, PSPCB_RELEASE}));
}

TEST_F(security_editor, a_refused_write_keeps_the_sheet_open_and_an_unknown_name_adds_nobody) {
    // Makes the object refuse writes. The answer stays in force for the read-only part below,
    // where an attempted write would keep the sheet open and raise set_calls.
    object.set_answer = E_ACCESSDENIED;
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        ui.type(page, page_ids::name, u"no-such-account-here");
        ui.click(page, page_ids::add);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 1u);
        // The failed lookup is reported as a warning and leaves the sheet unchanged, so there is
        // nothing to write yet.
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].type, MB_ICONWARNING);
        EXPECT_FALSE(krx::ui::sheet_changed(sheet));

        // Gives the sheet a change to write; without it OK would close the sheet and not reach the
        // refusal.
        ui.click(page, page_ids::remove);
        EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
        // The count includes refused calls. The error box and the open sheet are how the user
        // learns that nothing was stored, and Cancel is still able to close it.
        EXPECT_EQ(object.set_calls, 1);
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[1].type, MB_ICONERROR);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    // Everyone's entry is still there: the removal was refused and then cancelled.
    EXPECT_EQ(object.entries().size(), 1u);

    // A read-only object: nothing can be changed. Its generic rights show as its own.
    object.flags = SI_READONLY;
    // GENERIC_ALL shares no bit with 0xFFFFF, so no row would match it unmapped. With this mapping
    // it becomes full_control, and the Full Control row shows Yes.
    object.generic_all = full_control;
    object.grant(everyone, GENERIC_ALL);
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        EXPECT_EQ(ui.rows(page, page_ids::rights)[0],
                  (std::vector<std::u16string>{u"Full Control", u"Yes", u""}));
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, page_ids::add)));
        // The click must have no effect: OK closes the sheet, set_calls stays at 1 from the
        // refused write, and the entry survives.
        ui.click(page, page_ids::remove);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(object.set_calls, 1);
    EXPECT_EQ(object.entries().size(), 1u);
}

// A descriptor without a DACL (nothing is checked): Everyone is shown allowed every right the object
// offers, and an empty DACL (nobody may do anything) lists nobody. Unchanged, nothing is written; a
// principal added, Everyone's entry is written with it, so that nobody loses a right unasked.
TEST_F(security_editor, a_descriptor_without_a_dacl_shows_everyone_allowed_every_right) {
    object.descriptor.clear();
    object.set_owner(everyone); // a descriptor of an owner alone
    ASSERT_TRUE(object.entries().empty());
    using rows = std::vector<std::vector<std::u16string>>;
    // The unchanged pass has to come first. It leaves the descriptor without a DACL, which the
    // second pass needs as its start, and set_calls runs on from 0 to 1 across both.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "a principal added" : "unchanged");
        ui.on_sheet = [&](HWND sheet) {
            HWND page = page_of(sheet);
            EXPECT_EQ(ui.rows(page, page_ids::principals), (rows{{u"Everyone"}}));
            EXPECT_EQ(ui.text(page, page_ids::rights_label), u"Permissions for Everyone");
            EXPECT_EQ(ui.rows(page, page_ids::rights), (rows{{u"Full Control", u"Yes", u""},
                                                             {u"Read", u"Yes", u""},
                                                             {u"Write Clock", u"Yes", u""}}));
            // No row was chosen by the script, so the box already reflects the state the page
            // opens with.
            EXPECT_EQ(ui.check(page, page_ids::allow), BST_CHECKED);
            if (change) {
                ui.type(page, page_ids::name, user);
                ui.click(page, page_ids::add);
            }
            EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
        };
        ASSERT_TRUE(EditSecurity(nullptr, &object));
        EXPECT_EQ(object.set_calls, change ? 1 : 0);
    }
    using entry = fake_security::entry;
    // Everyone's implied access becomes a real entry with the full mask 0xFFFFF and the rows'
    // inherit flags. The user gets the default row, 0x20403, after it.
    EXPECT_EQ(object.entries(),
              (std::vector<entry>{{ACCESS_ALLOWED_ACE_TYPE, inherit, full_control, everyone_text},
                                  {ACCESS_ALLOWED_ACE_TYPE, inherit, read_rights, user_text}}));

    // Starts afresh with one grant, whose removal leaves a DACL that is present and empty. That
    // must be written as such: dropping the DACL instead would give everyone every right.
    object.descriptor.clear();
    object.grant(everyone, read_rights);
    // Reset so that the count below covers this write alone.
    object.set_calls = 0;
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        ui.click(page, page_ids::remove);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    ASSERT_EQ(object.set_calls, 1);
    // Reads the written descriptor back. An empty list here, against Everyone in the passes above,
    // shows that the page tells an empty DACL from an absent one.
    ui.on_sheet = [&](HWND sheet) {
        EXPECT_TRUE(ui.rows(page_of(sheet), page_ids::principals).empty()) << "an empty DACL lists nobody";
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
}

// Entries the object inherits are listed with their principals and marked, are never edited, and go back
// as they were after the page's own.
TEST_F(security_editor, inherited_entries_are_shown_and_written_back_unchanged_after_the_pages_own) {
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    // The allowing entry goes in before the denying one. The expected list at the end keeps this
    // order, which shows that inherited entries are not sorted with denials first.
    object.add_entry(DACL_SECURITY_INFORMATION, ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE | inherit,
                     full_control, admins);
    object.add_entry(DACL_SECURITY_INFORMATION, ACCESS_DENIED_ACE_TYPE, INHERITED_ACE, write_clock, everyone);
    // Freed before the editor opens; the expected entries still read this SID afterwards, so the
    // object has to hold its own copy.
    LocalFree(admins);
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        EXPECT_FALSE(ui.visible(GetDlgItem(page, page_ids::advanced)));
        auto principals = ui.rows(page, page_ids::principals);
        ASSERT_EQ(principals.size(), 2u);
        EXPECT_EQ(principals[0][0], u"Everyone");
        // Two sources meet in Everyone's rows: its own grant shows Yes, while the inherited denial
        // of 0x8 shows Inherited in the third column.
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{{u"Full Control", u"", u""},
                                                            {u"Read", u"Yes", u""},
                                                            {u"Write Clock", u"", u"Inherited"}}));
        ui.choose(page, page_ids::principals, 1);
        // A single inherited mask of 0xFFFFF contains the masks of all three rows, so each is
        // marked Inherited.
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{{u"Full Control", u"Inherited", u""},
                                                            {u"Read", u"Inherited", u""},
                                                            {u"Write Clock", u"Inherited", u""}}));
        // Only its own entries can be changed: the check box shows none.
        ui.choose(page, page_ids::rights, 1);
        EXPECT_EQ(ui.check(page, page_ids::allow), BST_UNCHECKED);
        // Removing a principal that inherits entries keeps it listed with them.
        ui.click(page, page_ids::remove);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 2u);
        // Everyone loses its own grant; its inherited denial stays.
        ui.choose(page, page_ids::principals, 0);
        ui.click(page, page_ids::remove);
        EXPECT_EQ(ui.rows(page, page_ids::principals).size(), 2u);
        EXPECT_EQ(ui.rows(page, page_ids::rights)[1], (std::vector<std::u16string>{u"Read", u"", u""}));
        // The page may add its own grant for a right that an inherited entry denies. It becomes a
        // separate entry and leaves the inherited one alone.
        ui.choose(page, page_ids::rights, 2);
        ui.click(page, page_ids::allow);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    using entry = fake_security::entry;
    // The page's own entry is new, so it carries the row's inherit flags where the removed grant
    // had 0. The two inherited entries follow with their flags, masks and order kept.
    EXPECT_EQ(
        object.entries(),
        (std::vector<entry>{{ACCESS_ALLOWED_ACE_TYPE, inherit, write_clock, everyone_text},
                            {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE | inherit, full_control, u"S-1-5-32-544"},
                            {ACCESS_DENIED_ACE_TYPE, INHERITED_ACE, write_clock, everyone_text}}));
}

// The advanced sheet: every permission entry as the page holds it, the auditing page writing the SACL and
// the owner page writing the owner, each its own part; the security page's changes wait for its own OK.
TEST_F(security_editor, the_advanced_sheet_lists_the_entries_and_writes_audits_and_the_owner_apart) {
    object.flags = SI_EDIT_PERMS | SI_EDIT_OWNER | SI_EDIT_AUDITS | SI_ADVANCED;
    object.set_owner(everyone);
    // 0x12345 contains none of the three row masks in full: it lacks 0x2 for Read and 0x8 for
    // Write Clock. The advanced list therefore names it Special.
    object.add_entry(DACL_SECURITY_INFORMATION, ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, 0x12345, everyone);
    object.add_entry(SACL_SECURITY_INFORMATION, SYSTEM_AUDIT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, read_rights,
                     everyone);
    // Filled in by the script and checked after EditSecurity returns, when both sheets are closed.
    struct {
        std::vector<std::u16string> tabs;
        std::vector<std::vector<std::u16string>> entries, audits, rights_before;
        std::u16string owner, owner_after;
        std::vector<std::u16string> check_boxes;
    } seen;
    // The script runs once for each sheet, the advanced one nested inside the first. The caption
    // of the sheet opened last tells which run this is.
    ui.on_sheet = [&](HWND sheet) {
        if (ui.sheets.back().caption == u"Permissions for unit 7") {
            HWND page = page_of(sheet);
            EXPECT_TRUE(ui.visible(GetDlgItem(page, page_ids::advanced)));
            ui.type(page, page_ids::name, user);
            ui.click(page, page_ids::add);
            // Does not return until the advanced sheet has been worked and closed, which is why
            // two sheets are counted on the next line.
            ui.click(page, page_ids::advanced);
            EXPECT_EQ(ui.sheets.size(), 2u);
            // Cancel: the DACL stays as it was.
            EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
            return;
        }
        EXPECT_EQ(ui.sheets.back().caption, u"Advanced Security Settings for unit 7");
        for (int i = 0; i < krx::ui::page_count(sheet); ++i)
            seen.tabs.push_back(krx::ui::page_title(sheet, i));
        seen.entries = ui.rows(page_of(sheet), krx::ui::advanced_page::entries);

        // The page has to be selected before it is asked for, because a page gets its window when
        // it is first shown.
        ASSERT_TRUE(krx::ui::select_page(sheet, 1));
        HWND audits = krx::ui::sheet_page(sheet, 1);
        seen.check_boxes = {ui.text(audits, page_ids::allow), ui.text(audits, page_ids::deny)};
        EXPECT_FALSE(ui.visible(GetDlgItem(audits, page_ids::advanced)));
        seen.rights_before = ui.rows(audits, page_ids::rights);
        ui.type(audits, page_ids::name, user);
        ui.click(audits, page_ids::add);
        // A new audit principal audits nothing until asked; success and failure both may be audited.
        EXPECT_EQ(ui.rows(audits, page_ids::rights)[1], (std::vector<std::u16string>{u"Read", u"", u""}));
        ui.choose(audits, page_ids::rights, 2);
        // Unlike Allow and Deny on the permissions page, these two boxes do not clear each other;
        // the row ends with Yes in both columns.
        ui.click(audits, page_ids::allow);
        ui.click(audits, page_ids::deny);
        seen.audits = ui.rows(audits, page_ids::rights);

        ASSERT_TRUE(krx::ui::select_page(sheet, 2));
        HWND owner = krx::ui::sheet_page(sheet, 2);
        seen.owner = ui.text(owner, krx::ui::owner_page::current);
        ui.type(owner, krx::ui::owner_page::name, user);
        EXPECT_TRUE(krx::ui::sheet_changed(sheet));
        // Apply writes the pages' changes and leaves the sheet open, so the owner page can be read
        // again and must show the new owner.
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_APPLYNOW));
        seen.owner_after = ui.text(owner, krx::ui::owner_page::current);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_TRUE(EditSecurity(nullptr, &object));
    EXPECT_EQ(seen.tabs, (std::vector<std::u16string>{u"Permissions", u"Auditing", u"Owner"}));
    // The user was added in the page and not written, yet is listed: the advanced sheet works from
    // the page's current state, not from the object.
    ASSERT_EQ(seen.entries.size(), 3u);
    EXPECT_EQ(seen.entries[0],
              (std::vector<std::u16string>{u"Allow", u"Everyone", u"Read", u"<not inherited>"}));
    EXPECT_EQ(seen.entries[1][0], u"Allow");
    EXPECT_TRUE(seen.entries[1][1].ends_with(u"\\" + user));
    EXPECT_EQ(seen.entries[1][2], u"Read");
    EXPECT_EQ(seen.entries[2],
              (std::vector<std::u16string>{u"Allow", u"Everyone", u"Special", u"Parent Object"}));
    EXPECT_EQ(seen.check_boxes, (std::vector<std::u16string>{u"Success", u"Failure"}));
    EXPECT_EQ(seen.rights_before,
              (std::vector<std::vector<std::u16string>>{
                  {u"Full Control", u"", u""}, {u"Read", u"", u"Yes"}, {u"Write Clock", u"", u""}}));
    EXPECT_EQ(seen.audits[2], (std::vector<std::u16string>{u"Write Clock", u"Yes", u"Yes"}));
    EXPECT_EQ(seen.owner, u"Everyone");
    EXPECT_TRUE(seen.owner_after.ends_with(u"\\" + user));

    // The audit page wrote on Apply, the owner page on Apply; OK after had nothing left to write.
    EXPECT_EQ(object.set_whats,
              (std::vector<SECURITY_INFORMATION>{SACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION}));
    EXPECT_EQ(object.owner(), user_text);
    using entry = fake_security::entry;
    // A right audited both ways becomes two entries, the failure one first, each with the mask
    // 0x8. Everyone's old audit entry stays in front with its flags unchanged.
    EXPECT_EQ(object.entries(SACL_SECURITY_INFORMATION),
              (std::vector<entry>{
                  {SYSTEM_AUDIT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, read_rights, everyone_text},
                  {SYSTEM_AUDIT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG | inherit, write_clock, user_text},
                  {SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | inherit, write_clock, user_text}}));
    // Everyone's own grant and the inherited entry; the added user went with the first sheet's
    // Cancel.
    EXPECT_EQ(object.entries().size(), 2u);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(object.page_callbacks.size(), 12u); // four pages, each made, initialised and released
}

// The owner page refuses a name nobody has and keeps the sheet open; a read-only owner cannot be changed.
TEST_F(security_editor, the_owner_page_refuses_an_unknown_name_and_a_read_only_owner) {
    for (const DWORD read_only : {DWORD{0}, SI_OWNER_READONLY}) {
        SCOPED_TRACE(read_only);
        // Without SI_EDIT_AUDITS there is no auditing page, so the sheet has two pages and the
        // owner page is at index 1 instead of 2.
        object.flags = SI_EDIT_OWNER | SI_ADVANCED | read_only;
        object.set_owner(everyone);
        // Both passes share one backend, so boxes of the first would otherwise count in the
        // second.
        ui.boxes.clear();
        bool enabled = false;
        bool ok = false;
        ui.on_sheet = [&](HWND sheet) {
            if (ui.sheets.back().caption == u"Permissions for unit 7") {
                ui.click(page_of(sheet), page_ids::advanced);
                // Leaves the first sheet open; the fake cancels a sheet that its script does not
                // close. The same ends the advanced sheet when OK is refused.
                return;
            }
            EXPECT_EQ(krx::ui::page_count(sheet), 2);
            ASSERT_TRUE(krx::ui::select_page(sheet, 1));
            HWND owner = krx::ui::sheet_page(sheet, 1);
            enabled = ui.enabled(GetDlgItem(owner, krx::ui::owner_page::name));
            ui.type(owner, krx::ui::owner_page::name, u"no-such-account-here");
            ok = krx::ui::press_button(sheet, PSBTN_OK);
        };
        ASSERT_TRUE(EditSecurity(nullptr, &object));
        EXPECT_EQ(enabled, !read_only);
        // When the owner can be edited, the unknown name blocks OK with one box. When it is
        // read-only, the typed name is ignored and OK closes the sheet without a box.
        EXPECT_EQ(ok, bool(read_only));
        EXPECT_EQ(ui.boxes.size(), read_only ? 0u : 1u);
        EXPECT_TRUE(object.set_whats.empty());
        EXPECT_EQ(object.owner(), everyone_text);
    }
}

} // namespace
