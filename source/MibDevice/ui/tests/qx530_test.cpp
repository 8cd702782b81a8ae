// The QX530's device UIs over in-process driver objects: the three page tables bound to the driver's fields,
// the editable rows against its settable fields, the option tables, row texts, one-byte fields, alarm
// statuses and refusals, Apply of the unit's texts, the columns from information records, and the unit's
// System Reboot.
#include "parameter_rows.h"
#include "plugin_fakes.h"
#include "qx530_fakes.h"
#include "qx530/qx530_ui.h"

#include <mibdevice/class_ids.h>
#include <mibdevice/qx530_fields.h>
#include <panekit/panekit.h>

#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace qx520l_ui_testing;
using ui::config::IConfiguration;
using ui::config::IParameter;
namespace qx530 = qx520l_ui::qx530_ui;
namespace values = qx520l_ui::qx530;
using qx520l_ui::devices::record_row;

// The instance-UI tests pass these class ids to class_row(), which gives the function that
// p.make() calls to build the UI. The configuration tests do without them and call
// qx530::create_configuration directly.
constexpr GUID unit_class = mibdevice::CLSID_Qx530Unit;
constexpr GUID modulator_class = mibdevice::CLSID_Qx530Modulator;
constexpr GUID demodulator_class = mibdevice::CLSID_Qx530Demodulator;

// Bits in the value flags_of() returns for a row. They combine, so the tests mask them one by one:
// an untouched alarm row carries status_flag (0x20) while its code is 0, and 0x20 | 0x40 = 0x60
// once the code is anything else.
constexpr LONG editable_flag = 0x04, changed_flag = 0x02, status_flag = 0x20, raised_flag = 0x40;

// --- a configuration's rows ------------------------------------------------------------------------------

// The row of a label in a group (the unit has two "IP Address" and two "Subnet Mask" rows).
IParameter* row(const std::vector<shown_row>& rows, std::u16string_view group, std::u16string_view label) {
    // The first match wins, so group and label together must name one row. The pointer returned is
    // borrowed: the shown_row in the vector holds the reference, and the callers here that go on
    // using the row keep their vector alive beside it.
    for (const auto& r : rows)
        if (r.group == group && r.label == label)
            return r.parameter.get();
    // ADD_FAILURE marks the test failed but does not stop it, so a caller that uses the result
    // more than once checks it with ASSERT_TRUE first.
    ADD_FAILURE() << "no row " << utf8(group) << "/" << utf8(label);
    return nullptr;
}

using namespace qx520l_ui_testing;

// A fake of each kind and its configuration, made the way the kind's view makes it.
struct any_object {
    // All three fakes are made whatever kind a test asks for. The kind is then picked by name in
    // the methods below, which lets one table of cases mix units, modulators and demodulators.
    com_ptr<fake_qx530_unit> unit = make_object<fake_qx530_unit>();
    com_ptr<fake_qx530_modulator> mod = make_object<fake_qx530_modulator>();
    com_ptr<fake_qx530_demodulator> demod = make_object<fake_qx530_demodulator>();

    // Gives the driver-side record of the kind as raw bytes, for at<T>(pointer, offset) to reach a
    // field by its offsetof. Any name other than "unit" and "modulator" falls through to the
    // demodulator, so a misspelt kind gives the wrong record and no error.
    void* variables(const std::string& k) {
        if (k == "unit")
            return &unit->variables;
        if (k == "modulator")
            return &mod->variables;
        return &demod->variables;
    }
    // Gives the last record the fake received in a write, or null when there was none. The pointer
    // leads into the fake's list, so take it after the Apply under test and do not hold it across
    // another write.
    void* written(const std::string& k) {
        // Generic because the three lists hold different record types. The stated void* return
        // type gives the branches of written() one common type.
        auto last = [](auto& list) -> void* { return list.empty() ? nullptr : &list.back(); };
        if (k == "unit")
            return last(unit->written);
        if (k == "modulator")
            return last(mod->written);
        return last(demod->written);
    }
    // Makes the configuration over the fake's interface. The tests fill the record first and call
    // this afterwards, so that the rows show the prepared values. A failure is reported but not
    // fatal, and the pointer returned may then be null.
    com_ptr<IConfiguration> configuration(const std::string& k) {
        com_ptr<IConfiguration> config;
        HRESULT hr = E_INVALIDARG;
        // The casts choose the create_configuration overload by driver interface; the name of the
        // kind exists only in these tests.
        if (k == "unit")
            hr = qx530::create_configuration(static_cast<IQx530Unit*>(unit.get()), config.put());
        else if (k == "modulator")
            hr = qx530::create_configuration(static_cast<IQx530Modulator*>(mod.get()), config.put());
        else
            hr = qx530::create_configuration(static_cast<IQx530Demodulator*>(demod.get()), config.put());
        EXPECT_EQ(hr, S_OK) << k;
        return config;
    }
};

// GoogleTest builds a new fixture for each test, so records, refusals and received writes in
// `objects` do not carry over from one test to the next.
class qx530_pages : public ::testing::Test {
protected:
    // The fakes are members and thus exist before this runs; the configurations are made in the
    // test bodies, after InitPanekit. If the ASSERT fails here, GoogleTest skips the test body.
    void SetUp() override { ASSERT_EQ(InitPanekit(), S_OK); }
    any_object objects;
};

// --- the page tables ---------------------------------------------------------------------------------------

struct page_row {
    // One expected row. A page lists its rows in display order, and the test compares by index, so
    // inserting or moving a row in the UI means the same change at the same place here.
    const char16_t* group;
    const char16_t* label;
    bool editable;
    // Defaults to false, so that only the alarm rows have to spell it out.
    bool status = false;
};

