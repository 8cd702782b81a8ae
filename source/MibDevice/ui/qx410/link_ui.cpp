// The QX410L's and QX410I's modulators and demodulators: their parameter rows over the 76- and 72-byte
// records, their five columns, and their instance UIs. Each model's rows are over its own value types.
#include "devices/device_instance_ui.h"
#include "qx410/qx410_ui.h"
#include "qx410/qx410_values.h"

#include <foundation/io/text/output_stream.h>

#include <win/oleauto.h>

#include <cstddef>

namespace qx520l_ui::qx410 {

namespace {

using namespace devices;

// txStatus, txTransmitterMode (the twin of txCarrierState), txRts, txModulation (the twin of txModType)
// and the two AUPC readings have no row: Apply sends them as the driver has them, so a twin never sets
// back the operator's change of its row. The three mask labels begin with a blank.
template <class T, class R>
constexpr record_row modulator_rows[] = {
    {u"Basic Parameters", u"Spectral Inversion", offsetof(R, txSpectrumInvert), 4, true,
     boolean_field<typename T::inversion>},
    {nullptr, u"Tx Scrambler", offsetof(R, txScrambler), 4, true, option_field<typename T::scrambler>},
    {nullptr, u" Tx AIS Alarm Mask", offsetof(R, txAisAlarmMask), 4, true,
     boolean_field<typename T::alarm_mask>},
    {nullptr, u" Tx Fifo Alarm Mask", offsetof(R, txFifoAlarmMask), 4, true,
     boolean_field<typename T::alarm_mask>},
    {nullptr, u" Tx G.703 Alarm Mask", offsetof(R, G703BPV), 4, true, boolean_field<typename T::alarm_mask>},
    {u"Link Parameters", u"Frequency", offsetof(R, txFrequency), 4, true, text_field<typename T::frequency>},
    {nullptr, u"Data Rate", offsetof(R, txDataRate), 4, true, text_field<typename T::data_rate>},
    {nullptr, u"Tx Power Level", offsetof(R, txPowerLevel), 4, true, text_field<typename T::tx_power>},
    {nullptr, u"FEC Type", offsetof(R, txFECType), 4, true, option_field<typename T::fec_type>},
    {nullptr, u"Modulator Type", offsetof(R, txModType), 4, true, option_field<typename T::mod_type>},
    {nullptr, u"FEC Code Rate", offsetof(R, txFECCodeRate), 4, true, option_field<typename T::fec_code_rate>},
    {nullptr, u"Tx Carrier State", offsetof(R, txCarrierState), 4, true,
     option_field<typename T::carrier_state>},
    {u"Alarms", u"Transmit Alarm", offsetof(R, txAlarm), 4, false, option_field<typename T::tx_alarm>},
};

// rxStatus, rxFrequencyOffset, rxDemodAcqSweepWidth and rxModulation (the twin of rxModType) have no row.
template <class T, class R>
constexpr record_row demodulator_rows[] = {
    {u"Basic Parameters", u"Spectral Inversion", offsetof(R, rxSpectrumInvert), 4, true,
     boolean_field<typename T::inversion>},
    {nullptr, u"Scrambler State", offsetof(R, rxScrambler), 4, true, option_field<typename T::scrambler>},
    {nullptr, u"Rx EBNO Alarm Mask", offsetof(R, rxEbNoMask), 4, true, boolean_field<typename T::alarm_mask>},
    {nullptr, u"Rx AGC Alarm Mask", offsetof(R, rxAgcAlarmMask), 4, true,
     boolean_field<typename T::alarm_mask>},
    {u"Link Parameters", u"Frequency", offsetof(R, rxFrequency), 4, true, text_field<typename T::frequency>},
    {nullptr, u"Data Rate", offsetof(R, rxDataRate), 4, true, text_field<typename T::data_rate>},
    {nullptr, u"Rx EBNo Alarm Point", offsetof(R, rxEbNoAlarmPoint), 4, true, text_field<typename T::ebn0>},
    {nullptr, u"Demodulator Type", offsetof(R, rxModType), 4, true, option_field<typename T::mod_type>},
    {nullptr, u"FEC Type", offsetof(R, rxFECType), 4, true, option_field<typename T::fec_type>},
    {nullptr, u"FEC Code Rate", offsetof(R, rxFECCodeRate), 4, true, option_field<typename T::fec_code_rate>},
    {nullptr, u"Rx Data Invert", offsetof(R, rxDataInvert), 4, true, boolean_field<typename T::inversion>},
    {u"Alarms", u"Receive Alarm", offsetof(R, rxAlarm), 4, false, option_field<typename T::rx_alarm>},
    {u"Status", u"Eb/No", offsetof(R, rxEbNo), 4, false, text_field<typename T::ebn0>},
    {nullptr, u"Rx Signal Level", offsetof(R, rxSignalLevel), 4, false, text_field<typename T::rx_power>},
};

constexpr auto& qx410l_modulator = modulator_rows<qx410l_types, QX410L_modulator_variables>;
constexpr auto& qx410i_modulator = modulator_rows<qx410i_types, QX410I_modulator_variables>;
constexpr auto& qx410l_demodulator = demodulator_rows<qx410l_types, QX410L_demodulator_variables>;
constexpr auto& qx410i_demodulator = demodulator_rows<qx410i_types, QX410I_demodulator_variables>;
static_assert(std::size(qx410l_modulator) == 13 && std::size(qx410l_demodulator) == 14);

template <class Info>
void free_device_info(Info& record) noexcept {
    SysFreeString(record.Name);
    SysFreeString(record.UnitName);
}

template <class T, class Model, class Record, const record_row (&Rows)[13]>
struct modulator_model {
    using model = Model;
    using info = QX410_modulator_info;
    using record = Record;
    using props = QX_modulator_props;
    static constexpr UINT icon = modulator_icon;
    static constexpr UINT page = modulator_page;
    static constexpr bool mask_unlock = false;
    static constexpr const WCHAR* columns[] = {u"Transmit Alarm", u"Transmit Mode", u"Frequency",
                                               u"Data Rate", u"Tx Power Level"};
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << typename T::tx_alarm{i.txAlarm};
            return;
        case 1:
            out << typename T::transmitter_mode{i.txTransmitterMode};
            return;
        case 2:
            out << typename T::frequency{i.txFrequency};
            return;
        case 3:
            out << typename T::data_rate{i.txDataRate};
            return;
        default:
            out << typename T::tx_power{i.txPowerLevel};
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return Rows; }
    static void free_info(info& record) noexcept { free_device_info(record); }
    static BSTR copy_text(const std::u16string& text) { return bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
};

template <class T, class Model, class Record, const record_row (&Rows)[14]>
struct demodulator_model {
    using model = Model;
    using info = QX_demodulator_info;
    using record = Record;
    using props = QX_demodulator_props;
    static constexpr UINT icon = demodulator_icon;
    static constexpr UINT page = demodulator_page;
    static constexpr bool mask_unlock = true;
    static constexpr const WCHAR* columns[] = {u"Frequency", u"Data Rate", u"Eb/No", u"Rx Signal Level",
                                               u"Receive Alarm"};
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << typename T::frequency{i.rxFrequency};
            return;
        case 1:
            out << typename T::data_rate{i.rxDataRate};
            return;
        case 2:
            if (i.rxEbNo == ebn0_not_locked || i.rxEbNo == ebn0_no_reading)
                out << u"Unlocked";
            else
                out << typename T::ebn0{i.rxEbNo};
            return;
        case 3:
            out << typename T::rx_power{i.rxSignalLevel};
            return;
        default:
            out << typename T::rx_alarm{i.rxAlarm};
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return Rows; }
    static void free_info(info& record) noexcept { free_device_info(record); }
    static BSTR copy_text(const std::u16string& text) { return bstr_copy(text); }
    static void free_text(BSTR text) noexcept { SysFreeString(text); }
};

using qx410l_modulator_model =
    modulator_model<qx410l_types, IQx410LModulator, QX410L_modulator_variables, qx410l_modulator>;
using qx410i_modulator_model =
    modulator_model<qx410i_types, IQx410IModulator, QX410I_modulator_variables, qx410i_modulator>;
using qx410l_demodulator_model =
    demodulator_model<qx410l_types, IQx410LDemodulator, QX410L_demodulator_variables, qx410l_demodulator>;
using qx410i_demodulator_model =
    demodulator_model<qx410i_types, IQx410IDemodulator, QX410I_demodulator_variables, qx410i_demodulator>;

template <class D>
HRESULT device_configuration_of(typename D::model* object, ui::config::IConfiguration** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return com::guarded([&] {
        auto made = make_record_configuration<typename D::model, typename D::record, ISnmpDeviceEvents>(
            object, D::rows());
        *result = made.get();
        (*result)->AddRef();
    });
}

} // namespace

