// The device UIs of the QX520L's modulator, demodulator and converters, the QX520I's unit, modulator and
// demodulator and the RT3180's, over in-process drivers: their page tables against the driver's field
// tables, the bytes an edit touches, the limits, the refusals, the columns, the converters' views and the
// General pages.
#include "device_fakes.h"
#include "plugin_fakes.h"

#include "devices/record_configuration.h"
#include "enumerations.h"
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "rt3180/rt3180_ui.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/class_ids.h>
#include <mibdevice/qx520l_fields.h>
#include <mibdevice/rt3180_fields.h>
#include <Network/network_shared.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/ocidl.h>
#include <win/prsht.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui_testing;
using qx520l_ui::devices::make_record_configuration;
using qx520l_ui::devices::record_row;
using ui::config::IConfiguration;
using ui::config::IParameter;

// A configuration over a new fake of Fake's model with rows; the fake is kept alive by it.
template <class Model, class Fake, class Events>
com_ptr<IConfiguration> configure(std::span<const record_row> rows, com_ptr<Fake>* kept = nullptr,
                                  const typename Fake::record* variables = nullptr) {
    auto fake = make_object<Fake>();
    if (variables)
        fake->variables = *variables;
    auto made = make_record_configuration<Model, typename Fake::record, Events>(
        static_cast<Model*>(fake.get()), rows);
    if (kept)
        *kept = fake;
    return com_ptr<IConfiguration>(made.get());
}

using qx_unit_fake = fake_qx520i_unit;

// Each kind's configuration over a zeroed record.
struct kind {
    const char* name;
    std::function<com_ptr<IConfiguration>()> make;
};
const kind kinds[] = {
    {"QX520L demodulator",
     [] {
         return configure<IQx520LDemodulator, fake_qx520l_demodulator, ISnmpDeviceEvents>(
             qx520l_ui::qx520l::demodulator_parameter_rows());
     }},
    {"QX520L modulator",
     [] {
         return configure<IQx520LModulator, fake_qx520l_modulator, ISnmpDeviceEvents>(
             qx520l_ui::qx520l::modulator_parameter_rows());
     }},
    {"QX520L up converter",
     [] {
         return configure<IQx520LUpConverter, fake_qx520l_up_converter, void>(
             qx520l_ui::qx520l::up_converter_parameter_rows());
     }},
    {"QX520L down converter",
     [] {
         return configure<IQx520LDownConverter, fake_qx520l_down_converter, void>(
             qx520l_ui::qx520l::down_converter_parameter_rows());
     }},
    {"QX520I unit",
     [] {
         return configure<IQx520IUnit, fake_qx520i_unit, ISnmpUnitEvents>(
             qx520l_ui::qx520i::unit_parameter_rows());
     }},
    {"QX520I modulator",
     [] {
         return configure<IQx520IModulator, fake_qx520i_modulator, ISnmpDeviceEvents>(
             qx520l_ui::qx520i::modulator_parameter_rows());
     }},
    {"QX520I demodulator",
     [] {
         return configure<IQx520IDemodulator, fake_qx520i_demodulator, ISnmpDeviceEvents>(
             qx520l_ui::qx520i::demodulator_parameter_rows());
     }},
    {"RT3180 unit",
     [] {
         return configure<IRt3180Unit, fake_rt3180_unit, ISnmpUnitEvents>(
             qx520l_ui::rt3180_ui::unit_parameter_rows());
     }},
    {"RT3180 modulator",
     [] {
         return configure<IRt3180Modulator, fake_rt3180_modulator, ISnmpDeviceEvents>(
             qx520l_ui::rt3180_ui::modulator_parameter_rows());
     }},
    {"RT3180 demodulator",
     [] {
         return configure<IRt3180Demodulator, fake_rt3180_demodulator, ISnmpDeviceEvents>(
             qx520l_ui::rt3180_ui::demodulator_parameter_rows());
     }},
};

// A page table as the view shows it: "#Group" starts a group; a row is its label after "E " (editable),
// "R " (read-only) or "S " (read-only with a status); "C " an editable composite of 24 time slots.
using page = std::vector<const char16_t*>;

page qx_demodulator_page(const char16_t* ber) {
    return {u"#Basic Parameters",
            u"S Status",
            u"E Frequency",
            u"E Data Rate",
            u"E Modulation",
            u"E FEC Code Rate",
            u"R Rx Eb/No",
            u"R Receive Signal Level",
            u"R Frequency Offset",
            ber,
            u"#Advanced Parameters",
            u"E FEC Type",
            u"E Spectral Inversion",
            u"E Descrambler",
            u"E Reed Solomon Decoding",
            u"E Data Inversion",
            u"E Acquisition Sweep Range",
            u"E Eb/No AlarmPoint",
            u"#Interface Parameters",
            u"E Interface Type",
            u"E Framing Mode",
            u"E Clock Source",
            u"E Buffer Size",
            u"E Ternary Code",
            u"E Rx ESC Type",
            u"E Terrestrial Alarm Enable"};
}
const page qx_modulator_page = {u"#Basic Parameters",
                                u"S Status",
                                u"E Frequency",
                                u"E Data Rate",
                                u"E Modulation",
                                u"E FEC Code Rate",
                                u"E Power Level",
                                u"E Carrier State",
                                u"#Advanced Parameters",
                                u"E FEC Type",
                                u"E Spectral Inversion",
                                u"E Scrambler",
                                u"E Reed-Solomon Encoding",
                                u"E Data Inversion",
                                u"#Interface Parameters",
                                u"E Interface Type",
                                u"E Framing Mode",
                                u"E Clock Source",
                                u"E Ternary Code",
                                u"E IDR Tx ESC Type",
                                u"E Terrestrial Alarm Mask",
                                u"#AUPC Settings",
                                u"R Tx Power Level Increase"};
const page up_converter_page = {
    u"#Basic Parameters",     u"R ODU CommEnable",      u"R ODU Power",
    u"R ODU 10MHz Reference", u"R ODU Threshold Low",   u"R ODU Threshold High",
    u"R ODU Output Power",    u"R ODU Power Leveling",  u"R ODU Carrier Output Delay",
    u"R ODU Address",         u"#Status Parameters",    u"R ODU Current",
    u"R ODU Voltage",         u"R ODU Phase Lock Loop", u"R ODU Output Power Level",
    u"R ODU Tempurature",     u"R ODU SoftwareVersion", u"R ODU PowerClass",
    u"R ODU TargetPower"};
const page down_converter_page = {u"#Basic Parameters",     u"R LNB Power",         u"R LNB Voltage",
                                  u"R LNB 10MHz Reference", u"R LNB Threshold Low", u"R LNB Threshold High"};
const page qx520i_unit_page = {u"#System Information",
                               u"S Status",
                               u"R Equipment ID",
                               u"R Unit Serial Number",
                               u"R Software Version",
                               u"E Device Time",
                               u"E Device Date",
                               u"E Circuit ID",
                               u"E Control",
                               u"R Temperature",
                               u"#Interface Parameters",
                               u"E IF Impedance",
                               u"E External Clock",
                               u"E Refrence Clock",
                               u"#Drop & Insert",
                               u"E Drop Type",
                               u"C Drop Info",
                               u"E Insert Type",
                               u"C Insert Info",
                               u"E Internal Loop",
                               u"#Utility Parameters",
                               u"E ZENDA Framing Mode",
                               u"E ZENDA Address",
                               u"E Test Mode",
                               u"#AUPC Parameters",
                               u"E Enable",
                               u"R Remote Ebn0",
                               u"#Status Parameters",
                               u"R Buffer Fill State",
                               u"R Redundancy State"};
