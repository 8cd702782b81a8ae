// The permissions editor: pages made from templates of their own. The security page keeps the principals
// of the object's DACL and their Allow and Deny masks and writes a new DACL through SetSecurity on Apply;
// the auditing page does the same for the SACL's success and failure entries; the owner page writes the
// owner; the advanced sheet's permissions page lists every DACL entry as the security page holds it now.
//
// An ACL is rebuilt in canonical order: explicit denials (or success entries), explicit grants (or failure
// entries), explicit entries of other kinds as they were, then inherited entries as they were (those are
// shown, not edited). The generic rights of the DACL's entries read are mapped through the object's
// MapGeneric. GetInheritTypes is for per-entry inheritance choices that this editor does not offer.
#include <krx/ui/resources.h>
#include <win/aclui.h>
#include <win/commctrl.h>
#include <win/error.h>
#include <win/message.h>
#include <win/winuser.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

namespace ids = krx::ui::security_page;
using krx::ui::control_kind;

// These labels keep their template text, so the code has no need to address them by id after the
// page is made.
constexpr int names_label = 4009;
constexpr int entries_label = 4102;
constexpr int current_label = 4203;
constexpr int change_label = 4204;

// The security page and the auditing page share one layout and one procedure.
struct acl_words {
    const char16_t* title;
    const char16_t* rights;       // above the rights list
    const char16_t* right_column; // the rights list's first column
    const char16_t* first;        // Allow or Success
    const char16_t* second;       // Deny or Failure
    // Passed to the object's PropertySheetPageCallback so that it can tell which page is calling.
    SI_PAGE_TYPE page;
    // Used for both GetSecurity and SetSecurity, and also the value by which acl_page tells its
    // two roles apart.
    SECURITY_INFORMATION part;
    DWORD rights_flags; // GetAccessRights' flags
    // This text and the next end in a space because failure_text is appended to them directly.
    const char16_t* unread;
    const char16_t* unsaved;
};

constexpr acl_words permission_words{u"Security",
                                     u"Permissions",
                                     u"Permission",
                                     u"Allow",
                                     u"Deny",
                                     SI_PAGE_PERM,
                                     DACL_SECURITY_INFORMATION,
                                     SI_EDIT_PERMS,
                                     u"The permissions could not be read. ",
                                     u"The permissions could not be saved. "};
constexpr acl_words audit_words{u"Auditing",
                                u"Auditing entries",
                                u"Access",
                                u"Success",
                                u"Failure",
                                SI_PAGE_AUDIT,
                                SACL_SECURITY_INFORMATION,
                                SI_EDIT_AUDITS,
                                u"The auditing entries could not be read. ",
                                u"The auditing entries could not be saved. "};

// Both pages get the same control ids, so acl_page can address either without asking which it is;
// on the auditing page ids::allow is the Success box and ids::deny the Failure box. The widest
// controls span 7 to 220 of the 227 units, leaving equal margins.
constexpr std::array<krx::ui::control_template, 10> acl_controls(const acl_words& words) {
    return {{
        {control_kind::label, names_label, u"Group or user names:", 0, 7, 7, 213, 8},
        {control_kind::report_list, ids::principals, nullptr,
         LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 7, 18, 213, 58},
        {control_kind::edit, ids::name, nullptr, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 80, 113, 14},
        {control_kind::button, ids::add, u"Add", WS_TABSTOP, 124, 80, 46, 14},
        {control_kind::button, ids::remove, u"Remove", WS_TABSTOP, 174, 80, 46, 14},
        {control_kind::label, ids::rights_label, words.rights, 0, 7, 100, 213, 8},
        {control_kind::report_list, ids::rights, nullptr, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP,
         7, 111, 213, 78},
        {control_kind::check_box, ids::allow, words.first, WS_TABSTOP, 7, 194, 60, 10},
        {control_kind::check_box, ids::deny, words.second, WS_TABSTOP, 70, 194, 60, 10},
        {control_kind::button, ids::advanced, u"Advanced", WS_TABSTOP, 170, 192, 50, 14},
    }};
}

// Named constants and not temporaries, because the layouts below hold a view of these arrays and
// are themselves used for as long as pages exist.
constexpr auto permission_controls = acl_controls(permission_words);
constexpr auto audit_controls = acl_controls(audit_words);
constexpr krx::ui::dialog_template permission_layout = {u"Security", WS_CHILD,           0, 0, 227,
                                                        210,         permission_controls};
constexpr krx::ui::dialog_template audit_layout = {u"Auditing", WS_CHILD, 0, 0, 227, 210, audit_controls};

constexpr krx::ui::control_template advanced_controls[] = {
    {control_kind::label, entries_label, u"Permission entries:", 0, 7, 7, 213, 8},
    {control_kind::report_list, krx::ui::advanced_page::entries, nullptr,
     LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 7, 18, 213, 185},
};
constexpr krx::ui::dialog_template advanced_layout = {u"Permissions",   WS_CHILD, 0, 0, 227, 210,
                                                      advanced_controls};

// The label with the owner_page::current id has no text here; load and apply fill it in.
constexpr krx::ui::control_template owner_controls[] = {
    {control_kind::label, current_label, u"Current owner of this item:", 0, 7, 7, 213, 8},
    {control_kind::label, krx::ui::owner_page::current, nullptr, 0, 7, 18, 213, 8},
    {control_kind::label, change_label, u"Change owner to:", 0, 7, 36, 213, 8},
    {control_kind::edit, krx::ui::owner_page::name, nullptr, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 47,
     213, 14},
};
constexpr krx::ui::dialog_template owner_layout = {u"Owner", WS_CHILD, 0, 0, 227, 210, owner_controls};

