// The RT3180A's device UIs over in-process driver objects: the three page tables, the editable rows against
// the driver's settable fields, the value types against their known tables, row texts and typed values
// (one-byte flags, units required), the hidden unit fields Apply leaves as the driver has them, the columns
// from information records with the driver's park rule, the unit's commands without a reboot, and the
// unit's General page.
#include "device_fakes.h"
#include "plugin_fakes.h"
#include "rt3180a_fakes.h"

#include "devices/record_configuration.h"
#include "enumerations.h"
#include "rt3180a/rt3180a_ui.h"

#include <MibDevice/mib_device.h>
#include <mibdevice/class_ids.h>
#include <mibdevice/rt3180_fields.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/prsht.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
namespace rt = qx520l_ui::rt3180a_ui;
using U = RT3180A_unit_variables;
using Tx = RT3180A_modulator_variables;
using Rx = RT3180A_demodulator_variables;

// Joins a fake driver object and a table of rows into a configuration, the way the page tests use
// it. Model is the driver interface, Fake the object behind it and Events the event interface that
// goes with the model: ISnmpUnitEvents for the unit, ISnmpDeviceEvents for the modulator and
// demodulator.
template <class Model, class Fake, class Events>
com_ptr<IConfiguration> configure(std::span<const record_row> rows, com_ptr<Fake>* kept = nullptr,
                                  const typename Fake::record* variables = nullptr) {
    // A new fake for each configuration, so edits and written records of one test case cannot
    // reach another.
    auto fake = make_object<Fake>();
    if (variables)
        fake->variables = *variables;
    // The record is put into the fake before this line, so the first read the configuration makes
    // already finds it. Seeding the fake afterwards would look like a change made by the driver
    // behind the view. The cast picks the driver interface out of the fake's several bases.
    auto made = make_record_configuration<Model, typename Fake::record, Events>(
        static_cast<Model*>(fake.get()), rows);
    // Gives the caller a reference to the same object the configuration works on, so a test can
    // change the driver's values later and look at what Apply wrote.
    if (kept)
        *kept = fake;
    return com_ptr<IConfiguration>(made.get());
}

// With both arguments left out the unit starts from its zero-initialised record and the test keeps
// no hold on the fake, which is enough for checking groups and flags.
com_ptr<IConfiguration> unit_config(com_ptr<fake_rt3180a_unit>* kept = nullptr, const U* record = nullptr) {
    return configure<IRt3180AUnit, fake_rt3180a_unit, ISnmpUnitEvents>(rt::unit_parameter_rows(), kept,
                                                                       record);
}
com_ptr<IConfiguration> modulator_config(com_ptr<fake_rt3180a_modulator>* kept = nullptr,
                                         const Tx* record = nullptr) {
    // Pairs the modulator's rows with its own record type. Rows address fields by offset, so a
    // table used with another kind's record would read and write unrelated fields.
    return configure<IRt3180AModulator, fake_rt3180a_modulator, ISnmpDeviceEvents>(
        rt::modulator_parameter_rows(), kept, record);
}
com_ptr<IConfiguration> demodulator_config(com_ptr<fake_rt3180a_demodulator>* kept = nullptr,
                                           const Rx* record = nullptr) {
    return configure<IRt3180ADemodulator, fake_rt3180a_demodulator, ISnmpDeviceEvents>(
        rt::demodulator_parameter_rows(), kept, record);
}

// Fixture for the tests that need only configurations and no windows, so unlike rt3180a_uis it
// holds no fake backend.
class rt3180a_pages : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a library
    // that did not start.
    void SetUp() override { ASSERT_EQ(InitPanekit(), S_OK); }
};

// --- the page tables ---------------------------------------------------------------------------------------

// "#Group" starts a group; a row is its label after "E " (editable), "R " (read-only) or "S " (read-only with
// a status).
using page = std::vector<const char16_t*>;

