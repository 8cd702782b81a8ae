// A unit's settings sheet: the properties object over the unit's ReadInfo and WriteProps, and its page
// "General" (the name, the address shown greyed and never sent, the subnet mask, the two SNMP communities
// in password edits and, where the model has it, "Enable Radio Devices"; hidden on the other models). The
// model's description M (unit_ui.h) adds: props (the WriteProps record), radio (whether it has the flag), and
// page ids.
#pragma once

#include "props_text.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <cstring>
#include <string>

namespace qx520l_ui::devices {

// The dialog's ids in the resource script.
struct unit_page_ids {
    static constexpr UINT page = 107;
    static constexpr int address = 201, name = 202, mask = 204, read_community = 206, write_community = 209,
                         radio = 211;
};

LPWSTR task_copy(const std::u16string& text);

template <class M>
class unit_properties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<unit_properties<M>, typename M::model> {
public:
    BEGIN_COM_MAP(unit_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    // ReadInfo into the held state; a failed read changes nothing.
    void load() {
        typename M::info read{};
        com::check(this->server()->ReadInfo(&read));
        name = read.Name ? read.Name : u"";
        alarm_count = read.AlarmCount;
        mask = read.Mask;
        address = read.Address;
        read_community = read.ReadCommunity ? read.ReadCommunity : u"";
        write_community = read.WriteCommunity ? read.WriteCommunity : u"";
        polling = read.PollingEnabled != 0;
        if constexpr (M::radio)
            radio = read.EnableRadio != 0;
        M::free_info(read);
    }

    // WriteProps with the held settings; the address is not sent.
    void save() {
        typename M::props sent{};
        sent.Name = props_text<M>(name);
        sent.Mask = mask;
        sent.ReadCommunity = props_text<M>(read_community);
        sent.WriteCommunity = props_text<M>(write_community);
        if constexpr (M::radio)
            sent.EnableRadio = radio ? 1 : 0;
        const HRESULT hr = this->server()->WriteProps(&sent);
        free_props_text<M>(sent.Name);
        free_props_text<M>(sent.ReadCommunity);
        free_props_text<M>(sent.WriteCommunity);
        com::check(hr);
        // The unit tells no event of a new name: its UI reads it again and tells its views.
        krx::com::com_ptr<ui::IUIObject> shown;
        if (SUCCEEDED(QueryInstanceUI(this->server(), ui::IID_IUIObject, shown.put_void())) && shown)
            shown->Refresh();
    }

    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    // The page shows "Enable Radio Devices" only where the model has the flag.
    static constexpr bool radio_shown = M::radio;

    std::u16string name;
    LONG alarm_count = 0;
    ULONG mask = 0;
    ULONG address = 0;
    std::u16string read_community;
    std::u16string write_community;
    bool polling = false;
    bool radio = false;
};

template <class T, class TProperties>
class unit_general_page : public CBasePropertyPage<T, TProperties, unit_page_ids::page> {
public:
    using CBasePropertyPage<T, TProperties, unit_page_ids::page>::CBasePropertyPage;
    using ids = unit_page_ids;

    void on_init_dialog() {
        if (!TProperties::radio_shown)
            ShowWindow(GetDlgItem(this->m_hWnd, ids::radio), SW_HIDE);
    }
    void load_controls() {
        TProperties& p = *this->owner();
        SendDlgItemMessageW(this->m_hWnd, ids::address, IPM_SETADDRESS, 0, static_cast<LPARAM>(p.address));
        SendDlgItemMessageW(this->m_hWnd, ids::mask, IPM_SETADDRESS, 0, static_cast<LPARAM>(p.mask));
        SetDlgItemTextW(this->m_hWnd, ids::name, p.name.c_str());
        SetDlgItemTextW(this->m_hWnd, ids::read_community, p.read_community.c_str());
        SetDlgItemTextW(this->m_hWnd, ids::write_community, p.write_community.c_str());
        this->put_check(ids::radio, p.radio);
    }
    void save_controls() {
        TProperties& p = *this->owner();
        p.name = text(ids::name);
        p.read_community = text(ids::read_community);
        p.write_community = text(ids::write_community);
        DWORD mask = 0;
        this->m_current = ids::mask;
        SendDlgItemMessageW(this->m_hWnd, ids::mask, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&mask));
        p.mask = mask;
        p.radio = this->take_check(ids::radio);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if ((code == EN_CHANGE && (id == ids::name || id == ids::mask || id == ids::read_community ||
                                   id == ids::write_community)) ||
            (code == BN_CLICKED && id == ids::radio))
            this->set_modified();
        return false;
    }

private:
    std::u16string text(int id) {
        this->m_current = id;
        WCHAR buffer[1024] = {};
        GetDlgItemTextW(this->m_hWnd, id, buffer, 1024);
        return buffer;
    }
};

template <class M>
HPROPSHEETPAGE unit_properties<M>::create_page(UINT index) {
    return index == 0 ? CSimplePage<unit_properties<M>, unit_general_page>::create(this) : nullptr;
}

} // namespace qx520l_ui::devices