// One principal's explicit entries (allow and deny, or success and failure) and what it inherits.
struct principal {
    // An own copy of the SID's bytes, since the descriptor it came from is freed once it has been
    // read.
    std::vector<BYTE> sid;
    std::u16string name;
    // Holds successes on the auditing page, as deny holds failures. Zero means that no such entry
    // is written.
    ACCESS_MASK allow = 0;
    ACCESS_MASK deny = 0;
    BYTE allow_flags = 0; // the inherit flags of its entries
    BYTE deny_flags = 0;
    // The inherited masks are for display. What goes back into the ACL is the raw copy of each
    // inherited entry.
    ACCESS_MASK inherited_allow = 0;
    ACCESS_MASK inherited_deny = 0;
};

// One right the object offers. The inherit flags are given to an entry that is begun by ticking
// this right.
struct access_row {
    ACCESS_MASK mask;
    std::u16string name;
    BYTE inherit;
};

// Gives "DOMAIN\name", or the bare name when the account has no domain. If the lookup fails, as it
// does for a deleted account, the SID's string form is used, and "?" if even that cannot be made.
std::u16string account_name(PSID sid) {
    WCHAR name[256];
    WCHAR domain[256];
    DWORD name_chars = 256;
    DWORD domain_chars = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &name_chars, domain, &domain_chars, &use)) {
        // After a successful lookup the count is the domain's length without its terminator, so
        // zero means an empty domain and no backslash is wanted.
        std::u16string text = domain_chars ? std::u16string(domain) + u"\\" : std::u16string();
        return text + name;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return u"?";
    // The system allocated the string, so it is copied first and then given back with LocalFree.
    std::u16string copy(text);
    LocalFree(text);
    return copy;
}

// The SID of a typed account name; false (and a box on page) when nobody has that name.
bool sid_of_name(HWND page, const WCHAR* name, BYTE (&sid)[SECURITY_MAX_SID_SIZE]) {
    // Goes in as the room available and comes back as the size used. SECURITY_MAX_SID_SIZE is the
    // most a SID can take, so the buffer is large enough for whatever account is found.
    DWORD sid_bytes = SECURITY_MAX_SID_SIZE;
    WCHAR domain[256];
    DWORD domain_chars = 256;
    SID_NAME_USE use;
    if (LookupAccountNameW(nullptr, name, sid, &sid_bytes, domain, &domain_chars, &use))
        return true;
    MessageBoxW(page, (u"No user or group is named \"" + std::u16string(name) + u"\".").c_str(), u"Security",
                MB_ICONWARNING);
    return false;
}

// The system's message for the code, or the code itself when the system has none: 0x80041234 would
// then read "Error 0x80041234."
std::u16string failure_text(HRESULT hr) {
    WCHAR text[512] = {};
    if (DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(hr), 0, text, 512, nullptr)) {
        // The box shows the text without the CR LF that ends it.
        std::u16string shown(text, length);
        while (!shown.empty() && (shown.back() == u'\r' || shown.back() == u'\n'))
            shown.pop_back();
        return shown;
    }
    char ascii[32];
    std::snprintf(ascii, sizeof ascii, "Error 0x%08X.", static_cast<unsigned>(hr));
    // Widens character by character, which is right because the formatted text is plain ASCII.
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

void add_column(HWND page, int id, int index, const char16_t* text, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    // The structure serves for reading and writing and so wants a non-const pointer; inserting a
    // column only reads the text.
    column.pszText = const_cast<LPWSTR>(text);
    SendDlgItemMessageW(page, id, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(&column));
}