// "IP Address" and "Subnet Mask" occur under both "Modem Parameters" and "Interface Parameters";
// the group is what tells them apart. Labels are compared character by character, so these strings
// have to follow the UI's spelling exactly.
const page_row unit_page[] = {
    {u"System Information", u"Serial Number", false},
    {u"System Information", u"Circuit ID", true},
    {u"System Information", u"Real Time Clock", true},
    {u"System Information", u"Reference Clock", true},
    {u"System Information", u"Reference Adjust", true},
    {u"Modem Parameters", u"MAC Address", false},
    {u"Modem Parameters", u"IP Address", true},
    {u"Modem Parameters", u"Subnet Mask", true},
    {u"Modem Parameters", u"Gateway", true},
    {u"Modem Parameters", u"Trap Destination 1", true},
    {u"Modem Parameters", u"Trap Destination 2", true},
    {u"Modem Parameters", u"Trap Community", true},
    {u"Modem Parameters", u"Trap Version", true},
    {u"Interface Parameters", u"Cable Status", false},
    {u"Interface Parameters", u"IP Address", true},
    {u"Interface Parameters", u"Subnet Mask", true},
    {u"Redundancy Parameters", u"FPL Force Offline", false},
    {u"Redundancy Parameters", u"Mode", false},
    {u"Redundancy Parameters", u"Status", false},
    {u"Redundancy Parameters", u"Switchover Type", false},
    {u"Utility Parameters", u"System Test Mode", true},
    {u"Utility Parameters", u"Current Image", false},
    {u"Utility Parameters", u"Next Boot Image", true},
    {u"Utility Parameters", u"Clear System Log", true},
    {u"Configurations", u"Load Configuration", true},
    {u"Configurations", u"Save Configuration", true},
    {u"Configurations", u"Configuration 1", true},
    {u"Configurations", u"Configuration 2", true},
    {u"Configurations", u"Configuration 3", true},
    {u"Configurations", u"Configuration 4", true},
    {u"Configurations", u"Configuration 5", true},
    {u"Configurations", u"Configuration 6", true},
    {u"Configurations", u"Configuration 7", true},
    {u"Configurations", u"Configuration 8", true},
    {u"Configurations", u"Configuration 9", true},
    {u"Configurations", u"Configuration 10", true},
    {u"Unit Alarm", u"Unit Alarm", false, true},
};
// The 15 rows of the modulator. "Impedence" is the label as the UI shows it, and the later tests
// look the row up by that same spelling.
const page_row modulator_page[] = {
    {u"Basic Parameters", u"Spectral Inversion", true}, {u"Basic Parameters", u"Alpha Roll Off", true},
    {u"Basic Parameters", u"Scrambler State", true},    {u"Basic Parameters", u"Impedence", true},
    {u"Link Parameters", u"Transmit Mode", true},       {u"Link Parameters", u"Frequency", true},
    {u"Link Parameters", u"Data Rate", false},          {u"Link Parameters", u"Transmit Power", true},
    {u"Link Parameters", u"FEC Type", false},           {u"Link Parameters", u"Modulator Type", false},
    {u"Link Parameters", u"Modulation", true},          {u"Link Parameters", u"FEC Code Rate", false},
    {u"Interface Parameters", u"GigE Enabled", true},   {u"Interface Parameters", u"GigE Data Rate", true},
    {u"Alarms", u"Transmit Alarm", false, true},
};
// The 18 rows of the demodulator. "Eb/No" under "Status" is the measured value and read-only,
// while "Eb/No Threshold" and "Eb/No Mask" under "Basic Parameters" are settings.
const page_row demodulator_page[] = {
    {u"Basic Parameters", u"Spectral Inversion", true},
    {u"Basic Parameters", u"Alpha Roll Off", true},
    {u"Basic Parameters", u"Scrambler State", true},
    {u"Basic Parameters", u"Acquisition Range", true},
    {u"Basic Parameters", u"Equalization", true},
    {u"Basic Parameters", u"Eb/No Threshold", true},
    {u"Basic Parameters", u"Eb/No Mask", true},
    {u"Link Parameters", u"Frequency", true},
    {u"Link Parameters", u"Data Rate", false},
    {u"Link Parameters", u"FEC Type", false},
    {u"Link Parameters", u"FEC Code Rate", false},
    {u"Link Parameters", u"Demodulator Type", false},
    {u"Link Parameters", u"Modulation", true},
    {u"Interface Parameters", u"GigE Enabled", true},
    {u"Interface Parameters", u"GigE Data Rate", true},
    {u"Alarms", u"Receive Alarm", false, true},
    {u"Status", u"Eb/No", false},
    {u"Status", u"Rx Signal Level", false},
};

TEST_F(qx530_pages, groups_rows_editable_and_status_flags_of_the_three_kinds) {
    // The spans refer to the static page tables and take their lengths from the arrays, so a row
    // added to a table needs no count changed here.
    const struct {
        const char* kind;
        std::span<const page_row> page;
    } kinds[] = {{"unit", unit_page}, {"modulator", modulator_page}, {"demodulator", demodulator_page}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto config = objects.configuration(k.kind);
        ASSERT_TRUE(config);
        const auto rows = rows_of(config.get());
        // Fatal, because the loop below indexes the page with the position in `rows`; with more
        // rows than the page has, it would read past the end of the table.
        ASSERT_EQ(rows.size(), k.page.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(utf8(k.page[i].label));
            EXPECT_EQ(rows[i].group, k.page[i].group);
            EXPECT_EQ(rows[i].label, k.page[i].label);
            const LONG flags = flags_of(rows[i].parameter.get());
            EXPECT_EQ((flags & editable_flag) != 0, k.page[i].editable);
            EXPECT_EQ((flags & status_flag) != 0, k.page[i].status);
            // Nothing was written into the fakes' records before the configurations were made, so
            // neither an edit nor a raised alarm may be reported. Both bits are masked at once,
            // since either one is a failure.
            EXPECT_EQ(flags & (changed_flag | raised_flag), 0) << "unchanged, the alarms at 0";
        }
    }
}

