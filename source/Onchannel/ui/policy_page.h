// The "Policy" page (template 205) of both in-band sheets, over its owner's policy_data (owner()->policy()):
//  - the subnet's (TProperties::inherits): boxes and the application levels step 0 -> 1 -> 2 -> 0 (2 is
//    Inherit, shown greyed or as the third state image), "Modem" shown and 247 the policy's extra block as
//    the remote modulator's device UI writes it; only the bounds of an application are edited in place;
//  - the manager's: two states, "Modem" hidden, every column edited in place, "Insert" and "Remove" on a
//    right click, a new application asked in "Application Policy" (template 206).
// Leaving the page reads the bounds first (a minimum above the maximum is refused under the maximum, and
// nothing further is read), then the excess and the boxes. EnableManual is not shown and passes through.
#pragma once

#include "modem_extra.h"
#include "onchannel_resource_ids.h"
#include "policy.h"

#include <panekit/custom_list_view.h>
#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <win/commctrl.h>
#include <win/winuser.h>

#include <array>
#include <string>
#include <utility>

namespace onchannel_console {

using bit_rate_value = number<service::bitrate_traits>;

struct policy_texts {
    static constexpr const WCHAR* edit_failed = u"Edit Field Failed";
};

// A decimal with its unit, in what a signed 32-bit bit rate holds; nothing may follow it.
LONG read_bit_rate(const WCHAR* text);
// An application type: an unsigned 8-bit decimal, "+" allowed.
BYTE read_application_type(const WCHAR* text);
std::u16string bit_rate_text(LONG value);
std::u16string decimal_text(unsigned value);

// "Application Policy" (template 206): a new application policy of the manager's page, written straight
// into the entry it is given.
class CAppPolicyDlg : public CRichDialogImpl<CAppPolicyDlg> {
public:
    static constexpr UINT IDD = IDD_APPLICATION_POLICY;

    explicit CAppPolicyDlg(application_policy& entry) : m_entry(entry) {}

    void load_controls() {
        put_check(IDC_APP_ENABLED, m_entry.enabled == 1);
        set(IDC_APP_TYPE, decimal_text(m_entry.type));
        set(IDC_POLICY_MINIMUM, bit_rate_text(m_entry.minimum));
        set(IDC_POLICY_MAXIMUM, bit_rate_text(m_entry.maximum));
    }
    void save_controls() {
        m_entry.enabled = take_check(IDC_APP_ENABLED) ? 1 : 0;
        m_entry.type = read_application_type(text(IDC_APP_TYPE).c_str());
        m_entry.minimum = read_bit_rate(text(IDC_POLICY_MINIMUM).c_str());
        m_entry.maximum = read_bit_rate(text(IDC_POLICY_MAXIMUM).c_str());
        if (m_entry.minimum > m_entry.maximum)
            throw generic_error(u"Policy minimum must smaller or equal to policy maximum.");
    }

private:
    void set(int id, const std::u16string& value) {
        m_current = id;
        SetDlgItemTextW(m_hWnd, id, value.c_str());
    }
    std::u16string text(int id) {
        m_current = id;
        WCHAR buffer[1024] = {};
        GetDlgItemTextW(m_hWnd, id, buffer, 1024);
        return buffer;
    }

    application_policy& m_entry;
};

template <class T, class TProperties>
class policy_page : public CBasePropertyPage<T, TProperties, IDD_POLICY> {
public:
    using CBasePropertyPage<T, TProperties, IDD_POLICY>::CBasePropertyPage;

    static constexpr bool inherits = TProperties::inherits;
    static constexpr LONG levels = inherits ? 3 : 2;

    // The list's editing, for the toolkit to give editors and the user's hand.
    CCustomListViewCtrl& applications() noexcept { return m_list; }

    void on_init_dialog() {
        m_list.Attach(this->m_hWnd, IDC_POLICY_APPLICATIONS);
        HWND list = m_list.list();
        constexpr LPARAM styles = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES;
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, styles, styles);
        static constexpr std::array<std::pair<const WCHAR*, int>, 3> columns = {
            {{u"Type", 44}, {u"Minimum", 65}, {u"Maximum", 65}}};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[i].second;
            column.pszText = const_cast<WCHAR*>(columns[i].first);
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        HWND modem = GetDlgItem(this->m_hWnd, IDC_POLICY_MODEM);
        if constexpr (!inherits) {
            ShowWindow(modem, SW_HIDE);
            EnableWindow(modem, FALSE);
        }
    }

