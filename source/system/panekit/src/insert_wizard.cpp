// The insert-object wizard: one page listing the server classes of the caller's categories that have a
// class UI, and the class the user finishes with.
#include <panekit/panekit.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>

#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <win/comcat.h>
#include <win/commctrl.h>
#include <win/error.h>
#include <win/prsht.h>
#include <win/servprov.h>
#include <win/winuser.h>

#include <memory>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr int IDD_INSERT_WIZARD = 119;
constexpr int IDC_CLASSES = 1000;
constexpr int IDC_DESCRIPTION = 1003;
constexpr int IDC_NAME = 1013;
constexpr int IDC_SHOW_PAGES = 1012;

struct insert_wizard {
    const INSERTWIZARDINFO* info;
    CLSID chosen{};
    bool has_pages = false;
    bool show_pages = true;
    HWND page = nullptr;
    std::vector<std::unique_ptr<CLSID>> classes; // the rows' item data

    const CLSID* selected_class() const {
        const auto index = static_cast<int>(
            SendDlgItemMessageW(page, IDC_CLASSES, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (index < 0)
            return nullptr;
        LVITEMW row{};
        row.mask = LVIF_PARAM;
        row.iItem = index;
        if (!SendDlgItemMessageW(page, IDC_CLASSES, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)))
            return nullptr;
        return reinterpret_cast<const CLSID*>(row.lParam);
    }

    void update_buttons() {
        const bool selected = selected_class() != nullptr;
        EnableWindow(GetDlgItem(page, IDC_SHOW_PAGES), selected && has_pages);
        PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0,
                     static_cast<LPARAM>(selected ? PSWIZB_FINISH : PSWIZB_DISABLEDFINISH));
    }