// Every row covers exactly one field of the driver's record (its offset and width); the editable rows are
// the driver's settable fields, all of them.
TEST(qx530_tables, rows_are_bound_to_the_drivers_fields_and_editable_where_it_sets_them) {
    using mibdevice::record_traits;
    // Sets each row table against the driver's own field list for the same record. `without_row`
    // pins how many driver fields have no row: a new field in the driver fails the test until it
    // either gets a row or is counted here.
    const struct {
        const char* kind;
        std::span<const record_row> rows;
        std::span<const mibdevice::field_desc> fields;
        std::size_t without_row; // fields no row shows
    } cases[] = {
        {"unit", qx530::unit_rows(), record_traits<QX530_unit_variables>::fields, 1},
        {"modulator", qx530::modulator_rows(), record_traits<QX530_modulator_variables>::fields, 2},
        {"demodulator", qx530::demodulator_rows(), record_traits<QX530_demodulator_variables>::fields, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::uint16_t> shown;
        for (const auto& r : c.rows) {
            SCOPED_TRACE(utf8(r.label));
            // The offset is the key, because it identifies a field within its record. A row that
            // points into the middle of a field finds nothing and fails.
            const auto f = std::find_if(c.fields.begin(), c.fields.end(),
                                        [&](const mibdevice::field_desc& d) { return d.offset == r.offset; });
            // Fatal, since the checks below dereference `f`, and the end iterator must not be
            // dereferenced.
            ASSERT_NE(f, c.fields.end()) << "no driver field at " << r.offset;
            EXPECT_EQ(r.width, f->width);
            // A row may be editable exactly when the driver's write walk visits the field. An
            // editable row outside that walk would take an edit that is not sent to the device; a
            // settable field with a read-only row could not be changed from the page.
            EXPECT_EQ(r.editable, (f->walkers & mibdevice::write_walk) != 0);
            // Counted before the offset is added, so the first row of a field finds 0 and a second
            // row of the same field finds 1 and fails.
            EXPECT_EQ(std::count(shown.begin(), shown.end(), r.offset), 0) << "one row per field";
            shown.push_back(r.offset);
        }
        // Offsets are collected rather than counted so that a failure prints which fields the
        // operator cannot reach.
        std::vector<std::uint16_t> settable_without_row;
        for (const auto& f : c.fields)
            if ((f.walkers & mibdevice::write_walk) &&
                std::find(shown.begin(), shown.end(), f.offset) == shown.end())
                settable_without_row.push_back(f.offset);
        EXPECT_EQ(settable_without_row, std::vector<std::uint16_t>{});
        // The difference equals the number of fields without a row because the loop has shown
        // every row to match a field and no offset to repeat. With no settable field left over,
        // the ones counted here are read-only.
        EXPECT_EQ(c.fields.size() - shown.size(), c.without_row);
    }
}

// --- the option tables -------------------------------------------------------------------------------------

using table = std::vector<std::pair<std::u16string, int>>;

// Copies an option table into (label, code) pairs in table order. The order matters as much as the
// codes: a selection is a position in this table, while the record stores the code.
template <class Traits>
table table_of() {
    table rows;
    for (std::size_t i = 0; i < Traits::options.size(); ++i)
        rows.emplace_back(Traits::options[i].wide_label, static_cast<int>(Traits::options[i].value));
    return rows;
}
// For the two-label traits, which have no codes of their own. The 0 and 1 are supplied here, so
// the comparison checks the two labels and their order: index 0 is the label for false, index 1
// the one for true.
template <class Traits>
table boolean_of() {
    return {{Traits::labels[0], 0}, {Traits::labels[1], 1}};
}

// The device's tables, labels spelt as the modem spells them.
TEST(qx530_tables, option_tables_are_the_devices) {
    // Codes need not follow positions, and there are gaps. In "modulation" 64QAM is at position 3
    // with code 4, and code 3 has no entry; "rx_alarm" has no 2 and "tx_alarm" no 1. The row tests
    // below use such missing codes, so filling a gap here changes their expectations too.
    const struct {
        const char* name;
        table shown, expected;
    } cases[] = {
        {"alpha_rolloff", table_of<values::alpha_rolloff_traits>(), {{u"25%", 25}, {u"35%", 35}}},
        {"ebno_mask",
         table_of<values::ebno_mask_traits>(),
         {{u"Mask Alarm", 0}, {u"Mask Fault", 1}, {u"Mask Mask", 2}}},
        {"fec_code_rate",
         table_of<values::fec_code_rate_traits>(),
         {{u"3/4 Rate", 1},
          {u"7/8 Rate", 2},
          {u"19/20 Rate", 3},
          {u"1/1 Rate", 4},
          {u"6/7 Rate", 5},
          {u"3/5 Rate", 6},
          {u"4/5 Rate", 7},
          {u"5/6 Rate", 8},
          {u"8/9 Rate", 9},
          {u"9/10 Rate", 10},
          {u"2/3 Rate", 11},
          {u"1/2 Rate", 12}}},
        {"fec_type",
         table_of<values::fec_type_traits>(),
         {{u"Turbo Gen III", 1}, {u"LDPC", 2}, {u"Viterbi + Reed Solomon", 3}, {u"No FEC Detected", 8}}},
        {"intf_enable", table_of<values::intf_enable_traits>(), {{u"false", 1}, {u"true", 2}}},
        {"mod_type",
         table_of<values::mod_type_traits>(),
         {{u"70/140MHz Band", 1}, {u"L-Band (950-2000MHz)", 2}, {u"No Modulator Detected", 16}}},
        {"modulation",
         table_of<values::modulation_traits>(),
         {{u"QPSK", 0}, {u"8PSK", 1}, {u"16QAM", 2}, {u"64QAM", 4}}},
        {"rx_alarm",
         table_of<values::rx_alarm_traits>(),
         {{u"Rx Traffic OK", 0},
          {u"Demodulator unlocked", 1},
          {u"Eb/No alarm", 3},
          {u"Rx AIS Slot1 Port1", 4},
          {u"Rx AIS Slot1 Port2", 5},
          {u"Rx AIS Slot2 Port1", 6},
          {u"Rx AIS Slot2 Port2", 7},
          {u"Buffer underflow", 9},
          {u"Buffer overflow", 10},
          {u"Rx Buffer Slot1 Port1", 12},
          {u"Rx Buffer Slot1 Port2", 13},
          {u"Rx Buffer Slot2 Port1", 14},
          {u"Rx Buffer Slot2 Port2", 15},
          {u"Rx ExtClock Slot1 Port1", 20},
          {u"Rx ExtClock Slot1 Port2", 21},
          {u"Rx ExtClock Slot2 Port1", 22},
          {u"Rx ExtClock Slot2 Port2", 23}}},
        {"impedence", table_of<values::impedence_traits>(), {{u"50 Ohms", 0}, {u"75 Ohms", 1}}},
        {"transmitter_mode",
         table_of<values::transmitter_mode_traits>(),
         {{u"Off", 1}, {u"On", 2}, {u"Inhibit Tx on Rx fault", 3}}},
        {"tx_alarm",
         table_of<values::tx_alarm_traits>(),
         {{u"Tx Traffic OK", 0},
          {u"Tx Data Slot1 Port1", 2},
          {u"Tx Data Slot1 Port2", 3},
          {u"Tx Data Slot2 Port1", 4},
          {u"Tx Data Slot2 Port2", 5},
          {u"Tx AIS Slot1 Port1", 6},
          {u"Tx AIS Slot1 Port2", 7},
          {u"Tx AIS Slot2 Port1", 8},
          {u"Tx AIS Slot2 Port2", 9}}},
        {"reference_clock",
         table_of<values::reference_clock_traits>(),
         {{u"10MHz Internal", 1},
          {u"1MHz External", 2},
          {u"2MHz External", 3},
          {u"5MHz External", 4},
          {u"10MHz External", 5},
          {u"20MHz External", 6}}},
        {"test_mode",
         table_of<values::test_mode_traits>(),
         {{u"Normal Operation", 1},
          {u"IF Loopback", 2},
          {u"Digital Loopback", 3},
          {u"I/O Loopback", 4},
          {u"RF Loopback", 5},
          {u"Transmit CW", 6},
          {u"Transmit Alternate 1,0", 7}}},
        {"sys_log_clear",
         table_of<values::sys_log_clear_traits>(),
         {{u"Normal Operation", 1}, {u"Request to Clear Log", 2}}},
        {"unit_alarm",
         table_of<values::unit_alarm_traits>(),
         {{u"UnitOK", 0},
          {u"Unit Fans", 1},
          {u"Unit FPGA Temp", 2},
          {u"Unit Interface Slot 1", 3},
          {u"Unit Interface Slot 2", 4},
          {u"Unit Redunddancy Switch 1:1", 5}}},
        {"redundancy_mode",
         table_of<values::redundancy_mode_traits>(),
         {{u"StandAlone", 0},
          {u"1 to 1 OnLine", 1},
          {u"1 to 1 StandBy", 2},
          {u"1 to N Online", 3},
          {u"1 to N StandBy", 4}}},
        {"fw_image", table_of<values::fw_image_traits>(), {{u"Image 1", 1}, {u"Image 2", 2}}},
        {"snmp_version", table_of<values::snmp_version_traits>(), {{u"SNMP V1", 1}, {u"SNMP V2", 2}}},
        {"cable_state",
         table_of<values::cable_state_traits>(),
         {{u"Cable 1&2 Connected", 0},
          {u"Cable 1 Disconnected", 1},
          {u"Cable 2 Disconnected", 2},
          {u"Cable 1&2 Disconnected", 3}}},
        {"inversion", boolean_of<values::inversion_traits>(), {{u"Normal", 0}, {u"Inverted", 1}}},
        {"enable_flag", boolean_of<values::enable_flag_traits>(), {{u"Disabled", 0}, {u"Enabled", 1}}},
        {"on_off_flag", boolean_of<values::on_off_flag_traits>(), {{u"Off", 0}, {u"On", 1}}},
        {"redundancy_status",
         boolean_of<values::redundancy_status_traits>(),
         {{u"Offline", 0}, {u"Online", 1}}},
        {"switchover_type",
         boolean_of<values::switchover_type_traits>(),
         {{u"Online To Offline", 0}, {u"Offline To Online", 1}}},
    };
    // Vector equality covers length, order, labels and codes together, so an added, dropped or
    // reordered option fails as well as a changed one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shown, c.expected);
    }
    // The enumerations compare and store their whole field.
    static_assert(sizeof(values::test_mode_traits::storage_type) == 4);
    static_assert(sizeof(values::rx_alarm_traits::storage_type) == 4);
}

