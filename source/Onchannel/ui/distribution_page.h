// The "Distribution Lists" page (template 212) of both in-band sheets, over its owner's policy_data: one
// row per list in address order, its level as the row's state image (stepped by a click on it: three
// levels on the subnet's page, two on the manager's), destination and name edited in place, and "Insert",
// "Modify" and "Remove" on a right click, the first two through "Distribution List" (template 213). A
// refused edit shows its text under the list and the cell keeps its text.
#pragma once

#include "onchannel_resource_ids.h"
#include "policy.h"

#include <panekit/custom_list_view.h>
#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <subnet/subnet.h>

#include <win/commctrl.h>
#include <win/winuser.h>

#include <string>

namespace onchannel_console {

// Four decimal octets of 0 to 255, each with an optional "+", separated by "."; what follows the fourth
// is ignored. The first is the most significant.
ULONG read_address(const WCHAR* text);
std::u16string address_text(ULONG address);

// "Distribution List": a copy of one list with its destination (editable for a new list only), name and
// sites. The sites show by the names of the subnets their monikers bind to through the subnet manager
// ("invalid subnet" for one that no longer binds); Add Site picks a subnet with the in-band extension in
// the select-object dialog. OK reads the name and destination into the copy.
class CDistributionListDlg : public CRichDialogImpl<CDistributionListDlg> {
public:
    static constexpr UINT IDD = IDD_DISTRIBUTION;

    CDistributionListDlg(ULONG address, distribution_list list, ISubnetManager* manager, bool new_list)
        : address(address), list(std::move(list)), m_manager(manager), m_new(new_list) {}

    void on_init_dialog();
    void load_controls();
    void save_controls();
    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    ULONG address;
    distribution_list list;

private:
    void add_site_row(IMoniker* site, IBindCtx* context);
    void add_site();
    void remove_site();

    krx::com::com_ptr<ISubnetManager> m_manager;
    bool m_new;
};

template <class T, class TProperties>
class distribution_page : public CBasePropertyPage<T, TProperties, IDD_DISTRIBUTION_LISTS> {
public:
    using CBasePropertyPage<T, TProperties, IDD_DISTRIBUTION_LISTS>::CBasePropertyPage;

    static constexpr LONG levels = TProperties::inherits ? 3 : 2;

    CCustomListViewCtrl& lists() noexcept { return m_list; }

    void on_init_dialog() {
        m_list.Attach(this->m_hWnd, IDC_DISTRIBUTION_LIST);
        HWND list = m_list.list();
        constexpr LPARAM styles = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
        const std::pair<const WCHAR*, int> columns[] = {{u"Destination", 96}, {u"Name", 172}};
        for (std::size_t i = 0; i < 2; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[i].second;
            column.pszText = const_cast<WCHAR*>(columns[i].first);
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
    }

    void load_controls() {
        HWND list = m_list.list();
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        int row = 0;
        for (const auto& [address, entry] : this->owner()->policy().distribution) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_STATE;
            item.iItem = row;
            item.pszText = const_cast<WCHAR*>(u"");
            item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(level(entry.enabled)) + 1);
            item.stateMask = LVIS_STATEIMAGEMASK;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            cell(row, 0, address_text(address));
            cell(row, 1, entry.name);
            ++row;
        }
    }

    bool on_message(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
        if (message != WM_NOTIFY)
            return false;
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->idFrom != IDC_DISTRIBUTION_LIST)
            return false;
        switch (header->code) {
        case NM_CLICK:
        case NM_DBLCLK:
            result = 0;
            return state_icon_click(*reinterpret_cast<const NMITEMACTIVATE*>(header));
        case NM_RCLICK:
            context_menu(*reinterpret_cast<const NMITEMACTIVATE*>(header));
            result = 0;
            return true;
        case LVN_BEGINLABELEDITW:
            result = FALSE;
            return true;
        case LVN_ENDLABELEDITW:
            result = end_edit(*reinterpret_cast<const NMLVDISPINFOW*>(header));
            return true;
        default:
            return false;
        }
    }

