// The QX410L and QX410I units: their parameter rows over the 216-byte unit record (six groups, 29 rows)
// and their instance UIs with the "System Reboot" command. The two models' rows are equal, each over the
// value types of its own namespace.
#include "qx410/qx410_ui.h"
#include "qx410/qx410_values.h"

#include "devices/unit_ui.h"

#include <win/oleauto.h>

#include <cstddef>

namespace qx520l_ui::qx410 {

namespace {

using namespace devices;

// The unit's 29 rows over record R with the value types of T. unitStatus has no row: Apply sends it as
// last read. "Unit Redundancy Mode" comes before "Unit Temperature", as the operator knows the page.
template <class T, class R, std::uint16_t TestMode>
constexpr record_row qx410_unit_table[] = {
    {u"System Information", u"Unit Model Number", offsetof(R, unitModelNumber), 4, false,
     text_field<integer<int>>},
    {nullptr, u"Turbo Installed", offsetof(R, turboOption), 4, false, option_field<typename T::turbo_option>},
    {nullptr, u"Serial Number", offsetof(R, serialNumber), 9, false, device_text_field<9>},
    {nullptr, u"Reed-Solomon Installed", offsetof(R, reedSolomonInstalled), 4, false,
     boolean_field<typename T::installed_flag>},
    {nullptr, u"Circuit ID", offsetof(R, circuitId), 24, true, device_text_field<24>},
    {nullptr, u"Unit Redundancy Mode", offsetof(R, unitRedundancyMode), 4, false,
     boolean_field<typename T::redundancy_status>},
    {nullptr, u"Unit Temperature", offsetof(R, unitTemperature), 4, false,
     text_field<typename T::temperature>},
    {nullptr, u"External Reference Alarm Status", offsetof(R, extRefAlarmMask), 4, true,
     boolean_field<typename T::alarm_mask>},
    {nullptr, u"Higher Order Modulation", offsetof(R, higherOrderModulation), 4, false,
     option_field<typename T::higher_order_modulation>},
    {nullptr, u"IP Option", offsetof(R, ipOption), 4, false, boolean_field<typename T::installed_flag>},
    {nullptr, u"Clock Extend Option", offsetof(R, clockExtendOption), 4, false,
     boolean_field<typename T::installed_flag>},
    {nullptr, u"Firmware Revision", offsetof(R, firmwareRevision), 37, false, device_text_field<37>},
    {u"Modem Parameters", u"IP Address", offsetof(R, unitIPAddress), 4, true, address_field},
    {nullptr, u"Subnet Mask", offsetof(R, unitIPSubnet), 4, true, text_field<integer<int>>},
    {nullptr, u"MAC Address", offsetof(R, unitMACAddress), 6, false, mac_address_field},
    {nullptr, u"Gateway", offsetof(R, unitIPGateway), 4, true, address_field},
    {nullptr, u"Trap Destination 1", offsetof(R, trapDestination1), 4, true, address_field},
    {nullptr, u"Trap Destination 2", offsetof(R, trapDestination2), 4, true, address_field},
    {nullptr, u"Trap Community", offsetof(R, trapCommunity), 30, true, device_text_field<30>},
    {nullptr, u"Trap Version", offsetof(R, trapVersion), 4, true, option_field<typename T::snmp_version>},
    {u"Interface Parameters", u"Terrestrial Interface", offsetof(R, dataInterface), 4, true,
     option_field<typename T::data_interface>},
    {nullptr, u"Framing Mode", offsetof(R, framingMode), 4, true, option_field<typename T::framing_mode>},
    {nullptr, u"ZENDA Mode", offsetof(R, zendaMode), 4, true, option_field<typename T::zenda_framing_mode>},
    {nullptr, u"ZENDA Adress", offsetof(R, zendaAdress), 4, true, text_field<typename T::zenda_address>},
    {nullptr, u"T1 Line Build Out", offsetof(R, T1LineBuildOut), 4, true, option_field<typename T::t1_line>},
    {u"Utility Parameters", u"Unit Test Mode", TestMode, 4, true, option_field<typename T::test_mode>},
    {u"Configuration Parameters", u"Load Configuration", offsetof(R, configurationLoad), 4, true,
     text_field<integer<int>>},
    {nullptr, u"Save Configuration", offsetof(R, configurationSave), 4, true, text_field<integer<int>>},
    {u"Unit Alarm", u"Unit Alarm", offsetof(R, unitAlarm), 4, false, option_field<typename T::unit_alarm>},
};

using UL = QX410L_unit_variables;
using UI = QX410I_unit_variables;
constexpr auto& qx410l_rows = qx410_unit_table<qx410l_types, UL, offsetof(UL, qx410LSystemTestMode)>;
constexpr auto& qx410i_rows = qx410_unit_table<qx410i_types, UI, offsetof(UI, qx410ISystemTestMode)>;
static_assert(std::size(qx410l_rows) == 29 && std::size(qx410i_rows) == 29);

// The unit information and settings records hold BSTRs.
void free_unit_info(QX_unit_info& record) noexcept {
    SysFreeString(record.Name);
    SysFreeString(record.ReadCommunity);
    SysFreeString(record.WriteCommunity);
}

template <class Model, class Record, const WCHAR* Type, const record_row (&Rows)[29]>
struct qx410_unit_model {
    using model = Model;
    using info = QX_unit_info;
    using record = Record;
    using props = QX_unit_props;
    static constexpr bool radio = false;
    static constexpr const WCHAR* type = Type;
    static constexpr UINT icon = unit_icon;
    static constexpr bool reboot = true;
    static std::span<const record_row> rows() noexcept { return Rows; }
    static void free_info(info& record) noexcept { free_unit_info(record); }
    static BSTR copy_text(const std::u16string& text) { return bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
    static void reboot_unit(model* unit) { com::check(unit->Reboot()); }
};

constexpr WCHAR qx410l_type[] = u"QX410L";
constexpr WCHAR qx410i_type[] = u"QX410I";
using qx410l_unit = qx410_unit_model<IQx410LUnit, UL, qx410l_type, qx410l_rows>;
using qx410i_unit = qx410_unit_model<IQx410IUnit, UI, qx410i_type, qx410i_rows>;

template <class Model, class Record>
HRESULT unit_configuration_of(Model* object, std::span<const record_row> rows,
                              ui::config::IConfiguration** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return com::guarded([&] {
        auto made = make_record_configuration<Model, Record, ISnmpUnitEvents>(object, rows);
        *result = made.get();
        (*result)->AddRef();
    });
}

} // namespace

std::span<const record_row> qx410l_unit_rows() noexcept {
    return qx410l_rows;
}
std::span<const record_row> qx410i_unit_rows() noexcept {
    return qx410i_rows;
}

HRESULT create_qx410l_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<qx410l_unit>::create(object, outer, inner);
}
HRESULT create_qx410i_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<qx410i_unit>::create(object, outer, inner);
}

HRESULT create_configuration(IQx410LUnit* object, ui::config::IConfiguration** result) {
    return unit_configuration_of<IQx410LUnit, UL>(object, qx410l_rows, result);
}
HRESULT create_configuration(IQx410IUnit* object, ui::config::IConfiguration** result) {
    return unit_configuration_of<IQx410IUnit, UI>(object, qx410i_rows, result);
}

} // namespace qx520l_ui::qx410
