// The instance UI of one unit object of the SNMP driver, written once over a model's description M:
//
//     struct M {
//         using model = IQx520LUnit;              // ReadInfo, ReadVariables, WriteVariables, ISnmpUnit
//         using info = QX520L_unit_info;          // Name, AlarmCount, Address, PollingEnabled, ...
//         using record = QX520L_unit_variables;
//         using props = QX520L_unit_props;        // WriteProps
//         static constexpr bool radio = true;     // props and info carry EnableRadio
//         static constexpr const WCHAR* type = u"QX520L";
//         static constexpr UINT icon = 203;
//         static constexpr bool reboot = false;  // command 2 "System Reboot" where the model has it,
//         static void reboot_unit(model*);        // then its menu item and the call after the question
//         static std::span<const devices::record_row> rows();
//         static void free_info(info&) noexcept;  // the record's strings, as the interface file declares
//         them
//     };
//
// Columns "Type" and "Address"; the name from the information record (read again at most once a second
// while nobody listens); the parameter view over a record_configuration; the unit's menu: commands 0
// Connect and 1 Disconnect (texts from the plug-in's string table), and on the models that reboot 2
// "System Reboot", asked first under "<type> System Reboot". The first ui::IItemStatusEvents listener advises
// one sink on the unit's alarm count and refresh events, the last unadvises it. The settings sheet:
// unit_properties.h.
#pragma once