// 85 entries, six group titles and 79 rows. Labels are compared exactly, letter case included, and
// the position counts too, so a row that is renamed, moved or made read-only in the UI table has
// to be changed here as well.
const page unit_page = {u"#System Information",
                        u"R Serial Number",
                        u"R Temperature",
                        u"R Model Number",
                        u"R Adv FEC",
                        u"R Adv FEC Data Rate",
                        u"R Option Card",
                        u"R Data Rate Option",
                        u"R Higher Order Modulation",
                        u"R Reed Solomon Codec",
                        u"R AUPC Option",
                        u"R ASYNC Option",
                        u"R Sequential",
                        u"R Duo Data Rate",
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
                        u"E AUPC ASYNC Type",
                        u"E AUPC ASYNC Tx Baud Rate",
                        u"E AUPC ASYNc Tx Format",
                        u"E AUPC ASYNC Rx Baud Rate",
                        u"E AUPC ASYNc Rx Format",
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
// 31 entries: three group titles and 12, 8 and 8 rows. A prefix states the expected flags, so
// turning an "E " row read-only fails the test even when the label stays the same.
const page modulator_page = {u"#Basic Parameters",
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
// 46 entries: four group titles and 16, 6, 15 and 5 rows. The alarms carry "S " and the measured
// values under "#Status" carry "R ", since only the alarm rows are expected to have the status
// flag.
const page demodulator_page = {u"#Basic Parameters",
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
                               u"S Rx Alarm Composite Pwr Exceeds 40dBc",
                               u"S Rx Alarm Composite Pwr Exceeds 20dBc",
                               u"#Status",
                               u"R Rx BER",
                               u"R Buffer Fill (%)",
                               u"R Frequency Offset",
                               u"R Rx Signal Level",
                               u"R Eb/No"};

// The view's groups and rows, their order, spellings, editable and status flags; nothing changed right
// after creation.
TEST_F(rt3180a_pages, groups_rows_and_flags_of_the_three_kinds) {
    // The configurations are held as functions so that each is created inside its own turn of the
    // loop, under its own trace. The two counts are written out apart from the page lists, as a
    // second check on them.
    const struct {
        const char* kind;
        std::function<com_ptr<IConfiguration>()> make;
        const page& expected;
        std::size_t groups, rows;
    } kinds[] = {
        {"unit", [] { return unit_config(); }, unit_page, 6, 79},
        {"modulator", [] { return modulator_config(); }, modulator_page, 3, 28},
        {"demodulator", [] { return demodulator_config(); }, demodulator_page, 4, 42},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto config = k.make();
        ASSERT_TRUE(config);
        std::vector<std::u16string> shown;
        // Flattens the view into the same form as the expected page: a title with "#" in front,
        // then its rows in order. One comparison then covers grouping, order, labels and flags.
        for (const auto& group : walk_groups(config.get())) {
            shown.push_back(u"#" + group.title);
            for (const auto& row : group.rows) {
                // Three bits of the flags matter here: 0x02 changed, 0x04 editable and 0x20
                // status. Flags of 0x04 give "E ", 0x20 gives "S ", and neither of the two gives
                // "R ".
                const LONG flags = row_flags(row.parameter.get());
                EXPECT_EQ(flags & 0x02, 0) << utf8(row.name) << " changed right after creation";
                const bool editable = (flags & 0x04) != 0, status = (flags & 0x20) != 0;
                // A row with both bits would be printed as "E " below, because editable is tested
                // first, and its status bit would go unnoticed. This check keeps the two
                // exclusive.
                EXPECT_FALSE(editable && status) << utf8(row.name);
                shown.push_back((editable ? u"E " : status ? u"S " : u"R ") + row.name);
            }
        }
        // Compares with the written-out counts, for example 6 + 79 = 85 for the unit. A row
        // removed both from the UI table and from the expected page would pass the comparison
        // below but fails here.
        EXPECT_EQ(shown.size(), k.groups + k.rows);
        // Fatal, because the loop indexes the expected page by the position in shown and would run
        // past its end if the view had more entries.
        ASSERT_EQ(shown.size(), k.expected.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], std::u16string(k.expected[i])) << i;
    }
}

// Each page's editable rows lie on fields the driver sets, and the settable fields without a row are
// exactly those listed.
TEST(rt3180a_tables, editable_rows_are_the_drivers_settable_fields) {
    using namespace mibdevice;
    // Compares two tables that are kept separately: the UI's rows and the driver's field
    // descriptions for the same record. without_row is compared as a sequence, so its offsets must
    // stand in the order in which the driver's table lists the fields.
    const struct {
        const char* kind;
        std::span<const record_row> rows;
        std::span<const field_desc> fields;
        std::vector<std::size_t> without_row;
    } cases[] = {
        {"unit",
         rt::unit_parameter_rows(),
         record_traits<U>::fields,
         {offsetof(U, testCarrierMode), offsetof(U, testLoopbackMode), offsetof(U, redundancySwitchState)}},
        {"modulator", rt::modulator_parameter_rows(), record_traits<Tx>::fields, {}},
        {"demodulator", rt::demodulator_parameter_rows(), record_traits<Rx>::fields, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::set<std::size_t> edited;
        for (const record_row& row : c.rows) {
            // A row belongs to the field that contains all its bytes. A one-byte row at offset 8
            // fits a two-byte field at 8, since 8 >= 8 and 9 <= 10, while a four-byte row there
            // would end at 12 and match nothing.
            const auto field = std::find_if(c.fields.begin(), c.fields.end(), [&](const field_desc& f) {
                return row.offset >= f.offset && row.offset + row.width <= f.offset + f.width;
            });
            // Fatal, because field is dereferenced next and the end iterator must not be.
            ASSERT_NE(field, c.fields.end()) << utf8(row.label) << " lies on no field of the driver";
            // Lying inside a field is not enough, the row must also begin where the field begins.
            // Widths are not compared, so a flag row may cover only the first byte of a wider
            // field.
            EXPECT_EQ(row.offset, field->offset) << utf8(row.label);
            // A read-only row needs a field to show but no right to set it. It is not entered in
            // edited either, so a settable field that is merely displayed still counts as one
            // without an editable row.
            if (!row.editable)
                continue;
            EXPECT_NE(field->walkers & write_walk, 0)
                << utf8(row.label) << " edits a field the driver never sets";
            // Collected by the field's offset in a set, so two rows that edit the same field count
            // once.
            edited.insert(field->offset);
        }
        // The reverse direction: fields the driver writes but no editable row reaches. For the
        // unit these must be exactly the two test modes and the redundancy switch, for the other
        // kinds there must be none, so a new settable field in the driver fails here until it gets
        // a row or is listed.
        std::vector<std::size_t> unrowed;
        for (const field_desc& f : c.fields)
            if ((f.walkers & write_walk) && !edited.contains(f.offset))
                unrowed.push_back(f.offset);
        EXPECT_EQ(unrowed, c.without_row);
    }
}

// The value types the three pages use, against their known tables: labels and stored values in table
// order, and the flags' two labels.
TEST(rt3180a_tables, option_tables_and_flag_labels_are_the_known_ones) {
    namespace t = qx520l_ui::rt3180A;
    using entries = std::vector<const char16_t*>; // the labels of the values 0, 1, 2, ... in order
    // Only labels are listed, because a label's position is its stored value. In the overhead
    // table "AUPC" is fifth and therefore stands for 4, with "Unknown(3)" holding the place of 3.
    const struct {
        const char* type;
        labels::table options;
        entries expected;
    } cases[] = {
        {"overhead", t::overhead_type_traits::options, {u"Unframed", u"IBS", u"IDR", u"Unknown(3)", u"AUPC"}},
        {"code word",
         t::rs_code_word_traits::options,
         {u"RS(225,205,10)", u"RS(219,201,9)", u"RS(208,192,8)", u"RS(194,178,8)", u"RS(126,112,7)",
          u"RS(220,200,10)"}},
        {"interleave",
         t::rs_interleave_traits::options,
         {u"Interleaver Depth 4", u"Interleaver Depth 8", u"Interleaver Depth 16"}},
        {"data fault", t::data_fault_traits::options, {u"None", u"DATA", u"AIS"}},
        {"rx clock",
         t::rx_clock_source_traits::options,
         {u"Rx Satellite", u"Tx Terrestrial", u"External", u"Insert"}},
        {"buffer mode",
         t::buffer_mode_traits::options,
         {u"Buffer Size is programmed in Bits", u"Buffer Size is programmed in milliseconds"}},
        {"FEC type", t::fec_type_traits::options, {u"None", u"Viterbi", u"Turbo"}},
        {"modulation", t::mod_type_traits::options, {u"BPSK", u"QPSK", u"OPSK", u"8PSK", u"16QAM"}},
        {"code rate",
         t::fec_code_rate_traits::options,
         {u"1/1 Rate (Uncoded)", u"1/2 Rate", u"3/4 Rate", u"7/8 Rate", u"2/3 Rate", u"5/6 Rate",
          u"21/44 Rate", u"5/16 Rate", u"17/18 Rate"}},
        {"scrambler",
         t::scrambler_state_traits::options,
         {u"Off", u"OM-73 Scrambler", u"V.35 Scrambler", u"Modified V.35 (Kelmar Closed Network)",
          u"Reed-Solomon Synchronous Scrambler", u"IBS Overhead Synchronous Scrambler", u"TURBO Scrambler"}},
        {"tx clock",
         t::tx_clock_source_traits::options,
         {u"Internal", u"Tx Terrestrial", u"Rx Loop Timed", u"External"}},
        {"SCT clock",
         t::sct_clock_traits::options,
         {u"Internal", u"Data Source Synchronized", u"Rx-Satellite Clock"}},
        {"carrier", t::carrier_state_traits::options, {u"Off (User)", u"On", u"RTI", u"Off (External)"}},
        {"option card", t::option_card_traits::options, {u"None", u"G.703", u"Gigabit Ethernet"}},
        {"data rate option",
         t::data_rate_option_traits::options,
         {u"Base (10Mbps)", u"Up to 20Mbps", u"Up to 51.84Mbps", u"Up to 155Mbps", u"Up to 200Mbps"}},
        {"higher order modulation",
         t::higher_order_modulation_traits::options,
         {u"None", u"8-PSK/8-QAM", u"16QAM", u"8-PSK/8-QAM & 16QAM"}},
        {"modem mode",
         t::modem_mode_traits::options,
         {u"OM-73", u"Mil-165A", u"IESS-308", u"IESS-309", u"IESS-310", u"TURBO", u"16QAM", u"AUPC"}},
        {"band", t::modem_band_traits::options, {u"70/140MHz Band", u"L-Band (950-2000MHz)"}},
        {"interface",
         t::data_interface_traits::options,
         {u"EAI-433/EIA-530 DCE", u"HSSI", u"G703 Unbalanced", u"G703 Balanced"}},
        {"reference clock",
         t::modem_reference_clock_traits::options,
         {u"Internal", u"External (1MHz)", u"External (5MHz)", u"External (10MHz)"}},
        {"firmware image", t::fw_image_traits::options, {u"Unknown(0)", u"Bulk Image 1", u"Bulk Image 2"}},
        {"framing", t::g703_framing_traits::options, {u"None", u"G.704", u"G.742", u"G.743", u"G.745"}},
        {"external clock",
         t::external_clk_ref_traits::options,
         {u"External Clock = Rx Data Rate", u"5MHz External Clock", u"10MHz External Clock",
          u"20MHz External Clock"}},
        {"ternary", t::ternary_code_traits::options, {u"AMI", u"B8ZS", u"B6ZS", u"HDB3"}},
        {"async type", t::rs_code_range_traits::options, {u"RS(232)", u"RS(485-2W)", u"RS(485-4W"}},
        {"baud",
         t::baud_rate_traits::options,
         {u"Baud(110)", u"Baud(150)", u"Baud(300)", u"Baud(600)", u"Baud(1200)", u"Baud(2400)", u"Baud(4800)",
          u"Baud(9600)", u"Baud(19200)", u"Baud(38400)"}},
        {"format",
         t::format_traits::options,
         {u"Format7N1", u"Format7E1", u"Format7O1", u"Format7N2", u"Format7E2", u"Format7O2", u"Format8N1",
          u"Format8E1", u"Format8O1", u"Format8N2", u"Format8E2", u"Format8O2"}},
        {"BERT pattern",
         t::bert_pattern_traits::options,
         {u"2047", u"Mark", u"Space", u"1:1", u"1:3", u"2^15-1", u"2^20-1", u"2^23-1", u"MIL-188"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::pair<std::u16string, std::int32_t>> shown;
        // Slots that are not defined are left out before the comparison.
        for (const auto& o : c.options)
            if (o.defined())
                shown.emplace_back(o.wide_label, o.value);
        ASSERT_EQ(shown.size(), c.expected.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].first, c.expected[i]) << i;
            // Values must run from 0 without a gap. A table with the defined values 0, 1 and 3
            // would fail at its third entry, where 3 is compared with 2.
            EXPECT_EQ(shown[i].second, static_cast<std::int32_t>(i)) << i;
        }
    }
    // Flags have no option table but a pair of labels, indexed by the flag: 0 for clear and 1 for
    // set. Exchanging the two would show every flag of that type the wrong way round, so both are
    // checked.
    const struct {
        const WCHAR* const* labels;
        const char16_t *no, *yes;
    } flags[] = {{t::on_off_flag_traits::labels, u"Off", u"On"},
                 {t::inversion_traits::labels, u"Normal", u"Inverted"},
                 {t::alarm_flag_traits::labels, u"Ok", u"Alarmed"},
                 {t::installed_flag_traits::labels, u"None", u"Installed"},
                 {t::enable_flag_traits::labels, u"Disabled", u"Enabled"}};
    for (const auto& f : flags) {
        EXPECT_EQ(std::u16string(f.labels[0]), f.no);
        EXPECT_EQ(std::u16string(f.labels[1]), f.yes);
    }
}

// --- rows: texts, typed values, Apply ----------------------------------------------------------------------

// What a row shows for a stored field, and what typing or choosing stores, on each kind's page.
TEST_F(rt3180a_pages, rows_show_their_fields_and_store_what_is_typed_or_chosen) {
    // The three records mix ordinary values with ones chosen for an edge: numbers past the end of
    // their option table, flags whose two bytes disagree, and negative levels. Fields not
    // mentioned stay zero and show the first label or a zero amount.
    U unit{};
    unit.unitTemperature = 41;
    // The option card table ends at 2, so 3 has no label and the row is expected to show an empty
    // text rather than a neighbouring label or an error.
    unit.optionCard = 3;
    // Nonzero as a whole number, yet the row must show "None", because a flag is read from its
    // first byte alone. In the little-endian layout 0x100 is stored as the bytes 00 01.
    unit.sequential = 0x100; // first byte 0
    unit.duoDataRate = 0x101;
    unit.aupcLocalEnable = 0x100;
    // Power is kept in tenths of a dBm, so -105 is shown as "-10.5dBm". The received signal level
    // further down is in whole dBm and its -45 stays "-45dBm".
    unit.aupcNominalPowerLevel = -105;
    // Sixteen bytes are the nine characters of the model and seven spaces. The literal's
    // terminating null is not copied, so the field is filled the way a padded text would fill it.
    std::memcpy(unit.modelNumber, "RT3180A-L       ", 16);
    Tx modulator{};
    // 3 is a defined entry of the overhead table and shows "Unknown(3)", whereas the 5 given to
    // the demodulator below lies past the last entry and shows nothing.
    modulator.txOverheadType = 3;
    modulator.txSCTReference = 3;
    modulator.txFrequency = -1500;
    modulator.txDataRate = 1544000;
    modulator.txCarrierState = 7;
    Rx demodulator{};
    demodulator.rxModeFraming = 5;
    // 256 is 0x100, again a first byte of 0 under a nonzero second byte. The row shows "Off", and
    // choosing "On" later has to leave that second byte alone.
    demodulator.rxRSDecoding = 256;
    demodulator.rxEbNoAlarmPoint = 75;
    demodulator.rxSignalLevel = -45;
    demodulator.rxAlarmCompositePwrExceeds20dBc = 1;
    demodulator.rxFrequency = 70000000;

    com_ptr<fake_rt3180a_unit> u;
    com_ptr<fake_rt3180a_modulator> m;
    com_ptr<fake_rt3180a_demodulator> d;
    // The order must match the kind numbers in the tables below, which index this vector's groups:
    // 0 unit, 1 modulator, 2 demodulator.
    auto configs = std::vector<com_ptr<IConfiguration>>{
        unit_config(&u, &unit), modulator_config(&m, &modulator), demodulator_config(&d, &demodulator)};
    const struct {
        int kind; // 0 unit, 1 modulator, 2 demodulator
        const char16_t* label;
        const char16_t* shown;
    } shown[] = {
        {0, u"Temperature", u"41c"},
        {0, u"Option Card", u""},
        {0, u"Sequential", u"None"},
        {0, u"Duo Data Rate", u"Installed"},
        {0, u"AUPC Local Enable", u"Disabled"},
        {0, u"Nominal Tx Output Power", u"-10.5dBm"},
        {0, u"Operating Mode", u"OM-73"},
        {0, u"AUPC ASYNC Type", u"RS(232)"},
        {1, u"Overhead Type", u"Unknown(3)"},
        {1, u"SCT Clock Reference", u""},
        {1, u"Frequency", u"-1.5KHz"},
        {1, u"Data Rate", u"1.544Mbps"},
        {1, u"Carrier State", u""},
        {2, u"Overhead Type", u""},
        {2, u"Reed-Solomon Decoding", u"Off"},
        {2, u"Eb/No Alarm Point", u"7.5dB"},
        {2, u"Rx Signal Level", u"-45dBm"},
        {2, u"Rx Alarm Composite Pwr Exceeds 20dBc", u"Alarmed"},
        {2, u"Rx Alarm Composite Pwr Exceeds 40dBc", u"Ok"},
        {2, u"Frequency", u"70MHz"},
        {2, u"Data Rate", u"0bps"},
    };
    // Walked once and kept. The texts, the edits and the Compare calls further down all go to
    // these same parameters, so what is typed here is what Apply later sends.
    std::vector<std::vector<walked_group>> groups;
    for (auto& c : configs)
        groups.push_back(walk_groups(c.get()));
    for (const auto& s : shown) {
        SCOPED_TRACE(utf8(s.label));
        EXPECT_EQ(row_text(find_row(groups[s.kind], s.label)), s.shown);
    }
    // Only the first nine characters are compared, which leaves the padding of the field out of
    // the expectation.
    EXPECT_EQ(row_text(find_row(groups[0], u"Model Number")).substr(0, 9), u"RT3180A-L");
    // The status bit 0x20 and the alarmed bit 0x40 must both be set. The mask with 0x60 ignores
    // the remaining flags.
    EXPECT_EQ(row_flags(find_row(groups[2], u"Rx Alarm Composite Pwr Exceeds 20dBc")) & 0x60, 0x60)
        << "alarmed status";

    // Typed texts; a refusal stores nothing.
    const struct {
        int kind;
        const char16_t* label;
        const char16_t* typed;
        HRESULT hr;
        const char* refusal;
    } typed[] = {
        {2, u"Frequency", u"70", DISP_E_EXCEPTION, "expected a unit specifier"},
        {1, u"Data Rate", u"512", DISP_E_EXCEPTION, "expected a unit specifier"},
        {1, u"Frequency", u"1.2GHz", S_OK, nullptr},
        {1, u"Transmit Power", u"-7.5", S_OK, nullptr},
        {2, u"Eb/No Alarm Point", u"7.25dB", S_OK, nullptr},
        {0, u"EbNo Target Setpoint", u"7.5", S_OK, nullptr},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(utf8(t.typed));
        IParameter* p = find_row(groups[t.kind], t.label);
        // Taken before parsing, so a refused text can be shown to have left the row as it was and
        // not cleared it or stored part of the number.
        const std::u16string before = row_text(p);
        EXPECT_EQ(row_parse(p, t.typed), t.hr);
        if (t.refusal) {
            EXPECT_EQ(error_text(), t.refusal);
            EXPECT_EQ(row_text(p), before) << "nothing stored";
        } else {
            EXPECT_EQ(p->Compare(), S_OK);
        }
    }
    // Choices: a flag sets its first byte only.
    ASSERT_EQ(row_select(find_row(groups[2], u"Reed-Solomon Decoding"), 1), S_OK);
    ASSERT_EQ(row_select(find_row(groups[0], u"AUPC Local Enable"), 1), S_OK);
    ASSERT_EQ(row_select(find_row(groups[1], u"Overhead Type"), 4), S_OK);
    // 4 is the last overhead value and 5 the first one past it. The refused choice must not
    // disturb the accepted one, and the written record is expected to hold 4.
    EXPECT_EQ(row_select(find_row(groups[1], u"Overhead Type"), 5), E_INVALIDARG);
    // Every row is compared before Apply, not just the edited ones, so the checks below also show
    // that rows left alone are not sent with altered values.
    for (int k : {0, 1, 2})
        for (auto& g : groups[static_cast<std::size_t>(k)])
            for (auto& r : g.rows)
                r.parameter->Compare();
    for (auto& c : configs)
        ASSERT_EQ(c->Apply(), S_OK);
    // Fatal, because the first written record is read below. A count of exactly one also shows
    // that Apply sends all the edits of a kind in a single write and not one write for each row.
    ASSERT_EQ(u->written.size(), 1u);
    ASSERT_EQ(m->written.size(), 1u);
    ASSERT_EQ(d->written.size(), 1u);
    EXPECT_EQ(u->written[0].aupcLocalEnable, 0x101);
    EXPECT_EQ(u->written[0].aupcEbNoTargetSetPoint, 75);
    // 1.2 GHz in Hz, which still fits a signed 32-bit field, whose largest value is 2,147,483,647.
    EXPECT_EQ(m->written[0].txFrequency, 1'200'000'000);
    EXPECT_EQ(m->written[0].txPowerLevel, -75);
    EXPECT_EQ(m->written[0].txOverheadType, 4);
    EXPECT_EQ(m->written[0].txDataRate, 1544000) << "the refused text stored nothing";
    EXPECT_EQ(d->written[0].rxRSDecoding, 257);
    // 7.25 dB is 72.5 tenths, and the half is cut off rather than rounded up to 73.
    EXPECT_EQ(d->written[0].rxEbNoAlarmPoint, 72) << "toward zero";
    EXPECT_EQ(d->written[0].rxFrequency, 70000000);
}

// The unit's fields without a row (unitStatus, the two test modes, redundancySwitchState) go back as the
// driver has them when Apply runs, never from the copy the view read; so does every row left alone.
TEST_F(rt3180a_pages, unit_fields_without_a_row_are_never_sent_from_a_stale_copy) {
    // The values the view sees first. They differ from the ones set in the driver below, so a
    // record built from the old copy is recognisable: testCarrierMode would go back as 1 instead
    // of 3.
    U record{};
    record.testCarrierMode = 1;
    record.bertPattern = 2;
    com_ptr<fake_rt3180a_unit> unit;
    auto config = unit_config(&unit, &record);
    // The rows are walked before the driver's values change, which is what makes the view's copy
    // old by the time Apply runs.
    const auto groups = walk_groups(config.get());
    // Set directly in the fake, with no event fired, so nothing tells the view about the change.
    // Apply must fetch the current record itself to get these values right.
    unit->variables.unitStatus = 7;
    unit->variables.testCarrierMode = 3;
    unit->variables.testLoopbackMode = 2;
    unit->variables.redundancySwitchState = 1;
    // Unlike the four fields above, this one has an editable row, Operating Mode. The row is not
    // touched, so the driver's newer 6 must survive and not be replaced by the 0 the view has
    // read.
    unit->variables.modemMode = 6;
    IParameter* pattern = find_row(groups, u"BERT Pattern");
    // The only edit in this Apply. It moves the pattern from 2 to 8, the last entry of its table,
    // and every other field of the written record must match the driver.
    ASSERT_EQ(row_select(pattern, 8), S_OK);
    ASSERT_EQ(pattern->Compare(), S_OK);
    ASSERT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(unit->written.size(), 1u);
    const U& sent = unit->written[0];
    EXPECT_EQ(sent.bertPattern, 8);
    EXPECT_EQ(sent.unitStatus, 7);
    EXPECT_EQ(sent.testCarrierMode, 3);
    EXPECT_EQ(sent.testLoopbackMode, 2);
    EXPECT_EQ(sent.redundancySwitchState, 1);
    EXPECT_EQ(sent.modemMode, 6);
    // A refusal is Apply's answer with the driver's text.
    unit->refused = "WriteVariables";
    // A new edit, from 8 to 1, gives the second Apply something to write and so leads it to the
    // refused call.
    ASSERT_EQ(row_select(pattern, 1), S_OK);
    ASSERT_EQ(pattern->Compare(), S_OK);
    EXPECT_EQ(config->Apply(), E_FAIL);
    EXPECT_EQ(error_text(), "No answer from the modem.");
    // Still the one record of the first Apply: the fake answers a refused write before it stores
    // anything.
    EXPECT_EQ(unit->written.size(), 1u);
}

// --- the instance UIs, loaded from the plug-in ------------------------------------------------------------

std::vector<std::u16string> columns_of(part& p, bool names) {
    // Collects the names or the texts of all columns and on the way checks what holds for each of
    // these UIs. The checks are EXPECTs because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    auto status = p.as<ui::IItemStatus>();
    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    std::vector<std::u16string> texts;
    for (ULONG i = 0; i < count; ++i) {
        // Cleared for every column, so a call that fails without writing yields an empty text and
        // not the one from the column before.
        WCHAR text[64] = {};
        EXPECT_EQ(names ? status->GetColumnName(i, text, 64) : status->GetColumnText(i, text, 64), S_OK);
        texts.emplace_back(text);
    }
    WCHAR text[64] = {};
    // The count is the first index past the end: with four columns 0 to 3 are valid and 4 must be
    // refused.
    EXPECT_EQ(status->GetColumnText(count, text, 64), E_INVALIDARG);
    LONG value = 0;
    // The columns are plain texts, so asking for a numeric value or an overall status succeeds
    // with S_FALSE, meaning there is none.
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    return texts;
}

// Fixture for the UIs made through the plug-in's class table, which can open message boxes and
// property sheets.
class rt3180a_uis : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitPanekit(), S_OK); }
    // Built with the fixture, so it exists before SetUp starts the library. GoogleTest makes a new
    // fixture for every test, so the recorded boxes start out empty each time.
    krx::ui::testing::fake_backend ui;
};