// Fills the first column. The row has to exist before set_cell can write its other columns.
void insert_row(HWND page, int id, int index, const std::u16string& text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    SendDlgItemMessageW(page, id, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The row travels in wParam and the column in the item; LVM_SETITEMTEXTW needs no mask.
void set_cell(HWND page, int id, int index, int column, const char16_t* text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    SendDlgItemMessageW(page, id, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(&item));
}

// A page's object: made with the page, freed when the sheet releases the page. It holds a reference on the
// object's ISecurityInformation and tells it of the page's creation, initialisation and release.
class page_base {
public:
    // Takes the reference that the destructor gives back. Any result but S_OK, S_FALSE included,
    // clears the whole structure, so that half-filled flags or pointers are not used later.
    page_base(ISecurityInformation* info, SI_PAGE_TYPE type) : m_info(info), m_type(type) {
        m_info->AddRef();
        if (m_info->GetObjectInformation(&m_object) != S_OK)
            m_object = SI_OBJECT_INFO{};
        m_read_only = m_object.dwFlags & SI_READONLY;
    }
    virtual ~page_base() { m_info->Release(); }
    page_base(const page_base&) = delete;
    page_base& operator=(const page_base&) = delete;

    // The page of this object; on failure the object is freed.
    HPROPSHEETPAGE make(const krx::ui::dialog_template& layout, const char16_t* title) {
        // Kept in the object, so the pointer given to the sheet stays good as long as the page's
        // object does.
        m_title = title;
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        // PSP_DLGINDIRECT says that pResource is a layout in memory. PSP_USECALLBACK is essential
        // for ownership: the release callback is where the object gets deleted.
        page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_USECALLBACK;
        page.pResource = &layout;
        page.pszTitle = m_title.c_str();
        page.pfnDlgProc = procedure;
        // Both callback and procedure find their object through this value, so it must be the
        // page_base pointer and not that of a derived class.
        page.lParam = reinterpret_cast<LPARAM>(this);
        page.pfnCallback = callback;
        HPROPSHEETPAGE made = CreatePropertySheetPageW(&page);
        // A page that was not created gets no release call, so the object is freed here. It must
        // therefore have been made with new, and the caller must not touch it after a null result.
        if (!made)
            delete this;
        return made;
    }

protected:
    // Called from WM_INITDIALOG, when m_page is already set and the controls exist.
    virtual void load() = 0;
    virtual void clicked(int id) = 0;
    // Receives control notifications other than BN_CLICKED, such as an edit box's EN_CHANGE.
    virtual void command(int, WORD) {}
    virtual INT_PTR list_changed(const NMLISTVIEW&) { return FALSE; }
    // False (the reason shown) keeps the sheet open on this page.
    virtual bool apply() { return true; }

    // Marks the page for writing and has the sheet enable its Apply button. Both are needed: apply
    // does nothing on a page that is not dirty.
    void changed() {
        m_dirty = true;
        SendMessageW(GetParent(m_page), PSM_CHANGED, reinterpret_cast<WPARAM>(m_page), 0);
    }

    ISecurityInformation* m_info;
    SI_OBJECT_INFO m_object{};
    bool m_read_only = false;
    // Set by changed and cleared after a successful write, so a failed write is tried again on the
    // next Apply.
    bool m_dirty = false;
    // Null until WM_INITDIALOG; a page that the user does not open has no window.
    HWND m_page = nullptr;

private:
    static UINT CALLBACK callback(HWND window, UINT message, PROPSHEETPAGEW* page) {
        auto* self = reinterpret_cast<page_base*>(page->lParam);
        switch (message) {
        case PSPCB_CREATE:
            self->m_info->PropertySheetPageCallback(window, PSPCB_CREATE, self->m_type);
            // A nonzero answer lets the page be created; 0 would refuse it.
            return 1;
        case PSPCB_RELEASE:
            // The object is told before the delete, because the destructor gives up the reference
            // that keeps m_info usable.
            self->m_info->PropertySheetPageCallback(window, PSPCB_RELEASE, self->m_type);
            delete self;
            return 0;
        default:
            return 0;
        }
    }

    static INT_PTR CALLBACK procedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* self = reinterpret_cast<page_base*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
            // Stored before load runs: filling and selecting rows makes the list views send
            // notifications back into this procedure, which finds the object through DWLP_USER.
            SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_page = page;
            try {
                self->load();
            } catch (const std::bad_alloc&) {
                MessageBoxW(page, u"Not enough memory.", u"Security", MB_ICONERROR);
            }
            self->m_info->PropertySheetPageCallback(page, PSPCB_SI_INITDIALOG, self->m_type);
            return TRUE;
        }
        auto* self = reinterpret_cast<page_base*>(GetWindowLongPtrW(page, DWLP_USER));
        // Messages that arrive before WM_INITDIALOG have no object to go to yet.
        if (!self)
            return FALSE;
        try {
            if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
                self->clicked(LOWORD(wParam));
                return TRUE;
            }
            if (message == WM_COMMAND) {
                self->command(LOWORD(wParam), HIWORD(wParam));
                return FALSE;
            }
            if (message == WM_NOTIFY)
                return self->notified(*reinterpret_cast<const NMHDR*>(lParam));
        } catch (const std::bad_alloc&) {
            MessageBoxW(page, u"Not enough memory.", u"Security", MB_ICONERROR);
        }
        return FALSE;
    }

    INT_PTR notified(const NMHDR& header) {
        // Notifications from the sheet itself are told apart from those of the page's own controls
        // by their sender.
        if (header.hwndFrom == GetParent(m_page)) {
            switch (header.code) {
            case PSN_APPLY:
                // A dialog procedure passes its real answer through DWLP_MSGRESULT; the TRUE
                // returned below only says that the answer is there.
                SetWindowLongPtrW(m_page, DWLP_MSGRESULT,
                                  apply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
                return TRUE;
            case PSN_KILLACTIVE:
            case PSN_SETACTIVE:
            case PSN_QUERYCANCEL:
                // Zero allows the page to lose or gain activation and the sheet to be cancelled.
                SetWindowLongPtrW(m_page, DWLP_MSGRESULT, 0);
                return TRUE;
            default:
                return FALSE;
            }
        }
        if (header.code != LVN_ITEMCHANGED)
            return FALSE;
        // For LVN_ITEMCHANGED the header is the first member of a larger NMLISTVIEW, so the cast
        // is valid once the code has been checked.
        return list_changed(reinterpret_cast<const NMLISTVIEW&>(header));
    }

    SI_PAGE_TYPE m_type;
    std::u16string m_title;
};

// The security page (the DACL's allow and deny entries) or the auditing page (the SACL's success and failure
// entries).
class acl_page final : public page_base {
public:
    acl_page(ISecurityInformation* info, const acl_words& words)
        : page_base(info, words.page), m_words(words) {}