const page rt3180_unit_page = {u"#System Information",
                               u"R Serial Number",
                               u"R Temperature",
                               u"R Model Number",
                               u"R FEC Card 1",
                               u"R FEC Card 2",
                               u"R Option Card",
                               u"R Data Rate Option",
                               u"R Higher Order Modulation",
                               u"R Reed Solomon Codec",
                               u"R Async Loop Timing Option",
                               u"R AUPC Option",
                               u"R IBS Overhead",
                               u"R IDR Overhead",
                               u"R DEMC Overhead",
                               u"R Firmware Revision",
                               u"#Modem Parameters",
                               u"E Operating Mode",
                               u"E RF Band Type",
                               u"E Interface Type",
                               u"E Modem Reference Clock",
                               u"R Active Firmware Image",
                               u"E Next Reboot Bulk Image",
                               u"E Mask Eb/No Alarm",
                               u"E Unit RTC Date",
                               u"E Unit RTC Time",
                               u"E Circuit ID",
                               u"#Interface Parameters",
                               u"E Rx T1 Framing",
                               u"E Rx E1 Framing",
                               u"E Rx T2 Framing",
                               u"E Rx E2 Framing",
                               u"E External Clock Reference",
                               u"E Tx Ternary Code",
                               u"E Rx Ternary Code",
                               u"#AUPC Parameters",
                               u"E AUPC Local Enable",
                               u"E Nominal Tx Output Power",
                               u"E Maximum Tx Output Power",
                               u"E Minimum Tx Output Power",
                               u"E EbNo Target Setpoint",
                               u"E Maximum Tracking Rate",
                               u"E Local Carrier Loss Default Power",
                               u"E Remote Carrier Loss Default Power",
                               u"E Remote Enable",
                               u"E Remote Modem Pattern Substitution",
                               u"E Remote Modem IO Loopback",
                               u"#Utility Parameters",
                               u"E Tx BERT State",
                               u"E Rx BERT State",
                               u"E Reset Rx BERT",
                               u"E BERT Pattern",
                               u"E Insert Tx bit error",
                               u"R BERT Rx Errors",
                               u"R Local BERT BER",
                               u"R Remote BERT BER",
                               u"E Recenter Rx Buffer",
                               u"E Save Configuration",
                               u"E Load Configuration",
                               u"#Unit Alarms",
                               u"S +5.0V Power",
                               u"S +3.3V Power",
                               u"S +2.5V Power",
                               u"S +1.5V Power",
                               u"S +12.0V Power",
                               u"S -12.0V Power",
                               u"S +18.0 Power",
                               u"S Cooling Fan",
                               u"S External Reference",
                               u"S 192MHz Clock Unlock",
                               u"S 10MHz Clock Unlock",
                               u"S M&C FPGA Not Loaded",
                               u"S Mod FPGA Not Loaded",
                               u"S Demod FPGA Not Loaded",
                               u"S Decoder FPGA Not Loaded",
                               u"S Tx Intf FPGA Not Loaded",
                               u"S Rx Intf FPGA Not Loaded",
                               u"S FEC1 FPGA Not Loaded",
                               u"S FEC2 FPGA Not Loaded",
                               u"S Option Card FPGA Not Loaded",
                               u"S FPGA DCMs Not Loaded"};
const page rt3180_modulator_page = {u"#Basic Parameters",
                                    u"E Overhead Type",
                                    u"E Reed-Solomon Encoding",
                                    u"E Reed-Solomon Code Word",
                                    u"E Interleaver Depth",
                                    u"E Spectral Inversion",
                                    u"E Differential Encoding",
                                    u"E Tx Clock Source",
                                    u"E SCT Clock Reference",
                                    u"E Invert Tx Clock",
                                    u"E Invert Tx Data",
                                    u"E Tx Data Fault",
                                    u"E Invert BPSK Data Order",
                                    u"#Link Parameters",
                                    u"E Frequency",
                                    u"E FEC Type",
                                    u"E Modulation",
                                    u"E FEC Code Rate",
                                    u"E Data Rate",
                                    u"E Scrambler State",
                                    u"E Transmit Power",
                                    u"E Carrier State",
                                    u"#Alarms",
                                    u"S Symbol Clock Unlock",
                                    u"S RF Synthesizer Unlock",
                                    u"S No IQ Activity",
                                    u"S Nyquist Filter Clipping",
                                    u"S Clock PLL Not Locked",
                                    u"S Intf Terrestrial Clock",
                                    u"S Intf SCT PLL Unlock",
                                    u"S Intf No Data Activity"};
const page rt3180_demodulator_page = {u"#Basic Parameters",
                                      u"E Overhead Type",
                                      u"E Reed-Solomon Decoding",
                                      u"E Reed-Solomon Code Word",
                                      u"E Interleaver Depth",
                                      u"E Spectral Inversion",
                                      u"E Differential Encoding",
                                      u"E Invert Rx Clock",
                                      u"E Invert Rx Data",
                                      u"E Rx Data Fault",
                                      u"E Invert BPSK Data Order",
                                      u"E Acq Sweep Width",
                                      u"E Reacquisition Time",
                                      u"E Clock Source",
                                      u"E Buffer Prog. Mode",
                                      u"E Buffer Size",
                                      u"E Eb/No Alarm Point",
                                      u"#Link Parameters",
                                      u"E Frequency",
                                      u"E FEC Type",
                                      u"E Modulation",
                                      u"E FEC Code Rate",
                                      u"E Data Rate",
                                      u"E Descrambler State",
                                      u"#Alarms",
                                      u"S Demod IF Unlocked",
                                      u"S Data Decoder Unlocked",
                                      u"S RF Synthesizer Unlocked",
                                      u"S No IQ Activity",
                                      u"S De-Mux Unlocked",
                                      u"S Buffer Fault",
                                      u"S Buffer Slip",
                                      u"S Buffer Overflow",
                                      u"S Buffer Underflow",
                                      u"S Clock PLL Not Locked",
                                      u"S Buffer Clock Reference",
                                      u"S Data Activity AIS",
                                      u"S Eb/No Threshold",
                                      u"#Status",
                                      u"R Rx BER",
                                      u"R Buffer Fill (%)",
                                      u"R Frequency Offset",
                                      u"R Rx Signal Level",
                                      u"R Eb/No"};

