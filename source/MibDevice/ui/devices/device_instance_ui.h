// The instance UIs of a unit's devices: a modulator's or demodulator's over a model's description M, and
// the two reduced ones of the QX520L's converters.
//
//     struct M {
//         using model = IQx520LDemodulator;       // ReadInfo, ReadVariables, WriteVariables, WriteProps
//         using info = QX520L_demodulator_info;   // Name, AlarmCount, UnitName, ...
//         using record = QX520L_demodulator_variables;
//         using props = QX520L_demodulator_props; // Name (and MaskUnlockAlarm where mask_unlock)
//         static constexpr bool mask_unlock = true;  // info and props carry MaskUnlockAlarm
//         static constexpr UINT icon = 205, page = 203;
//         static constexpr const WCHAR* columns[] = {u"Frequency", ...};
//         static void column_text(const info&, ULONG column, io::text::output_stream<WCHAR>&);
//         static std::span<const devices::record_row> rows();
//         static void free_info(info&) noexcept;
//     };
//
// A device's name is its own, " on " and its unit's; its columns are M's, written from the information
// record. The first ui::IItemStatusEvents listener advises one sink on the device's alarm count and
// refresh events, the last unadvises it; a refresh event reads the record again and tells the listeners
// that every column changed. The settings sheet has one page "General": the name, and on a demodulator
// "Mask Unlock Alarm".
#pragma once

#include "device_pages.h"
#include "event_sinks.h"
#include "record_configuration.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <Network/network_shared.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/ocidl.h>

#include <cstdint>
#include <iterator>
#include <span>

namespace qx520l_ui::devices {

// The parameter view's class; the configuration handed to it. Each call a new view over config.
HRESULT create_parameter_view(ui::config::IConfiguration* config, REFIID iid, void** view);

// The label of a record's code in an enumeration's table; "(invalid)" for a code without one, also for
// one its storage cannot hold.
template <class Traits>
void write_label(io::text::output_stream<WCHAR>& out, std::int64_t code) {
    using storage = typename Traits::storage_type;
    const enumeration<Traits> value{static_cast<storage>(code)};
    const int index = static_cast<std::int64_t>(value.value) == code ? option_index(value) : -1;
    out << (index < 0 ? u"(invalid)" : option_label(value, index));
}

// Copies text into buffer, cut to length and terminated.
inline void copy_name(const WCHAR* text, WCHAR*& buffer, UINT& length) noexcept {
    for (; text && *text && length > 1; --length)
        *buffer++ = *text++;
    *buffer = 0;
}

template <class M>
class device_instance_ui : public CComObjectRootEx<CComSingleThreadModel>,
                           public ProxyIConnectionPointBase<device_instance_ui<M>>,
                           public IConnectionPointContainerImpl<device_instance_ui<M>>,
                           public CProxyItemStatusEvents<device_instance_ui<M>>,
                           public IItemStatusImpl<device_instance_ui<M>>,
                           public IInformationImpl<device_instance_ui<M>>,
                           public CInstanceUI<device_instance_ui<M>, typename M::model>,
                           public refresh_timer<device_instance_ui<M>, 1>,
                           public IUIObjectImpl<device_instance_ui<M>>,
                           public IViewableImpl<device_instance_ui<M>>,
                           public ICreateObjectPropertiesImpl<device_instance_ui<M>, device_properties<M>> {
public:
    using self = device_instance_ui;
    using model = typename M::model;
    using info = typename M::info;
    using configuration = record_configuration<model, typename M::record, ISnmpDeviceEvents>;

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
        m_sink.unadvise();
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
    ULONG column_count() { return static_cast<ULONG>(std::size(M::columns)); }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) { out << M::columns[column]; }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        M::column_text(m_info, column, out);
    }

    // ui::IInformation: "<name> on <unit>".
    void query_name(bool, WCHAR* buffer, UINT length) {
        this->check(false);
        if (length == 0)
            return;
        copy_name(m_info.Name, buffer, length);
        copy_name(u" on ", buffer, length);
        copy_name(m_info.UnitName, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<self>::load_icon(M::icon, cx, cy); }

    // ui::IViewable: one view, the parameter view over a new configuration. A null count is E_POINTER.
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        return IViewableImpl<self>::GetViewCount(count);
    }
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID iid, void** view) {
        auto config = make_record_configuration<model, typename M::record, ISnmpDeviceEvents>(this->object(),
                                                                                              M::rows());
        return create_parameter_view(config.get(), iid, view);
    }

    // The sink follows the listeners.
    void on_first_connection() { m_sink.advise(this); }
    void on_last_connection() { m_sink.unadvise(); }

    // The sink's work items, on the UI thread.
    void on_alarm_count(LONG count) {
        m_info.AlarmCount = count;
        this->fire_StatusChanged(static_cast<IUnknown*>(this->object()), count);
    }
    void on_refreshed() {
        this->check(true);
        for (ULONG column = 0; column < column_count(); ++column)
            this->fire_ColumnChanged(static_cast<IUnknown*>(this->object()), column);
    }

    const info& information() const noexcept { return m_info; }
    bool sinks_held() const noexcept { return m_sink.held(); }