    // The object's own page title replaces "Security" if it supplies one; the auditing page always
    // keeps its own title.
    HPROPSHEETPAGE make() {
        const bool titled = (m_object.dwFlags & SI_PAGE_TITLE) && m_object.pszPageTitle && is_permissions();
        return page_base::make(is_permissions() ? permission_layout : audit_layout,
                               titled ? m_object.pszPageTitle : m_words.title);
    }

    // Every entry of the ACL as this page holds it now, in the order it writes them: (type, principal,
    // mask, inherited).
    struct entry_view {
        bool second; // deny, or failure
        // Points into m_principals, so a view is good only until a principal is added or removed.
        const principal* who;
        ACCESS_MASK mask;
        bool inherited;
    };
    // Yields explicit second-kind entries, explicit first-kind ones, then the inherited ones in
    // the same order. It works from the merged masks: a principal with allow 0x5 and inherited
    // deny 0x2 gives two views, the allow first.
    std::vector<entry_view> entries() const {
        std::vector<entry_view> out;
        for (bool inherited : {false, true})
            for (bool second : {true, false})
                for (const auto& p : m_principals) {
                    const ACCESS_MASK mask = inherited ? (second ? p.inherited_deny : p.inherited_allow)
                                                       : (second ? p.deny : p.allow);
                    if (mask)
                        out.push_back({second, &p, mask, inherited});
                }
        return out;
    }
    // The name of the row whose rights are exactly mask; "Special" when no row is.
    std::u16string right_name(ACCESS_MASK mask) const {
        // The match is exact, not by coverage: with rows 0x1 and 0x2, a mask of 0x3 is "Special".
        for (const auto& row : m_rows)
            if (row.mask == mask)
                return row.name;
        return u"Special";
    }

private:
    bool is_permissions() const { return m_words.part == DACL_SECURITY_INFORMATION; }
    BYTE entry_type() const { return is_permissions() ? ACCESS_ALLOWED_ACE_TYPE : SYSTEM_AUDIT_ACE_TYPE; }

    // Reads the rights and the ACL first, then fills the controls from them. From here on, a row's
    // index in either list is also its index in m_rows or m_principals.
    void load() override {
        ULONG count = 0;
        ULONG default_row = 0;
        PSI_ACCESS access = nullptr;
        // Rights with a zero mask are skipped, because mark would find them covered by every
        // principal. INHERITED_ACE is stripped from the flags so that an entry made from a row
        // counts as the principal's own.
        if (SUCCEEDED(
                m_info->GetAccessRights(nullptr, m_words.rights_flags, &access, &count, &default_row)) &&
            access)
            for (ULONG i = 0; i < count; ++i)
                if (access[i].mask && access[i].pszName)
                    m_rows.push_back(
                        {access[i].mask, access[i].pszName,
                         static_cast<BYTE>(access[i].dwFlags & VALID_INHERIT_FLAGS & ~INHERITED_ACE)});
        // A principal added to the DACL gets the object's default access; one added to the SACL nothing.
        if (is_permissions() && default_row < count && access)
            m_default = {
                access[default_row].mask, u"",
                static_cast<BYTE>(access[default_row].dwFlags & VALID_INHERIT_FLAGS & ~INHERITED_ACE)};

        PSECURITY_DESCRIPTOR sd = nullptr;
        HRESULT hr = m_info->GetSecurity(m_words.part, &sd, FALSE);
        if (SUCCEEDED(hr) && sd) {
            // read_acl copies all it keeps, so the descriptor can be freed straight after.
            read_acl(sd);
            LocalFree(sd);
        } else {
            // Nothing read, nothing to write back.
            m_read_only = true;
            MessageBoxW(m_page, (m_words.unread + failure_text(hr)).c_str(), u"Security", MB_ICONERROR);
        }

        add_column(m_page, ids::principals, 0, u"Name", 360);
        add_column(m_page, ids::rights, 0, m_words.right_column, 210);
        add_column(m_page, ids::rights, 1, m_words.first, 75);
        add_column(m_page, ids::rights, 2, m_words.second, 75);
        for (std::size_t i = 0; i < m_principals.size(); ++i)
            insert_row(m_page, ids::principals, static_cast<int>(i), m_principals[i].name);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            insert_row(m_page, ids::rights, static_cast<int>(i), m_rows[i].name);
        // This sets the starting state; show, at the end of load, refines it for Remove and the
        // two check boxes according to what is selected.
        for (int id : {ids::name, ids::add, ids::remove, ids::allow, ids::deny})
            EnableWindow(GetDlgItem(m_page, id), !m_read_only);
        // Shown for read-only objects too, since the sheet it opens is also a way to look at the
        // entries.
        ShowWindow(GetDlgItem(m_page, ids::advanced),
                   is_permissions() && (m_object.dwFlags & SI_ADVANCED) ? SW_SHOW : SW_HIDE);
        if (!m_principals.empty())
            select_row(ids::principals, 0);
        if (!m_rows.empty())
            select_row(ids::rights, 0);
        // select_row suppresses the notification that would record the choice, so the indexes are
        // set by hand before show uses them.
        m_selected = m_principals.empty() ? -1 : 0;
        m_right = m_rows.empty() ? -1 : 0;
        show();
    }