// The view's groups and rows, their order, spellings, editable and status flags, as each kind's table
// gives them; nothing is changed right after creation.
TEST(device_pages, every_kind_shows_its_groups_and_rows_in_order) {
    const page expected[] = {qx_demodulator_page(u"R BER"),
                             qx_modulator_page,
                             up_converter_page,
                             down_converter_page,
                             qx520i_unit_page,
                             qx_modulator_page,
                             qx_demodulator_page(u"R Rx BER"),
                             rt3180_unit_page,
                             rt3180_modulator_page,
                             rt3180_demodulator_page};
    static_assert(std::size(expected) == std::size(kinds));
    ASSERT_EQ(InitPanekit(), S_OK);
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        SCOPED_TRACE(kinds[k].name);
        auto config = kinds[k].make();
        ASSERT_TRUE(config);
        std::vector<std::u16string> shown;
        for (const auto& group : walk_groups(config.get())) {
            shown.push_back(u"#" + group.title);
            for (const auto& row : group.rows) {
                const LONG flags = row_flags(row.parameter.get());
                EXPECT_EQ(flags & 0x02, 0) << utf8(row.name) << " changed right after creation";
                const bool editable = (flags & 0x04) != 0, status = (flags & 0x20) != 0;
                const bool composite = !row.elements.empty();
                if (composite) {
                    EXPECT_EQ(row.elements.size(), 24u);
                    for (const auto& e : row.elements)
                        EXPECT_NE(row_flags(e.parameter.get()) & 0x04, 0) << "its slots are editable";
                }
                EXPECT_FALSE(editable && status) << utf8(row.name);
                shown.push_back((composite ? u"C " : editable ? u"E " : status ? u"S " : u"R ") + row.name);
            }
        }
        ASSERT_EQ(shown.size(), expected[k].size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], std::u16string(expected[k][i])) << i;
        LONG answer = 0;
        EXPECT_EQ(config->GetFlags(&answer), S_OK);
        EXPECT_EQ(answer, 7);
    }
}

// Each page's editable rows lie on fields the driver sets (its write walk), and the settable fields
// without a row are exactly those listed (sent back as read).
TEST(device_pages, editable_rows_are_the_drivers_settable_fields) {
    using namespace mibdevice;
    using QU = QX520I_unit_variables;
    using RU = RT3180_unit_variables;
    const struct {
        const char* kind;
        std::span<const record_row> rows;
        std::span<const field_desc> fields;
        std::vector<std::size_t> without_row; // offsets of the settable fields no row edits
    } cases[] = {
        {"QX520L demodulator",
         qx520l_ui::qx520l::demodulator_parameter_rows(),
         record_traits<QX520L_demodulator_variables>::fields,
         {}},
        {"QX520L modulator",
         qx520l_ui::qx520l::modulator_parameter_rows(),
         record_traits<QX520L_modulator_variables>::fields,
         {}},
        {"QX520L up converter",
         qx520l_ui::qx520l::up_converter_parameter_rows(),
         record_traits<QX520L_up_converter_variables>::fields,
         {}},
        {"QX520L down converter",
         qx520l_ui::qx520l::down_converter_parameter_rows(),
         record_traits<QX520L_down_converter_variables>::fields,
         {}},
        {"QX520I unit",
         qx520l_ui::qx520i::unit_parameter_rows(),
         record_traits<QU>::fields,
         {offsetof(QU, unitAlarmMask), offsetof(QU, aupcControlParameters)}},
        {"QX520I modulator",
         qx520l_ui::qx520i::modulator_parameter_rows(),
         record_traits<QX520I_modulator_variables>::fields,
         {}},
        {"QX520I demodulator",
         qx520l_ui::qx520i::demodulator_parameter_rows(),
         record_traits<QX520I_demodulator_variables>::fields,
         {}},
        {"RT3180 unit",
         qx520l_ui::rt3180_ui::unit_parameter_rows(),
         record_traits<RU>::fields,
         {offsetof(RU, testCarrierMode), offsetof(RU, testLoopbackMode)}},
        {"RT3180 modulator",
         qx520l_ui::rt3180_ui::modulator_parameter_rows(),
         record_traits<RT3180_modulator_variables>::fields,
         {}},
        {"RT3180 demodulator",
         qx520l_ui::rt3180_ui::demodulator_parameter_rows(),
         record_traits<RT3180_demodulator_variables>::fields,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::set<std::size_t> edited;
        for (const record_row& row : c.rows) {
            const auto field = std::find_if(c.fields.begin(), c.fields.end(), [&](const field_desc& f) {
                return row.offset >= f.offset && row.offset + row.width <= f.offset + f.width;
            });
            ASSERT_NE(field, c.fields.end()) << utf8(row.label) << " lies on no field of the driver";
            if (!row.editable)
                continue;
            EXPECT_NE(field->walkers & write_walk, 0)
                << utf8(row.label) << " edits a field the driver never sets";
            edited.insert(field->offset);
        }
        std::vector<std::size_t> unrowed;
        for (const field_desc& f : c.fields)
            if ((f.walkers & write_walk) && !edited.contains(f.offset))
                unrowed.push_back(f.offset);
        EXPECT_EQ(unrowed, c.without_row);
    }
}

// An edit changes exactly its value's bytes (a one-byte value the first byte of its field, a time slot its
// byte at the QX520I's shifted offsets), and Apply sends those over the record as the driver has it now.
TEST(device_pages, an_edit_touches_its_bytes_only_and_apply_sends_only_them) {
    ASSERT_EQ(InitPanekit(), S_OK);
    using QM = QX520L_modulator_variables;
    using QU = QX520I_unit_variables;
    using RD = RT3180_demodulator_variables;
    const struct {
        const char* kind;
        const char16_t* row;
        const char16_t* element; // empty: the row itself
        const char16_t* text;    // parsed, or null: option chosen
        LONG option;
        std::size_t first, size; // the bytes that change in the record sent
    } cases[] = {
        {"QX520L modulator", u"Spectral Inversion", u"", nullptr, 1, offsetof(QM, txSpecInv), 1},
        {"QX520L modulator", u"Terrestrial Alarm Mask", u"", nullptr, 1, offsetof(QM, txTerrestrialAlarmMask),
         1},
        {"QX520L modulator", u"Power Level", u"", u"-12.5dBm", 0, offsetof(QM, txPowerLevel), 1},
        {"QX520L modulator", u"Frequency", u"", u"70MHz", 0, offsetof(QM, txFrequency), 3},
        {"QX520I unit", u"Drop Info", u"5", nullptr, 3, offsetof(QU, dropAndInsert) + 5, 1},
        {"QX520I unit", u"Insert Info", u"23", nullptr, 3, offsetof(QU, dropAndInsert) + 25 + 23, 1},
        {"QX520I unit", u"Drop Type", u"", nullptr, 2, offsetof(QU, dropAndInsert) + 24, 1},
        {"QX520I unit", u"IF Impedance", u"", nullptr, 0, offsetof(QU, ifImpedance), 1},
        {"QX520I unit", u"External Clock", u"", u"EXT", 0, offsetof(QU, externalClock), 3},
        {"RT3180 demodulator", u"Invert Rx Data", u"", nullptr, 1, offsetof(RD, rxDataInvert), 1},
        {"RT3180 demodulator", u"Frequency", u"", u"1.2GHz", 0, offsetof(RD, rxFrequency), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.row) + " " + utf8(c.element));
        std::vector<std::uint8_t> read, sent;
        auto edit = [&](auto fake, auto config) {
            std::memset(&fake->variables, 0, sizeof fake->variables);
            if constexpr (requires { fake->variables.dropAndInsert; })
                std::memset(fake->variables.dropAndInsert, '0', sizeof fake->variables.dropAndInsert);
            ASSERT_EQ(config->Revert(), S_OK);
            ASSERT_EQ(config->Refresh(), S_OK);
            const auto groups = walk_groups(config.get());
            IParameter* p = find_row(groups, c.row, c.element);
            ASSERT_NE(p, nullptr);
            if (c.text)
                ASSERT_EQ(row_parse(p, c.text), S_OK);
            else
                ASSERT_EQ(row_select(p, c.option), S_OK);
            ASSERT_EQ(p->Compare(), S_OK);
            EXPECT_NE(row_flags(p) & 0x02, 0) << "changed";
            ASSERT_EQ(config->Apply(), S_OK);
            ASSERT_EQ(fake->written.size(), 1u);
            const auto* before = reinterpret_cast<const std::uint8_t*>(&fake->variables);
            const auto* after = reinterpret_cast<const std::uint8_t*>(&fake->written[0]);
            read.assign(before, before + sizeof fake->variables);
            sent.assign(after, after + sizeof fake->variables);
        };
        if (std::string(c.kind) == "QX520L modulator") {
            com_ptr<fake_qx520l_modulator> fake;
            auto config = configure<IQx520LModulator, fake_qx520l_modulator, ISnmpDeviceEvents>(
                qx520l_ui::qx520l::modulator_parameter_rows(), &fake);
            edit(fake, config);
        } else if (std::string(c.kind) == "QX520I unit") {
            com_ptr<fake_qx520i_unit> fake;
            auto config = configure<IQx520IUnit, fake_qx520i_unit, ISnmpUnitEvents>(
                qx520l_ui::qx520i::unit_parameter_rows(), &fake);
            edit(fake, config);
        } else {
            com_ptr<fake_rt3180_demodulator> fake;
            auto config = configure<IRt3180Demodulator, fake_rt3180_demodulator, ISnmpDeviceEvents>(
                qx520l_ui::rt3180_ui::demodulator_parameter_rows(), &fake);
            edit(fake, config);
        }
        ASSERT_EQ(read.size(), sent.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            const bool inside = i >= c.first && i < c.first + c.size;
            if (!inside) {
                EXPECT_EQ(read[i], sent[i]) << "byte " << i << " changed";
            }
        }
        bool any = false;
        for (std::size_t i = c.first; i < c.first + c.size; ++i)
            any = any || read[i] != sent[i];
        EXPECT_TRUE(any) << "the edit reached its bytes";
    }
}

