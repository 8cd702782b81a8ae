// The instance UI of a modulator or demodulator object of the SNMP driver, over a kind's description D:
//
//     struct D {
//         using model = IQx410LDemodulator;       // Refresh, ReadInfo, WriteProps, Read/WriteVariables
//         using info = QX_demodulator_info;       // Name, AlarmCount, UnitName, the columns' fields
//         using record = QX410L_demodulator_variables;
//         using props = QX_demodulator_props;     // WriteProps: Name, and MaskUnlockAlarm where mask_unlock
//         static constexpr UINT icon = 205;
//         static constexpr UINT page = 203;       // the General page's dialog
//         static constexpr bool mask_unlock = true;
//         static constexpr ULONG columns = 5;
//         static const WCHAR* column_name(ULONG);
//         static void column_text(const info&, ULONG, io::text::output_stream<WCHAR>&);
//         static std::span<const devices::record_row> rows();
//         static void free_info(info&) noexcept;  // the record's strings (BSTRs)
//     };
//
// The name is "<name> on <unit name>" from the information record, read again at most once a second while
// nobody listens; the columns come from the record as last read; one view, the parameter view over a
// record_configuration; no menu. The first ui::IItemStatusEvents listener advises the sinks on the
// device's alarm count and refresh events, the last unadvises them; a refresh event reads the record
// again and announces every column, so that a listened row follows the modem.
#pragma once

#include "devices/event_sinks.h"
#include "devices/record_configuration.h"
#include "devices/unit_ui.h"
#include "qx410/qx410_ui.h"
#include "qx410/qx410_values.h"

#include <MibDevice/mib_device.h>
#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/winuser.h>

#include <algorithm>
#include <string>

namespace qx520l_ui::qx410 {

// The settings sheet of a device: ReadInfo into the held state, WriteProps with the name (and the
// demodulator's flag, sent as 0 or 1).
template <class D>
class device_properties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<device_properties<D>, typename D::model> {
public:
    BEGIN_COM_MAP(device_properties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    static constexpr UINT page_id = D::page;
    static constexpr bool mask_flag = D::mask_unlock;

    void load() {
        typename D::info read{};
        com::check(this->server()->ReadInfo(&read));
        name = read.Name ? read.Name : u"";
        unit_name = read.UnitName ? read.UnitName : u"";
        alarm_count = read.AlarmCount;
        if constexpr (D::mask_unlock)
            mask_unlock = read.MaskUnlockAlarm != 0;
        D::free_info(read);
    }
    void save() {
        typename D::props sent{};
        sent.Name = bstr_copy(name);
        if constexpr (D::mask_unlock)
            sent.MaskUnlockAlarm = mask_unlock ? 1 : 0;
        const HRESULT hr = this->server()->WriteProps(&sent);
        SysFreeString(sent.Name);
        com::check(hr);
    }

    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    std::u16string name;
    std::u16string unit_name;
    LONG alarm_count = -1;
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
        if constexpr (TProperties::mask_flag)
            this->put_check(ids::mask_unlock, p.mask_unlock);
    }
    void save_controls() {
        TProperties& p = *this->owner();
        this->m_current = ids::name;
        WCHAR buffer[1024] = {};
        GetDlgItemTextW(this->m_hWnd, ids::name, buffer, 1024);
        p.name = buffer;
        if constexpr (TProperties::mask_flag)
            p.mask_unlock = this->take_check(ids::mask_unlock);
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if ((code == EN_CHANGE && id == ids::name) ||
            (code == BN_CLICKED && TProperties::mask_flag && id == ids::mask_unlock))
            this->set_modified();
        return false;
    }
};

template <class D>
HPROPSHEETPAGE device_properties<D>::create_page(UINT index) {
    return index == 0 ? CSimplePage<device_properties<D>, device_general_page>::create(this) : nullptr;
}

template <class D>
class device_instance_ui : public CComObjectRootEx<CComSingleThreadModel>,
                           public ProxyIConnectionPointBase<device_instance_ui<D>>,
                           public IConnectionPointContainerImpl<device_instance_ui<D>>,
                           public CProxyItemStatusEvents<device_instance_ui<D>>,
                           public IItemStatusImpl<device_instance_ui<D>>,
                           public IInformationImpl<device_instance_ui<D>>,
                           public CInstanceUI<device_instance_ui<D>, typename D::model>,
                           public refresh_timer<device_instance_ui<D>, 1>,
                           public IUIObjectImpl<device_instance_ui<D>>,
                           public IViewableImpl<device_instance_ui<D>>,
                           public ICreateObjectPropertiesImpl<device_instance_ui<D>, device_properties<D>> {
public:
    using self = device_instance_ui;
    using model = typename D::model;
    using info = typename D::info;
    using configuration = devices::record_configuration<model, typename D::record, ISnmpDeviceEvents>;

    BEGIN_COM_MAP(device_instance_ui)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(device_instance_ui)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    END_CONNECTION_POINT_MAP()

    ~device_instance_ui() {
        m_object_sink.unadvise();
        m_alarm_sink.unadvise();
        clear_info();
    }

    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (inner)
            *inner = nullptr;
        return CInstanceUI<self, model>::create(object, outer, inner);
    }