    // Sorts each entry into a principal's masks, the raw copies, or both. With no ACL to read, the
    // lists simply stay empty.
    void read_acl(PSECURITY_DESCRIPTOR sd) {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        const BOOL read = is_permissions() ? GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted)
                                           : GetSecurityDescriptorSacl(sd, &present, &acl, &defaulted);
        if (!read || !present || !acl)
            return;
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(acl, i, &entry))
                break;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            const bool inherited = header->AceFlags & INHERITED_ACE;
            // The entry kinds this page can edit: plain allow and deny entries, or audit entries
            // that have at least one of the success and failure flags.
            const bool known =
                is_permissions()
                    ? header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE
                    : header->AceType == SYSTEM_AUDIT_ACE_TYPE &&
                          (header->AceFlags & (SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG));
            // Whatever the page cannot edit is kept byte for byte for build_acl. A known inherited
            // entry goes on from here so that it is displayed as well; an unknown one stops.
            if (!known || inherited) {
                const auto* bytes = static_cast<const BYTE*>(entry);
                auto& kept = inherited ? m_inherited : m_other;
                kept.emplace_back(bytes, bytes + header->AceSize);
                if (!known)
                    continue;
            }
            // Allowed, denied and audit entries share one layout of header, mask and SID, so this
            // one type reads all three.
            const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            PSID sid = const_cast<DWORD*>(&ace->SidStart);
            UCHAR flags = header->AceFlags;
            ACCESS_MASK mask = ace->Mask;
            // Generic rights shown (and written back) as the object's own.
            if (is_permissions() && FAILED(m_info->MapGeneric(nullptr, &flags, &mask))) {
                // A failed MapGeneric may have changed either value, so both are taken from the
                // entry again.
                flags = header->AceFlags;
                mask = ace->Mask;
            }
            principal& p = find_or_add(sid);
            // On the auditing page both can be true: one entry that audits success and failure
            // adds its mask to both sides and is later written as two entries.
            const bool first = is_permissions() ? header->AceType == ACCESS_ALLOWED_ACE_TYPE
                                                : (header->AceFlags & SUCCESSFUL_ACCESS_ACE_FLAG) != 0;
            const bool second = is_permissions() ? header->AceType == ACCESS_DENIED_ACE_TYPE
                                                 : (header->AceFlags & FAILED_ACCESS_ACE_FLAG) != 0;
            // Drops the success and failure bits, which AddAuditAccessAceEx sets from its own
            // arguments: 0x42 (success, container inherit) becomes 0x02.
            if (!is_permissions())
                flags &= VALID_INHERIT_FLAGS;
            // Inherited rights must not reach allow or deny, or Apply would write them as explicit
            // entries beside the kept copies.
            if (inherited) {
                p.inherited_allow |= first ? mask : 0;
                p.inherited_deny |= second ? mask : 0;
                continue;
            }
            if (first) {
                // Several entries for one principal add up: 0x1 and 0x4 become a single 0x5.
                p.allow |= mask;
                p.allow_flags = flags;
            }
            if (second) {
                p.deny |= mask;
                p.deny_flags = flags;
            }
        }
    }

    // Keeps one principal for each SID. The reference returned is good until the next principal is
    // added, since growing the vector can move them all.
    principal& find_or_add(PSID sid) {
        for (auto& p : m_principals)
            if (EqualSid(p.sid.data(), sid))
                return p;
        principal p;
        const auto* bytes = static_cast<const BYTE*>(sid);
        p.sid.assign(bytes, bytes + GetLengthSid(sid));
        p.name = account_name(sid);
        m_principals.push_back(std::move(p));
        return m_principals.back();
    }

    // A right's cell: "Yes" when the principal's own entries cover it, "Inherited" when only inherited ones
    // do.
    static const char16_t* mark(ACCESS_MASK own, ACCESS_MASK inherited, ACCESS_MASK mask) {
        // The whole mask has to be covered by one side. For a right of 0x3, own 0x1 plus inherited
        // 0x2 leaves the cell blank.
        if ((own & mask) == mask)
            return u"Yes";
        return (inherited & mask) == mask ? u"Inherited" : u"";
    }

    // The selected principal's marks in the rights list and the check boxes of the selected right.
    void show() {
        const principal* p = m_selected >= 0 ? &m_principals[static_cast<std::size_t>(m_selected)] : nullptr;
        SetDlgItemTextW(m_page, ids::rights_label,
                        p ? (std::u16string(m_words.rights) + u" for " + p->name).c_str() : m_words.rights);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const ACCESS_MASK mask = m_rows[i].mask;
            const int row = static_cast<int>(i);
            set_cell(m_page, ids::rights, row, 1, p ? mark(p->allow, p->inherited_allow, mask) : u"");
            set_cell(m_page, ids::rights, row, 2, p ? mark(p->deny, p->inherited_deny, mask) : u"");
        }
        const bool can = p && m_right >= 0 && !m_read_only;
        const ACCESS_MASK mask = m_right >= 0 ? m_rows[static_cast<std::size_t>(m_right)].mask : 0;
        // The boxes reflect the principal's own entries alone, so an inherited right reads
        // "Inherited" in the list while its box stays clear.
        CheckDlgButton(m_page, ids::allow,
                       p && mask && (p->allow & mask) == mask ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(m_page, ids::deny,
                       p && mask && (p->deny & mask) == mask ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(m_page, ids::allow), can);
        EnableWindow(GetDlgItem(m_page, ids::deny), can);
        EnableWindow(GetDlgItem(m_page, ids::remove), p && !m_read_only);
    }

    void clicked(int id) override {
        // Comes before the read-only test because the advanced sheet can be opened without the
        // right to edit.
        if (id == ids::advanced)
            return advanced();
        if (m_read_only)
            return;
        if (id == ids::add)
            return add();
        if (id == ids::remove)
            return remove();
        if ((id != ids::allow && id != ids::deny) || m_selected < 0 || m_right < 0)
            return;
        principal& p = m_principals[static_cast<std::size_t>(m_selected)];
        const ACCESS_MASK mask = m_rows[static_cast<std::size_t>(m_right)].mask;
        const bool on = IsDlgButtonChecked(m_page, id) == BST_CHECKED;
        ACCESS_MASK& set = id == ids::allow ? p.allow : p.deny;
        ACCESS_MASK& other = id == ids::allow ? p.deny : p.allow;
        BYTE& flags = id == ids::allow ? p.allow_flags : p.deny_flags;
        if (on) {
            // The row's inherit flags are taken only when this tick starts the entry; an entry
            // that already has rights keeps its flags.
            if (!set)
                flags = m_rows[static_cast<std::size_t>(m_right)].inherit;
            set |= mask;
            // A right is allowed or denied, not both; its successes and failures are audited apart.
            if (is_permissions())
                other &= ~mask;
        } else {
            // Clears each bit of the right, including bits that other rights share: taking 0x1
            // from 0x3 leaves 0x2, and a row of 0x3 is no longer marked.
            set &= ~mask;
        }
        changed();
        show();
    }

    // A name that is already listed is just selected; its rights are not touched and the page does
    // not become dirty.
    void add() {
        WCHAR name[256] = {};
        GetDlgItemTextW(m_page, ids::name, name, 256);
        if (!*name)
            return;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        if (!sid_of_name(m_page, name, sid))
            return;
        // Growth of the list is the sign that find_or_add made a new principal.
        const std::size_t before = m_principals.size();
        principal& p = find_or_add(sid);
        const int index = static_cast<int>(&p - m_principals.data());
        if (m_principals.size() > before) {
            // On the auditing page the default is zero, so the new principal is listed but yields
            // no entry until a right is ticked.
            p.allow = m_default.mask;
            p.allow_flags = m_default.inherit;
            insert_row(m_page, ids::principals, index, p.name);
            changed();
        }
        SetDlgItemTextW(m_page, ids::name, u"");
        m_selected = index;
        select_row(ids::principals, index);
        show();
    }

    // Removes the selected principal's own entries; one that inherits entries stays listed with them.
    void remove() {
        if (m_selected < 0)
            return;
        principal& p = m_principals[static_cast<std::size_t>(m_selected)];
        if (p.inherited_allow || p.inherited_deny) {
            p.allow = p.deny = 0;
        } else {
            // The vector and the list view lose the same index, which keeps rows and principals in
            // step.
            m_principals.erase(m_principals.begin() + m_selected);
            SendDlgItemMessageW(m_page, ids::principals, LVM_DELETEITEM, static_cast<WPARAM>(m_selected), 0);
            // Selection moves to the principal that takes the removed one's place, or to the last:
            // removing index 2 of 3 gives min(2, 1) = 1, and removing the only one gives -1.
            m_selected = std::min(m_selected, static_cast<int>(m_principals.size()) - 1);
            if (m_selected >= 0)
                select_row(ids::principals, m_selected);
        }
        changed();
        show();
    }

    // Defined further down, where entries_page and owner_page are complete types.
    void advanced();

    INT_PTR list_changed(const NMLISTVIEW& change) override {
        // Moving a selection notifies for the row losing it and the row gaining it, and only the
        // latter counts. Changes made by select_row are ignored because its callers set the index
        // themselves.
        if (m_selecting || !(change.uChanged & LVIF_STATE) || !(change.uNewState & LVIS_SELECTED))
            return FALSE;
        if (change.hdr.idFrom == static_cast<UINT_PTR>(ids::principals) && change.iItem >= 0 &&
            change.iItem < static_cast<int>(m_principals.size()))
            m_selected = change.iItem;
        else if (change.hdr.idFrom == static_cast<UINT_PTR>(ids::rights) && change.iItem >= 0 &&
                 change.iItem < static_cast<int>(m_rows.size()))
            m_right = change.iItem;
        else
            return FALSE;
        show();
        return TRUE;
    }

    bool apply() override {
        if (!m_dirty || m_read_only)
            return true;
        // The descriptor below only points at these bytes, so the vector has to live until
        // SetSecurity returns.
        std::vector<BYTE> acl = build_acl();
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        if (is_permissions())
            SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
        else
            SetSecurityDescriptorSacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
        HRESULT hr = m_info->SetSecurity(m_words.part, &sd);
        // The page stays dirty on failure and the sheet stays open, so the user can try again.
        if (FAILED(hr)) {
            MessageBoxW(m_page, (m_words.unsaved + failure_text(hr)).c_str(), u"Security", MB_ICONERROR);
            return false;
        }
        m_dirty = false;
        return true;
    }

    // Computes the full size, lets the system calls add the edited entries, then appends the kept
    // ones by hand. The order matters: Windows checks a DACL from the top, so explicit denials
    // must precede the grants they are to override.
    std::vector<BYTE> build_acl() const {
        // The entry type already counts the SID's first four bytes as SidStart, so they are taken
        // off: 12 - 4 = 8. One allow entry with a 28-byte SID needs 8 + 28 = 36, and the list with
        // its 8-byte header 44.
        const DWORD entry_head = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
        DWORD bytes = sizeof(ACL);
        for (const auto& p : m_principals)
            bytes += (p.allow ? entry_head + static_cast<DWORD>(p.sid.size()) : 0) +
                     (p.deny ? entry_head + static_cast<DWORD>(p.sid.size()) : 0);
        for (const auto* kept : {&m_other, &m_inherited})
            for (const auto& raw : *kept)
                bytes += static_cast<DWORD>(raw.size());
        // An ACL's size must be a multiple of four: 45 would become 48.
        bytes = (bytes + 3) & ~3u;
        std::vector<BYTE> acl(bytes);
        auto* list = reinterpret_cast<PACL>(acl.data());
        InitializeAcl(list, bytes, ACL_REVISION);
        // Denials, or failures on the auditing page, form the first pass over the principals and
        // the other kind the second; a single pass would mix them.
        for (const auto& p : m_principals)
            if (p.deny) {
                auto* sid = const_cast<BYTE*>(p.sid.data());
                if (is_permissions())
                    AddAccessDeniedAceEx(list, ACL_REVISION, p.deny_flags, p.deny, sid);
                else
                    AddAuditAccessAceEx(list, ACL_REVISION, p.deny_flags, p.deny, sid, FALSE, TRUE);
            }
        for (const auto& p : m_principals)
            if (p.allow) {
                auto* sid = const_cast<BYTE*>(p.sid.data());
                if (is_permissions())
                    AddAccessAllowedAceEx(list, ACL_REVISION, p.allow_flags, p.allow, sid);
                else
                    AddAuditAccessAceEx(list, ACL_REVISION, p.allow_flags, p.allow, sid, TRUE, FALSE);
            }
        // The entries kept as they were go after the ones made.
        std::size_t end = sizeof(ACL);
        // Steps over each entry made so far by its own size to find the first free byte, where the
        // raw copies go.
        for (DWORD i = 0; i < list->AceCount; ++i)
            end += reinterpret_cast<const ACE_HEADER*>(acl.data() + end)->AceSize;
        // Other explicit entries come before inherited ones, each group in the order in which it
        // was read.
        for (const auto* kept : {&m_other, &m_inherited})
            for (const auto& raw : *kept) {
                std::memcpy(acl.data() + end, raw.data(), raw.size());
                end += raw.size();
                // The raw copies bypass the system calls that count entries, so the count is
                // raised here. The list's size already includes them from InitializeAcl.
                ++list->AceCount;
            }
        return acl;
    }

    // LVM_SETITEMSTATE sends its notification before it returns, so the flag is up exactly while
    // list_changed should ignore it.
    void select_row(int id, int index) {
        LVITEMW item{};
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        m_selecting = true;
        SendDlgItemMessageW(m_page, id, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(&item));
        m_selecting = false;
    }

    // A reference, so the words must outlive the page; both sets are constants of this file.
    const acl_words& m_words;
    std::vector<access_row> m_rows;
    // What add gives to a new principal. It stays zero on the auditing page, or if the object
    // names no default.
    access_row m_default{0, u"", 0};
    std::vector<principal> m_principals;
    // Whole entries in raw form: explicit ones of kinds the page cannot edit. m_inherited holds
    // each inherited entry in the same way.
    std::vector<std::vector<BYTE>> m_other;
    std::vector<std::vector<BYTE>> m_inherited;
    // An index into m_principals and a row of its list; -1 when nothing is selected. m_right is
    // the same for m_rows.
    int m_selected = -1;
    int m_right = -1;
    bool m_selecting = false;
};