// "Power Level" and "Acquisition Sweep Range": the limits themselves pass, a value beyond either is marked
// invalid with the range text and stays edited; a frequency typed without a unit is refused.
TEST(device_pages, limits_are_checked_in_both_directions_and_units_are_required) {
    ASSERT_EQ(InitPanekit(), S_OK);
    const struct {
        const char* kind;
        const char16_t* row;
        const char16_t* typed;
        const char16_t* refusal; // null: valid
    } cases[] = {
        {"QX520L modulator", u"Power Level", u"-40dBm", nullptr},
        {"QX520L modulator", u"Power Level", u"0dBm", nullptr},
        {"QX520L modulator", u"Power Level", u"-30dBm", nullptr},
        {"QX520L modulator", u"Power Level", u"-40.1dBm",
         u"The value -40.1dBm is less than the limit of -40dBm."},
        {"QX520L modulator", u"Power Level", u"1dBm", u"The value 1dBm is greater than the limit of 0dBm."},
        {"QX520I modulator", u"Power Level", u"-20dBm", nullptr},
        {"QX520I modulator", u"Power Level", u"0dBm", nullptr},
        {"QX520I modulator", u"Power Level", u"-30dBm",
         u"The value -30dBm is less than the limit of -20dBm."},
        {"QX520I modulator", u"Power Level", u"-20.1dBm",
         u"The value -20.1dBm is less than the limit of -20dBm."},
        {"QX520I modulator", u"Power Level", u"0.1dBm",
         u"The value 0.1dBm is greater than the limit of 0dBm."},
        {"QX520L demodulator", u"Acquisition Sweep Range", u"1KHz", nullptr},
        {"QX520L demodulator", u"Acquisition Sweep Range", u"32KHz", nullptr},
        {"QX520L demodulator", u"Acquisition Sweep Range", u"33KHz",
         u"The value 33KHz is greater than the limit of 32KHz."},
        {"QX520I demodulator", u"Acquisition Sweep Range", u"0Hz",
         u"The value 0Hz is less than the limit of 1KHz."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.typed));
        const auto config = std::find_if(std::begin(kinds), std::end(kinds), [&](const kind& k) {
                                return std::string(k.name) == c.kind;
                            })->make();
        const auto groups = walk_groups(config.get());
        IParameter* p = find_row(groups, c.row);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(row_parse(p, c.typed), S_OK);
        ASSERT_EQ(p->Validate(), S_OK);
        EXPECT_EQ((row_flags(p) & 0x10) != 0, c.refusal != nullptr);
        WCHAR text[260] = {};
        EXPECT_EQ(p->GetErrorText(text, 260), S_OK);
        EXPECT_EQ(std::u16string(text), c.refusal ? c.refusal : u"");
        EXPECT_EQ(row_text(p), c.typed) << "the edit stays until corrected";
    }
    for (const char* name :
         {"QX520L demodulator", "QX520I modulator", "RT3180 modulator", "RT3180 demodulator"}) {
        SCOPED_TRACE(name);
        const auto config = std::find_if(std::begin(kinds), std::end(kinds), [&](const kind& k) {
                                return std::string(k.name) == name;
                            })->make();
        const auto groups = walk_groups(config.get());
        IParameter* p = find_row(groups, u"Frequency");
        ASSERT_NE(p, nullptr);
        const std::u16string before = row_text(p);
        EXPECT_EQ(row_parse(p, u"70"), DISP_E_EXCEPTION);
        EXPECT_EQ(error_text(), "expected a unit specifier");
        EXPECT_EQ(row_text(p), before) << "nothing stored";
    }
}

// A refusal of the driver's WriteVariables is Apply's answer with the driver's text; the edit stays.
TEST(device_pages, a_driver_refusal_is_applys_answer_with_its_text) {
    ASSERT_EQ(InitPanekit(), S_OK);
    com_ptr<fake_rt3180_modulator> fake;
    auto config = configure<IRt3180Modulator, fake_rt3180_modulator, ISnmpDeviceEvents>(
        qx520l_ui::rt3180_ui::modulator_parameter_rows(), &fake);
    const auto groups = walk_groups(config.get());
    IParameter* p = find_row(groups, u"Transmit Power");
    ASSERT_EQ(row_parse(p, u"-7.5dBm"), S_OK);
    ASSERT_EQ(p->Compare(), S_OK);
    fake->write_answer = u"The modem refused the SET (badValue)";
    EXPECT_EQ(config->Apply(), E_FAIL);
    EXPECT_EQ(error_text(), "The modem refused the SET (badValue)");
    EXPECT_EQ(row_text(p), u"-7.5dBm");
    EXPECT_NE(row_flags(p) & 0x02, 0);
    fake->write_answer = nullptr;
    EXPECT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(fake->written.size(), 1u);
    EXPECT_EQ(fake->written[0].txPowerLevel, -75);
}