    void add_class(const CLSID& clsid) {
        com_ptr<ui::IInformation> information;
        if (QueryClassUI(clsid, ui::IID_IInformation, information.put_void()) != S_OK || !information)
            return;
        HICON icon = nullptr;
        if (information->QueryIcon(0, 16, 16, &icon) != S_OK)
            return;
        WCHAR name[260] = {};
        const HRESULT named = information->QueryName(0, name, 260);
        if (FAILED(named)) {
            if (icon)
                DestroyIcon(icon);
            return;
        }
        name[259] = 0;
        classes.push_back(std::make_unique<CLSID>(clsid));
        LVITEMW row{};
        row.mask = LVIF_TEXT | LVIF_PARAM;
        row.iItem = static_cast<int>(classes.size());
        row.pszText = name;
        row.lParam = reinterpret_cast<LPARAM>(classes.back().get());
        SendDlgItemMessageW(page, IDC_CLASSES, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
        if (icon)
            DestroyIcon(icon);
    }

    void fill() {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        RECT rect{};
        GetWindowRect(GetDlgItem(page, IDC_CLASSES), &rect);
        column.cx = rect.right - rect.left;
        column.pszText = const_cast<WCHAR*>(u"Name");
        SendDlgItemMessageW(page, IDC_CLASSES, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

        com_ptr<ICatInformation> categories;
        if (FAILED(info->services->QueryService(CLSID_StdComponentCategoriesMgr, IID_ICatInformation,
                                                categories.put_void())) ||
            !categories)
            return;
        com_ptr<IEnumGUID> found;
        if (FAILED(categories->EnumClassesOfCategories(info->implemented_count, info->implemented,
                                                       info->required_count, info->required, found.put())) ||
            !found)
            return;
        constexpr ULONG batch = 16;
        for (;;) {
            CLSID ids[batch];
            ULONG count = 0;
            const HRESULT hr = found->Next(batch, ids, &count);
            if (FAILED(hr))
                return;
            for (ULONG i = 0; i < count && i < batch; ++i)
                add_class(ids[i]);
            if (hr != S_OK)
                return;
        }
    }

    void item_changed(const NMLISTVIEW& change) {
        if (!(change.uChanged & LVIF_STATE))
            return;
        if (change.uNewState & LVIS_SELECTED) {
            const auto* clsid = reinterpret_cast<const CLSID*>(change.lParam);
            if (!clsid)
                return;
            com_ptr<ui::IInformation> information;
            if (FAILED(QueryClassUI(*clsid, ui::IID_IInformation, information.put_void())) || !information)
                return;
            com_ptr<IUnknown> creator;
            const HRESULT pages = QueryClassUI(*clsid, ui::IID_ICreateObjectProperties, creator.put_void());
            if (pages != S_OK && pages != E_NOINTERFACE)
                return;
            WCHAR text[260] = {};
            SetDlgItemTextW(page, IDC_NAME,
                            SUCCEEDED(information->QueryName(0x80000000u, text, 260)) ? text : u".");
            text[0] = 0;
            SetDlgItemTextW(page, IDC_DESCRIPTION,
                            SUCCEEDED(information->QueryName(0x80000001u, text, 260)) ? text : u".");
            HICON icon = nullptr;
            if (SUCCEEDED(information->QueryIcon(0, 48, 48, &icon)) && icon)
                DestroyIcon(icon); // the layer's icon control shows none yet
        } else {
            SetDlgItemTextW(page, IDC_NAME, u"");
            SetDlgItemTextW(page, IDC_DESCRIPTION, u"");
        }
        update_buttons();
    }

    bool notify(const NMHDR& header, LRESULT& result) {
        result = 0;
        if (header.idFrom == static_cast<UINT_PTR>(IDC_CLASSES)) {
            if (header.code == LVN_ITEMCHANGED)
                item_changed(reinterpret_cast<const NMLISTVIEW&>(header));
            return header.code == LVN_ITEMCHANGED;
        }
        switch (header.code) {
        case PSN_SETACTIVE:
            CheckDlgButton(page, IDC_SHOW_PAGES, show_pages ? BST_CHECKED : BST_UNCHECKED);
            update_buttons();
            return true;
        case PSN_KILLACTIVE:
            return true;
        case PSN_WIZFINISH:
            // A sheet that keeps Finish enabled without a selection would end with no class: refused.
            if (const CLSID* clsid = selected_class())
                chosen = *clsid;
            else
                result = TRUE;
            return true;
        default:
            return false;
        }
    }

    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<insert_wizard*>(GetWindowLongPtrW(window, DWLP_USER));
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<insert_wizard*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
            SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->page = window;
            com::ignore_errors([&] { self->fill(); });
            com::ignore_errors([&] { self->update_buttons(); });
            return TRUE;
        }
        if (!self)
            return FALSE;
        bool handled = false;
        LRESULT result = 0;
        com::ignore_errors([&] {
            if (message == WM_NOTIFY) {
                handled = self->notify(*reinterpret_cast<const NMHDR*>(lParam), result);
            } else if (message == WM_COMMAND && LOWORD(wParam) == IDC_SHOW_PAGES &&
                       HIWORD(wParam) == BN_CLICKED) {
                self->show_pages = IsDlgButtonChecked(window, IDC_SHOW_PAGES) == BST_CHECKED;
                self->update_buttons();
                handled = true;
            }
        });
        if (message == WM_NCDESTROY)
            SetWindowLongPtrW(window, DWLP_USER, 0);
        if (handled)
            SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return handled ? TRUE : FALSE;
    }
};

} // namespace

KRX_PANEKIT_API HRESULT ObjectInsertWizard(const INSERTWIZARDINFO* info, CLSID* clsid,
                                           ui::IObjectProperties** properties) {
    if (properties)
        *properties = nullptr;
    if (!info || !clsid || !info->services)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        HWND owner = nullptr;
        if (info->owner)
            com::check(info->owner->GetWindow(&owner));
        insert_wizard wizard;
        wizard.info = info;

        PROPSHEETPAGEW record{};
        record.dwSize = sizeof record;
        record.dwFlags = PSP_USETITLE;
        record.hInstance = krx::platform::this_module();
        record.pszTemplate = MAKEINTRESOURCEW(IDD_INSERT_WIZARD);
        record.pszTitle = u"Insert Object Wizard";
        record.pfnDlgProc = insert_wizard::procedure;
        record.lParam = reinterpret_cast<LPARAM>(&wizard);
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&record);
        if (!page)
            return HRESULT_FROM_WIN32(GetLastError());

        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_WIZARD;
        header.hwndParent = owner;
        header.hInstance = krx::platform::this_module();
        header.nPages = 1;
        header.phpage = &page;
        const INT_PTR answer = PropertySheetW(&header);
        if (answer < 0)
            return HRESULT_FROM_WIN32(GetLastError());
        if (answer != 1)
            return S_FALSE;
        *clsid = wizard.chosen;
        return S_OK;
    });
}
