// The QX530 modulator and demodulator: their parameter rows over the driver's records, their five columns
// and their instance UIs.
#include "devices/device_instance_ui.h"
#include "qx410/qx410_values.h"
#include "qx530/qx530_ui.h"

#include <foundation/io/text/output_stream.h>

#include <win/oleauto.h>

#include <cstddef>

namespace qx520l_ui::qx530_ui {

namespace {

using namespace devices;
using MR = QX530_modulator_variables;
using DR = QX530_demodulator_variables;

// Describes the QX530's modulator and demodulator records as row tables and adapts both devices to
// the shared instance UI. The model structs gather a device's types, ids, column texts and string
// handling, and device_instance_ui draws on them at compile time. The same models feed
// device_configuration_of, which builds the parameter view's configuration from a live device
// object and the model's rows. The row tables work on the full records, while the column texts
// come from the info records. Strings here are BSTRs, so they are copied and freed with the BSTR
// functions throughout.
template <class Traits>
using option = enumeration<Traits>;
using inversion = _boolean<qx530::inversion_traits>;
using enable_flag = _boolean<qx530::enable_flag_traits>;
using frequency = number<qx530::frequency_traits>;
using data_rate = number<qx530::data_rate_traits>;
using ebn0 = number<qx530::ebn0_traits>;
using rx_power = number<qx530::rx_power_traits>;
using tx_power = number<qx530::tx_power_traits>;

// txStatus and txSymbolRate have no row: Apply sends them as the driver has them.
constexpr record_row modulator_table[] = {
    {u"Basic Parameters", u"Spectral Inversion", offsetof(MR, txSpectrumInvert), 4, true,
     boolean_field<inversion>},
    {nullptr, u"Alpha Roll Off", offsetof(MR, txAlphaRollOff), 4, true,
     option_field<option<qx530::alpha_rolloff_traits>>},
    {nullptr, u"Scrambler State", offsetof(MR, txScrambler), 4, true, boolean_field<enable_flag>},
    {nullptr, u"Impedence", offsetof(MR, txImpedence), 4, true,
     option_field<option<qx530::impedence_traits>>},
    {u"Link Parameters", u"Transmit Mode", offsetof(MR, txTransmitterMode), 4, true,
     option_field<option<qx530::transmitter_mode_traits>>},
    {nullptr, u"Frequency", offsetof(MR, txFrequency), 4, true, text_field<frequency>},
    {nullptr, u"Data Rate", offsetof(MR, txDataRate), 4, false, text_field<data_rate>},
    {nullptr, u"Transmit Power", offsetof(MR, txPowerLevel), 4, true, text_field<tx_power>},
    {nullptr, u"FEC Type", offsetof(MR, txFECType), 4, false, option_field<option<qx530::fec_type_traits>>},
    {nullptr, u"Modulator Type", offsetof(MR, txModType), 4, false,
     option_field<option<qx530::mod_type_traits>>},
    {nullptr, u"Modulation", offsetof(MR, txModulation), 4, true,
     option_field<option<qx530::modulation_traits>>},
    {nullptr, u"FEC Code Rate", offsetof(MR, txFECCodeRate), 4, false,
     option_field<option<qx530::fec_code_rate_traits>>},
    {u"Interface Parameters", u"GigE Enabled", offsetof(MR, gigETxEnabled), 4, true,
     option_field<option<qx530::intf_enable_traits>>},
    {nullptr, u"GigE Data Rate", offsetof(MR, gigETxDataRate), 4, true, text_field<data_rate>},
    {u"Alarms", u"Transmit Alarm", offsetof(MR, txAlarm), 4, false,
     option_field<option<qx530::tx_alarm_traits>, ui::config::simple_status>},
};
// Pins the number of rows, so a change to the table has to be made knowingly in both places.
static_assert(std::size(modulator_table) == 15);

// rxStatus and rxSymbolRate have no row.
constexpr record_row demodulator_table[] = {
    {u"Basic Parameters", u"Spectral Inversion", offsetof(DR, rxSpectrumInvert), 4, true,
     boolean_field<inversion>},
    {nullptr, u"Alpha Roll Off", offsetof(DR, rxAlphaRollOff), 4, true,
     option_field<option<qx530::alpha_rolloff_traits>>},
    {nullptr, u"Scrambler State", offsetof(DR, rxScrambler), 4, true, boolean_field<enable_flag>},
    {nullptr, u"Acquisition Range", offsetof(DR, rxAcquisition), 4, true, text_field<integer<int>>},
    {nullptr, u"Equalization", offsetof(DR, rxEqualization), 4, true, boolean_field<enable_flag>},
    {nullptr, u"Eb/No Threshold", offsetof(DR, rxEbNoThreshold), 4, true, text_field<ebn0>},
    {nullptr, u"Eb/No Mask", offsetof(DR, rxEbNoMask), 4, true,
     option_field<option<qx530::ebno_mask_traits>>},
    {u"Link Parameters", u"Frequency", offsetof(DR, rxFrequency), 4, true, text_field<frequency>},
    {nullptr, u"Data Rate", offsetof(DR, rxDataRate), 4, false, text_field<data_rate>},
    {nullptr, u"FEC Type", offsetof(DR, rxFECType), 4, false, option_field<option<qx530::fec_type_traits>>},
    {nullptr, u"FEC Code Rate", offsetof(DR, rxFECCodeRate), 4, false,
     option_field<option<qx530::fec_code_rate_traits>>},
    {nullptr, u"Demodulator Type", offsetof(DR, rxModType), 4, false,
     option_field<option<qx530::mod_type_traits>>},
    {nullptr, u"Modulation", offsetof(DR, rxModulation), 4, true,
     option_field<option<qx530::modulation_traits>>},
    {u"Interface Parameters", u"GigE Enabled", offsetof(DR, gigERxEnabled), 4, true,
     option_field<option<qx530::intf_enable_traits>>},
    {nullptr, u"GigE Data Rate", offsetof(DR, gigERxDataRate), 4, true, text_field<data_rate>},
    {u"Alarms", u"Receive Alarm", offsetof(DR, rxAlarm), 4, false,
     option_field<option<qx530::rx_alarm_traits>, ui::config::simple_status>},
    {u"Status", u"Eb/No", offsetof(DR, rxEbNo), 4, false, text_field<ebn0>},
    {nullptr, u"Rx Signal Level", offsetof(DR, rxSignalLevel), 4, false, text_field<rx_power>},
};
// The demodulator has three rows more than the modulator, two of them the live readings of its
// "Status" group.
static_assert(std::size(demodulator_table) == 18);

// Serves both info types, which only need to have BSTR members called Name and UnitName.
template <class Info>
void free_device_info(Info& record) noexcept {
    // A BSTR points past a hidden length prefix, so CoTaskMemFree, right for the QX520 family's
    // strings, would be given the wrong address here. SysFreeString accepts null. The members are
    // not cleared, so one filled record gets one call.
    SysFreeString(record.Name);
    SysFreeString(record.UnitName);
}

// Compile-time description of the modulator for device_instance_ui and device_configuration_of;
// its members are static and it holds no state.
struct modulator_model {
    using model = IQx530Modulator;
    using info = QX530_modulator_info;
    using record = MR;
    using props = QX_modulator_props;
    static constexpr UINT icon = modulator_icon;
    static constexpr UINT page = modulator_page;
    static constexpr bool mask_unlock = false;
    // The index of a heading is the column number passed to column_text. The fifth heading, at
    // index 4, is answered by the default case.
    static constexpr const WCHAR* columns[] = {u"Transmit Mode", u"Frequency", u"Data Rate",
                                               u"Transmit Power", u"Transmit Alarm"};
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        // The info fields hold raw numbers, and wrapping one in its value type selects the text:
        // data_rate{i.txDataRate} prints as the "Data Rate" row does, because both use the same
        // traits.
        switch (column) {
        case 0:
            out << option<qx530::transmitter_mode_traits>{i.txTransmitterMode};
            return;
        case 1:
            out << frequency{i.txFrequency};
            return;
        case 2:
            out << data_rate{i.txDataRate};
            return;
        case 3:
            out << tx_power{i.txPowerLevel};
            return;
        default:
            out << option<qx530::tx_alarm_traits>{i.txAlarm};
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return modulator_table; }
    static void free_info(info& record) noexcept { free_device_info(record); }
    // The QX520L's models have no copy_text or free_text, though they use the same template, so
    // the pair marks a device whose strings are not in task memory. bstr_copy allocates what
    // free_text releases; change the two together.
    static BSTR copy_text(const std::u16string& text) { return qx410::bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
};

// Counterpart of modulator_model. Its info type is the QX_demodulator_info, while the record
// behind the rows is the QX530's own.
struct demodulator_model {
    using model = IQx530Demodulator;
    using info = QX_demodulator_info;
    using record = DR;
    using props = QX_demodulator_props;
    static constexpr UINT icon = demodulator_icon;
    static constexpr UINT page = demodulator_page;
    // True for the demodulator and false for the modulator, as in the QX520L's models.
    static constexpr bool mask_unlock = true;
    static constexpr const WCHAR* columns[] = {u"Frequency", u"Data Rate", u"Eb/No", u"Rx Signal Level",
                                               u"Receive Alarm"};
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        // The switch follows the headings above by position, with "Receive Alarm" in the default
        // case.
        switch (column) {
        case 0:
            out << frequency{i.rxFrequency};
            return;
        case 1:
            out << data_rate{i.rxDataRate};
            return;
        case 2:
            // The unlocked code shares the field with real readings, so it has to be tested before
            // the value is written as a number. There is no "Parked" text here, unlike in the
            // QX520 family's column.
            if (i.rxEbNo == ebn0_unlocked)
                out << u"Unlocked";
            else
                out << ebn0{i.rxEbNo};
            return;
        case 3:
            out << rx_power{i.rxSignalLevel};
            return;
        default:
            out << option<qx530::rx_alarm_traits>{i.rxAlarm};
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return demodulator_table; }
    static void free_info(info& record) noexcept { free_device_info(record); }
    // The text is copied into a new BSTR, so the copy does not depend on the lifetime of the
    // string passed in.
    static BSTR copy_text(const std::u16string& text) { return qx410::bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
};

// One body for both devices: D gives the interface, the record type and the rows, so these cannot
// be mixed up between modulator and demodulator. Devices report through ISnmpDeviceEvents, where
// the QX520L's unit uses ISnmpUnitEvents.
template <class D>
HRESULT device_configuration_of(typename D::model* object, ui::config::IConfiguration** result) {
    // Checked ahead of the first write through result; after that the output is null until a
    // configuration exists.
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The new reference is added while made still holds its own, so the object outlives the lambda
    // and the caller ends up with exactly one reference to release.
    return com::guarded([&] {
        auto made = make_record_configuration<typename D::model, typename D::record, ISnmpDeviceEvents>(
            object, D::rows());
        *result = made.get();
        (*result)->AddRef();
    });
}

} // namespace

// The tables are private to this source; these functions are the way for other code to reach them,
// and the static storage keeps the spans valid.
std::span<const record_row> modulator_rows() noexcept {
    return modulator_table;
}
std::span<const record_row> demodulator_rows() noexcept {
    return demodulator_table;
}

// outer and inner are passed on unchanged, so the rules for aggregation are those of
// device_instance_ui.
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return device_instance_ui<modulator_model>::create(object, outer, inner);
}
HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return device_instance_ui<demodulator_model>::create(object, outer, inner);
}

// The two overloads are told apart by the interface pointer's static type, so a call with a bare
// nullptr as object is ambiguous and does not compile.
HRESULT create_configuration(IQx530Modulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<modulator_model>(object, result);
}
HRESULT create_configuration(IQx530Demodulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<demodulator_model>(object, result);
}

} // namespace qx520l_ui::qx530_ui
