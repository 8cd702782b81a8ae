// The RT3180 unit: its rows over RT3180_unit_variables (six groups; unitStatus, testCarrierMode and
// testLoopbackMode have no row and go back as last read) and its instance UI, without radio devices.
#include "rt3180/rt3180_ui.h"

#include "devices/unit_ui.h"
#include "number_types.h"
#include "value_types.h"

#include <foundation/integer.h>

#include <win/combaseapi.h>

#include <cstddef>

namespace qx520l_ui::rt3180_ui {

namespace {

using namespace devices;

using unit_integer = integer<int>;
constexpr auto unit_alarm = boolean_field<_boolean<rt3180::alarm_flag_traits>, ui::config::simple_status>;

using U = RT3180_unit_variables;
constexpr record_row rt3180_unit_table[] = {
    {u"System Information", u"Serial Number", offsetof(U, unitSerialNumber), 9, false, device_text_field<9>},
    {nullptr, u"Temperature", offsetof(U, unitTemperature), 4, false,
     text_field<number<rt3180::temperature_traits>>},
    {nullptr, u"Model Number", offsetof(U, modelNumber), 16, false, device_text_field<16>},
    {nullptr, u"FEC Card 1", offsetof(U, fecCard1), 4, false, text_field<unit_integer>},
    {nullptr, u"FEC Card 2", offsetof(U, fecCard2), 4, false, text_field<unit_integer>},
    {nullptr, u"Option Card", offsetof(U, optionCard), 4, false,
     option_field<enumeration<rt3180::option_card_traits>>},
    {nullptr, u"Data Rate Option", offsetof(U, dataRateOption), 4, false,
     option_field<enumeration<rt3180::data_rate_option_traits>>},
    {nullptr, u"Higher Order Modulation", offsetof(U, higherOrderModulation), 4, false,
     option_field<enumeration<rt3180::higher_order_modulation_traits>>},
    {nullptr, u"Reed Solomon Codec", offsetof(U, reedSolomonCodecOption), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"Async Loop Timing Option", offsetof(U, asyncLoopTimingOption), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"AUPC Option", offsetof(U, aupcOption), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"IBS Overhead", offsetof(U, ibsOverhead), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"IDR Overhead", offsetof(U, idrOverhead), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"DEMC Overhead", offsetof(U, demcOption), 4, false,
     boolean_field<_boolean<rt3180::installed_flag_traits>>},
    {nullptr, u"Firmware Revision", offsetof(U, firmwareRevision), 37, false, device_text_field<37>},
    {u"Modem Parameters", u"Operating Mode", offsetof(U, modemMode), 4, true,
     option_field<enumeration<rt3180::modem_mode_traits>>},
    {nullptr, u"RF Band Type", offsetof(U, modemRFBand), 4, true,
     option_field<enumeration<rt3180::modem_band_traits>>},
    {nullptr, u"Interface Type", offsetof(U, dataInterface), 4, true,
     option_field<enumeration<rt3180::data_interface_traits>>},
    {nullptr, u"Modem Reference Clock", offsetof(U, referenceClockValue), 4, true,
     option_field<enumeration<rt3180::modem_reference_clock_traits>>},
    {nullptr, u"Active Firmware Image", offsetof(U, firmwareActiveImage), 4, false,
     option_field<enumeration<rt3180::fw_image_traits>>},
    {nullptr, u"Next Reboot Bulk Image", offsetof(U, firmwareNextReboot), 4, true,
     option_field<enumeration<rt3180::fw_image_traits>>},
    {nullptr, u"Mask Eb/No Alarm", offsetof(U, maskEbNoAlarm), 4, true, text_field<unit_integer>},
    {nullptr, u"Unit RTC Date", offsetof(U, unitRTCDate), 8, true, device_text_field<8>},
    {nullptr, u"Unit RTC Time", offsetof(U, unitRTCTime), 8, true, device_text_field<8>},
    {nullptr, u"Circuit ID", offsetof(U, unitCircuitID), 24, true, device_text_field<24>},
    {u"Interface Parameters", u"Rx T1 Framing", offsetof(U, rxT1Framing), 4, true,
     option_field<enumeration<rt3180::g703_framing_traits>>},
    {nullptr, u"Rx E1 Framing", offsetof(U, rxE1Framing), 4, true,
     option_field<enumeration<rt3180::g703_framing_traits>>},
    {nullptr, u"Rx T2 Framing", offsetof(U, rxT2Framing), 4, true,
     option_field<enumeration<rt3180::g703_framing_traits>>},
    {nullptr, u"Rx E2 Framing", offsetof(U, rxE2Framing), 4, true,
     option_field<enumeration<rt3180::g703_framing_traits>>},
    {nullptr, u"External Clock Reference", offsetof(U, extBufClockRef), 4, true,
     option_field<enumeration<rt3180::external_clk_ref_traits>>},
    {nullptr, u"Tx Ternary Code", offsetof(U, txTernaryCode), 4, true,
     option_field<enumeration<rt3180::ternary_code_traits>>},
    {nullptr, u"Rx Ternary Code", offsetof(U, rxTernaryCode), 4, true,
     option_field<enumeration<rt3180::ternary_code_traits>>},
    {u"AUPC Parameters", u"AUPC Local Enable", offsetof(U, aupcLocalEnable), 4, true,
     boolean_field<_boolean<rt3180::enable_flag_traits>>},
    {nullptr, u"Nominal Tx Output Power", offsetof(U, aupcNominalPowerLevel), 4, true,
     text_field<number<rt3180::tx_power_traits>>},
    {nullptr, u"Maximum Tx Output Power", offsetof(U, aupcMaximumPowerLevel), 4, true,
     text_field<number<rt3180::tx_power_traits>>},
    {nullptr, u"Minimum Tx Output Power", offsetof(U, aupcMinimumPowerLevel), 4, true,
     text_field<number<rt3180::tx_power_traits>>},
    {nullptr, u"EbNo Target Setpoint", offsetof(U, aupcEbNoTargetSetPoint), 4, true,
     text_field<number<rt3180::ebn0_traits>>},
    {nullptr, u"Maximum Tracking Rate", offsetof(U, aupcMaxTrackingRate), 4, true, text_field<unit_integer>},
    {nullptr, u"Local Carrier Loss Default Power", offsetof(U, aupcLocalCarrierLossAction), 4, true,
     text_field<unit_integer>},
    {nullptr, u"Remote Carrier Loss Default Power", offsetof(U, aupcRemoteCarrierLossAction), 4, true,
     text_field<unit_integer>},
    {nullptr, u"Remote Enable", offsetof(U, aupcRemoteEnable), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"Remote Modem Pattern Substitution", offsetof(U, aupcRemoteModemPatternSubst), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"Remote Modem IO Loopback", offsetof(U, aupcRemoteModemIOLoopback), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {u"Utility Parameters", u"Tx BERT State", offsetof(U, bertTxState), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"Rx BERT State", offsetof(U, bertRxState), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"Reset Rx BERT", offsetof(U, bertReset), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"BERT Pattern", offsetof(U, bertPattern), 4, true,
     option_field<enumeration<rt3180::bert_pattern_traits>>},
    {nullptr, u"Insert Tx bit error", offsetof(U, bertInsertTxError), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
    {nullptr, u"BERT Rx Errors", offsetof(U, bertRxErrors), 4, false, text_field<unit_integer>},
    {nullptr, u"Local BERT BER", offsetof(U, bertLocalBER), 4, false, text_field<unit_integer>},
    {nullptr, u"Remote BERT BER", offsetof(U, bertRemoteBER), 4, false, text_field<unit_integer>},
    {nullptr, u"Recenter Rx Buffer", offsetof(U, utilReCenterBuffer), 4, true,
     boolean_field<_boolean<rt3180::on_off_flag_traits>>},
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
static_assert(std::size(rt3180_unit_table) == 75);

struct rt3180_unit_model {
    using model = IRt3180Unit;
    using info = RT3180_unit_info;
    using record = RT3180_unit_variables;
    using props = RT3180_unit_props;
    static constexpr bool radio = false;
    static constexpr const WCHAR* type = u"RT3180";
    static constexpr UINT icon = 203;
    static constexpr bool reboot = false;
    static std::span<const record_row> rows() noexcept { return rt3180_unit_table; }
    // mib_device.idl: task memory.
    static void free_info(info& record) noexcept {
        CoTaskMemFree(record.Name);
        CoTaskMemFree(record.ReadCommunity);
        CoTaskMemFree(record.WriteCommunity);
    }
};

} // namespace

std::span<const record_row> unit_parameter_rows() noexcept {
    return rt3180_unit_table;
}

HRESULT create_unit_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return unit_instance_ui<rt3180_unit_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::rt3180_ui