// --- texts, typed values, one-byte fields and alarms -------------------------------------------------------

TEST_F(qx530_pages, rows_show_their_fields_and_read_typed_text_or_refuse_it) {
    using U = QX530_unit_variables;
    using M = QX530_modulator_variables;
    using D = QX530_demodulator_variables;
    const struct {
        const char* kind;
        const char16_t* group;
        const char16_t* label;
        std::size_t offset;
        std::int32_t stored;
        const char16_t* shown;
        const char16_t* typed;   // null: not typed
        // After a refusal this is the stored value again: "1000" typed over 999 is refused for its
        // missing unit, and Apply then sends 999.
        std::int32_t sent;       // the field Apply sends after the typed text
        const char16_t* refusal; // null: accepted
    } cases[] = {
        {"demodulator", u"Status", u"Eb/No", offsetof(D, rxEbNo), 999, u"99.9dB", nullptr, 0, nullptr},
        {"demodulator", u"Basic Parameters", u"Eb/No Threshold", offsetof(D, rxEbNoThreshold), 120, u"12dB",
         u"12.57", 125, nullptr},
        {"demodulator", u"Basic Parameters", u"Eb/No Threshold", offsetof(D, rxEbNoThreshold), 0, u"0dB",
         u"12.5dB", 125, nullptr},
        {"demodulator", u"Status", u"Rx Signal Level", offsetof(D, rxSignalLevel), -453, u"-45.3dBm", nullptr,
         0, nullptr},
        {"demodulator", u"Link Parameters", u"Frequency", offsetof(D, rxFrequency), 0, u"0Hz", u"70", 0,
         u"expected a unit specifier"},
        {"demodulator", u"Link Parameters", u"Frequency", offsetof(D, rxFrequency), 70000000, u"70MHz",
         u"1.5GHz", 1500000000, nullptr},
        {"demodulator", u"Link Parameters", u"Data Rate", offsetof(D, rxDataRate), 1234567, u"1.234567Mbps",
         nullptr, 0, nullptr},
        {"demodulator", u"Interface Parameters", u"GigE Data Rate", offsetof(D, gigERxDataRate), 999,
         u"999bps", u"1Kbps", 1000, nullptr},
        {"demodulator", u"Interface Parameters", u"GigE Data Rate", offsetof(D, gigERxDataRate), 999,
         u"999bps", u"1000", 999, u"expected a unit specifier"},
        {"demodulator", u"Link Parameters", u"Demodulator Type", offsetof(D, rxModType), 16,
         u"No Modulator Detected", nullptr, 0, nullptr},
        {"demodulator", u"Link Parameters", u"Modulation", offsetof(D, rxModulation), 3, u"", nullptr, 0,
         nullptr},
        {"demodulator", u"Basic Parameters", u"Acquisition Range", offsetof(D, rxAcquisition), 30, u"30",
         u"-12", -12, nullptr},
        {"demodulator", u"Interface Parameters", u"GigE Enabled", offsetof(D, gigERxEnabled), 2, u"true",
         nullptr, 0, nullptr},
        {"modulator", u"Link Parameters", u"Transmit Power", offsetof(M, txPowerLevel), -125, u"-12.5dBm",
         u"-7.5", -75, nullptr},
        {"modulator", u"Link Parameters", u"Transmit Power", offsetof(M, txPowerLevel), 100, u"10dBm",
         u"3dBm", 30, nullptr},
        {"modulator", u"Link Parameters", u"Transmit Mode", offsetof(M, txTransmitterMode), 0, u"", nullptr,
         0, nullptr},
        {"modulator", u"Basic Parameters", u"Impedence", offsetof(M, txImpedence), 1, u"75 Ohms", nullptr, 0,
         nullptr},
        {"unit", u"System Information", u"Serial Number", offsetof(U, serialNumber), 530017, u"530017",
         nullptr, 0, nullptr},
        {"unit", u"System Information", u"Reference Clock", offsetof(U, referenceClockSrc), 0, u"", nullptr,
         0, nullptr},
        {"unit", u"Modem Parameters", u"IP Address", offsetof(U, unitIPAddress), 0x0A000007, u"10.0.0.7",
         u"192.168.0.9", static_cast<std::int32_t>(0xC0A80009), nullptr},
        {"unit", u"Modem Parameters", u"Gateway", offsetof(U, unitIPGateway), 0x0A000001, u"10.0.0.1",
         u"10.0.0.256", 0x0A000001, u""},
        {"unit", u"Modem Parameters", u"Trap Destination 1", offsetof(U, trapDestination1), 0x0A000001,
         u"10.0.0.1", u"10.0.0", 0x0A000001, u""},
        {"unit", u"Interface Parameters", u"IP Address", offsetof(U, gigEIpAddress), 0x0A0A0A0A,
         u"10.10.10.10", u"10.10.10.11", 0x0A0A0A0B, nullptr},
        {"unit", u"Interface Parameters", u"Subnet Mask", offsetof(U, gigEIpSubnet), 24, u"24", u"16", 16,
         nullptr},
        {"unit", u"Redundancy Parameters", u"Switchover Type", offsetof(U, switchoverType), 1,
         u"Offline To Online", nullptr, 0, nullptr},
        {"unit", u"Redundancy Parameters", u"Mode", offsetof(U, redundancyMode), 3, u"1 to N Online", nullptr,
         0, nullptr},
        {"unit", u"Utility Parameters", u"Current Image", offsetof(U, activeBootImage), 2, u"Image 2",
         nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.label) + " " + std::to_string(c.stored));
        // A new set of objects for each case, so that the last written record and the stored
        // fields can only come from this case.
        any_object fresh;
        // Set before the configuration is made, so that the row starts from this value.
        at<std::int32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        auto config = fresh.configuration(c.kind);
        const auto rows = rows_of(config.get());
        IParameter* p = row(rows, c.group, c.label);
        ASSERT_TRUE(p);
        EXPECT_EQ(text_of(p), c.shown);
        // Cases without typed text, among them the read-only rows, check the shown text only and
        // send nothing.
        if (!c.typed)
            continue;
        const HRESULT hr = parse(p, c.typed);
        // Compares two truths: the parse must fail exactly when the case names a refusal. The
        // stream prints the code in hex, the usual form of an HRESULT.
        EXPECT_EQ(FAILED(hr), c.refusal != nullptr) << std::hex << hr;
        // The message is compared only if the case gives one. A pointer to an empty string still
        // demands the failure, but leaves its wording open.
        if (c.refusal && *c.refusal) {
            EXPECT_EQ(error_text(), utf8(c.refusal));
        }
        if (c.refusal) {
            EXPECT_EQ(text_of(p), c.shown) << "the field kept";
        }
        // Apply must succeed after a refused text too: the refusal belongs to the parse and leaves
        // a field that can still be sent.
        ASSERT_EQ(config->Apply(), S_OK);
        void* sent = fresh.written(c.kind);
        // Even a case whose text was refused, and which therefore changed nothing, expects Apply
        // to send a record; without one `sent` would be null.
        ASSERT_TRUE(sent);
        EXPECT_EQ(at<std::int32_t>(sent, c.offset), c.sent);
    }
}

