// The QX520L unit: its parameter rows over QX520L_unit_variables (six groups; the drop and insert maps
// open into their 24 time slots) and its instance UI.
#include "qx520l/unit_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::qx520l {

namespace {

using namespace devices;
using R = QX520L_unit_variables;
// Describes the QX520L unit's record as a table of rows and uses that table in two ways: through
// unit_model for the unit's instance UI, and directly in create_unit_configuration for the
// parameter view. Both therefore show the same fields in the same order. The drop and insert
// settings sit in one byte block of the record, so their rows address it by hand-counted offsets
// rather than by field names.
template <class T>
using simple = ui::config::simple_status<T>;

// Start of the drop and insert block. Its bytes are the 24 drop slots at 0 to 23, the drop type at
// 24, the insert slots at 25 to 48, the insert type at 49 and the loop setting at 50. The rows
// show a type before its slots although the slots come first in memory.
constexpr std::uint16_t dni = offsetof(R, dropAndInsert);

// unitAlarmMask, aupcControlParameters and unitFaults have no row: Apply sends them as last read.
constexpr record_row unit_rows[] = {
    {u"System Information", u"Status", offsetof(R, unitStatus), 4, false,
     option_field<enumeration<qx::unit_status_traits>, ui::config::simple_status>},
    {nullptr, u"Equipment ID", offsetof(R, equipmentID), 10, false, device_text_field<10>},
    {nullptr, u"Unit Serial Number", offsetof(R, unitSerialNumber), 9, false, device_text_field<9>},
    {nullptr, u"Software Version", offsetof(R, softwareRevision), 5, false, device_text_field<5>},
    {nullptr, u"Device Time", offsetof(R, deviceTime), 8, true, device_text_field<8>},
    {nullptr, u"Device Date", offsetof(R, deviceDate), 8, true, device_text_field<8>},
    {nullptr, u"Circuit ID", offsetof(R, circuitID), 40, true, device_text_field<40>},
    {nullptr, u"Control", offsetof(R, localRemoteState), 4, true,
     boolean_field<_boolean<qx::local_remote_state_traits>>},
    {nullptr, u"Temperature", offsetof(R, deviceTemperature), 4, false,
     text_field<number<qx::temperature_traits>>},
    {u"Interface Parameters", u"External Clock", offsetof(R, externalClock), 10, true, device_text_field<10>},
    {nullptr, u"Refrence Clock", offsetof(R, modemReferenceClock), 4, true,
     option_field<enumeration<qx::modem_reference_clock_traits>>},
    {u"Drop & Insert", u"Drop Type", dni + 24, 1, true, option_field<enumeration<qx::dni_type_traits>>},
    {nullptr, u"Drop Info", dni, 24, true, time_slot_field},
    {nullptr, u"Insert Type", dni + 49, 1, true, option_field<enumeration<qx::dni_type_traits>>},
    {nullptr, u"Insert Info", dni + 25, 24, true, time_slot_field},
    {nullptr, u"Internal Loop", dni + 50, 1, true, option_field<enumeration<qx::dni_loop_traits>>},
    {u"Utility Parameters", u"ZENDA Framing Mode", offsetof(R, zendaFramingMode), 4, true,
     option_field<enumeration<qx::zenda_framing_mode_traits>>},
    {nullptr, u"ZENDA Address", offsetof(R, zendaAddress), 4, true, text_field<integer<int>>},
    {nullptr, u"Test Mode", offsetof(R, unitTestMode), 4, true,
     option_field<enumeration<qx::unit_test_mode_traits>>},
    {u"AUPC Parameters", u"Enable", offsetof(R, aupcEnable), 4, true,
     boolean_field<_boolean<qx::enable_flag_traits>>},
    {nullptr, u"Remote Ebn0", offsetof(R, remoteEbno), 4, false, text_field<number<qx::remote_ebn0_traits>>},
    {u"Status Parameters", u"Buffer Fill State", offsetof(R, bufferFillState), 4, false,
     text_field<number<qx::buffer_fill_state_traits>>},
    {nullptr, u"Redundancy State", offsetof(R, redundancyState), 4, false,
     boolean_field<_boolean<qx::redundance_state_traits>>},
};
// Adding or removing a row has to be matched here, which catches one lost by accident.
static_assert(std::size(unit_rows) == 23);

// Gives unit_instance_ui the interface, records and constants of this unit; the template is
// shared, so what is particular to the model belongs here.
struct unit_model {
    using model = IQx520LUnit;
    using info = QX520L_unit_info;
    using record = QX520L_unit_variables;
    using props = QX520L_unit_props;
    static constexpr bool radio = true;
    static constexpr const WCHAR* type = u"QX520L";
    static constexpr UINT icon = unit_icon;
    static constexpr bool reboot = false;
    static std::span<const record_row> rows() noexcept { return unit_rows; }
    // mib_device.idl: task memory.
    static void free_info(info& record) noexcept {
        // The info record owns three strings, the name and both community strings, and all three
        // must be freed or they leak with every record read. Null ones are ignored.
        CoTaskMemFree(record.Name);
        CoTaskMemFree(record.ReadCommunity);
        CoTaskMemFree(record.WriteCommunity);
    }
};

// The shared unit page looks up its page and controls by its own ids; a mismatch with the resource
// ids stops the build.
static_assert(unit_page == unit_page_ids::page && unit_mask_edit == unit_page_ids::mask &&
              unit_radio_check == unit_page_ids::radio);

} // namespace

std::span<const devices::record_row> unit_parameter_rows() noexcept {
    return unit_rows;
}

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<unit_model>::create(object, outer, inner);
}

HRESULT create_unit_configuration(IQx520LUnit* unit, ui::config::IConfiguration** result) {
    // A null result pointer is refused before it is written through. Otherwise the output is
    // cleared first, so the caller finds null there if creation fails.
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The lambda returns nothing, so guarded supplies the HRESULT. The local holder made gives up
    // its own reference at the end of the lambda; the AddRef before that is the reference the
    // caller receives and must release.
    return com::guarded([&] {
        auto made =
            make_record_configuration<IQx520LUnit, QX520L_unit_variables, ISnmpUnitEvents>(unit, unit_rows);
        *result = made.get();
        (*result)->AddRef();
    });
}

} // namespace qx520l_ui::qx520l