    void load_controls() {
        const policy_data& d = this->owner()->policy();
        if constexpr (inherits)
            EnableWindow(GetDlgItem(this->m_hWnd, IDC_POLICY_MODEM), d.extra.empty() ? FALSE : TRUE);
        this->put(IDC_POLICY_MINIMUM, bit_rate_value{d.minimum});
        this->put(IDC_POLICY_MAXIMUM, bit_rate_value{d.maximum});
        this->put(IDC_POLICY_EXCESS, bit_rate_value{d.excess});
        m_states = {level(d.enable_load), level(d.enable_pelp), level(d.enable_scheduled)};
        for (std::size_t i = 0; i < boxes.size(); ++i)
            show_state(i);
        SendMessageW(m_list.list(), LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < d.applications.size(); ++i)
            insert_row(static_cast<int>(i), d.applications[i]);
        if constexpr (inherits) {
            this->m_current = IDC_POLICY_EXTRA;
            WCHAR text[260] = u"N/A";
            this->owner()->format_policy_extra(text, 260);
            SetDlgItemTextW(this->m_hWnd, IDC_POLICY_EXTRA, text);
        }
    }

    void save_controls() {
        policy_data& d = this->owner()->policy();
        d.minimum = take_bit_rate(IDC_POLICY_MINIMUM);
        d.maximum = take_bit_rate(IDC_POLICY_MAXIMUM);
        if (d.minimum > d.maximum)
            throw generic_error(u"Site minimum must be smaller or equal to site maximum.");
        d.excess = take_bit_rate(IDC_POLICY_EXCESS);
        d.enable_load = m_states[0];
        d.enable_pelp = m_states[1];
        d.enable_scheduled = m_states[2];
        SendMessageW(m_list.list(), LVM_DELETEALLITEMS, 0, 0);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->idFrom == IDC_POLICY_APPLICATIONS)
                return list_notify(*header, result);
            return false;
        }
        if (message != WM_COMMAND || this->loading())
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE &&
            (id == IDC_POLICY_EXCESS || id == IDC_POLICY_MINIMUM || id == IDC_POLICY_MAXIMUM)) {
            this->set_modified();
        } else if (code == BN_CLICKED) {
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i] == id) {
                    m_states[i] = (m_states[i] + 1) % levels;
                    show_state(i);
                    this->set_modified();
                }
            if constexpr (inherits)
                if (id == IDC_POLICY_MODEM)
                    edit_extra();
        }
        return false;
    }