// Options are chosen by position and stored by code; a boolean row touches its field's first byte only.
TEST_F(qx530_pages, options_store_their_codes_and_booleans_their_first_byte) {
    using U = QX530_unit_variables;
    using M = QX530_modulator_variables;
    using D = QX530_demodulator_variables;
    // Modulation holds 3, which is no code, so the selection is -1; choosing position 3 stores
    // code 4. The test mode 0x00000100 becomes 2 and not 0x00000102, since an option row stores
    // all four bytes. Equalization 0xAABBCC00 reads false from its lowest byte, the first one in
    // memory, and choosing true gives 0xAABBCC01 with the other three bytes kept.
    const struct {
        const char* kind;
        const char16_t* group;
        const char16_t* label;
        std::size_t offset;
        // Unsigned, so that patterns such as 0xAABBCC00 fit without a cast; the field itself is
        // the same four bytes.
        std::uint32_t stored;  // the field as the driver has it
        LONG shown;            // the selection it gives
        LONG chosen;           // then chosen
        std::uint32_t written; // the field Apply sends
    } cases[] = {
        {"demodulator", u"Link Parameters", u"Modulation", offsetof(D, rxModulation), 3, -1, 3, 4},
        {"modulator", u"Link Parameters", u"Transmit Mode", offsetof(M, txTransmitterMode), 0, -1, 2, 3},
        {"unit", u"System Information", u"Reference Clock", offsetof(U, referenceClockSrc), 0, -1, 0, 1},
        {"unit", u"Utility Parameters", u"Clear System Log", offsetof(U, clearSystemLog), 1, 0, 1, 2},
        {"unit", u"Utility Parameters", u"System Test Mode", offsetof(U, qx530SystemTestMode), 0x00000100, -1,
         1, 2},
        {"demodulator", u"Basic Parameters", u"Equalization", offsetof(D, rxEqualization), 0xAABBCC00, 0, 1,
         0xAABBCC01},
        {"demodulator", u"Basic Parameters", u"Spectral Inversion", offsetof(D, rxSpectrumInvert), 0x00000002,
         1, 0, 0x00000000},
        {"modulator", u"Basic Parameters", u"Scrambler State", offsetof(M, txScrambler), 0x01010100, 0, 1,
         0x01010101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.label));
        any_object fresh;
        at<std::uint32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        auto config = fresh.configuration(c.kind);
        const auto rows = rows_of(config.get());
        IParameter* p = row(rows, c.group, c.label);
        ASSERT_TRUE(p);
        EXPECT_EQ(selection_of(p), c.shown);
        EXPECT_EQ(options_of(p)->SetSelection(c.chosen), S_OK);
        // Every case chooses a selection other than the one shown, which is why the changed flag
        // can be expected throughout.
        EXPECT_NE(flags_of(p) & changed_flag, 0);
        ASSERT_EQ(config->Apply(), S_OK);
        void* sent = fresh.written(c.kind);
        ASSERT_TRUE(sent);
        EXPECT_EQ(at<std::uint32_t>(sent, c.offset), c.written);
        // Positions run from 0 to count - 1, so `count` is the first one past the end and must be
        // refused.
        LONG count = 0;
        EXPECT_EQ(options_of(p)->GetOptionCount(&count), S_OK);
        EXPECT_EQ(options_of(p)->SetSelection(count), E_INVALIDARG);
        // -1 is what a row reports when its code is not in the table. It is an answer, not a
        // choice: a caller cannot put a row back into that state.
        EXPECT_EQ(options_of(p)->SetSelection(-1), E_INVALIDARG);
    }
    // A read-only boolean shows any non-zero first byte as true, whatever the other bytes hold.
    at<std::uint32_t>(&objects.unit->variables, offsetof(U, redundancyStatus)) = 0xFFFFFF00;
    // 7 has a non-zero first byte and shows as "On", so true is not limited to 1. The status above
    // it, 0xFFFFFF00, has a first byte of 0 and shows as "Offline" although the field as a whole
    // is not 0.
    at<std::uint32_t>(&objects.unit->variables, offsetof(U, fplForceOffline)) = 0x00000007;
    auto config = objects.configuration("unit");
    const auto rows = rows_of(config.get());
    EXPECT_EQ(text_of(row(rows, u"Redundancy Parameters", u"Status")), u"Offline");
    EXPECT_EQ(text_of(row(rows, u"Redundancy Parameters", u"FPL Force Offline")), u"On");
}