// The RT3180's alarm rows carry their status, raised while the modem's flag is set; the QX520 status rows
// raise theirs on a non-zero code.
TEST(device_pages, alarm_and_status_rows_raise_their_status_while_set) {
    ASSERT_EQ(InitPanekit(), S_OK);
    RT3180_demodulator_variables rd{};
    rd.rxAlarmIntfBufferFault = 1;
    com_ptr<fake_rt3180_demodulator> demodulator;
    auto config = configure<IRt3180Demodulator, fake_rt3180_demodulator, ISnmpDeviceEvents>(
        qx520l_ui::rt3180_ui::demodulator_parameter_rows(), &demodulator, &rd);
    auto groups = walk_groups(config.get());
    EXPECT_EQ(row_flags(find_row(groups, u"Buffer Fault")) & 0x60, 0x60);
    EXPECT_EQ(row_text(find_row(groups, u"Buffer Fault")), u"Alarmed");
    EXPECT_EQ(row_flags(find_row(groups, u"Buffer Slip")) & 0x60, 0x20);
    EXPECT_EQ(row_text(find_row(groups, u"Buffer Slip")), u"Ok");
    // The modem clears it: the next read shows it cleared.
    demodulator->variables.rxAlarmIntfBufferFault = 0;
    ASSERT_EQ(config->Refresh(), S_OK);
    for (auto& g : groups)
        for (auto& r : g.rows)
            r.parameter->Reload();
    EXPECT_EQ(row_flags(find_row(groups, u"Buffer Fault")) & 0x60, 0x20);

    QX520L_modulator_variables qm{};
    qm.txStatus = 10;
    auto modulator = configure<IQx520LModulator, fake_qx520l_modulator, ISnmpDeviceEvents>(
        qx520l_ui::qx520l::modulator_parameter_rows(), nullptr, &qm);
    groups = walk_groups(modulator.get());
    EXPECT_EQ(row_flags(find_row(groups, u"Status")) & 0x60, 0x60);
    EXPECT_EQ(row_text(find_row(groups, u"Status")), u"BUC temperature");
}

// The RT3180 unit's value types against their tables: labels and stored values in table order, the
// booleans' two labels, the temperature's unit.
TEST(device_pages, rt3180_unit_value_types_match_their_tables) {
    namespace rt = qx520l_ui::rt3180;
    using entries = std::vector<std::pair<const char16_t*, std::int32_t>>;
    auto table_of = [](labels::table options) {
        std::vector<std::pair<std::u16string, std::int32_t>> rows;
        for (const auto& o : options)
            if (o.defined())
                rows.emplace_back(o.wide_label, o.value);
        return rows;
    };
    const struct {
        const char* type;
        labels::table options;
        entries expected;
    } cases[] = {
        {"option card",
         rt::option_card_traits::options,
         {{u"None", 0}, {u"G.703", 1}, {u"Gigabit Ethernet", 2}}},
        {"data rate option",
         rt::data_rate_option_traits::options,
         {{u"Base (10Mbps)", 0},
          {u"Up to 20Mbps", 1},
          {u"Up to 51.84Mbps", 2},
          {u"Up to 155Mbps", 3},
          {u"Up to 200Mbps", 4}}},
        {"higher order modulation",
         rt::higher_order_modulation_traits::options,
         {{u"None", 0}, {u"8-PSK/8-QAM", 1}, {u"16QAM", 2}, {u"8-PSK/8-QAM & 16QAM", 3}}},
        {"firmware image",
         rt::fw_image_traits::options,
         {{u"Unknown(0)", 0}, {u"Bulk Image 1", 1}, {u"Bulk Image 2", 2}}},
        {"modem mode",
         rt::modem_mode_traits::options,
         {{u"OM-73", 0},
          {u"Mil-165A", 1},
          {u"IESS-308", 2},
          {u"IESS-309", 3},
          {u"IESS-310", 4},
          {u"TURBO", 5},
          {u"16QAM", 6},
          {u"AUPC", 7}}},
        {"modem band",
         rt::modem_band_traits::options,
         {{u"70/140MHz Band", 0}, {u"L-Band (950-2000MHz)", 1}}},
        {"data interface",
         rt::data_interface_traits::options,
         {{u"EAI-433/EIA-530 DCE", 0}, {u"HSSI", 1}, {u"G703 Unbalanced", 2}, {u"G703 Balanced", 3}}},
        {"reference clock",
         rt::modem_reference_clock_traits::options,
         {{u"Internal", 0}, {u"External (1MHz)", 1}, {u"External (5MHz)", 2}, {u"External (10MHz)", 3}}},
        {"G.703 framing",
         rt::g703_framing_traits::options,
         {{u"None", 0}, {u"G.704", 1}, {u"G.742", 2}, {u"G.743", 3}, {u"G.745", 4}}},
        {"external clock reference",
         rt::external_clk_ref_traits::options,
         {{u"External Clock = Rx Data Rate", 0},
          {u"5MHz External Clock", 1},
          {u"10MHz External Clock", 2},
          {u"20MHz External Clock", 3}}},
        {"ternary code",
         rt::ternary_code_traits::options,
         {{u"AMI", 0}, {u"B8ZS", 1}, {u"B6ZS", 2}, {u"HDB3", 3}}},
        {"BERT pattern",
         rt::bert_pattern_traits::options,
         {{u"2047", 0},
          {u"Mark", 1},
          {u"Space", 2},
          {u"1:1", 3},
          {u"1:3", 4},
          {u"2^15-1", 5},
          {u"2^20-1", 6},
          {u"2^23-1", 7},
          {u"MIL-188", 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto shown = table_of(c.options);
        ASSERT_EQ(shown.size(), c.expected.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].first, c.expected[i].first) << i;
            EXPECT_EQ(shown[i].second, c.expected[i].second) << i;
        }
    }
    EXPECT_EQ(std::u16string(rt::enable_flag_traits::labels[0]), u"Disabled");
    EXPECT_EQ(std::u16string(rt::enable_flag_traits::labels[1]), u"Enabled");
    EXPECT_EQ(std::u16string(rt::installed_flag_traits::labels[0]), u"None");
    EXPECT_EQ(std::u16string(rt::installed_flag_traits::labels[1]), u"Installed");

    // As the unit's rows show them.
    ASSERT_EQ(InitPanekit(), S_OK);
    RT3180_unit_variables record{};
    record.unitTemperature = 41;
    record.modemMode = 8;
    record.aupcLocalEnable = 5;
    std::memcpy(record.unitCircuitID, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    com_ptr<fake_rt3180_unit> unit;
    auto config = configure<IRt3180Unit, fake_rt3180_unit, ISnmpUnitEvents>(
        qx520l_ui::rt3180_ui::unit_parameter_rows(), &unit, &record);
    const auto groups = walk_groups(config.get());
    EXPECT_EQ(row_text(find_row(groups, u"Temperature")), u"41c");
    EXPECT_EQ(row_text(find_row(groups, u"Operating Mode")), u"");
    EXPECT_EQ(row_text(find_row(groups, u"AUPC Local Enable")), u"Enabled");
    IParameter* pattern = find_row(groups, u"BERT Pattern");
    com_ptr<ui::config::IOptionFormat> options;
    ASSERT_EQ(pattern->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()), S_OK);
    LONG count = 0;
    EXPECT_EQ(options->GetOptionCount(&count), S_OK);
    EXPECT_EQ(count, 9);
    ASSERT_EQ(options->SetSelection(8), S_OK);
    IParameter* circuit = find_row(groups, u"Circuit ID");
    com_ptr<ui::config::IStringFormat> format;
    ASSERT_EQ(circuit->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    const char16_t* typed = u"123456789012345678901234567890";
    const WCHAR* position = typed;
    ASSERT_EQ(format->Parse(&position), S_OK);
    EXPECT_EQ(position - typed, 24) << "at most 24 characters taken";
    ASSERT_EQ(pattern->Compare(), S_OK);
    ASSERT_EQ(circuit->Compare(), S_OK);
    ASSERT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(unit->written.size(), 1u);
    EXPECT_EQ(unit->written[0].bertPattern, 8);
    EXPECT_EQ(std::string(unit->written[0].unitCircuitID, 24), "123456789012345678901234");
}

// --- the instance UIs, loaded from the plug-in ------------------------------------------------------------

class item_events : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(item_events)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG status) override {
        events.push_back("status " + std::to_string(status));
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        events.push_back("column " + std::to_string(column));
        return S_OK;
    }
    std::vector<std::string> events;
};