// The advanced sheet's permissions page: every entry of the DACL as the security page holds it now.
class entries_page final : public page_base {
public:
    // Keeps a reference to the security page, which has to outlive this one. It does, because the
    // sheet showing this page is modal and run from within that page's own click handler.
    entries_page(ISecurityInformation* info, const acl_page& permissions)
        : page_base(info, SI_PAGE_ADVPERM), m_permissions(permissions) {}

private:
    // Lists the entries once, when the page is first opened, including edits on the security page
    // that have not been applied yet.
    void load() override {
        namespace adv = krx::ui::advanced_page;
        add_column(m_page, adv::entries, 0, u"Type", 38);
        add_column(m_page, adv::entries, 1, u"Name", 150);
        add_column(m_page, adv::entries, 2, u"Permission", 76);
        add_column(m_page, adv::entries, 3, u"Inherited From", 100);
        int row = 0;
        for (const auto& entry : m_permissions.entries()) {
            insert_row(m_page, adv::entries, row, entry.second ? u"Deny" : u"Allow");
            set_cell(m_page, adv::entries, row, 1, entry.who->name.c_str());
            // The temporary string lives to the end of the statement, by which time the message
            // has been sent and the text taken.
            set_cell(m_page, adv::entries, row, 2, m_permissions.right_name(entry.mask).c_str());
            set_cell(m_page, adv::entries, row, 3, entry.inherited ? u"Parent Object" : u"<not inherited>");
            ++row;
        }
    }
    void clicked(int) override {}