// The alarm rows raise their status for every code but 0, also for a code the table lacks.
TEST_F(qx530_pages, alarm_rows_raise_their_status_for_any_code_but_zero) {
    // Each alarm row is tried at 0 and at other codes. Codes 2 (receive), 1 (transmit) and 9
    // (unit) have no entry in their tables and must still raise the status, so that a device
    // reporting an unlisted alarm does not look healthy.
    const struct {
        const char* kind;
        const char16_t* group;
        const char16_t* label;
        std::size_t offset;
        std::int32_t stored;
        const char16_t* shown;
        bool raised;
    } cases[] = {
        {"demodulator", u"Alarms", u"Receive Alarm", offsetof(QX530_demodulator_variables, rxAlarm), 0,
         u"Rx Traffic OK", false},
        {"demodulator", u"Alarms", u"Receive Alarm", offsetof(QX530_demodulator_variables, rxAlarm), 2, u"",
         true},
        {"demodulator", u"Alarms", u"Receive Alarm", offsetof(QX530_demodulator_variables, rxAlarm), 23,
         u"Rx ExtClock Slot2 Port2", true},
        {"modulator", u"Alarms", u"Transmit Alarm", offsetof(QX530_modulator_variables, txAlarm), 1, u"",
         true},
        {"modulator", u"Alarms", u"Transmit Alarm", offsetof(QX530_modulator_variables, txAlarm), 0,
         u"Tx Traffic OK", false},
        {"unit", u"Unit Alarm", u"Unit Alarm", offsetof(QX530_unit_variables, unitAlarm), 5,
         u"Unit Redunddancy Switch 1:1", true},
        {"unit", u"Unit Alarm", u"Unit Alarm", offsetof(QX530_unit_variables, unitAlarm), 9, u"", true},
        {"unit", u"Unit Alarm", u"Unit Alarm", offsetof(QX530_unit_variables, unitAlarm), 0, u"UnitOK",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.stored));
        any_object fresh;
        at<std::int32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        auto config = fresh.configuration(c.kind);
        IParameter* p = row(rows_of(config.get()), c.group, c.label);
        ASSERT_TRUE(p);
        EXPECT_EQ(text_of(p), c.shown);
        const LONG flags = flags_of(p);
        // The status bit marks the row as an alarm row and stays set at code 0; whether there is
        // an alarm is told by raised_flag alone.
        EXPECT_NE(flags & status_flag, 0);
        EXPECT_EQ((flags & raised_flag) != 0, c.raised);
    }
}

// The unit's texts: a configuration name or the circuit id changes its own bytes only; Apply sends the
// driver's record with the operator's field.
TEST_F(qx530_pages, unit_texts_change_their_own_bytes_only) {
    // A reference to the fake's own record, not a copy: what is written through it is what the
    // configuration reads.
    auto& r = objects.unit->variables;
    // These copies bring no terminating zero, so each text ends at whatever the record already
    // holds behind it.
    std::memcpy(r.circuitId, "LINK-7", 6);
    std::memcpy(r.config3_Name, "night", 5);
    std::memcpy(r.config4_Name, "day", 3);
    // The six bytes show as two groups of three with a dash between them: 001A2B-3C4D5E.
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(r.unitMACAddress, mac, 6);
    std::memcpy(r.trapCommunity, "traps", 5);
    // Taken before the configuration exists, as the base of the expected record. Anything the UI
    // changes beyond the edited fields then shows up in the comparison.
    const QX530_unit_variables before = r;
    auto config = objects.configuration("unit");
    const auto rows = rows_of(config.get());
    EXPECT_EQ(text_of(row(rows, u"System Information", u"Circuit ID")), u"LINK-7");
    EXPECT_EQ(text_of(row(rows, u"Modem Parameters", u"MAC Address")), u"001A2B-3C4D5E");
    EXPECT_EQ(text_of(row(rows, u"Configurations", u"Configuration 3")), u"night");

    ASSERT_EQ(parse(row(rows, u"Configurations", u"Configuration 3"), u"weekend"), S_OK);
    // Configuration 3 has just been edited and its neighbour must not be flagged; a row that
    // covered bytes of the next name would fail here.
    EXPECT_EQ(flags_of(row(rows, u"Configurations", u"Configuration 4")) & changed_flag, 0);
    ASSERT_EQ(parse(row(rows, u"Modem Parameters", u"Trap Community"), u"operators"), S_OK);
    ASSERT_EQ(config->Apply(), S_OK);
    // Two edited rows go out in a single write of the whole record, not in one write for each row.
    ASSERT_EQ(objects.unit->written.size(), 1u);
    QX530_unit_variables expected = before;
    // Cleared first, because an edit replaces the whole field: behind "weekend" the bytes have to
    // be 0 up to the end of the name. The same holds for the community below.
    std::memset(expected.config3_Name, 0, sizeof expected.config3_Name);
    std::memcpy(expected.config3_Name, "weekend", 7);
    std::memset(expected.trapCommunity, 0, sizeof expected.trapCommunity);
    std::memcpy(expected.trapCommunity, "operators", 9);
    // Compares the complete record, so a stray change in any other field fails, including fields
    // that have no row.
    EXPECT_EQ(std::memcmp(&objects.unit->written[0], &expected, sizeof expected), 0);

    // The modem's unitStatus changed meanwhile: an Apply of "Circuit ID" sends the driver's, not the stale
    // one.
    objects.unit->change([](QX530_unit_variables& v) { v.unitStatus = 3; });
    // The edit comes after the driver's change, using the same configuration and rows as before.
    // What was sent the first time must not be sent again as the base of the second write.
    ASSERT_EQ(parse(row(rows, u"System Information", u"Circuit ID"), u"LINK-8"), S_OK);
    ASSERT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(objects.unit->written.size(), 2u);
    EXPECT_EQ(objects.unit->written[1].unitStatus, 3);
    // Seven bytes: the six characters and the zero that ends the text.
    EXPECT_EQ(std::memcmp(objects.unit->written[1].circuitId, "LINK-8\0", 7), 0);
    // A text the unit cannot hold is refused, the field kept.
    EXPECT_TRUE(FAILED(parse(row(rows, u"System Information", u"Circuit ID"), u"\u4E00")));
    // The field kept is the last accepted text, "LINK-8", not the "LINK-7" the configuration
    // started with.
    EXPECT_EQ(text_of(row(rows, u"System Information", u"Circuit ID")), u"LINK-8");
}