std::vector<std::u16string> columns_of(part& p) {
    auto status = p.as<ui::IItemStatus>();
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    std::vector<std::u16string> texts;
    for (ULONG i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        EXPECT_EQ(status->GetColumnText(i, text, 64), S_OK);
        texts.emplace_back(text);
    }
    WCHAR text[64] = {};
    EXPECT_EQ(status->GetColumnText(count, text, 64), E_INVALIDARG);
    LONG value = 0;
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    return texts;
}

std::vector<std::u16string> column_names_of(part& p) {
    auto status = p.as<ui::IItemStatus>();
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    std::vector<std::u16string> names;
    for (ULONG i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        EXPECT_EQ(status->GetColumnName(i, text, 64), S_OK);
        names.emplace_back(text);
    }
    return names;
}

const std::vector<std::u16string> demodulator_columns = {u"Frequency", u"Data Rate", u"Lock Status",
                                                         u"Alarm State"};
const std::vector<std::u16string> modulator_columns = {u"Frequency", u"Data Rate", u"Transmit Status",
                                                       u"Alarm State"};

// The demodulators' columns from their information records: "Lock Status" parked by each model's rule,
// unlocked for 9999 (and for the RT3180's 999), else the Eb/No; "Alarm State" the status's label or "n/a".
TEST(device_columns, demodulators_write_their_information_records) {
    ASSERT_EQ(InitPanekit(), S_OK);
    const struct {
        const char* model;
        LONG frequency, data_rate, ebno, status;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"QX520L", 12000000, 2048000, 85, 0, {u"1.2GHz", u"2.048Mbps", u"8.5dB", u"OK"}},
        {"QX520L", 9500000, 2048000, 85, 0, {u"950MHz", u"2.048Mbps", u"Parked", u"OK"}},
        {"QX520L", 12000000, 64000, 9999, 1, {u"1.2GHz", u"64Kbps", u"Unlocked", u"Demodulator unlocked"}},
        {"QX520L", 12000000, 64000, 999, 120, {u"1.2GHz", u"64Kbps", u"N/A", u"(invalid)"}},
        {"QX520L", 0, 0, 999, 0, {u"0Hz", u"0bps", u"N/A", u"OK"}},
        {"QX520I", 700000, 64000, 50, 0, {u"70MHz", u"64Kbps", u"5dB", u"OK"}},
        {"QX520I", 5200, 64000, 50, 0, {u"520KHz", u"64Kbps", u"Parked", u"OK"}},
        {"QX520I", 9500000, 64000, 50, 0, {u"950MHz", u"64Kbps", u"Parked", u"OK"}},
        {"QX520I", 700000, 64000, 999, 0, {u"70MHz", u"64Kbps", u"N/A", u"OK"}},
        {"RT3180", 70000000, 279620, 85, 0, {u"70MHz", u"279.62Kbps", u"Parked", u"n/a"}},
        {"RT3180", 9500000, 64000, 123, 0, {u"9.5MHz", u"64Kbps", u"12.3dB", u"n/a"}},
        {"RT3180", 70000000, 64000, 999, 0, {u"70MHz", u"64Kbps", u"Unlocked", u"n/a"}},
        {"RT3180", 70000000, 64000, 9999, 0, {u"70MHz", u"64Kbps", u"Unlocked", u"n/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.frequency) + " " + std::to_string(c.ebno));
        part p;
        const std::string model = c.model;
        if (model == "QX520L") {
            auto fake = make_object<fake_qx520l_demodulator>();
            fake->information = {nullptr, 0, nullptr, 0, c.frequency, c.data_rate, c.ebno, c.status};
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Qx520LDemodulator).instance_ui,
                             static_cast<IQx520LDemodulator*>(fake.get())),
                      S_OK);
        } else if (model == "QX520I") {
            auto fake = make_object<fake_qx520i_demodulator>();
            fake->information = {nullptr, 0, nullptr, 0, c.frequency, c.data_rate, c.ebno, c.status};
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Qx520IDemodulator).instance_ui,
                             static_cast<IQx520IDemodulator*>(fake.get())),
                      S_OK);
        } else {
            auto fake = make_object<fake_rt3180_demodulator>();
            fake->information.rxFrequency = c.frequency;
            fake->information.rxDataRate = c.data_rate;
            fake->information.rxEbNo = c.ebno;
            fake->information.rxAlarmIfNotlocked = 1;
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Rt3180Demodulator).instance_ui,
                             static_cast<IRt3180Demodulator*>(fake.get())),
                      S_OK);
        }
        EXPECT_EQ(column_names_of(p), demodulator_columns);
        EXPECT_EQ(columns_of(p), c.expected);
    }
}

