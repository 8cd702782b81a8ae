// The RT3180A unit: its rows over RT3180A_unit_variables (six groups; unitStatus, testCarrierMode,
// testLoopbackMode and redundancySwitchState have no row, and Apply sends them as the driver has them) and
// its instance UI, without radio devices and without a reboot command.
#include "rt3180a/rt3180a_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"
#include "value_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180a_ui {

namespace {

using namespace devices;

using unit_integer = integer<int>;
constexpr auto unit_alarm = boolean_field<_boolean<rt3180A::alarm_flag_traits>, ui::config::simple_status>;

using U = RT3180A_unit_variables;
constexpr record_row rt3180a_unit_table[] = {
    {u"System Information", u"Serial Number", offsetof(U, unitSerialNumber), 9, false, device_text_field<9>},
    {nullptr, u"Temperature", offsetof(U, unitTemperature), 4, false,
     text_field<number<rt3180A::temperature_traits>>},
    {nullptr, u"Model Number", offsetof(U, modelNumber), 16, false, device_text_field<16>},
    {nullptr, u"Adv FEC", offsetof(U, advFec), 4, false, text_field<unit_integer>},
    {nullptr, u"Adv FEC Data Rate", offsetof(U, advFecDataRate), 4, false, text_field<unit_integer>},
    {nullptr, u"Option Card", offsetof(U, optionCard), 4, false,
     option_field<enumeration<rt3180A::option_card_traits>>},
    {nullptr, u"Data Rate Option", offsetof(U, dataRateOption), 4, false,
     option_field<enumeration<rt3180A::data_rate_option_traits>>},
    {nullptr, u"Higher Order Modulation", offsetof(U, higherOrderModulation), 4, false,
     option_field<enumeration<rt3180A::higher_order_modulation_traits>>},
    {nullptr, u"Reed Solomon Codec", offsetof(U, reedSolomonCodecOption), 4, false,
     boolean_field<_boolean<rt3180A::installed_flag_traits>>},
    {nullptr, u"AUPC Option", offsetof(U, aupcOption), 4, false,
     boolean_field<_boolean<rt3180A::installed_flag_traits>>},
    {nullptr, u"ASYNC Option", offsetof(U, asyncOption), 4, false,
     boolean_field<_boolean<rt3180A::installed_flag_traits>>},
    {nullptr, u"Sequential", offsetof(U, sequential), 4, false,
     boolean_field<_boolean<rt3180A::installed_flag_traits>>},
    {nullptr, u"Duo Data Rate", offsetof(U, duoDataRate), 4, false,
     boolean_field<_boolean<rt3180A::installed_flag_traits>>},
    {nullptr, u"Firmware Revision", offsetof(U, firmwareRevision), 37, false, device_text_field<37>},
    {u"Modem Parameters", u"Operating Mode", offsetof(U, modemMode), 4, true,
     option_field<enumeration<rt3180A::modem_mode_traits>>},
    {nullptr, u"RF Band Type", offsetof(U, modemRFBand), 4, true,
     option_field<enumeration<rt3180A::modem_band_traits>>},
    {nullptr, u"Interface Type", offsetof(U, dataInterface), 4, true,
     option_field<enumeration<rt3180A::data_interface_traits>>},
    {nullptr, u"Modem Reference Clock", offsetof(U, referenceClockValue), 4, true,
     option_field<enumeration<rt3180A::modem_reference_clock_traits>>},
    {nullptr, u"Active Firmware Image", offsetof(U, firmwareActiveImage), 4, false,
     option_field<enumeration<rt3180A::fw_image_traits>>},
    {nullptr, u"Next Reboot Bulk Image", offsetof(U, firmwareNextReboot), 4, true,
     option_field<enumeration<rt3180A::fw_image_traits>>},
    {nullptr, u"Mask Eb/No Alarm", offsetof(U, maskEbNoAlarm), 4, true, text_field<unit_integer>},
    {nullptr, u"Unit RTC Date", offsetof(U, unitRTCDate), 8, true, device_text_field<8>},
    {nullptr, u"Unit RTC Time", offsetof(U, unitRTCTime), 8, true, device_text_field<8>},
    {nullptr, u"Circuit ID", offsetof(U, unitCircuitID), 24, true, device_text_field<24>},
    {u"Interface Parameters", u"Rx T1 Framing", offsetof(U, rxT1Framing), 4, true,
     option_field<enumeration<rt3180A::g703_framing_traits>>},
    {nullptr, u"Rx E1 Framing", offsetof(U, rxE1Framing), 4, true,
     option_field<enumeration<rt3180A::g703_framing_traits>>},
    {nullptr, u"Rx T2 Framing", offsetof(U, rxT2Framing), 4, true,
     option_field<enumeration<rt3180A::g703_framing_traits>>},
    {nullptr, u"Rx E2 Framing", offsetof(U, rxE2Framing), 4, true,
     option_field<enumeration<rt3180A::g703_framing_traits>>},
    {nullptr, u"External Clock Reference", offsetof(U, extBufClockRef), 4, true,
     option_field<enumeration<rt3180A::external_clk_ref_traits>>},
    {nullptr, u"Tx Ternary Code", offsetof(U, txTernaryCode), 4, true,
     option_field<enumeration<rt3180A::ternary_code_traits>>},
    {nullptr, u"Rx Ternary Code", offsetof(U, rxTernaryCode), 4, true,
     option_field<enumeration<rt3180A::ternary_code_traits>>},
    {u"AUPC Parameters", u"AUPC Local Enable", offsetof(U, aupcLocalEnable), 4, true,
     boolean_field<_boolean<rt3180A::enable_flag_traits>>},
    {nullptr, u"Nominal Tx Output Power", offsetof(U, aupcNominalPowerLevel), 4, true,
     text_field<number<rt3180A::tx_power_traits>>},
    {nullptr, u"Maximum Tx Output Power", offsetof(U, aupcMaximumPowerLevel), 4, true,
     text_field<number<rt3180A::tx_power_traits>>},
    {nullptr, u"Minimum Tx Output Power", offsetof(U, aupcMinimumPowerLevel), 4, true,
     text_field<number<rt3180A::tx_power_traits>>},
    {nullptr, u"EbNo Target Setpoint", offsetof(U, aupcEbNoTargetSetPoint), 4, true,
     text_field<number<rt3180A::ebn0_traits>>},
    {nullptr, u"Maximum Tracking Rate", offsetof(U, aupcMaxTrackingRate), 4, true, text_field<unit_integer>},
    {nullptr, u"Local Carrier Loss Default Power", offsetof(U, aupcLocalCarrierLossAction), 4, true,
     text_field<unit_integer>},
    {nullptr, u"Remote Carrier Loss Default Power", offsetof(U, aupcRemoteCarrierLossAction), 4, true,
     text_field<unit_integer>},
    {nullptr, u"Remote Enable", offsetof(U, aupcRemoteEnable), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"Remote Modem Pattern Substitution", offsetof(U, aupcRemoteModemPatternSubst), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"Remote Modem IO Loopback", offsetof(U, aupcRemoteModemIOLoopback), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"AUPC ASYNC Type", offsetof(U, aupcAsyncType), 4, true,
     option_field<enumeration<rt3180A::rs_code_range_traits>>},
    {nullptr, u"AUPC ASYNC Tx Baud Rate", offsetof(U, aupcAsyncTxBaudRate), 4, true,
     option_field<enumeration<rt3180A::baud_rate_traits>>},
    {nullptr, u"AUPC ASYNc Tx Format", offsetof(U, aupcAsyncTxFormat), 4, true,
     option_field<enumeration<rt3180A::format_traits>>},
    {nullptr, u"AUPC ASYNC Rx Baud Rate", offsetof(U, aupcAsyncRxBaudRate), 4, true,
     option_field<enumeration<rt3180A::baud_rate_traits>>},
    {nullptr, u"AUPC ASYNc Rx Format", offsetof(U, aupcAsyncRxFormat), 4, true,
     option_field<enumeration<rt3180A::format_traits>>},
    {u"Utility Parameters", u"Tx BERT State", offsetof(U, bertTxState), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"Rx BERT State", offsetof(U, bertRxState), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"Reset Rx BERT", offsetof(U, bertReset), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"BERT Pattern", offsetof(U, bertPattern), 4, true,
     option_field<enumeration<rt3180A::bert_pattern_traits>>},
    {nullptr, u"Insert Tx bit error", offsetof(U, bertInsertTxError), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"BERT Rx Errors", offsetof(U, bertRxErrors), 4, false, text_field<unit_integer>},
    {nullptr, u"Local BERT BER", offsetof(U, bertLocalBER), 4, false, text_field<unit_integer>},
    {nullptr, u"Remote BERT BER", offsetof(U, bertRemoteBER), 4, false, text_field<unit_integer>},
    {nullptr, u"Recenter Rx Buffer", offsetof(U, utilReCenterBuffer), 4, true,
     boolean_field<_boolean<rt3180A::on_off_flag_traits>>},
    {nullptr, u"Save Configuration", offsetof(U, saveConfiguration), 4, true, text_field<unit_integer>},
    {nullptr, u"Load Configuration", offsetof(U, loadConfiguration), 4, true, text_field<unit_integer>},
    {u"Unit Alarms", u"+5.0V Power", offsetof(U, unitAlarmPower5V), 4, false, unit_alarm},
    {nullptr, u"+3.3V Power", offsetof(U, unitAlarmPower33V), 4, false, unit_alarm},
    {nullptr, u"+2.5V Power", offsetof(U, unitAlarmPower25V), 4, false, unit_alarm},
    {nullptr, u"+1.5V Power", offsetof(U, unitAlarmPower15V), 4, false, unit_alarm},
    {nullptr, u"+12.0V Power", offsetof(U, unitAlarmPower12V), 4, false, unit_alarm},
    {nullptr, u"-12.0V Power", offsetof(U, unitAlarmPowerMinus12V), 4, false, unit_alarm},
    {nullptr, u"+18.0 Power", offsetof(U, unitAlarmPower18V), 4, false, unit_alarm},
    {nullptr, u"Cooling Fan", offsetof(U, unitAlarmCoolingFan), 4, false, unit_alarm},
    {nullptr, u"External Reference", offsetof(U, unitAlarmExtRefActivity), 4, false, unit_alarm},
    {nullptr, u"192MHz Clock Unlock", offsetof(U, unitAlarm192MhzClockNotLocked), 4, false, unit_alarm},
    {nullptr, u"10MHz Clock Unlock", offsetof(U, unitAlarm10MhzClockNotLocked), 4, false, unit_alarm},
    {nullptr, u"M&C FPGA Not Loaded", offsetof(U, unitAlarmMnCFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Mod FPGA Not Loaded", offsetof(U, unitAlarmModFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Demod FPGA Not Loaded", offsetof(U, unitAlarmDemodFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Decoder FPGA Not Loaded", offsetof(U, unitAlarmDecoderFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Tx Intf FPGA Not Loaded", offsetof(U, unitAlarmTxIntfFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Rx Intf FPGA Not Loaded", offsetof(U, unitAlarmRxIntfFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"FEC1 FPGA Not Loaded", offsetof(U, unitAlarmFEC1FPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"FEC2 FPGA Not Loaded", offsetof(U, unitAlarmFEC2FPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"Option Card FPGA Not Loaded", offsetof(U, unitAlarmOPCFPGANotLoaded), 4, false, unit_alarm},
    {nullptr, u"FPGA DCMs Not Loaded", offsetof(U, unitAlarmFPGADCMNotLocked), 4, false, unit_alarm},
};
static_assert(std::size(rt3180a_unit_table) == 79);

struct rt3180a_unit_model {
    using model = IRt3180AUnit;
    using info = RT3180_unit_info;
    using record = RT3180A_unit_variables;
    using props = RT3180_unit_props;
    static constexpr bool radio = false;
    static constexpr const WCHAR* type = u"RT3180A";
    static constexpr UINT icon = 203;
    static constexpr bool reboot = false;
    static std::span<const record_row> rows() noexcept { return rt3180a_unit_table; }
    // mib_device.idl: task memory.
    static void free_info(info& record) noexcept {
        CoTaskMemFree(record.Name);
        CoTaskMemFree(record.ReadCommunity);
        CoTaskMemFree(record.WriteCommunity);
    }
};

} // namespace

std::span<const record_row> unit_parameter_rows() noexcept {
    return rt3180a_unit_table;
}

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<rt3180a_unit_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::rt3180a_ui