// An edit has to outlive a failed Apply: the fake refuses the write, the row still holds the typed
// value and its changed flag, and a second Apply sends it without anything being typed again.
TEST_F(qx530_pages, a_refused_write_shows_the_drivers_text_and_keeps_the_edit) {
    auto config = objects.configuration("demodulator");
    const auto rows = rows_of(config.get());
    IParameter* frequency = row(rows, u"Link Parameters", u"Frequency");
    ASSERT_EQ(parse(frequency, u"70MHz"), S_OK);
    // The fake refuses the call named here and hands out the text as its error information. It
    // goes on refusing until the list is cleared below.
    objects.demod->refusals = {{"WriteVariables", u"The modem refused the value."}};
    EXPECT_EQ(config->Apply(), E_FAIL);
    EXPECT_EQ(error_text(), "The modem refused the value.");
    EXPECT_EQ(text_of(frequency), u"70MHz");
    // If the flag were dropped on failure, the page would look saved although the device still has
    // its former frequency.
    EXPECT_NE(flags_of(frequency) & changed_flag, 0);
    objects.demod->refusals.clear();
    ASSERT_EQ(config->Apply(), S_OK);
    // 70MHz is stored in hertz, 70000000. The last record is taken, so the check does not depend
    // on how many writes came before.
    EXPECT_EQ(objects.demod->written.back().rxFrequency, 70000000);
}

// --- the instance UIs
// ---------------------------------------------------------------------------------------

class qx530_uis : public ::testing::Test {
protected:
    // These tests create their UIs through the plugin's module, so it has to be loaded before
    // class_row() is of use. A failure prints KRX_QX520L_UI and keeps the body from running.
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
        ASSERT_EQ(InitPanekit(), S_OK);
    }
    // Reads the columns in index order and returns their texts; with `names` given, it appends the
    // headings in the same order. It also checks the end of the range on each call, so every test
    // that lists columns covers that too.
    std::vector<std::u16string> columns(part& p, std::vector<std::u16string>* names = nullptr) {
        ULONG count = 0;
        EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&count), S_OK);
        std::vector<std::u16string> texts;
        for (ULONG i = 0; i < count; ++i) {
            // One buffer of 64 characters serves the text and then the heading. The text is copied
            // into `texts` before GetColumnName overwrites it.
            WCHAR text[64] = {};
            EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnText(i, text, 64), S_OK);
            texts.push_back(text);
            if (names) {
                EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnName(i, text, 64), S_OK);
                names->push_back(text);
            }
        }
        WCHAR text[64] = {};
        // Valid indexes stop at count - 1, so the count itself has to be refused.
        EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnText(count, text, 64), E_INVALIDARG);
        return texts;
    }
    // Shares its name with the namespace `ui`. A name in front of :: is looked up among namespaces
    // and types only, so ui::IMenu2 still means the namespace, while ui.boxes is this member. It
    // records the message boxes and supplies their answers.
    krx::ui::testing::fake_backend ui;
};

TEST_F(qx530_uis, device_columns_and_names_from_the_information_record) {
    // The columns scale values as the configuration rows do, with two differences. An Eb/No of 999
    // reads "Unlocked" here, while the row shows 99.9dB; and a code that its table lacks, such as
    // receive alarm 2, reads "(invalid)".
    const struct {
        LONG frequency, rate, ebn0, level, alarm;
        std::vector<std::u16string> texts;
    } demodulators[] = {
        {70000000, 64000, 125, -453, 0, {u"70MHz", u"64Kbps", u"12.5dB", u"-45.3dBm", u"Rx Traffic OK"}},
        {0, 999, 999, 0, 2, {u"0Hz", u"999bps", u"Unlocked", u"0dBm", u"(invalid)"}},
        {1000,
         1234567,
         570,
         -1,
         23,
         {u"1KHz", u"1.234567Mbps", u"57dB", u"-0.1dBm", u"Rx ExtClock Slot2 Port2"}},
    };
    for (const auto& c : demodulators) {
        SCOPED_TRACE(c.ebn0);
        auto d = make_object<fake_qx530_demodulator>();
        // Positional initialization: the values must follow the member order of the information
        // record, here frequency, rate, Eb/No, level and alarm after the first four members.
        // Several are plain numbers, so a swapped pair would still compile.
        d->info = {nullptr, 0, nullptr, 0, c.frequency, c.rate, c.ebn0, c.level, c.alarm};
        part p;
        ASSERT_EQ(p.make(class_row(demodulator_class).instance_ui, static_cast<IQx530Demodulator*>(d.get())),
                  S_OK);
        std::vector<std::u16string> names;
        EXPECT_EQ(columns(p, &names), c.texts);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Frequency", u"Data Rate", u"Eb/No",
                                                      u"Rx Signal Level", u"Receive Alarm"}));
        // The display name joins the device's own name and its unit's name. This test sets neither
        // for the demodulator, so both come from the fakes.
        EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Rx1 on Hub A");
        com_ptr<ui::IMenu2> menu;
        EXPECT_EQ(p.inner->QueryInterface(ui::IID_IMenu2, menu.put_void()), E_NOINTERFACE) << "no commands";
    }
    // Mode 0 and alarm 1 are not in their tables and read "(invalid)". Power is in tenths, so -125
    // gives -12.5dBm and 100 gives 10dBm.
    const struct {
        LONG mode, frequency, rate, power, alarm;
        std::vector<std::u16string> texts;
    } modulators[] = {
        {2, 950000000, 2048000, -125, 0, {u"On", u"950MHz", u"2.048Mbps", u"-12.5dBm", u"Tx Traffic OK"}},
        {0, 0, 0, 100, 1, {u"(invalid)", u"0Hz", u"0bps", u"10dBm", u"(invalid)"}},
        {3,
         1500000000,
         1000,
         0,
         9,
         {u"Inhibit Tx on Rx fault", u"1.5GHz", u"1Kbps", u"0dBm", u"Tx AIS Slot2 Port2"}},
    };
    for (const auto& c : modulators) {
        SCOPED_TRACE(c.mode);
        auto m = make_object<fake_qx530_modulator>();
        // Set explicitly, so that the name checked below belongs to this modulator and not to the
        // fake's default.
        m->name = u"Tx1";
        m->info = {nullptr, 0, nullptr, c.mode, c.frequency, c.rate, c.power, c.alarm};
        part p;
        ASSERT_EQ(p.make(class_row(modulator_class).instance_ui, static_cast<IQx530Modulator*>(m.get())),
                  S_OK);
        std::vector<std::u16string> names;
        EXPECT_EQ(columns(p, &names), c.texts);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Transmit Mode", u"Frequency", u"Data Rate",
                                                      u"Transmit Power", u"Transmit Alarm"}));
        EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Tx1 on Hub A");
    }
}