// "Lock Status": "Parked" at the driver's parking data rate before anything else, "Unlocked" for the
// not-locked code 9999 and the driver's no reading 999, else the Eb/No; "Alarm State" always "n/a".
TEST_F(rt3180a_uis, demodulator_columns_from_the_information_record) {
    // The second row fixes the order of the checks: its Eb/No is 9999, which alone would read
    // "Unlocked", but the parking data rate wins. Ordinary readings are in tenths, so 123 becomes
    // "12.3dB", and a reading of 0 is shown as "0dB" and not taken as a missing one.
    const struct {
        LONG frequency, data_rate, ebno;
        std::vector<std::u16string> expected;
    } cases[] = {
        {70000000, 2048000, 75, {u"70MHz", u"2.048Mbps", u"7.5dB", u"n/a"}},
        {70000000, 279620, 9999, {u"70MHz", u"279.62Kbps", u"Parked", u"n/a"}},
        {9500000, 64000, 123, {u"9.5MHz", u"64Kbps", u"12.3dB", u"n/a"}},
        {70000000, 64000, 9999, {u"70MHz", u"64Kbps", u"Unlocked", u"n/a"}},
        {70000000, 64000, 999, {u"70MHz", u"64Kbps", u"Unlocked", u"n/a"}},
        {0, 0, 0, {u"0Hz", u"0bps", u"0dB", u"n/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.data_rate) + " " + std::to_string(c.ebno));
        // The information is filled in before the part is made, so the columns are right no matter
        // when the UI first reads it.
        auto fake = make_object<fake_rt3180a_demodulator>();
        fake->information.rxFrequency = c.frequency;
        fake->information.rxDataRate = c.data_rate;
        fake->information.rxEbNo = c.ebno;
        // A nonzero count, so the expected "n/a" in the last column shows that alarms in this
        // record do not change it.
        fake->information.AlarmCount = 3;
        part p;
        // The UI is looked up by the driver's class id and not constructed directly, so the test
        // also covers the entry that ties the two together.
        ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Rt3180ADemodulator).instance_ui,
                         static_cast<IRt3180ADemodulator*>(fake.get())),
                  S_OK);
        EXPECT_EQ(columns_of(p, true),
                  (std::vector<std::u16string>{u"Frequency", u"Data Rate", u"Lock Status", u"Alarm State"}));
        EXPECT_EQ(columns_of(p, false), c.expected);
        EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Demod 1 on Unit 7");
    }
    // Parked at the parking data rate alone.
    for (const std::int32_t rate : {0, 64000, 279619, 279621, 2048000})
        EXPECT_FALSE(rt::demodulator_parked(rate)) << rate;
    // The match is exact. The loop above has already shown that 279619 and 279621, one to either
    // side, do not count as parked.
    EXPECT_TRUE(rt::demodulator_parked(279620));
}

