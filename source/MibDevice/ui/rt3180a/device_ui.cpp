// The RT3180A's modulator and demodulator: their rows (alarm flags read-only with their status) and their
// columns ("Alarm State" always "n/a": the information records carry no status). The modulator's
// information and settings records are the RT3180's, the demodulator's information record its own.
#include "rt3180a/rt3180a_ui.h"

#include "devices/device_instance_ui.h"
#include "number_types.h"
#include "qx520l/device_uis.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180a_ui {

namespace {

using namespace devices;

using on_off = _boolean<rt3180A::on_off_flag_traits>;
using inverted = _boolean<rt3180A::inversion_traits>;
using plain = integer<int>;
constexpr auto alarm_flag = boolean_field<_boolean<rt3180A::alarm_flag_traits>, ui::config::simple_status>;

using Rx = RT3180A_demodulator_variables;
constexpr record_row rt3180a_demodulator_table[] = {
    {u"Basic Parameters", u"Overhead Type", offsetof(Rx, rxModeFraming), 4, true,
     option_field<enumeration<rt3180A::overhead_type_traits>>},
    {nullptr, u"Reed-Solomon Decoding", offsetof(Rx, rxRSDecoding), 4, true, boolean_field<on_off>},
    {nullptr, u"Reed-Solomon Code Word", offsetof(Rx, rxRSCodeWord), 4, true,
     option_field<enumeration<rt3180A::rs_code_word_traits>>},
    {nullptr, u"Interleaver Depth", offsetof(Rx, rxRSInterleaverDepth), 4, true,
     option_field<enumeration<rt3180A::rs_interleave_traits>>},
    {nullptr, u"Spectral Inversion", offsetof(Rx, rxSpectrumInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Differential Encoding", offsetof(Rx, rxDiffEncoding), 4, true, boolean_field<on_off>},
    {nullptr, u"Invert Rx Clock", offsetof(Rx, rxClockInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Invert Rx Data", offsetof(Rx, rxDataInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Rx Data Fault", offsetof(Rx, rxDataFault), 4, true,
     option_field<enumeration<rt3180A::data_fault_traits>>},
    {nullptr, u"Invert BPSK Data Order", offsetof(Rx, rxBPSKDataOrdering), 4, true, boolean_field<inverted>},
    {nullptr, u"Acq Sweep Width", offsetof(Rx, rxDemodAcqSweepWidth), 4, true, text_field<plain>},
    {nullptr, u"Reacquisition Time", offsetof(Rx, rxReacqTime), 4, true, text_field<plain>},
    {nullptr, u"Clock Source", offsetof(Rx, rxClockSource), 4, true,
     option_field<enumeration<rt3180A::rx_clock_source_traits>>},
    {nullptr, u"Buffer Prog. Mode", offsetof(Rx, rxBufferProgMode), 4, true,
     option_field<enumeration<rt3180A::buffer_mode_traits>>},
    {nullptr, u"Buffer Size", offsetof(Rx, rxBufferSize), 4, true, text_field<plain>},
    {nullptr, u"Eb/No Alarm Point", offsetof(Rx, rxEbNoAlarmPoint), 4, true,
     text_field<number<rt3180A::ebn0_traits>>},
    {u"Link Parameters", u"Frequency", offsetof(Rx, rxFrequency), 4, true,
     text_field<number<rt3180A::frequency_traits>>},
    {nullptr, u"FEC Type", offsetof(Rx, rxFECType), 4, true,
     option_field<enumeration<rt3180A::fec_type_traits>>},
    {nullptr, u"Modulation", offsetof(Rx, rxDemodType), 4, true,
     option_field<enumeration<rt3180A::mod_type_traits>>},
    {nullptr, u"FEC Code Rate", offsetof(Rx, rxFECCodeRate), 4, true,
     option_field<enumeration<rt3180A::fec_code_rate_traits>>},
    {nullptr, u"Data Rate", offsetof(Rx, rxDataRate), 4, true, text_field<number<rt3180A::data_rate_traits>>},
    {nullptr, u"Descrambler State", offsetof(Rx, rxDescrambler), 4, true,
     option_field<enumeration<rt3180A::scrambler_state_traits>>},
    {u"Alarms", u"Demod IF Unlocked", offsetof(Rx, rxAlarmIfNotlocked), 4, false, alarm_flag},
    {nullptr, u"Data Decoder Unlocked", offsetof(Rx, rxAlarmDataDecodeNotLocked), 4, false, alarm_flag},
    {nullptr, u"RF Synthesizer Unlocked", offsetof(Rx, rxAlarmRFSynNotLocked), 4, false, alarm_flag},
    {nullptr, u"No IQ Activity", offsetof(Rx, rxAlarmNoIQActivity), 4, false, alarm_flag},
    {nullptr, u"De-Mux Unlocked", offsetof(Rx, rxAlarmIntfDemuxNotLocked), 4, false, alarm_flag},
    {nullptr, u"Buffer Fault", offsetof(Rx, rxAlarmIntfBufferFault), 4, false, alarm_flag},
    {nullptr, u"Buffer Slip", offsetof(Rx, rxAlarmIntfBufferAboutToSlip), 4, false, alarm_flag},
    {nullptr, u"Buffer Overflow", offsetof(Rx, rxAlarmIntfBufferOverflow), 4, false, alarm_flag},
    {nullptr, u"Buffer Underflow", offsetof(Rx, rxAlarmIntfBufferUnderflow), 4, false, alarm_flag},
    {nullptr, u"Clock PLL Not Locked", offsetof(Rx, rxAlarmIntfBufferClockPLLNotLocked), 4, false,
     alarm_flag},
    {nullptr, u"Buffer Clock Reference", offsetof(Rx, rxAlarmIntfBufferClkRefNoActivity), 4, false,
     alarm_flag},
    {nullptr, u"Data Activity AIS", offsetof(Rx, rxAlarmIntfDataAIS), 4, false, alarm_flag},
    {nullptr, u"Eb/No Threshold", offsetof(Rx, rxAlarmIntfEbNoThreshold), 4, false, alarm_flag},
    {nullptr, u"Rx Alarm Composite Pwr Exceeds 40dBc", offsetof(Rx, rxAlarmCompositePwrExceeds40dBc), 4,
     false, alarm_flag},
    {nullptr, u"Rx Alarm Composite Pwr Exceeds 20dBc", offsetof(Rx, rxAlarmCompositePwrExceeds20dBc), 4,
     false, alarm_flag},
    {u"Status", u"Rx BER", offsetof(Rx, rxBER), 4, false, text_field<plain>},
    {nullptr, u"Buffer Fill (%)", offsetof(Rx, rxBufferFillState), 4, false, text_field<plain>},
    {nullptr, u"Frequency Offset", offsetof(Rx, rxFrequencyOffset), 4, false,
     text_field<number<rt3180A::frequency_traits>>},
    {nullptr, u"Rx Signal Level", offsetof(Rx, rxSignalLevel), 4, false,
     text_field<number<rt3180A::rx_power_traits>>},
    {nullptr, u"Eb/No", offsetof(Rx, rxEbNo), 4, false, text_field<number<rt3180A::ebn0_traits>>},
};
static_assert(std::size(rt3180a_demodulator_table) == 42);

// txStatus has no row: Apply sends it as last read.
using Tx = RT3180A_modulator_variables;
constexpr record_row rt3180a_modulator_table[] = {
    {u"Basic Parameters", u"Overhead Type", offsetof(Tx, txOverheadType), 4, true,
     option_field<enumeration<rt3180A::overhead_type_traits>>},
    {nullptr, u"Reed-Solomon Encoding", offsetof(Tx, txRSEncoding), 4, true, boolean_field<on_off>},
    {nullptr, u"Reed-Solomon Code Word", offsetof(Tx, txRSCodeWord), 4, true,
     option_field<enumeration<rt3180A::rs_code_word_traits>>},
    {nullptr, u"Interleaver Depth", offsetof(Tx, txRSInterleaverDepth), 4, true,
     option_field<enumeration<rt3180A::rs_interleave_traits>>},
    {nullptr, u"Spectral Inversion", offsetof(Tx, txSpectrumInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Differential Encoding", offsetof(Tx, txDiffEncoding), 4, true, boolean_field<on_off>},
    {nullptr, u"Tx Clock Source", offsetof(Tx, txClockSource), 4, true,
     option_field<enumeration<rt3180A::tx_clock_source_traits>>},
    {nullptr, u"SCT Clock Reference", offsetof(Tx, txSCTReference), 4, true,
     option_field<enumeration<rt3180A::sct_clock_traits>>},
    {nullptr, u"Invert Tx Clock", offsetof(Tx, txClockInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Invert Tx Data", offsetof(Tx, txDataInvert), 4, true, boolean_field<on_off>},
    {nullptr, u"Tx Data Fault", offsetof(Tx, txDataFault), 4, true,
     option_field<enumeration<rt3180A::data_fault_traits>>},
    {nullptr, u"Invert BPSK Data Order", offsetof(Tx, txBPSKDataOrdering), 4, true, boolean_field<inverted>},
    {u"Link Parameters", u"Frequency", offsetof(Tx, txFrequency), 4, true,
     text_field<number<rt3180A::frequency_traits>>},
    {nullptr, u"FEC Type", offsetof(Tx, txFECType), 4, true,
     option_field<enumeration<rt3180A::fec_type_traits>>},
    {nullptr, u"Modulation", offsetof(Tx, txModType), 4, true,
     option_field<enumeration<rt3180A::mod_type_traits>>},
    {nullptr, u"FEC Code Rate", offsetof(Tx, txFECCodeRate), 4, true,
     option_field<enumeration<rt3180A::fec_code_rate_traits>>},
    {nullptr, u"Data Rate", offsetof(Tx, txDataRate), 4, true, text_field<number<rt3180A::data_rate_traits>>},
    {nullptr, u"Scrambler State", offsetof(Tx, txScrambler), 4, true,
     option_field<enumeration<rt3180A::scrambler_state_traits>>},
    {nullptr, u"Transmit Power", offsetof(Tx, txPowerLevel), 4, true,
     text_field<number<rt3180A::tx_power_traits>>},
    {nullptr, u"Carrier State", offsetof(Tx, txCarrierState), 4, true,
     option_field<enumeration<rt3180A::carrier_state_traits>>},
    {u"Alarms", u"Symbol Clock Unlock", offsetof(Tx, txAlarmSymbolClockNotLocked), 4, false, alarm_flag},
    {nullptr, u"RF Synthesizer Unlock", offsetof(Tx, txAlarmRFSynNotLocked), 4, false, alarm_flag},
    {nullptr, u"No IQ Activity", offsetof(Tx, txAlarmNoIQActivity), 4, false, alarm_flag},
    {nullptr, u"Nyquist Filter Clipping", offsetof(Tx, txAlarmNyquistFilterClipping), 4, false, alarm_flag},
    {nullptr, u"Clock PLL Not Locked", offsetof(Tx, txAlarmIntfClockPLLNotLocked), 4, false, alarm_flag},
    {nullptr, u"Intf Terrestrial Clock", offsetof(Tx, txAlarmIntfTeresClockNoActivity), 4, false, alarm_flag},
    {nullptr, u"Intf SCT PLL Unlock", offsetof(Tx, txAlarmIntfSCTPLLNotLocked), 4, false, alarm_flag},
    {nullptr, u"Intf No Data Activity", offsetof(Tx, txAlarmIntfNoDataActivity), 4, false, alarm_flag},
};
static_assert(std::size(rt3180a_modulator_table) == 28);

// The driver's parking data rate, shared by both models (rt3180_modem.h).
constexpr bool rt3180a_parked(std::int32_t data_rate) noexcept {
    return data_rate == 279'620;
}

constexpr const WCHAR* rt3180a_demodulator_columns[] = {u"Frequency", u"Data Rate", u"Lock Status",
                                                        u"Alarm State"};
constexpr const WCHAR* rt3180a_modulator_columns[] = {u"Frequency", u"Data Rate", u"Transmit Status",
                                                      u"Alarm State"};

template <class Info>
void free_rt3180a_info(Info& record) noexcept {
    CoTaskMemFree(record.Name);
    CoTaskMemFree(record.UnitName);
}

struct rt3180a_demodulator_model {
    using model = IRt3180ADemodulator;
    using info = RT3180A_demodulator_info;
    using record = RT3180A_demodulator_variables;
    using props = RT3180_demodulator_props;
    static constexpr bool mask_unlock = true;
    static constexpr UINT icon = qx520l::demodulator_icon, page = qx520l::demodulator_page;
    static constexpr auto& columns = rt3180a_demodulator_columns;
    // "Lock Status": "Parked" at the parking data rate, "Unlocked" for the not-locked code 9999 and for
    // 999, the drivers' no reading, else the Eb/No.
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << number<rt3180A::frequency_traits>{i.rxFrequency};
            return;
        case 1:
            out << number<rt3180A::data_rate_traits>{i.rxDataRate};
            return;
        case 2:
            if (rt3180a_parked(i.rxDataRate))
                out << u"Parked";
            else if (i.rxEbNo == 9999 || i.rxEbNo == 999)
                out << u"Unlocked";
            else
                out << number<rt3180A::ebn0_traits>{i.rxEbNo};
            return;
        default:
            out << u"n/a";
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return rt3180a_demodulator_table; }
    static void free_info(info& record) noexcept { free_rt3180a_info(record); }
};

struct rt3180a_modulator_model {
    using model = IRt3180AModulator;
    using info = RT3180_modulator_info;
    using record = RT3180A_modulator_variables;
    using props = RT3180_modulator_props;
    static constexpr bool mask_unlock = false;
    static constexpr UINT icon = qx520l::modulator_icon, page = qx520l::modulator_page;
    static constexpr auto& columns = rt3180a_modulator_columns;
    // "Transmit Status": the power while the carrier is on (1) or in RTI (2), else the carrier's label.
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        switch (column) {
        case 0:
            out << number<rt3180A::frequency_traits>{i.txFrequency};
            return;
        case 1:
            out << number<rt3180A::data_rate_traits>{i.txDataRate};
            return;
        case 2:
            if (i.txCarrierState == 1 || i.txCarrierState == 2)
                out << number<rt3180A::tx_power_traits>{i.txPowerLevel};
            else
                write_label<rt3180A::carrier_state_traits>(out, i.txCarrierState);
            return;
        default:
            out << u"n/a";
            return;
        }
    }
    static std::span<const record_row> rows() noexcept { return rt3180a_modulator_table; }
    static void free_info(info& record) noexcept { free_rt3180a_info(record); }
};

} // namespace

std::span<const record_row> demodulator_parameter_rows() noexcept {
    return rt3180a_demodulator_table;
}
std::span<const record_row> modulator_parameter_rows() noexcept {
    return rt3180a_modulator_table;
}

bool demodulator_parked(std::int32_t data_rate) noexcept {
    return rt3180a_parked(data_rate);
}

HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return device_instance_ui<rt3180a_demodulator_model>::create(object, outer, inner);
}
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return device_instance_ui<rt3180a_modulator_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::rt3180a_ui
