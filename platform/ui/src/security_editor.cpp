// The permissions editor: a page made from a template of its own, whose procedure keeps the principals of
// the object's DACL and their Allow and Deny masks, and writes a new DACL through SetSecurity on Apply.
//
// The DACL is rebuilt in canonical order: explicit denials, explicit grants, explicit entries of other
// kinds as they were, then inherited entries as they were (those are not shown and not edited). The
// generic rights of the entries read are mapped through the object's MapGeneric. GetInheritTypes is for
// an advanced page that this editor does not have.
#include <krx/ui/resources.h>
#include <win/aclui.h>
#include <win/commctrl.h>
#include <win/error.h>
#include <win/message.h>
#include <win/winuser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

namespace ids = krx::ui::security_page;
using krx::ui::control_kind;

constexpr int names_label = 4009;

constexpr krx::ui::control_template page_controls[] = {
    {control_kind::label, names_label, u"Group or user names:", 0, 7, 7, 213, 8},
    {control_kind::report_list, ids::principals, nullptr, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP,
     7, 18, 213, 58},
    {control_kind::edit, ids::name, nullptr, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 80, 113, 14},
    {control_kind::button, ids::add, u"Add", WS_TABSTOP, 124, 80, 46, 14},
    {control_kind::button, ids::remove, u"Remove", WS_TABSTOP, 174, 80, 46, 14},
    {control_kind::label, ids::rights_label, u"Permissions", 0, 7, 100, 213, 8},
    {control_kind::report_list, ids::rights, nullptr, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 7,
     111, 213, 78},
    {control_kind::check_box, ids::allow, u"Allow", WS_TABSTOP, 7, 194, 60, 10},
    {control_kind::check_box, ids::deny, u"Deny", WS_TABSTOP, 70, 194, 60, 10},
};

constexpr krx::ui::dialog_template page_layout = {u"Security", WS_CHILD, 0, 0, 227, 210, page_controls};

struct principal {
    std::vector<BYTE> sid;
    std::u16string name;
    ACCESS_MASK allow = 0;
    ACCESS_MASK deny = 0;
    BYTE allow_flags = 0; // the inherit flags of its entries
    BYTE deny_flags = 0;
};

struct access_row {
    ACCESS_MASK mask;
    std::u16string name;
    BYTE inherit;
};

std::u16string account_name(PSID sid) {
    WCHAR name[256];
    WCHAR domain[256];
    DWORD name_chars = 256;
    DWORD domain_chars = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &name_chars, domain, &domain_chars, &use)) {
        std::u16string text = domain_chars ? std::u16string(domain) + u"\\" : std::u16string();
        return text + name;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return u"?";
    std::u16string copy(text);
    LocalFree(text);
    return copy;
}

std::u16string failure_text(HRESULT hr) {
    WCHAR text[512] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(hr), 0, text, 512, nullptr))
        return text;
    char ascii[32];
    std::snprintf(ascii, sizeof ascii, "Error 0x%08X.", static_cast<unsigned>(hr));
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

class security_editor {
public:
    explicit security_editor(ISecurityInformation* info) : m_info(info) {
        m_info->AddRef();
        if (m_info->GetObjectInformation(&m_object) != S_OK)
            m_object = SI_OBJECT_INFO{};
        m_title =
            (m_object.dwFlags & SI_PAGE_TITLE) && m_object.pszPageTitle ? m_object.pszPageTitle : u"Security";
        m_object_name = m_object.pszObjectName ? m_object.pszObjectName : u"";
        m_read_only = m_object.dwFlags & SI_READONLY;
    }
    ~security_editor() { m_info->Release(); }
    security_editor(const security_editor&) = delete;
    security_editor& operator=(const security_editor&) = delete;

    PROPSHEETPAGEW record() {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_USECALLBACK;
        page.pResource = &page_layout;
        page.pszTitle = m_title.c_str();
        page.pfnDlgProc = procedure;
        page.lParam = reinterpret_cast<LPARAM>(this);
        page.pfnCallback = callback;
        return page;
    }

private:
    static UINT CALLBACK callback(HWND window, UINT message, PROPSHEETPAGEW* page) {
        auto* self = reinterpret_cast<security_editor*>(page->lParam);
        switch (message) {
        case PSPCB_CREATE:
            self->m_info->PropertySheetPageCallback(window, PSPCB_CREATE, SI_PAGE_PERM);
            return 1;
        case PSPCB_RELEASE:
            self->m_info->PropertySheetPageCallback(window, PSPCB_RELEASE, SI_PAGE_PERM);
            delete self;
            return 0;
        default:
            return 0;
        }
    }