    // The device's interface, then a first read: an object without it, or whose read fails, gets no UI.
    HRESULT bind(IUnknown* object) {
        if (HRESULT hr = CInstanceUI<self, model>::bind(object); FAILED(hr))
            return hr;
        this->check(true);
        return S_OK;
    }

    // refresh_timer's hooks.
    void refresh() {
        clear_info();
        com::check(this->object()->ReadInfo(&m_info));
    }
    bool is_live() const noexcept { return this->connection_count() > 0; }

    // ui::IItemStatus.
    ULONG column_count() { return D::columns; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) { out << D::column_name(column); }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        D::column_text(m_info, column, out);
    }

    // ui::IInformation: "<name> on <unit name>", cut to the buffer.
    void query_name(bool, WCHAR* buffer, UINT length) {
        this->check(false);
        if (length == 0)
            return;
        std::u16string name = m_info.Name ? m_info.Name : u"";
        name += u" on ";
        name += m_info.UnitName ? m_info.UnitName : u"";
        const std::size_t copied = std::min<std::size_t>(name.size(), length - 1);
        name.copy(buffer, copied);
        buffer[copied] = 0;
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<self>::load_icon(D::icon, cx, cy); }

    // ui::IViewable: one view, the parameter view over a new configuration. A null count is E_POINTER.
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        return IViewableImpl<self>::GetViewCount(count);
    }
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID iid, void** view) {
        auto config = make_configuration();
        return devices::create_parameter_view(config.get(), iid, view);
    }
    krx::com::com_ptr<configuration> make_configuration() {
        return devices::make_record_configuration<model, typename D::record, ISnmpDeviceEvents>(
            this->object(), D::rows());
    }

    // The sinks follow the listeners.
    void on_first_connection() {
        m_alarm_sink.advise(this);
        m_object_sink.advise(this);
    }
    void on_last_connection() {
        m_alarm_sink.unadvise();
        m_object_sink.unadvise();
    }

    // The sinks' work items, on the UI thread.
    void on_alarm_count(LONG count) {
        m_info.AlarmCount = count;
        this->fire_StatusChanged(static_cast<IUnknown*>(this->object()), count);
    }
    void on_refreshed() {
        this->check(true);
        for (ULONG column = 0; column < D::columns; ++column)
            this->fire_ColumnChanged(static_cast<IUnknown*>(this->object()), column);
    }

    const info& information() const noexcept { return m_info; }
    bool sinks_held() const noexcept { return m_alarm_sink.held() && m_object_sink.held(); }

private:
    void clear_info() noexcept {
        D::free_info(m_info);
        m_info = info{};
    }

    info m_info{};
    devices::held_sink<devices::alarm_sink<self>> m_alarm_sink;
    devices::held_sink<devices::object_sink<self, ISnmpDeviceEvents>> m_object_sink;
};

} // namespace qx520l_ui::qx410
