// The permissions editor: a property page (or a sheet of its own) over an object's ISecurityInformation.
// It lists the principals of the object's DACL (by their account names), Allow and Deny for each access
// row the object offers (inherited entries shown, not edited), adds a user or group by name and removes
// one; Apply and OK write the new DACL through SetSecurity. Cancel calls nothing. With SI_ADVANCED its
// Advanced button opens a sheet of every permission entry, the auditing page (SI_EDIT_AUDITS: the SACL)
// and the owner page (SI_EDIT_OWNER), each page writing its own part.
#pragma once

#include <win/guid.h>
#include <win/prsht.h>
#include <win/security.h>
#include <win/unknwn.h>

inline constexpr DWORD SI_EDIT_PERMS = 0x00000000;
inline constexpr DWORD SI_EDIT_OWNER = 0x00000001;
inline constexpr DWORD SI_EDIT_AUDITS = 0x00000002;
inline constexpr DWORD SI_CONTAINER = 0x00000004;
inline constexpr DWORD SI_READONLY = 0x00000008;
inline constexpr DWORD SI_ADVANCED = 0x00000010;
inline constexpr DWORD SI_RESET = 0x00000020;
inline constexpr DWORD SI_OWNER_READONLY = 0x00000040;
inline constexpr DWORD SI_EDIT_PROPERTIES = 0x00000080;
inline constexpr DWORD SI_OWNER_RECURSE = 0x00000100;
inline constexpr DWORD SI_NO_ACL_PROTECT = 0x00000200;
inline constexpr DWORD SI_NO_TREE_APPLY = 0x00000400;
inline constexpr DWORD SI_PAGE_TITLE = 0x00000800;
inline constexpr DWORD SI_SERVER_IS_DC = 0x00001000;
inline constexpr DWORD SI_RESET_DACL_TREE = 0x00004000;
inline constexpr DWORD SI_RESET_SACL_TREE = 0x00008000;
inline constexpr DWORD SI_OBJECT_GUID = 0x00010000;
inline constexpr DWORD SI_EDIT_EFFECTIVE = 0x00020000;
inline constexpr DWORD SI_RESET_DACL = 0x00040000;
inline constexpr DWORD SI_RESET_SACL = 0x00080000;
inline constexpr DWORD SI_RESET_OWNER = 0x00100000;
inline constexpr DWORD SI_NO_ADDITIONAL_PERMISSION = 0x00200000;
inline constexpr DWORD SI_EDIT_ALL = SI_EDIT_PERMS | SI_EDIT_OWNER | SI_EDIT_AUDITS;

struct SI_OBJECT_INFO {
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPWSTR pszServerName;
    LPWSTR pszObjectName;
    LPWSTR pszPageTitle; // with SI_PAGE_TITLE
    GUID guidObjectType;
};
using PSI_OBJECT_INFO = SI_OBJECT_INFO*;

// An access row: the rights it stands for, its name and where it shows (its low bits are the inherit
// flags an entry made from it gets).
inline constexpr DWORD SI_ACCESS_SPECIFIC = 0x00010000;
inline constexpr DWORD SI_ACCESS_GENERAL = 0x00020000;
inline constexpr DWORD SI_ACCESS_CONTAINER = 0x00040000;
inline constexpr DWORD SI_ACCESS_PROPERTY = 0x00080000;

struct SI_ACCESS {
    const GUID* pguid;
    ACCESS_MASK mask;
    LPCWSTR pszName;
    DWORD dwFlags;
};
using PSI_ACCESS = SI_ACCESS*;

struct SI_INHERIT_TYPE {
    const GUID* pguid;
    ULONG dwFlags;
    LPCWSTR pszName;
};
using PSI_INHERIT_TYPE = SI_INHERIT_TYPE*;

enum SI_PAGE_TYPE {
    SI_PAGE_PERM = 0,
    SI_PAGE_ADVPERM,
    SI_PAGE_AUDIT,
    SI_PAGE_OWNER,
    SI_PAGE_EFFECTIVE,
    SI_PAGE_TAKEOWNERSHIP
};

// The page's callback messages besides PSPCB_ADDREF, PSPCB_RELEASE and PSPCB_CREATE (win/prsht.h).
inline constexpr UINT PSPCB_SI_INITDIALOG = WM_USER + 1;

inline constexpr IID IID_ISecurityInformation = krx::guid("965FC360-16FF-11D0-91CB-00AA00BBB723");

struct ISecurityInformation : IUnknown {
    virtual HRESULT GetObjectInformation(PSI_OBJECT_INFO pObjectInfo) = 0;
    // The descriptor in a LocalAlloc block that the caller frees with LocalFree.
    virtual HRESULT GetSecurity(SECURITY_INFORMATION RequestedInformation,
                                PSECURITY_DESCRIPTOR* ppSecurityDescriptor, BOOL fDefault) = 0;
    virtual HRESULT SetSecurity(SECURITY_INFORMATION SecurityInformation,
                                PSECURITY_DESCRIPTOR pSecurityDescriptor) = 0;
    virtual HRESULT GetAccessRights(const GUID* pguidObjectType, DWORD dwFlags, PSI_ACCESS* ppAccess,
                                    ULONG* pcAccesses, ULONG* piDefaultAccess) = 0;
    virtual HRESULT MapGeneric(const GUID* pguidObjectType, UCHAR* pAceFlags, ACCESS_MASK* pMask) = 0;
    virtual HRESULT GetInheritTypes(PSI_INHERIT_TYPE* ppInheritTypes, ULONG* pcInheritTypes) = 0;
    virtual HRESULT PropertySheetPageCallback(HWND hwnd, UINT uMsg, SI_PAGE_TYPE uPage) = 0;

protected:
    ~ISecurityInformation() = default;
};
using LPSECURITYINFO = ISecurityInformation*;

// The editor's page, "Security" (or the object's page title): it holds a reference on psi until the
// sheet releases the page. Null (ERROR_INVALID_PARAMETER) for a null psi.
HPROPSHEETPAGE CreateSecurityPage(LPSECURITYINFO psi);
// A modal sheet "Permissions for <object name>" holding that page alone. FALSE when it cannot be shown.
BOOL EditSecurity(HWND hwndOwner, LPSECURITYINFO psi);

// The controls of the editor's page, by id.
namespace krx::ui::security_page {
inline constexpr int principals = 4001;   // report list: one row per principal
inline constexpr int name = 4002;         // the user or group to add
inline constexpr int add = 4003;          // button
inline constexpr int remove = 4004;       // button
inline constexpr int rights = 4005;       // report list: Permission, Allow, Deny
inline constexpr int allow = 4006;        // check box: the selected right allowed for the selected principal
inline constexpr int deny = 4007;         // check box: the selected right denied
inline constexpr int rights_label = 4008; // "Permissions for <principal>"
inline constexpr int advanced = 4010;     // button, shown with SI_ADVANCED
} // namespace krx::ui::security_page

// The advanced sheet's pages. The auditing page has the controls of the security page, by the same ids,
// with Success in place of Allow and Failure in place of Deny.
namespace krx::ui::advanced_page {
inline constexpr int entries = 4101; // report list: Type, Name, Permission, Inherited From
} // namespace krx::ui::advanced_page
namespace krx::ui::owner_page {
inline constexpr int current = 4201; // label: the owner's account name
inline constexpr int name = 4202;    // the user or group to make the owner
} // namespace krx::ui::owner_page