    static INT_PTR CALLBACK procedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* self =
                reinterpret_cast<security_editor*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
            SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_page = page;
            self->load();
            self->m_info->PropertySheetPageCallback(page, PSPCB_SI_INITDIALOG, SI_PAGE_PERM);
            return TRUE;
        }
        auto* self = reinterpret_cast<security_editor*>(GetWindowLongPtrW(page, DWLP_USER));
        if (!self)
            return FALSE;
        try {
            if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
                self->clicked(LOWORD(wParam));
                return TRUE;
            }
            if (message == WM_NOTIFY)
                return self->notified(*reinterpret_cast<const NMHDR*>(lParam));
        } catch (const std::bad_alloc&) {
            MessageBoxW(page, u"Not enough memory.", u"Security", MB_ICONERROR);
        }
        return FALSE;
    }

    void load() {
        ULONG count = 0;
        ULONG default_row = 0;
        PSI_ACCESS access = nullptr;
        if (SUCCEEDED(m_info->GetAccessRights(nullptr, SI_EDIT_PERMS, &access, &count, &default_row)) &&
            access)
            for (ULONG i = 0; i < count; ++i)
                if (access[i].mask && access[i].pszName)
                    m_rows.push_back(
                        {access[i].mask, access[i].pszName,
                         static_cast<BYTE>(access[i].dwFlags & VALID_INHERIT_FLAGS & ~INHERITED_ACE)});
        if (default_row < count && access)
            m_default = {
                access[default_row].mask, u"",
                static_cast<BYTE>(access[default_row].dwFlags & VALID_INHERIT_FLAGS & ~INHERITED_ACE)};

        PSECURITY_DESCRIPTOR sd = nullptr;
        HRESULT hr = m_info->GetSecurity(DACL_SECURITY_INFORMATION, &sd, FALSE);
        if (SUCCEEDED(hr) && sd) {
            read_dacl(sd);
            LocalFree(sd);
        } else {
            // Nothing read, nothing to write back.
            m_read_only = true;
            MessageBoxW(m_page, (u"The permissions could not be read. " + failure_text(hr)).c_str(),
                        u"Security", MB_ICONERROR);
        }

        add_column(ids::principals, 0, u"Name", 400);
        add_column(ids::rights, 0, u"Permission", 260);
        add_column(ids::rights, 1, u"Allow", 60);
        add_column(ids::rights, 2, u"Deny", 60);
        for (std::size_t i = 0; i < m_principals.size(); ++i)
            insert_row(ids::principals, static_cast<int>(i), m_principals[i].name);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            insert_row(ids::rights, static_cast<int>(i), m_rows[i].name);
        for (int id : {ids::name, ids::add, ids::remove, ids::allow, ids::deny})
            EnableWindow(GetDlgItem(m_page, id), !m_read_only);
        if (!m_principals.empty())
            select_row(ids::principals, 0);
        if (!m_rows.empty())
            select_row(ids::rights, 0);
        m_selected = m_principals.empty() ? -1 : 0;
        m_right = m_rows.empty() ? -1 : 0;
        show();
    }

    void read_dacl(PSECURITY_DESCRIPTOR sd) {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl)
            return;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* entry = nullptr;
            if (!GetAce(dacl, i, &entry))
                break;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            const bool known =
                header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE;
            if (!known || (header->AceFlags & INHERITED_ACE)) {
                const auto* bytes = static_cast<const BYTE*>(entry);
                auto& kept = (header->AceFlags & INHERITED_ACE) ? m_inherited : m_other;
                kept.emplace_back(bytes, bytes + header->AceSize);
                continue;
            }
            const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            PSID sid = const_cast<DWORD*>(&ace->SidStart);
            // Generic rights shown (and written back) as the object's own.
            UCHAR flags = header->AceFlags;
            ACCESS_MASK mask = ace->Mask;
            if (FAILED(m_info->MapGeneric(nullptr, &flags, &mask))) {
                flags = header->AceFlags;
                mask = ace->Mask;
            }
            principal& p = find_or_add(sid);
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                p.allow |= mask;
                p.allow_flags = flags;
            } else {
                p.deny |= mask;
                p.deny_flags = flags;
            }
        }
    }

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

    // The selected principal's marks in the rights list and the check boxes of the selected right.
    void show() {
        const principal* p = m_selected >= 0 ? &m_principals[static_cast<std::size_t>(m_selected)] : nullptr;
        SetDlgItemTextW(m_page, ids::rights_label,
                        p ? (u"Permissions for " + p->name).c_str() : u"Permissions");
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const ACCESS_MASK mask = m_rows[i].mask;
            set_cell(ids::rights, static_cast<int>(i), 1, p && (p->allow & mask) == mask ? u"Yes" : u"");
            set_cell(ids::rights, static_cast<int>(i), 2, p && (p->deny & mask) == mask ? u"Yes" : u"");
        }
        const bool can = p && m_right >= 0 && !m_read_only;
        const ACCESS_MASK mask = m_right >= 0 ? m_rows[static_cast<std::size_t>(m_right)].mask : 0;
        CheckDlgButton(m_page, ids::allow,
                       p && mask && (p->allow & mask) == mask ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(m_page, ids::deny,
                       p && mask && (p->deny & mask) == mask ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(m_page, ids::allow), can);
        EnableWindow(GetDlgItem(m_page, ids::deny), can);
        EnableWindow(GetDlgItem(m_page, ids::remove), p && !m_read_only);
    }

    void clicked(int id) {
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
            if (!set)
                flags = m_rows[static_cast<std::size_t>(m_right)].inherit;
            set |= mask;
            // A right is allowed or denied, not both.
            other &= ~mask;
        } else {
            set &= ~mask;
        }
        changed();
        show();
    }

    void add() {
        WCHAR name[256] = {};
        GetDlgItemTextW(m_page, ids::name, name, 256);
        if (!*name)
            return;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sid_bytes = sizeof sid;
        WCHAR domain[256];
        DWORD domain_chars = 256;
        SID_NAME_USE use;
        if (!LookupAccountNameW(nullptr, name, sid, &sid_bytes, domain, &domain_chars, &use)) {
            MessageBoxW(m_page, (u"No user or group is named \"" + std::u16string(name) + u"\".").c_str(),
                        u"Security", MB_ICONWARNING);
            return;
        }
        const std::size_t before = m_principals.size();
        principal& p = find_or_add(sid);
        const int index = static_cast<int>(&p - m_principals.data());
        if (m_principals.size() > before) {
            // A new principal gets the object's default access.
            p.allow = m_default.mask;
            p.allow_flags = m_default.inherit;
            insert_row(ids::principals, index, p.name);
            changed();
        }
        SetDlgItemTextW(m_page, ids::name, u"");
        m_selected = index;
        select_row(ids::principals, index);
        show();
    }

    void remove() {
        if (m_selected < 0)
            return;
        m_principals.erase(m_principals.begin() + m_selected);
        SendDlgItemMessageW(m_page, ids::principals, LVM_DELETEITEM, static_cast<WPARAM>(m_selected), 0);
        m_selected = std::min(m_selected, static_cast<int>(m_principals.size()) - 1);
        if (m_selected >= 0)
            select_row(ids::principals, m_selected);
        changed();
        show();
    }

    INT_PTR notified(const NMHDR& header) {
        if (header.hwndFrom == GetParent(m_page)) {
            switch (header.code) {
            case PSN_APPLY:
                SetWindowLongPtrW(m_page, DWLP_MSGRESULT,
                                  apply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
                return TRUE;
            case PSN_KILLACTIVE:
            case PSN_SETACTIVE:
            case PSN_QUERYCANCEL:
                SetWindowLongPtrW(m_page, DWLP_MSGRESULT, 0);
                return TRUE;
            default:
                return FALSE;
            }
        }
        if (header.code != LVN_ITEMCHANGED || m_selecting)
            return FALSE;
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if (!(change.uChanged & LVIF_STATE) || !(change.uNewState & LVIS_SELECTED))
            return FALSE;
        if (header.idFrom == static_cast<UINT_PTR>(ids::principals) && change.iItem >= 0 &&
            change.iItem < static_cast<int>(m_principals.size()))
            m_selected = change.iItem;
        else if (header.idFrom == static_cast<UINT_PTR>(ids::rights) && change.iItem >= 0 &&
                 change.iItem < static_cast<int>(m_rows.size()))
            m_right = change.iItem;
        else
            return FALSE;
        show();
        return TRUE;
    }

    // Writes the DACL when something changed; false (and the reason shown) when the object refused it.
    bool apply() {
        if (!m_dirty || m_read_only)
            return true;
        std::vector<BYTE> acl = build_dacl();
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
        HRESULT hr = m_info->SetSecurity(DACL_SECURITY_INFORMATION, &sd);
        if (FAILED(hr)) {
            MessageBoxW(m_page, (u"The permissions could not be saved. " + failure_text(hr)).c_str(),
                        u"Security", MB_ICONERROR);
            return false;
        }
        m_dirty = false;
        return true;
    }

    std::vector<BYTE> build_dacl() const {
        const DWORD entry_head = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
        DWORD bytes = sizeof(ACL);
        for (const auto& p : m_principals)
            bytes += (p.allow ? entry_head + static_cast<DWORD>(p.sid.size()) : 0) +
                     (p.deny ? entry_head + static_cast<DWORD>(p.sid.size()) : 0);
        for (const auto* kept : {&m_other, &m_inherited})
            for (const auto& raw : *kept)
                bytes += static_cast<DWORD>(raw.size());
        bytes = (bytes + 3) & ~3u;
        std::vector<BYTE> acl(bytes);
        auto* list = reinterpret_cast<PACL>(acl.data());
        InitializeAcl(list, bytes, ACL_REVISION);
        for (const auto& p : m_principals)
            if (p.deny)
                AddAccessDeniedAceEx(list, ACL_REVISION, p.deny_flags, p.deny,
                                     const_cast<BYTE*>(p.sid.data()));
        for (const auto& p : m_principals)
            if (p.allow)
                AddAccessAllowedAceEx(list, ACL_REVISION, p.allow_flags, p.allow,
                                      const_cast<BYTE*>(p.sid.data()));
        // The entries kept as they were go after the ones made.
        std::size_t end = sizeof(ACL);
        for (DWORD i = 0; i < list->AceCount; ++i)
            end += reinterpret_cast<const ACE_HEADER*>(acl.data() + end)->AceSize;
        for (const auto* kept : {&m_other, &m_inherited})
            for (const auto& raw : *kept) {
                std::memcpy(acl.data() + end, raw.data(), raw.size());
                end += raw.size();
                ++list->AceCount;
            }
        return acl;
    }

    void changed() {
        m_dirty = true;
        SendMessageW(GetParent(m_page), PSM_CHANGED, reinterpret_cast<WPARAM>(m_page), 0);
    }

    void add_column(int id, int index, const char16_t* text, int width) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = width;
        column.pszText = const_cast<LPWSTR>(text);
        SendDlgItemMessageW(m_page, id, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(&column));
    }

    void insert_row(int id, int index, const std::u16string& text) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = index;
        item.pszText = const_cast<LPWSTR>(text.c_str());
        SendDlgItemMessageW(m_page, id, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    void set_cell(int id, int index, int column, const char16_t* text) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<LPWSTR>(text);
        SendDlgItemMessageW(m_page, id, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(&item));
    }

    void select_row(int id, int index) {
        LVITEMW item{};
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        m_selecting = true;
        SendDlgItemMessageW(m_page, id, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(&item));
        m_selecting = false;
    }

    ISecurityInformation* m_info;
    SI_OBJECT_INFO m_object{};
    std::u16string m_title;
    std::u16string m_object_name;
    bool m_read_only = false;
    HWND m_page = nullptr;
    std::vector<access_row> m_rows;
    access_row m_default{0, u"", 0};
    std::vector<principal> m_principals;
    std::vector<std::vector<BYTE>> m_other;
    std::vector<std::vector<BYTE>> m_inherited;
    int m_selected = -1;
    int m_right = -1;
    bool m_dirty = false;
    bool m_selecting = false;
};

} // namespace

HPROPSHEETPAGE CreateSecurityPage(LPSECURITYINFO psi) {
    if (!psi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto* editor = new security_editor(psi);
        PROPSHEETPAGEW record = editor->record();
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
        if (!page)
            delete editor;
        return page;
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
    std::u16string caption = u"Permissions";
    {
        SI_OBJECT_INFO object{};
        if (psi->GetObjectInformation(&object) == S_OK && object.pszObjectName && *object.pszObjectName)
            caption = u"Permissions for " + std::u16string(object.pszObjectName);
    }
    HPROPSHEETPAGE page = CreateSecurityPage(psi);
    if (!page)
        return FALSE;
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.hwndParent = hwndOwner;
    header.pszCaption = caption.c_str();
    header.nPages = 1;
    header.phpage = &page;
    return PropertySheetW(&header) >= 0;
}
