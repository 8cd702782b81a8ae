// The QX530 unit: its parameter rows over the driver's unit record (seven groups, 37 rows, each bound to
// its field by name) and its instance UI with the "System Reboot" command.
#include "qx410/qx410_values.h"
#include "qx530/qx530_ui.h"

#include "devices/unit_ui.h"

#include <win/oleauto.h>

#include <cstddef>

namespace qx520l_ui::qx530_ui {

namespace {

using namespace devices;
using R = QX530_unit_variables;
using qx410::address_field;
using qx410::mac_address_field;

template <class Traits>
using option = enumeration<Traits>;

// Every settable field of the driver has its row, editable; unitStatus has none: Apply sends it as last read.
constexpr record_row rows[] = {
    {u"System Information", u"Serial Number", offsetof(R, serialNumber), 4, false, text_field<integer<int>>},
    {nullptr, u"Circuit ID", offsetof(R, circuitId), 24, true, device_text_field<24>},
    {nullptr, u"Real Time Clock", offsetof(R, realTimeClock), 14, true, device_text_field<14>},
    {nullptr, u"Reference Clock", offsetof(R, referenceClockSrc), 4, true,
     option_field<option<qx530::reference_clock_traits>>},
    {nullptr, u"Reference Adjust", offsetof(R, referenceAdjust), 4, true, text_field<integer<int>>},
    {u"Modem Parameters", u"MAC Address", offsetof(R, unitMACAddress), 6, false, mac_address_field},
    {nullptr, u"IP Address", offsetof(R, unitIPAddress), 4, true, address_field},
    {nullptr, u"Subnet Mask", offsetof(R, unitIPSubnet), 4, true, text_field<integer<int>>},
    {nullptr, u"Gateway", offsetof(R, unitIPGateway), 4, true, address_field},
    {nullptr, u"Trap Destination 1", offsetof(R, trapDestination1), 4, true, address_field},
    {nullptr, u"Trap Destination 2", offsetof(R, trapDestination2), 4, true, address_field},
    {nullptr, u"Trap Community", offsetof(R, trapCommunity), 30, true, device_text_field<30>},
    {nullptr, u"Trap Version", offsetof(R, trapVersion), 4, true,
     option_field<option<qx530::snmp_version_traits>>},
    {u"Interface Parameters", u"Cable Status", offsetof(R, gigECableStatus), 4, false,
     option_field<option<qx530::cable_state_traits>>},
    {nullptr, u"IP Address", offsetof(R, gigEIpAddress), 4, true, address_field},
    {nullptr, u"Subnet Mask", offsetof(R, gigEIpSubnet), 4, true, text_field<integer<int>>},
    {u"Redundancy Parameters", u"FPL Force Offline", offsetof(R, fplForceOffline), 4, false,
     boolean_field<_boolean<qx530::on_off_flag_traits>>},
    {nullptr, u"Mode", offsetof(R, redundancyMode), 4, false,
     option_field<option<qx530::redundancy_mode_traits>>},
    {nullptr, u"Status", offsetof(R, redundancyStatus), 4, false,
     boolean_field<_boolean<qx530::redundancy_status_traits>>},
    {nullptr, u"Switchover Type", offsetof(R, switchoverType), 4, false,
     boolean_field<_boolean<qx530::switchover_type_traits>>},
    {u"Utility Parameters", u"System Test Mode", offsetof(R, qx530SystemTestMode), 4, true,
     option_field<option<qx530::test_mode_traits>>},
    {nullptr, u"Current Image", offsetof(R, activeBootImage), 4, false,
     option_field<option<qx530::fw_image_traits>>},
    {nullptr, u"Next Boot Image", offsetof(R, nextBootImage), 4, true,
     option_field<option<qx530::fw_image_traits>>},
    {nullptr, u"Clear System Log", offsetof(R, clearSystemLog), 4, true,
     option_field<option<qx530::sys_log_clear_traits>>},
    {u"Configurations", u"Load Configuration", offsetof(R, configurationLoad), 4, true,
     text_field<integer<int>>},
    {nullptr, u"Save Configuration", offsetof(R, configurationSave), 4, true, text_field<integer<int>>},
    {nullptr, u"Configuration 1", offsetof(R, config1_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 2", offsetof(R, config2_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 3", offsetof(R, config3_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 4", offsetof(R, config4_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 5", offsetof(R, config5_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 6", offsetof(R, config6_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 7", offsetof(R, config7_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 8", offsetof(R, config8_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 9", offsetof(R, config9_Name), 20, true, device_text_field<20>},
    {nullptr, u"Configuration 10", offsetof(R, config10_Name), 20, true, device_text_field<20>},
    {u"Unit Alarm", u"Unit Alarm", offsetof(R, unitAlarm), 4, false,
     option_field<option<qx530::unit_alarm_traits>, ui::config::simple_status>},
};
static_assert(std::size(rows) == 37);

constexpr WCHAR type_name[] = u"QX530";

// The unit information and settings records hold BSTRs.
struct unit_model {
    using model = IQx530Unit;
    using info = QX_unit_info;
    using record = R;
    using props = QX_unit_props;
    static constexpr bool radio = false;
    static constexpr const WCHAR* type = type_name;
    static constexpr UINT icon = unit_icon;
    static constexpr bool reboot = true;
    static std::span<const record_row> rows() noexcept { return qx530_ui::unit_rows(); }
    static void free_info(info& record) noexcept {
        SysFreeString(record.Name);
        SysFreeString(record.ReadCommunity);
        SysFreeString(record.WriteCommunity);
    }
    static BSTR copy_text(const std::u16string& text) { return qx410::bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
    static void reboot_unit(model* unit) { com::check(unit->Reboot()); }
};

} // namespace

std::span<const record_row> unit_rows() noexcept {
    return rows;
}

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<unit_model>::create(object, outer, inner);
}

HRESULT create_configuration(IQx530Unit* object, ui::config::IConfiguration** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return com::guarded([&] {
        auto made = make_record_configuration<IQx530Unit, R, ISnmpUnitEvents>(object, rows);
        *result = made.get();
        (*result)->AddRef();
    });
}

} // namespace qx520l_ui::qx530_ui
