// The QX520I unit: its rows over QX520I_unit_variables (the QX520L unit's with "IF Impedance", every
// later field 4 bytes further on) and its instance UI, without radio devices.
#include "qx520i/qx520i_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::qx520i {

namespace {

using namespace devices;
using I = QX520I_unit_variables;

constexpr std::uint16_t qx520i_dni = offsetof(I, dropAndInsert);

// unitAlarmMask, aupcControlParameters and unitFaults have no row: Apply sends them as last read.
constexpr record_row qx520i_unit_table[] = {
    {u"System Information", u"Status", offsetof(I, unitStatus), 4, false,
     option_field<enumeration<qx::unit_status_traits>, ui::config::simple_status>},
    {nullptr, u"Equipment ID", offsetof(I, equipmentID), 10, false, device_text_field<10>},
    {nullptr, u"Unit Serial Number", offsetof(I, unitSerialNumber), 9, false, device_text_field<9>},
    {nullptr, u"Software Version", offsetof(I, softwareRevision), 5, false, device_text_field<5>},
    {nullptr, u"Device Time", offsetof(I, deviceTime), 8, true, device_text_field<8>},
    {nullptr, u"Device Date", offsetof(I, deviceDate), 8, true, device_text_field<8>},
    {nullptr, u"Circuit ID", offsetof(I, circuitID), 40, true, device_text_field<40>},
    {nullptr, u"Control", offsetof(I, localRemoteState), 4, true,
     boolean_field<_boolean<qx::local_remote_state_traits>>},
    {nullptr, u"Temperature", offsetof(I, deviceTemperature), 4, false,
     text_field<number<qx::temperature_traits>>},
    {u"Interface Parameters", u"IF Impedance", offsetof(I, ifImpedance), 4, true,
     option_field<enumeration<qx::if_impedance_traits>>},
    {nullptr, u"External Clock", offsetof(I, externalClock), 10, true, device_text_field<10>},
    {nullptr, u"Refrence Clock", offsetof(I, modemReferenceClock), 4, true,
     option_field<enumeration<qx::modem_reference_clock_traits>>},
    {u"Drop & Insert", u"Drop Type", qx520i_dni + 24, 1, true,
     option_field<enumeration<qx::dni_type_traits>>},
    {nullptr, u"Drop Info", qx520i_dni, 24, true, time_slot_field},
    {nullptr, u"Insert Type", qx520i_dni + 49, 1, true, option_field<enumeration<qx::dni_type_traits>>},
    {nullptr, u"Insert Info", qx520i_dni + 25, 24, true, time_slot_field},
    {nullptr, u"Internal Loop", qx520i_dni + 50, 1, true, option_field<enumeration<qx::dni_loop_traits>>},
    {u"Utility Parameters", u"ZENDA Framing Mode", offsetof(I, zendaFramingMode), 4, true,
     option_field<enumeration<qx::zenda_framing_mode_traits>>},
    {nullptr, u"ZENDA Address", offsetof(I, zendaAddress), 4, true, text_field<integer<int>>},
    {nullptr, u"Test Mode", offsetof(I, unitTestMode), 4, true,
     option_field<enumeration<qx::unit_test_mode_traits>>},
    {u"AUPC Parameters", u"Enable", offsetof(I, aupcEnable), 4, true,
     boolean_field<_boolean<qx::enable_flag_traits>>},
    {nullptr, u"Remote Ebn0", offsetof(I, remoteEbno), 4, false, text_field<number<qx::remote_ebn0_traits>>},
    {u"Status Parameters", u"Buffer Fill State", offsetof(I, bufferFillState), 4, false,
     text_field<number<qx::buffer_fill_state_traits>>},
    {nullptr, u"Redundancy State", offsetof(I, redundancyState), 4, false,
     boolean_field<_boolean<qx::redundance_state_traits>>},
};
static_assert(std::size(qx520i_unit_table) == 24);

struct qx520i_unit_model {
    using model = IQx520IUnit;
    using info = QX520I_unit_info;
    using record = QX520I_unit_variables;
    using props = QX520I_unit_props;
    static constexpr bool radio = false;
    static constexpr const WCHAR* type = u"QX520I";
    static constexpr UINT icon = 203;
    static constexpr bool reboot = false;
    static std::span<const record_row> rows() noexcept { return qx520i_unit_table; }
    // mib_device.idl: task memory.
    static void free_info(info& record) noexcept {
        CoTaskMemFree(record.Name);
        CoTaskMemFree(record.ReadCommunity);
        CoTaskMemFree(record.WriteCommunity);
    }
};

} // namespace

std::span<const record_row> unit_parameter_rows() noexcept {
    return qx520i_unit_table;
}

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<qx520i_unit_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::qx520i