TEST_F(qx530_uis, no_device_ui_without_the_interface_or_with_a_failing_first_read) {
    // An object that offers none of the three driver interfaces. Each class has to notice this
    // when the UI is made, not at some later call.
    auto plain = make_object<plain_object>();
    for (const GUID& clsid : {unit_class, modulator_class, demodulator_class}) {
        part p;
        EXPECT_EQ(p.make(class_row(clsid).instance_ui, plain.get()), E_NOINTERFACE);
    }
    auto d = make_object<fake_qx530_demodulator>();
    // The interface is present this time but the first ReadInfo fails. Creation then fails with
    // that error instead of leaving a UI that has no values to show.
    d->refusals = {{"ReadInfo", u"silent"}};
    part p;
    EXPECT_EQ(p.make(class_row(demodulator_class).instance_ui, static_cast<IQx530Demodulator*>(d.get())),
              E_FAIL);
}

// The smallest window that can be passed in a MENUCONTEXT: it supports ui::IWindow and hands out a
// fixed handle.
class command_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(command_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    // A made-up, non-null number with no window behind it. It may be passed along but not used for
    // real window calls; the message boxes of these tests go to the fake backend.
    HWND handle = reinterpret_cast<HWND>(0x5150);
};

TEST_F(qx530_uis, the_unit_lists_its_type_and_address_and_asks_before_system_reboot) {
    auto u = make_object<fake_qx530_unit>();
    // The Address column is formed from this number, with the top byte first: 0x0A is 10 and the
    // last byte is 7, giving 10.0.0.7.
    u->info.Address = 0x0A000007;
    part p;
    ASSERT_EQ(p.make(class_row(unit_class).instance_ui, static_cast<IQx530Unit*>(u.get())), S_OK);
    std::vector<std::u16string> names;
    EXPECT_EQ(columns(p, &names), (std::vector<std::u16string>{u"QX530", u"10.0.0.7"}));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Type", u"Address"}));
    EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Hub A");

    // Connect, Disconnect and "System Reboot" at ids first + 0 to 2 on the unit's own menu only.
    auto menu = p.as<ui::IMenu2>();
    auto window = make_object<command_window>();
    // `kind` is the first member of the MENUCONTEXT. Kinds 1 and 6 are accepted but add no items,
    // kind 2 is refused, and only kind 0 gets the commands.
    const struct {
        DWORD kind;
        HRESULT hr;
        int items;
    } menus[] = {{0, S_OK, 3}, {1, S_OK, 0}, {6, S_OK, 0}, {2, E_UNEXPECTED, 0}};
    for (const auto& k : menus) {
        SCOPED_TRACE(k.kind);
        // A new menu for each kind, so that the item count belongs to this one query.
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{k.kind, window.get(), 1, nullptr};
        // Ids from 100 to 200 are on offer. The three items take 100, 101 and 102, which is why
        // the loop below expects 100 + n.
        EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), k.hr);
        // Also covers the refused kind: an error must not leave items behind in the caller's menu.
        ASSERT_EQ(GetMenuItemCount(popup), k.items);
        const char16_t* texts[] = {u"Connect", u"Disconnect", u"System Reboot"};
        for (int n = 0; n < k.items; ++n) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(n), text, 64, MF_BYPOSITION);
            EXPECT_EQ(std::u16string(text), texts[n]);
            EXPECT_EQ(GetMenuItemID(popup, n), 100u + static_cast<UINT>(n));
        }
        DestroyMenu(popup);
    }

    // The question first; Yes reboots once, No calls nothing; a refusal shows under "Reboot Failed".
    const struct {
        int answer;
        const char16_t* refusal;
        int reboots;
        const char* failure; // null: no failure box
    } commands[] = {
        {IDNO, nullptr, 0, nullptr},
        {IDYES, nullptr, 1, nullptr},
        {IDYES, u"The modem did not answer.", 1, "The modem did not answer."},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.answer);
        // The same unit serves all three cases, so the refusal of one case must not reach the
        // next.
        u->refusals.clear();
        if (c.refusal)
            u->refusals.push_back({"Reboot", c.refusal});
        // The fake's log keeps growing over the cases and already holds the calls made while the
        // UI was built. Remembering its length lets the check below look at this command's calls
        // alone.
        const std::size_t calls = u->log().size();
        ui.boxes.clear();
        // Queued before the command runs, because the question is asked and answered inside
        // ExecuteCommand.
        ui.box_answers.push_back(c.answer);
        MENUCONTEXT context{0, window.get(), 0, nullptr};
        // The command is given relative to the first id, so "System Reboot" is 2 here and not 102.
        // The result is S_OK even when the modem refuses the reboot, since the user has been told
        // by the second box.
        EXPECT_EQ(menu->ExecuteCommand(&context, 2), S_OK);
        const auto log = u->log();
        // Compares the new log entries with `reboots` copies of "Reboot": an empty list after No,
        // one entry after Yes. A refused reboot still counts as one call, and a retry would show
        // as a second.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(calls), log.end()),
                  std::vector<std::string>(static_cast<std::size_t>(c.reboots), "Reboot"))
            << "nothing but the one reboot";
        // One box for the question and a second for a failure. Fatal, because the lines below
        // index the boxes.
        ASSERT_EQ(ui.boxes.size(), c.failure ? 2u : 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"QX530 System Reboot");
        EXPECT_EQ(ui.boxes[0].text,
                  u"Rebooting the modem may cause a disruption in service. Do you want to continue ?");
        // The box must offer Yes and No, which are the answers the cases supply, and carry the
        // warning icon.
        EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
        if (c.failure) {
            EXPECT_EQ(ui.boxes[1].caption, u"Reboot Failed");
            EXPECT_EQ(utf8(ui.boxes[1].text), c.failure);
        }
    }
    // Another id does nothing and succeeds.
    const std::size_t calls = u->log().size();
    // The items end at offset 2, so 3 is the first id past them. The log must not grow, which
    // shows that an unknown id neither reboots nor touches the unit in any other way.
    MENUCONTEXT context{0, window.get(), 0, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&context, 3), S_OK);
    EXPECT_EQ(u->log().size(), calls);
}

} // namespace