std::span<const record_row> qx410l_modulator_rows() noexcept {
    return qx410l_modulator;
}
std::span<const record_row> qx410i_modulator_rows() noexcept {
    return qx410i_modulator;
}
std::span<const record_row> qx410l_demodulator_rows() noexcept {
    return qx410l_demodulator;
}
std::span<const record_row> qx410i_demodulator_rows() noexcept {
    return qx410i_demodulator;
}

HRESULT create_qx410l_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx410l_modulator_model>::create(object, outer, inner);
}
HRESULT create_qx410i_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx410i_modulator_model>::create(object, outer, inner);
}
HRESULT create_qx410l_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx410l_demodulator_model>::create(object, outer, inner);
}
HRESULT create_qx410i_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx410i_demodulator_model>::create(object, outer, inner);
}

HRESULT create_configuration(IQx410LModulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<qx410l_modulator_model>(object, result);
}
HRESULT create_configuration(IQx410IModulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<qx410i_modulator_model>(object, result);
}
HRESULT create_configuration(IQx410LDemodulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<qx410l_demodulator_model>(object, result);
}
HRESULT create_configuration(IQx410IDemodulator* object, ui::config::IConfiguration** result) {
    return device_configuration_of<qx410i_demodulator_model>(object, result);
}

// The forms the other models' rows lack.

void address_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    text_field<ui::config::ip_address, std::uint32_t>(group, context, row);
}

void mac_address_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    text_field<mac_text, std::uint8_t[6]>(group, context, row);
}

BSTR bstr_copy(const std::u16string& text) {
    BSTR copy = SysAllocString(text.c_str());
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

} // namespace qx520l_ui::qx410