private:
    void clear_info() noexcept {
        M::free_info(m_info);
        m_info = info{};
    }

    info m_info{};
    // One object for the alarm count and the object's events: one export to the server per UI.
    held_sink<instance_sink<self, ISnmpDeviceEvents>> m_sink;
};

// --- the QX520L's converters ------------------------------------------------------------------------------

// A converter's description C: model, record, info (the down converter's), name (its string id), icon,
// rows(), free_info.

// The down converter: a fixed name and icon, its record read at creation and on IUIObject::Refresh, the
// parameter view read-only; no columns, properties or sinks (its container has no connection point).
template <class C>
class down_converter_ui : public CComObjectRootEx<CComSingleThreadModel>,
                          public IConnectionPointContainerImpl<down_converter_ui<C>>,
                          public IInformationImpl<down_converter_ui<C>>,
                          public CInstanceUI<down_converter_ui<C>, typename C::model>,
                          public refresh_timer<down_converter_ui<C>, 1>,
                          public IUIObjectImpl<down_converter_ui<C>>,
                          public IViewableImpl<down_converter_ui<C>> {
public:
    using self = down_converter_ui;
    using model = typename C::model;

    BEGIN_COM_MAP(down_converter_ui)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(down_converter_ui)
    END_CONNECTION_POINT_MAP()

    ~down_converter_ui() { C::free_info(m_info); }

    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (inner)
            *inner = nullptr;
        return CInstanceUI<self, model>::create(object, outer, inner);
    }
    HRESULT bind(IUnknown* object) {
        if (HRESULT hr = CInstanceUI<self, model>::bind(object); FAILED(hr))
            return hr;
        this->check(true);
        return S_OK;
    }
    void refresh() {
        C::free_info(m_info);
        m_info = typename C::info{};
        com::check(this->object()->ReadInfo(&m_info));
    }
    bool is_live() const noexcept { return false; }

    void query_name(bool, WCHAR* buffer, UINT length) {
        IInformationImpl<self>::load_string(C::name, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<self>::load_icon(C::icon, cx, cy); }

    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        return IViewableImpl<self>::GetViewCount(count);
    }
    ULONG view_count() { return 1; }
    HRESULT create_view(ULONG, REFIID iid, void** view) {
        auto config = make_record_configuration<model, typename C::record, void>(this->object(), C::rows());
        return create_parameter_view(config.get(), iid, view);
    }

private:
    typename C::info m_info{};
};

// The up converter: only ui::IViewable and ui::IInformation, no driver call but the interface's query
// until a view is made; a view index other than 0 is E_FAIL.
template <class C>
class up_converter_ui : public CComObjectRootEx<CComSingleThreadModel>,
                        public CInstanceUI<up_converter_ui<C>, typename C::model>,
                        public ui::IViewable,
                        public IInformationImpl<up_converter_ui<C>> {
public:
    using self = up_converter_ui;
    using model = typename C::model;

    BEGIN_COM_MAP(up_converter_ui)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (inner)
            *inner = nullptr;
        return CInstanceUI<self, model>::create(object, outer, inner);
    }

    void query_name(bool, WCHAR* buffer, UINT length) {
        IInformationImpl<self>::load_string(C::name, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return IInformationImpl<self>::load_icon(C::icon, cx, cy); }

    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT CreateView(ULONG index, REFIID iid, void** view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        if (index != 0)
            return E_FAIL;
        return com::guarded([&]() -> HRESULT {
            auto config =
                make_record_configuration<model, typename C::record, void>(this->object(), C::rows());
            return create_parameter_view(config.get(), iid, view);
        });
    }
    HRESULT GetViewInfo(ULONG, DWORD, void** result) override {
        if (!result)
            return E_POINTER;
        return E_NOTIMPL;
    }
};

} // namespace qx520l_ui::devices