private:
    static constexpr std::array<int, 3> boxes = {IDC_POLICY_LOAD, IDC_POLICY_AUTOMATIC, IDC_POLICY_SCHEDULED};

    // A stored level as the page shows it; one it cannot show as the last it can.
    static LONG level(LONG value) { return value >= 0 && value < levels ? value : levels - 1; }

    // The subnet's policy block in "Modem Extra" over the remote modulator's editor, 247 written anew;
    // failures under "Edit Advanced Failed!".
    void edit_extra() {
        try {
            auto& owner = *this->owner();
            if (!edit_modem_extra(this->m_hWnd, owner.data.remote_modulator.get(), owner.policy().extra))
                return;
            this->set_modified();
            WCHAR text[260] = u"N/A";
            owner.format_policy_extra(text, 260);
            SetDlgItemTextW(this->m_hWnd, IDC_POLICY_EXTRA, text);
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Edit Advanced Failed!", e);
        }
    }

    void show_state(std::size_t box) {
        CheckDlgButton(this->m_hWnd, boxes[box], static_cast<UINT>(m_states[box]));
    }

    LONG take_bit_rate(int id) {
        this->m_current = id;
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        return read_bit_rate(text);
    }

    void insert_row(int row, const application_policy& a) {
        HWND list = m_list.list();
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = row;
        item.pszText = const_cast<WCHAR*>(u"");
        item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(level(a.enabled)) + 1);
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        cell(row, 0, decimal_text(a.type));
        cell(row, 1, bit_rate_text(a.minimum));
        cell(row, 2, bit_rate_text(a.maximum));
    }

    void cell(int row, int column, const std::u16string& text) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<WCHAR*>(text.c_str());
        SendMessageW(m_list.list(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }

    bool list_notify(const NMHDR& header, LRESULT& result) {
        switch (header.code) {
        case NM_CLICK:
        case NM_DBLCLK:
            result = 0;
            return state_icon_click(reinterpret_cast<const NMITEMACTIVATE&>(header));
        case NM_RCLICK:
            if constexpr (!inherits)
                context_menu(reinterpret_cast<const NMITEMACTIVATE&>(header));
            result = 0;
            return true;
        case LVN_BEGINLABELEDITW: {
            const auto& info = reinterpret_cast<const NMLVDISPINFOW&>(header);
            result = inherits && info.item.iSubItem == 0 ? TRUE : FALSE;
            return true;
        }
        case LVN_ENDLABELEDITW:
            result = end_edit(const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)));
            return true;
        default:
            return false;
        }
    }

    // Only a click exactly on a row's state icon steps its level (the platform hit-tests rows; the icon is
    // column 0's). The entry's level is the one stepped, as a list with check boxes turns its own box
    // first, and the row shows it as image level + 1.
    bool state_icon_click(const NMITEMACTIVATE& click) {
        if (click.iItem < 0)
            return false;
        LVHITTESTINFO hit{};
        hit.pt = click.ptAction;
        SendMessageW(m_list.list(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags != LVHT_ONITEMSTATEICON || hit.iItem != click.iItem)
            return false;
        std::vector<application_policy>& applications = this->owner()->policy().applications;
        if (static_cast<std::size_t>(click.iItem) >= applications.size())
            return false;
        application_policy& entry = applications[static_cast<std::size_t>(click.iItem)];
        entry.enabled = (level(entry.enabled) + 1) % levels;
        show_level(click.iItem, entry.enabled);
        this->set_modified();
        return true;
    }

    void show_level(int row, LONG value) {
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(level(value)) + 1);
        SendMessageW(m_list.list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }

    // The edited text read into the row's entry and written back normalised; a refusal in a box, the
    // entry and the cell as they were.
    LRESULT end_edit(NMLVDISPINFOW& info) {
        if (!info.item.pszText)
            return TRUE;
        std::vector<application_policy>& applications = this->owner()->policy().applications;
        if (info.item.iItem < 0 || static_cast<std::size_t>(info.item.iItem) >= applications.size())
            return FALSE;
        application_policy& entry = applications[static_cast<std::size_t>(info.item.iItem)];
        try {
            std::u16string shown;
            switch (info.item.iSubItem) {
            case 0:
                entry.type = read_application_type(info.item.pszText);
                shown = decimal_text(entry.type);
                break;
            case 1: {
                const LONG value = read_bit_rate(info.item.pszText);
                if (value > entry.maximum)
                    throw generic_error(
                        u"Cannot set application minimum to a value greater than the maximum.");
                entry.minimum = value;
                shown = bit_rate_text(value);
                break;
            }
            case 2: {
                const LONG value = read_bit_rate(info.item.pszText);
                if (value < entry.minimum)
                    throw generic_error(u"Cannot set application maximum to a value less than the minimum.");
                entry.maximum = value;
                shown = bit_rate_text(value);
                break;
            }
            default:
                return FALSE;
            }
            const std::size_t n = shown.size() < CCustomListViewCtrl::text_capacity - 1
                                      ? shown.size()
                                      : CCustomListViewCtrl::text_capacity - 1;
            shown.copy(info.item.pszText, n);
            info.item.pszText[n] = 0;
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, policy_texts::edit_failed, e);
            return FALSE;
        }
        this->set_modified();
        return TRUE;
    }

    void context_menu(const NMITEMACTIVATE& click) {
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        AppendMenuW(menu, MF_STRING, 1, u"Insert");
        if (click.iItem >= 0)
            AppendMenuW(menu, MF_STRING, 2, u"Remove");
        const POINT at = click.ptAction;
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, this->m_hWnd, nullptr));
        DestroyMenu(menu);
        std::vector<application_policy>& applications = this->owner()->policy().applications;
        if (chosen == 1) {
            application_policy entry{0, 1, 8000, 128000};
            CAppPolicyDlg dialog(entry);
            if (dialog.DoModal(this->m_hWnd) != IDOK)
                return;
            this->m_loading = true;
            insert_row(static_cast<int>(applications.size()), entry);
            this->m_loading = false;
            applications.push_back(entry);
            this->set_modified();
        } else if (chosen == 2 && static_cast<std::size_t>(click.iItem) < applications.size()) {
            if (MessageBoxW(this->m_hWnd, u"Remove Application Policy", u"Are you sure?",
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            SendMessageW(m_list.list(), LVM_DELETEITEM, static_cast<WPARAM>(click.iItem), 0);
            applications.erase(applications.begin() + click.iItem);
            this->set_modified();
        }
    }

    CCustomListViewCtrl m_list;
    std::array<LONG, 3> m_states{};
};

} // namespace onchannel_console