// "Transmit Status": the power while the carrier is on or in RTI, else the carrier's label.
TEST_F(rt3180a_uis, modulator_columns_from_the_information_record) {
    // Carrier states 1 (On) and 2 (RTI) show the power and 0 and 3 show their labels, even though
    // a power is present in the record. State 7 has no label and gives "(invalid)" here, while the
    // Carrier State row on the modulator's page shows an empty text for the same value.
    const struct {
        LONG power, carrier;
        const char16_t* status;
    } cases[] = {{-105, 2, u"-10.5dBm"},
                 {-75, 1, u"-7.5dBm"},
                 {-75, 0, u"Off (User)"},
                 {-75, 3, u"Off (External)"},
                 {-75, 7, u"(invalid)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carrier);
        auto fake = make_object<fake_rt3180a_modulator>();
        // Set away from the fake's defaults to show that the displayed name is put together from
        // both parts, the device first and its unit second.
        fake->name = u"Tx1";
        fake->unit_name = u"Hub A";
        fake->information.txFrequency = 700000;
        fake->information.txDataRate = 64000;
        fake->information.txPowerLevel = c.power;
        fake->information.txCarrierState = c.carrier;
        part p;
        ASSERT_EQ(p.make(class_row(mibdevice::CLSID_Rt3180AModulator).instance_ui,
                         static_cast<IRt3180AModulator*>(fake.get())),
                  S_OK);
        EXPECT_EQ(columns_of(p, true), (std::vector<std::u16string>{u"Frequency", u"Data Rate",
                                                                    u"Transmit Status", u"Alarm State"}));
        EXPECT_EQ(columns_of(p, false),
                  (std::vector<std::u16string>{u"700KHz", u"64Kbps", c.status, u"n/a"}));
        EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Tx1 on Hub A");
    }
}

// The smallest window object the menu commands can be given: it does nothing but hand out a
// handle.
class command_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(command_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    HWND handle = reinterpret_cast<HWND>(0x5150);
};

// The unit: "Type" "RT3180A" and its address; no menu item in any kind of menu; command 2 does nothing
// (no question, no call); Connect and Disconnect as every unit runs them, a failing Refresh stopping Connect.
TEST_F(rt3180a_uis, unit_columns_and_commands_without_a_reboot) {
    auto unit = make_object<fake_rt3180a_unit>();
    part p;
    ASSERT_EQ(
        p.make(class_row(mibdevice::CLSID_Rt3180AUnit).instance_ui, static_cast<IRt3180AUnit*>(unit.get())),
        S_OK);
    EXPECT_EQ(columns_of(p, true), (std::vector<std::u16string>{u"Type", u"Address"}));
    // The address comes from the fake's ReadInfo, where 0xC0A80A05 is written with its high byte
    // first.
    EXPECT_EQ(columns_of(p, false), (std::vector<std::u16string>{u"RT3180A", u"192.168.10.5"}));
    EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Hub A");

    auto menu = p.as<ui::IMenu2>();
    auto window = make_object<command_window>();
    // Kind 0 is the only one that gets items. Kinds 1, 4, 5 and 6 succeed and add nothing, and
    // kind 2 is refused with E_UNEXPECTED and must also leave the menu and the position untouched.
    const struct {
        DWORD kind;
        HRESULT hr;
    } menus[] = {{0, S_OK}, {1, S_OK}, {4, S_OK}, {5, S_OK}, {6, S_OK}, {2, E_UNEXPECTED}};
    for (const auto& k : menus) {
        SCOPED_TRACE(k.kind);
        // A new menu for every kind, so the item count is that of one query and does not add up
        // over the loop.
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{k.kind, window.get(), 1, nullptr};
        // 100 and 200 bound the ids the items may use. Each item gets 100 plus its command number,
        // so Connect is 100 and Disconnect 101.
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), k.hr);
        // Connect and Disconnect on the unit itself; no System Reboot.
        const int items = k.kind == 0 ? 2 : 0;
        ASSERT_EQ(GetMenuItemCount(popup), items);
        // The position has to move on by the number of items inserted, because whoever adds the
        // next items to the same menu starts from it.
        EXPECT_EQ(position, static_cast<UINT>(items));
        const char16_t* texts[] = {u"Connect", u"Disconnect"};
        for (int n = 0; n < items; ++n) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(n), text, 64, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), texts[n]);
            EXPECT_EQ(GetMenuItemID(popup, n), 100u + static_cast<UINT>(n));
        }
        DestroyMenu(popup);
    }
    // Returns just the calls logged since a remembered length. Making the part and reading its
    // columns has already called the unit, and those entries would otherwise get into every
    // comparison.
    const auto calls_after = [&](std::size_t before) {
        const auto log = unit->log();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    };
    MENUCONTEXT context{0, window.get(), 0, nullptr};
    std::size_t before = unit->log().size();
    // ExecuteCommand takes the command number and not the menu id. 2 is the first number after
    // Connect and Disconnect, and it is accepted with S_OK although nothing follows from it.
    EXPECT_EQ(menu->ExecuteCommand(&context, 2), S_OK);
    EXPECT_TRUE(ui.boxes.empty()) << "no question";
    EXPECT_EQ(calls_after(before), std::vector<std::string>{});

    before = unit->log().size();
    EXPECT_EQ(menu->ExecuteCommand(&context, 0), S_OK);
    EXPECT_EQ(menu->ExecuteCommand(&context, 1), S_OK);
    // Connect is the first two calls, in this order, and Disconnect is the third alone: it
    // switches polling off without refreshing.
    EXPECT_EQ(calls_after(before),
              (std::vector<std::string>{"Refresh", "EnablePolling 1", "EnablePolling 0"}));
    EXPECT_TRUE(ui.boxes.empty());

    // Refuses Refresh alone. EnablePolling would still succeed, so its absence from the log below
    // shows that Connect gave up and not that a second call failed.
    unit->refused = "Refresh";
    before = unit->log().size();
    // The return value is left unchecked. What counts here is the log and the box shown to the
    // user.
    menu->ExecuteCommand(&context, 0);
    EXPECT_EQ(calls_after(before), std::vector<std::string>{"Refresh"}) << "polling left as it was";
    // Fatal, because the box is read next. No box had been shown before this command, so the
    // single one belongs to the failed Connect and carries the driver's own text.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Connect Failed");
    EXPECT_EQ(utf8(ui.boxes[0].text), "No answer from the modem.");
}