    const acl_page& m_permissions;
};

// The owner page: the owner's name, and a user or group to make the owner on Apply.
class owner_page final : public page_base {
public:
    // The owner can be locked although the rest of the object is editable, so either flag makes
    // this page read-only.
    explicit owner_page(ISecurityInformation* info) : page_base(info, SI_PAGE_OWNER) {
        m_read_only = m_read_only || (m_object.dwFlags & SI_OWNER_READONLY);
    }

private:
    void load() override {
        PSECURITY_DESCRIPTOR sd = nullptr;
        HRESULT hr = m_info->GetSecurity(OWNER_SECURITY_INFORMATION, &sd, FALSE);
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        if (SUCCEEDED(hr) && sd && GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner)
            SetDlgItemTextW(m_page, krx::ui::owner_page::current, account_name(owner).c_str());
        else
            SetDlgItemTextW(m_page, krx::ui::owner_page::current, u"Unable to display current owner.");
        // Freed only after account_name has run, because owner points into the descriptor.
        if (sd)
            LocalFree(sd);
        if (FAILED(hr))
            m_read_only = true;
        EnableWindow(GetDlgItem(m_page, krx::ui::owner_page::name), !m_read_only);
    }
    void clicked(int) override {}
    // Typing in the name box is this page's only kind of change, and the name is not looked up
    // until Apply.
    void command(int id, WORD code) override {
        if (id == krx::ui::owner_page::name && code == EN_CHANGE && !m_read_only)
            changed();
    }

