// A modulator's or demodulator's settings sheet: the properties object over the device's ReadInfo and
// WriteProps, and its page "General" (M::page: the name, and where M::mask_unlock "Mask Unlock Alarm").
// The modulator's page shows "Allocation Flags" greyed: no record carries them. The name goes out in the
// allocator M names (props_text.h).
#pragma once

#include "props_text.h"

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/winuser.h>

#include <string>

namespace qx520l_ui::devices {

// The dialogs' ids in the resource script.
struct device_page_ids {
    static constexpr UINT demodulator_page = 203, modulator_page = 204;
    static constexpr int name = 202, mask_unlock = 212, available = 204, allocatable = 205;
};

LPWSTR task_copy(const std::u16string& text);

template <class M>
class device_properties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<device_properties<M>, typename M::model> {
public:
    BEGIN_COM_MAP(device_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    static constexpr UINT page_id = M::page;
    static constexpr bool mask_shown = M::mask_unlock;

    // ReadInfo into the held state; a failed read changes nothing.
    void load() {
        typename M::info read{};
        com::check(this->server()->ReadInfo(&read));
        name = read.Name ? read.Name : u"";
        alarm_count = read.AlarmCount;
        unit_name = read.UnitName ? read.UnitName : u"";
        if constexpr (M::mask_unlock)
            mask_unlock = read.MaskUnlockAlarm != 0;
        M::free_info(read);
    }

    // WriteProps with the name (and the flag as 1 or 0).
    void save() {
        typename M::props sent{};
        sent.Name = props_text<M>(name);
        if constexpr (M::mask_unlock)
            sent.MaskUnlockAlarm = mask_unlock ? 1 : 0;
        const HRESULT hr = this->server()->WriteProps(&sent);
        free_props_text<M>(sent.Name);
        com::check(hr);
    }

    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    std::u16string name;
    LONG alarm_count = 0;
    std::u16string unit_name;
    bool mask_unlock = false;
};

template <class T, class TProperties>
class device_general_page : public CBasePropertyPage<T, TProperties, TProperties::page_id> {
public:
    using CBasePropertyPage<T, TProperties, TProperties::page_id>::CBasePropertyPage;
    using ids = device_page_ids;

    void load_controls() {
        TProperties& p = *this->owner();
        SetDlgItemTextW(this->m_hWnd, ids::name, p.name.c_str());
        if (TProperties::mask_shown)
            this->put_check(ids::mask_unlock, p.mask_unlock);
    }
    void save_controls() {
        TProperties& p = *this->owner();
        this->m_current = ids::name;
        WCHAR buffer[1024] = {};
        GetDlgItemTextW(this->m_hWnd, ids::name, buffer, 1024);
        p.name = buffer;
        if (TProperties::mask_shown)
            p.mask_unlock = this->take_check(ids::mask_unlock);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if ((code == EN_CHANGE && id == ids::name) ||
            (code == BN_CLICKED && TProperties::mask_shown && id == ids::mask_unlock))
            this->set_modified();
        return false;
    }
};

template <class M>
HPROPSHEETPAGE device_properties<M>::create_page(UINT index) {
    return index == 0 ? CSimplePage<device_properties<M>, device_general_page>::create(this) : nullptr;
}

} // namespace qx520l_ui::devices