// The modulators' columns: "Transmit Status" the power while the carrier is on or in RTI, else its label.
TEST(device_columns, modulators_write_their_information_records) {
    ASSERT_EQ(InitPanekit(), S_OK);
    const struct {
        const char* model;
        LONG power, carrier, status;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"QX520L", 105, 1, 0, {u"70MHz", u"64Kbps", u"-10.5dBm", u"OK"}},
        {"QX520L", 105, 2, 10, {u"70MHz", u"64Kbps", u"-10.5dBm", u"BUC temperature"}},
        {"QX520L", 105, 0, 11, {u"70MHz", u"64Kbps", u"Off (User)", u"(invalid)"}},
        {"QX520L", 105, 3, 0, {u"70MHz", u"64Kbps", u"Off (External)", u"OK"}},
        {"QX520L", 105, 4, 0, {u"70MHz", u"64Kbps", u"Off (BUC Delay)", u"OK"}},
        {"QX520L", 105, 5, 0, {u"70MHz", u"64Kbps", u"(invalid)", u"OK"}},
        {"QX520L", 105, -1, 0, {u"70MHz", u"64Kbps", u"(invalid)", u"OK"}},
        {"QX520I", 200, 1, 0, {u"70MHz", u"64Kbps", u"-20dBm", u"OK"}},
        {"RT3180", -75, 1, 0, {u"700KHz", u"64Kbps", u"-7.5dBm", u"n/a"}},
        {"RT3180", -75, 3, 0, {u"700KHz", u"64Kbps", u"Off (External)", u"n/a"}},
        {"RT3180", -75, 0, 0, {u"700KHz", u"64Kbps", u"Off (User)", u"n/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.carrier));
        part p;
        const std::string model = c.model;
        if (model == "QX520L") {
            auto fake = make_object<fake_qx520l_modulator>();
            fake->information = {nullptr, 0, nullptr, 700000, 64000, c.power, c.carrier, c.status};
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Qx520LModulator).instance_ui,
                             static_cast<IQx520LModulator*>(fake.get())),
                      S_OK);
        } else if (model == "QX520I") {
            auto fake = make_object<fake_qx520i_modulator>();
            fake->information = {nullptr, 0, nullptr, 700000, 64000, c.power, c.carrier, c.status};
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Qx520IModulator).instance_ui,
                             static_cast<IQx520IModulator*>(fake.get())),
                      S_OK);
        } else {
            auto fake = make_object<fake_rt3180_modulator>();
            fake->information.txFrequency = 700000;
            fake->information.txDataRate = 64000;
            fake->information.txPowerLevel = c.power;
            fake->information.txCarrierState = c.carrier;
            ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Rt3180Modulator).instance_ui,
                             static_cast<IRt3180Modulator*>(fake.get())),
                      S_OK);
        }
        EXPECT_EQ(column_names_of(p), modulator_columns);
        EXPECT_EQ(columns_of(p), c.expected);
    }
}

// The units' "Type" per model and the address most significant byte first.
TEST(device_columns, units_name_their_model) {
    ASSERT_EQ(InitPanekit(), S_OK);
    part qx520i, rt3180;
    auto a = make_object<fake_qx520i_unit>();
    auto b = make_object<fake_rt3180_unit>();
    b->address = 0xC0A80A05;
    ASSERT_EQ(
        qx520i.make(class_row(mibdevice::CLSID_Qx520IUnit).instance_ui, static_cast<IQx520IUnit*>(a.get())),
        S_OK);
    ASSERT_EQ(
        rt3180.make(class_row(mibdevice::CLSID_Rt3180Unit).instance_ui, static_cast<IRt3180Unit*>(b.get())),
        S_OK);
    EXPECT_EQ(columns_of(qx520i), (std::vector<std::u16string>{u"QX520I", u"10.0.0.1"}));
    EXPECT_EQ(columns_of(rt3180), (std::vector<std::u16string>{u"RT3180", u"192.168.10.5"}));
    EXPECT_EQ(name_of(qx520i.as<ui::IInformation>().get(), 0), "Unit 9");
}

// A device's name is its own " on " its unit's, cut to the buffer; the first listener advises the sinks,
// a refresh event re-reads and changes every column, an alarm count reaches the listeners; the last
// listener gone, the sinks go.
TEST(device_ui, name_sinks_and_events_of_a_demodulator) {
    ASSERT_EQ(InitPanekit(), S_OK);
    krx::ui::testing::fake_backend ui;
    auto fake = make_object<fake_qx520l_demodulator>();
    fake->information.rxFrequency = 12000000;
    fake->information.rxEbno = 85;
    part p;
    ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Qx520LDemodulator).instance_ui,
                     static_cast<IQx520LDemodulator*>(fake.get())),
              S_OK);
    auto info = p.as<ui::IInformation>();
    EXPECT_EQ(name_of(info.get(), 0), "Demod 1 on Unit 7");
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 10), "Demod 1 o");
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 1), "");
    name_of(info.get(), 1, E_NOTIMPL);
    name_of(info.get(), 5, E_UNEXPECTED);
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);

    auto listener = make_object<item_events>();
    com_ptr<IConnectionPointContainer> points;
    ASSERT_EQ(p.as<ui::IItemStatus>()->QueryInterface(IID_IConnectionPointContainer, points.put_void()),
              S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(listener->GetUnknown(), &cookie), S_OK);
    EXPECT_EQ(fake->listeners(), 2u) << "the alarm and the device subscriptions";
    EXPECT_EQ(fake->sink_objects(), 1u) << "one sink for both";
    const int reads = fake->count("ReadInfo");
    fake->information.rxEbno = 9999;
    fake->fire_refreshed();
    fake->fire_alarm(3);
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return listener->events.size() == 5; }));
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"column 0", "column 1", "column 2", "column 3", "status 3"}));
    EXPECT_EQ(fake->count("ReadInfo"), reads + 1);
    EXPECT_EQ(columns_of(p)[2], u"Unlocked");
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(fake->listeners(), 0u);
}