#include "event_sinks.h"
#include "record_configuration.h"
#include "status_box.h"
#include "unit_properties.h"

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
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/oleauto.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace qx520l_ui::devices {

// The parameter view's class; the configuration handed to it. Each call a new view over config.
HRESULT create_parameter_view(ui::config::IConfiguration* config, REFIID iid, void** view);

// The IPv4 address as four dotted numbers, the highest byte first.
void write_address(io::text::output_stream<WCHAR>& out, std::uint32_t address);

// The string ids of the unit menu's Connect and Disconnect.
inline constexpr UINT connect_text = 1300, disconnect_text = 1301;

template <class M>
class unit_instance_ui : public CComObjectRootEx<CComSingleThreadModel>,
                         public ProxyIConnectionPointBase<unit_instance_ui<M>>,
                         public IConnectionPointContainerImpl<unit_instance_ui<M>>,
                         public CProxyItemStatusEvents<unit_instance_ui<M>>,
                         public CProxyInformationEvents<unit_instance_ui<M>>,
                         public IItemStatusImpl<unit_instance_ui<M>>,
                         public IInformationImpl<unit_instance_ui<M>>,
                         public CInstanceUI<unit_instance_ui<M>, typename M::model>,
                         public refresh_timer<unit_instance_ui<M>, 1>,
                         public IUIObjectImpl<unit_instance_ui<M>>,
                         public IViewableImpl<unit_instance_ui<M>>,
                         public ICreateObjectPropertiesImpl<unit_instance_ui<M>, unit_properties<M>>,
                         public IMenu2Impl<unit_instance_ui<M>> {
public:
    using self = unit_instance_ui;
    using model = typename M::model;
    using info = typename M::info;
    using configuration = record_configuration<model, typename M::record, ISnmpUnitEvents>;

    BEGIN_COM_MAP(unit_instance_ui)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(unit_instance_ui)
    CONNECTION_POINT_ENTRY(ui::IID_IItemStatusEvents)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    ~unit_instance_ui() {
        m_sink.unadvise();
        clear_info();
    }

    static HRESULT create(IUnknown* object, IUnknown* outer, IUnknown** inner) {
        if (inner)
            *inner = nullptr;
        return CInstanceUI<self, model>::create(object, outer, inner);
    }

    // The unit's interface, then a first read: an object without it, or whose read fails, gets no UI.
    HRESULT bind(IUnknown* object) {
        if (HRESULT hr = CInstanceUI<self, model>::bind(object); FAILED(hr))
            return hr;
        this->check(true);
        return S_OK;
    }

    // refresh_timer's hooks. A name that a read finds changed is announced (a refresh that a name request
    // makes runs only while nobody listens).
    void refresh() {
        const std::u16string before = m_info.Name ? m_info.Name : u"";
        clear_info();
        info read{};
        const HRESULT hr = this->object()->ReadInfo(&read);
        // Only what the UI shows is kept: the rest (the communities: the settings sheet reads its own)
        // goes at once.
        if (SUCCEEDED(hr)) {
            m_info.Name = std::exchange(read.Name, nullptr);
            m_info.AlarmCount = read.AlarmCount;
            m_info.Address = read.Address;
            m_info.PollingEnabled = read.PollingEnabled;
        }
        M::free_info(read);
        com::check(hr);
        if (before != (m_info.Name ? m_info.Name : u""))
            this->fire_NameChanged(static_cast<IUnknown*>(this->object()), 0);
    }
    bool is_live() const noexcept { return this->connection_count() > 0; }

    // ui::IItemStatus.
    ULONG column_count() { return 2; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        out << (column == 0 ? u"Type" : u"Address");
    }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        if (column == 0)
            out << M::type;
        else
            write_address(out, static_cast<std::uint32_t>(m_info.Address));
    }

    // ui::IInformation.
    void query_name(bool, WCHAR* buffer, UINT length) {
        this->check(false);
        if (length == 0)
            return;
        const WCHAR* name = m_info.Name ? m_info.Name : u"";
        std::size_t i = 0;
        for (; i + 1 < length && name[i]; ++i)
            buffer[i] = name[i];
        buffer[i] = 0;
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
        auto config = make_configuration();
        return create_parameter_view(config.get(), iid, view);
    }
    krx::com::com_ptr<configuration> make_configuration() {
        return make_record_configuration<model, typename M::record, ISnmpUnitEvents>(this->object(),
                                                                                     M::rows());
    }

    // ui::IMenu2: on the unit itself commands 0 Connect, 1 Disconnect (2 System Reboot where the model has
    // it), each showing its own failure; other ids do nothing.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        WCHAR text[64];
        IInformationImpl<self>::load_string(connect_text, text, std::size(text));
        menu.add(text, 0);
        IInformationImpl<self>::load_string(disconnect_text, text, std::size(text));
        menu.add(text, 1);
        if constexpr (M::reboot)
            menu.add(u"System Reboot", 2);
    }
    void run_command_0(const MENUCONTEXT* context, UINT id) {
        HWND owner = nullptr;
        if (context->owner && FAILED(context->owner->GetWindow(&owner)))
            owner = nullptr;
        switch (id) {
        case 0:
            connect(owner);
            return;
        case 1:
            command(owner, u"Disconnect Failed", [&] { com::check(this->object()->EnablePolling(FALSE)); });
            return;
        case 2:
            if constexpr (M::reboot)
                reboot(owner);
            return;
        default:
            return;
        }
    }
    void run_command_1(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_4(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_5(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_6(const MENUCONTEXT*, UINT) { throw not_implemented{}; }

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
        this->fire_ColumnChanged(static_cast<IUnknown*>(this->object()), 0);
        this->fire_ColumnChanged(static_cast<IUnknown*>(this->object()), 1);
    }
    void on_polling_enabled(LONG enabled) { m_info.PollingEnabled = enabled; }

    // What the UI keeps of the unit's information record.
    struct shown_info {
        LPWSTR Name = nullptr;
        LONG AlarmCount = 0;
        ULONG Address = 0;
        LONG PollingEnabled = 0;
    };
    const shown_info& information() const noexcept { return m_info; }
    bool sinks_held() const noexcept { return m_sink.held(); }

private:
    void clear_info() noexcept {
        info name{};
        name.Name = std::exchange(m_info.Name, nullptr);
        M::free_info(name);
        m_info = shown_info{};
    }

    // Connect: "Connecting" shown while the unit is read and its polling switched on; the box is gone
    // before a failure is shown. Polling stays as it was when the read fails.
    void connect(HWND owner) {
        try {
            status_box box(owner, u"Connecting");
            com::check(this->object()->Refresh());
            com::check(this->object()->EnablePolling(TRUE));
        } catch (const ::error& e) {
            ui::show_error(owner, u"Connect Failed", e);
        }
    }
    // System Reboot: the driver is called only after Yes; it changes nothing in the UI.
    void reboot(HWND owner) {
        command(owner, u"Reboot Failed", [&] {
            std::u16string caption = M::type;
            caption += u" System Reboot";
            if (MessageBoxW(
                    owner,
                    u"Rebooting the modem may cause a disruption in service. Do you want to continue ?",
                    caption.c_str(), MB_ICONWARNING | MB_YESNO) == IDYES)
                M::reboot_unit(this->object());
        });
    }
    template <class Call>
    static void command(HWND owner, const WCHAR* caption, Call&& call) {
        try {
            call();
        } catch (const ::error& e) {
            ui::show_error(owner, caption, e);
        }
    }

    shown_info m_info{};
    // One object for the alarm count and the object's events: one export to the server per UI.
    held_sink<instance_sink<self, ISnmpUnitEvents>> m_sink;
};

} // namespace qx520l_ui::devices