    bool apply() override {
        WCHAR name[256] = {};
        GetDlgItemTextW(m_page, krx::ui::owner_page::name, name, 256);
        // An empty name box means that the owner stays as it is, even after something was typed
        // and erased.
        if (!m_dirty || m_read_only || !*name)
            return true;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        // An unknown name has already been reported by sid_of_name; false keeps the sheet open so
        // that it can be corrected.
        if (!sid_of_name(m_page, name, sid))
            return false;
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        // The descriptor refers to the local sid array, which must stay in scope until SetSecurity
        // returns.
        SetSecurityDescriptorOwner(&sd, sid, FALSE);
        HRESULT hr = m_info->SetSecurity(OWNER_SECURITY_INFORMATION, &sd);
        if (FAILED(hr)) {
            MessageBoxW(m_page, (u"The owner could not be changed. " + failure_text(hr)).c_str(), u"Security",
                        MB_ICONERROR);
            return false;
        }
        m_dirty = false;
        SetDlgItemTextW(m_page, krx::ui::owner_page::current, account_name(sid).c_str());
        SetDlgItemTextW(m_page, krx::ui::owner_page::name, u"");
        return true;
    }
};

// The new object is left to manage itself: it is deleted when the sheet releases the page, or
// inside make if no page results.
HPROPSHEETPAGE security_page(ISecurityInformation* info, const acl_words& words) {
    return (new acl_page(info, words))->make();
}

// Copies the name out of the object's structure; empty if the object gives none, and then the
// callers use a caption without it.
std::u16string object_name(ISecurityInformation* info) {
    SI_OBJECT_INFO object{};
    if (info->GetObjectInformation(&object) == S_OK && object.pszObjectName)
        return object.pszObjectName;
    return {};
}

// A modal sheet of the pages made (none: FALSE), owned by owner.
BOOL run_sheet(HWND owner, const std::u16string& caption, std::vector<HPROPSHEETPAGE>& pages) {
    if (pages.empty())
        return FALSE;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.hwndParent = owner;
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.phpage = pages.data();
    // PropertySheetW returns -1 on failure, so closing the sheet with Cancel also counts as TRUE.
    return PropertySheetW(&header) >= 0;
}

// The advanced sheet over this page's object: the entries as this page holds them, then the auditing and
// owner pages the object asks for. Each page writes its own part when applied.
void acl_page::advanced() {
    std::vector<HPROPSHEETPAGE> pages;
    // A page that could not be made is left out and the sheet opens with the rest.
    const auto add = [&](HPROPSHEETPAGE page) {
        if (page)
            pages.push_back(page);
    };
    add((new entries_page(m_info, *this))->make(advanced_layout, u"Permissions"));
    // The same class as the security page, with other words. It hides its Advanced button, so this
    // sheet does not open another of its kind.
    if (m_object.dwFlags & SI_EDIT_AUDITS)
        add(security_page(m_info, audit_words));
    if (m_object.dwFlags & SI_EDIT_OWNER)
        add((new owner_page(m_info))->make(owner_layout, u"Owner"));
    const std::u16string name = object_name(m_info);
    // Owned by the sheet that holds this page, which is disabled until the advanced sheet closes.
    run_sheet(GetParent(m_page),
              name.empty() ? u"Advanced Security Settings" : u"Advanced Security Settings for " + name,
              pages);
}

} // namespace

// Running out of memory is turned into a null result and an error code, so that no exception
// crosses this C-style interface.
HPROPSHEETPAGE CreateSecurityPage(LPSECURITYINFO psi) {
    if (!psi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return security_page(psi, permission_words);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL EditSecurity(HWND hwndOwner, LPSECURITYINFO psi) {
    if (!psi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string name = object_name(psi);
    std::vector<HPROPSHEETPAGE> pages;
    // If the page cannot be made, the list stays empty and run_sheet returns FALSE without opening
    // a sheet.
    if (HPROPSHEETPAGE page = CreateSecurityPage(psi))
        pages.push_back(page);
    return run_sheet(hwndOwner, name.empty() ? u"Permissions" : u"Permissions for " + name, pages);
}
