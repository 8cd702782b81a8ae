// The QX520L's up and down converters: fixed names and icons, every row read-only, no driver sink (the
// driver's converters offer no events).
#include "qx520l/device_uis.h"

#include "devices/device_instance_ui.h"
#include "devices/record_rows.h"
#include "number_types.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::qx520l {

namespace {

using namespace devices;

using on_off = _boolean<qx::on_off_flag_traits>;

// Lays out the up and down converters' records as labelled rows, and plugs these tables into the
// shared converter UI templates. A row names a field by byte offset and size, with a formatter for
// its type. A row with a group name opens a group, and nullptr keeps the row in the group above,
// so moving a row can move it to another group. The model structs at the middle of the file bind a
// table to its COM interface, record, name and icon; the create functions choose a model, while
// the span functions hand out the same tables for the parameter views.
constexpr record_row down_converter_table[] = {
    {u"Basic Parameters", u"LNB Power", offsetof(QX520L_down_converter_variables, lnbPower), 4, false,
     boolean_field<on_off>},
    {nullptr, u"LNB Voltage", offsetof(QX520L_down_converter_variables, lnbVoltage), 4, false,
     option_field<enumeration<qx::lnb_voltage_traits>>},
    {nullptr, u"LNB 10MHz Reference", offsetof(QX520L_down_converter_variables, lnbRefEnable), 4, false,
     boolean_field<on_off>},
    {nullptr, u"LNB Threshold Low", offsetof(QX520L_down_converter_variables, lnbThresholdLow), 4, false,
     text_field<integer<int>>},
    {nullptr, u"LNB Threshold High", offsetof(QX520L_down_converter_variables, lnbThresholdHigh), 4, false,
     text_field<integer<int>>},
};

using U = QX520L_up_converter_variables;
// odu_txLO_freq has no row: the record read goes back with it.
constexpr record_row up_converter_table[] = {
    {u"Basic Parameters", u"ODU CommEnable", offsetof(U, oduCommEnable), 4, false,
     boolean_field<_boolean<qx::enable_flag_traits>>},
    {nullptr, u"ODU Power", offsetof(U, oduPower), 4, false, boolean_field<on_off>},
    {nullptr, u"ODU 10MHz Reference", offsetof(U, oduRefEnable), 4, false, boolean_field<on_off>},
    {nullptr, u"ODU Threshold Low", offsetof(U, oduThresholdLow), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU Threshold High", offsetof(U, oduThresholdHigh), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU Output Power", offsetof(U, oduOutputPower), 4, false, boolean_field<on_off>},
    {nullptr, u"ODU Power Leveling", offsetof(U, oduPowerLeveling), 4, false, boolean_field<on_off>},
    {nullptr, u"ODU Carrier Output Delay", offsetof(U, oduCarrierOutputDelay), 5, false,
     device_text_field<5>},
    {nullptr, u"ODU Address", offsetof(U, oduAddress), 4, false, text_field<integer<int>>},
    {u"Status Parameters", u"ODU Current", offsetof(U, oduCurrent), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU Voltage", offsetof(U, oduVoltage), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU Phase Lock Loop", offsetof(U, oduPhaseLockLoop), 4, false,
     option_field<enumeration<qx::odu_pll_traits>>},
    {nullptr, u"ODU Output Power Level", offsetof(U, oduOutputPowerLevel), 4, false,
     text_field<integer<int>>},
    {nullptr, u"ODU Tempurature", offsetof(U, oduTempurature), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU SoftwareVersion", offsetof(U, oduSoftwareVersion), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU PowerClass", offsetof(U, oduPowerClass), 4, false, text_field<integer<int>>},
    {nullptr, u"ODU TargetPower", offsetof(U, oduTargetPower), 4, false, text_field<integer<int>>},
};

// This is a bundle of types and constants for down_converter_ui and is not itself instantiated. It
// carries info and free_info, which up_converter_model lacks, because the two converters go
// through different templates.
struct down_converter_model {
    using model = IQx520LDownConverter;
    using record = QX520L_down_converter_variables;
    using info = QX520L_converter_info;
    // Both values are resource ids. The name is therefore number 1201 in the string resources, not
    // text held here.
    static constexpr UINT name = down_converter_name, icon = down_converter_icon;
    static std::span<const record_row> rows() noexcept { return down_converter_table; }
    // Name is the one string freed here, and it has to come from the COM task allocator. A null
    // Name does no harm, as CoTaskMemFree ignores it. The pointer is not cleared afterwards, so
    // this runs once for a filled record.
    static void free_info(info& record) noexcept { CoTaskMemFree(record.Name); }
};

struct up_converter_model {
    using model = IQx520LUpConverter;
    using record = QX520L_up_converter_variables;
    static constexpr UINT name = up_converter_name, icon = up_converter_icon;
    // Sizes in this table follow the record's fields: the carrier output delay is the one row of 5
    // bytes, and its device_text_field<5> must name the same count.
    static std::span<const record_row> rows() noexcept { return up_converter_table; }
};

} // namespace

// The span refers to a constexpr table with static storage, so a caller may keep it for as long as
// the module is loaded.
std::span<const record_row> up_converter_parameter_rows() noexcept {
    return up_converter_table;
}
std::span<const record_row> down_converter_parameter_rows() noexcept {
    return down_converter_table;
}

HRESULT create_up_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return up_converter_ui<up_converter_model>::create(object, outer, inner);
}
HRESULT create_down_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return down_converter_ui<down_converter_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::qx520l