// The unit's General page: no "Enable Radio Devices"; OK sends the name, mask and communities.
TEST_F(rt3180a_uis, unit_page_hides_enable_radio_devices) {
    // The unit answers ReadInfo with "Hub A", mask 0xFFFFFF00 and the communities "public" and
    // "private", which are the values the page starts from.
    auto unit = make_object<fake_rt3180a_unit>();
    part made;
    ASSERT_EQ(made.make(class_row(mibdevice::CLSID_Rt3180AUnit).instance_ui,
                        static_cast<IRt3180AUnit*>(unit.get())),
              S_OK);
    com_ptr<ui::IObjectProperties> properties;
    ASSERT_EQ(
        made.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, properties.put()),
        S_OK);
    // Called before the sheet opens, so the properties are back at the unit's own values when the
    // page is filled.
    ASSERT_EQ(properties->Revert(), S_OK);
    ASSERT_TRUE(panekit::testing::run_sheet(ui, properties.get(),
                                            [&](HWND page) {
                                                EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 211)))
                                                    << "no Enable Radio Devices";
                                                EXPECT_EQ(ui.text(page, 202), u"Hub A");
                                                // The only field edited. The name, the mask and the
                                                // read community are not typed, so they must come
                                                // back from the page as the unit reported them.
                                                ui.type(page, 209, u"secret");
                                            },
                                            {.apply = false}));
    // The write is expected from this call. settings must then hold exactly one entry, so closing
    // the sheet must not have sent the properties already.
    ASSERT_EQ(properties->Apply(), S_OK);
    ASSERT_EQ(unit->settings.size(), 1u);
    EXPECT_EQ(unit->settings[0].name, u"Hub A");
    EXPECT_EQ(unit->settings[0].mask, 0xFFFFFF00u);
    EXPECT_EQ(unit->settings[0].read_community, u"public");
    // The typed text in place of "private", while the read community above is still "public", so
    // the two fields are not mixed up.
    EXPECT_EQ(unit->settings[0].write_community, u"secret");
}

} // namespace