// The converters: fixed names whatever the driver's, their icons; the up converter answers only the view
// and the name, E_FAIL past view 0; the down converter no columns, properties or connection points,
// E_UNEXPECTED past view 0; neither configuration advises a sink on the driver's object.
TEST(device_ui, converters_have_fixed_names_and_read_only_views) {
    ASSERT_EQ(InitPanekit(), S_OK);
    auto up = make_object<fake_qx520l_up_converter>();
    auto down = make_object<fake_qx520l_down_converter>();
    up->name = down->name = u"ODU of Unit 7";
    part up_part, down_part;
    ASSERT_EQ(up_part.make(class_row(mibdevice::CLSID_Qx520LUpConverter).instance_ui,
                           static_cast<IQx520LUpConverter*>(up.get())),
              S_OK);
    ASSERT_EQ(down_part.make(class_row(mibdevice::CLSID_Qx520LDownConverter).instance_ui,
                             static_cast<IQx520LDownConverter*>(down.get())),
              S_OK);
    EXPECT_EQ(up->count("ReadInfo"), 0) << "the up converter reads nothing";
    EXPECT_EQ(down->count("ReadInfo"), 1);
    EXPECT_EQ(name_of(up_part.as<ui::IInformation>().get(), 0), "Up Converter");
    EXPECT_EQ(name_of(down_part.as<ui::IInformation>().get(), 0), "Down Converter");
    EXPECT_EQ(name_of(down_part.as<ui::IInformation>().get(), 0, S_OK, 5), "Down");
    for (part* p : {&up_part, &down_part}) {
        HICON icon = nullptr;
        EXPECT_EQ(p->as<ui::IInformation>()->QueryIcon(0, 32, 32, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
    }

    com_ptr<IUnknown> any;
    auto up_view = up_part.as<ui::IViewable>();
    for (const IID* iid : {&krx::com::uuid_of<ui::IItemStatus>(), &krx::com::uuid_of<ui::IUIObject>(),
                           &krx::com::uuid_of<ui::ICreateObjectProperties>(), &IID_IConnectionPointContainer})
        EXPECT_EQ(up_view->QueryInterface(*iid, any.put_void()), E_NOINTERFACE);
    EXPECT_EQ(up_view->GetViewCount(nullptr), E_POINTER);
    ULONG views = 0;
    EXPECT_EQ(up_view->GetViewCount(&views), S_OK);
    EXPECT_EQ(views, 1u);
    void* view = reinterpret_cast<void*>(1);
    EXPECT_EQ(up_view->CreateView(1, IID_IUnknown, &view), E_FAIL);
    EXPECT_EQ(view, nullptr);

    auto down_view = down_part.as<ui::IViewable>();
    for (const IID* iid :
         {&krx::com::uuid_of<ui::IItemStatus>(), &krx::com::uuid_of<ui::ICreateObjectProperties>()})
        EXPECT_EQ(down_view->QueryInterface(*iid, any.put_void()), E_NOINTERFACE);
    EXPECT_EQ(down_view->CreateView(1, IID_IUnknown, &view), E_UNEXPECTED);
    com_ptr<IConnectionPointContainer> points;
    ASSERT_EQ(down_view->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(ui::IID_IItemStatusEvents, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(down_part.as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(down->count("ReadInfo"), 2);

    // A listener on either configuration advises nothing on the converter.
    class listener : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IConfigurationEvents {
    public:
        BEGIN_COM_MAP(listener)
        COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
        END_COM_MAP()
        HRESULT Changed() override { return S_OK; }
    };
    for (const char* name : {"QX520L up converter", "QX520L down converter"}) {
        SCOPED_TRACE(name);
        com_ptr<fake_qx520l_up_converter> up_kept;
        com_ptr<fake_qx520l_down_converter> down_kept;
        com_ptr<IConfiguration> config =
            std::string(name) == "QX520L up converter"
                ? configure<IQx520LUpConverter, fake_qx520l_up_converter, void>(
                      qx520l_ui::qx520l::up_converter_parameter_rows(), &up_kept)
                : configure<IQx520LDownConverter, fake_qx520l_down_converter, void>(
                      qx520l_ui::qx520l::down_converter_parameter_rows(), &down_kept);
        com_ptr<IConnectionPointContainer> config_points;
        ASSERT_EQ(config->QueryInterface(IID_IConnectionPointContainer, config_points.put_void()), S_OK);
        com_ptr<IConnectionPoint> changed;
        ASSERT_EQ(config_points->FindConnectionPoint(ui::config::IID_IConfigurationEvents, changed.put()),
                  S_OK);
        auto l = make_object<listener>();
        DWORD cookie = 0;
        ASSERT_EQ(changed->Advise(l->GetUnknown(), &cookie), S_OK);
        EXPECT_EQ(up_kept ? up_kept->listeners() : down_kept->listeners(), 0u);
        EXPECT_EQ(changed->Unadvise(cookie), S_OK);
    }
}

// The odu_txLO_freq bytes and the padding after it, without a row, go back as the driver has them.
TEST(device_ui, the_up_converters_unshown_bytes_go_back_unchanged) {
    ASSERT_EQ(InitPanekit(), S_OK);
    QX520L_up_converter_variables record{};
    std::memcpy(record.odu_txLO_freq, "123456", 6);
    record.oduPhaseLockLoop = '0';
    com_ptr<fake_qx520l_up_converter> up;
    auto config = configure<IQx520LUpConverter, fake_qx520l_up_converter, void>(
        qx520l_ui::qx520l::up_converter_parameter_rows(), &up, &record);
    const auto groups = walk_groups(config.get());
    EXPECT_EQ(row_text(find_row(groups, u"ODU Phase Lock Loop")), u"Locked");
    ASSERT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(up->written.size(), 1u);
    EXPECT_EQ(std::memcmp(&up->written[0], &record, sizeof record), 0);
}

// A device's General page: a demodulator's name and "Mask Unlock Alarm" (any non-zero value checked,
// sent as 1), a modulator's name with "Allocation Flags" greyed; a unit of the QX520I or RT3180 shows no
// "Enable Radio Devices" and sends its four settings.
TEST(device_ui, general_pages_edit_the_settings_their_records_carry) {
    ASSERT_EQ(InitPanekit(), S_OK);
    krx::ui::testing::fake_backend ui;
    auto run_sheet = [&](ui::IObjectProperties* p, const std::function<void(HWND)>& play) {
        ASSERT_EQ(p->Revert(), S_OK);
        ASSERT_TRUE(panekit::testing::run_sheet(ui, p,
                                                [&](HWND page) {
                                                    EXPECT_EQ(p->IsDirty(), S_FALSE)
                                                        << "filling the page is no edit";
                                                    play(page);
                                                    EXPECT_EQ(p->IsDirty(), S_OK);
                                                },
                                                {.apply = false}));
        ASSERT_EQ(p->Apply(), S_OK);
        EXPECT_EQ(p->IsDirty(), S_FALSE);
    };
    auto properties_of = [](part& made) {
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(made.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
                  S_OK);
        return p;
    };

    auto demodulator = make_object<fake_rt3180_demodulator>();
    demodulator->information.MaskUnlockAlarm = 2;
    part demodulator_part;
    ASSERT_EQ(demodulator_part.make(class_row(mibdevice::CLSID_Rt3180Demodulator).instance_ui,
                                    static_cast<IRt3180Demodulator*>(demodulator.get())),
              S_OK);
    run_sheet(properties_of(demodulator_part).get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, 202), u"Demod 1");
        EXPECT_EQ(IsDlgButtonChecked(page, 212), BST_CHECKED);
        ui.type(page, 202, u"Demod 2");
    });
    ASSERT_EQ(demodulator->settings.size(), 1u);
    EXPECT_EQ(demodulator->settings[0].name, u"Demod 2");
    EXPECT_EQ(demodulator->settings[0].mask_unlock, 1);

    auto modulator = make_object<fake_qx520i_modulator>();
    modulator->name = u"Mod 1";
    part modulator_part;
    ASSERT_EQ(modulator_part.make(class_row(mibdevice::CLSID_Qx520IModulator).instance_ui,
                                  static_cast<IQx520IModulator*>(modulator.get())),
              S_OK);
    run_sheet(properties_of(modulator_part).get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, 202), u"Mod 1");
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, 204))) << "Available";
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, 205))) << "Allocatable";
        ui.type(page, 202, u"Mod 2");
    });
    ASSERT_EQ(modulator->settings.size(), 1u);
    EXPECT_EQ(modulator->settings[0].name, u"Mod 2");
    EXPECT_EQ(modulator->settings[0].mask_unlock, -1);

    auto unit = make_object<fake_rt3180_unit>();
    part unit_part;
    ASSERT_EQ(unit_part.make(class_row(mibdevice::CLSID_Rt3180Unit).instance_ui,
                             static_cast<IRt3180Unit*>(unit.get())),
              S_OK);
    run_sheet(properties_of(unit_part).get(), [&](HWND page) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 211))) << "no Enable Radio Devices";
        EXPECT_EQ(ui.text(page, 206), u"public");
        ui.type(page, 209, u"secret");
    });
    ASSERT_EQ(unit->settings.size(), 1u);
    EXPECT_EQ(unit->settings[0].name, u"Unit 9");
    EXPECT_EQ(unit->settings[0].mask, 0xFFFFFF00u);
    EXPECT_EQ(unit->settings[0].read_community, u"public");
    EXPECT_EQ(unit->settings[0].write_community, u"secret");
}

} // namespace