private:
    static LONG level(LONG value) { return value >= 0 && value < levels ? value : levels - 1; }

    void cell(int row, int column, const std::u16string& text) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<WCHAR*>(text.c_str());
        SendMessageW(m_list.list(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }

    // The list of a row, found by the address its first cell shows; null when none.
    distribution_list* entry_of(int row, ULONG* address = nullptr) {
        if (row < 0)
            return nullptr;
        WCHAR text[260] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(m_list.list(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        const ULONG key = read_address(text);
        auto& map = this->owner()->policy().distribution;
        const auto found = map.find(key);
        if (found == map.end())
            return nullptr;
        if (address)
            *address = key;
        return &found->second;
    }

    bool state_icon_click(const NMITEMACTIVATE& click) {
        if (click.iItem < 0)
            return false;
        LVHITTESTINFO hit{};
        hit.pt = click.ptAction;
        SendMessageW(m_list.list(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags != LVHT_ONITEMSTATEICON || hit.iItem != click.iItem)
            return false;
        try {
            distribution_list* entry = entry_of(click.iItem);
            if (!entry)
                return true;
            entry->enabled = (level(entry->enabled) + 1) % levels;
            LVITEMW item{};
            item.stateMask = LVIS_STATEIMAGEMASK;
            item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(entry->enabled) + 1);
            SendMessageW(m_list.list(), LVM_SETITEMSTATE, static_cast<WPARAM>(click.iItem),
                         reinterpret_cast<LPARAM>(&item));
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Operation Failed", e);
        }
        return true;
    }

    LRESULT end_edit(const NMLVDISPINFOW& info) {
        if (!info.item.pszText)
            return TRUE;
        try {
            ULONG address = 0;
            distribution_list* entry = entry_of(info.item.iItem, &address);
            if (!entry)
                return TRUE;
            if (info.item.iSubItem == 1) {
                if (entry->name == info.item.pszText)
                    return TRUE;
                entry->name = info.item.pszText;
                this->set_modified();
            } else if (info.item.iSubItem == 0) {
                const ULONG moved = read_address(info.item.pszText);
                if (moved == address)
                    return TRUE;
                auto& map = this->owner()->policy().distribution;
                if (map.contains(moved))
                    throw generic_error(u"address already in use");
                distribution_list copy = *entry;
                map.erase(address);
                map.emplace(moved, std::move(copy));
                this->set_modified();
            }
            return TRUE;
        } catch (const ::error& e) {
            this->show(e, this->below(m_list.list()));
            return FALSE;
        }
    }

    void context_menu(const NMITEMACTIVATE& click) {
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        AppendMenuW(menu, MF_STRING, 1, u"Insert");
        if (click.iItem >= 0) {
            AppendMenuW(menu, MF_STRING, 2, u"Modify");
            AppendMenuW(menu, MF_STRING, 3, u"Remove");
        }
        const UINT chosen =
            static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, click.ptAction.x,
                                             click.ptAction.y, 0, this->m_hWnd, nullptr));
        DestroyMenu(menu);
        if (chosen == 1)
            insert();
        else if (chosen == 2)
            modify(click.iItem);
        else if (chosen == 3)
            remove(click.iItem);
    }

    void insert() {
        try {
            CDistributionListDlg dialog(0, {}, this->owner()->subnet_manager().get(), true);
            if (dialog.DoModal(this->m_hWnd) != IDOK)
                return;
            auto& map = this->owner()->policy().distribution;
            if (map.contains(dialog.address))
                throw generic_error(u"address already in use");
            map.emplace(dialog.address, dialog.list);
            this->m_loading = true;
            load_controls();
            this->m_loading = false;
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Insert Failed!", e);
        }
    }

    void modify(int row) {
        try {
            ULONG address = 0;
            distribution_list* entry = entry_of(row, &address);
            if (!entry)
                return;
            CDistributionListDlg dialog(address, *entry, this->owner()->subnet_manager().get(), false);
            if (dialog.DoModal(this->m_hWnd) != IDOK)
                return;
            entry->name = dialog.list.name;
            entry->sites = dialog.list.sites;
            cell(row, 1, entry->name);
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Operation Failed", e);
        }
    }

    void remove(int row) {
        try {
            ULONG address = 0;
            if (!entry_of(row, &address))
                return;
            this->owner()->policy().distribution.erase(address);
            SendMessageW(m_list.list(), LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Operation Failed", e);
        }
    }

    CCustomListViewCtrl m_list;
};

} // namespace onchannel_console
