// The QX410L's and QX410I's device UIs over in-process driver objects: the six page tables, the one-byte
// fields, row texts and refusals, the twins Apply leaves as the driver has them, the editable rows against
// the driver's settable fields, the option tables of both models, the columns and names from information
// records, the units' System Reboot, the devices' events, and the three kinds of General page.
#include "parameter_rows.h"
#include "plugin_fakes.h"
#include "qx410_fakes.h"
#include "qx410/qx410_ui.h"

#include <mibdevice/class_ids.h>
#include <mibdevice/qx410_fields.h>
#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/prsht.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qx520l_ui_testing;
using ui::config::IConfiguration;
using ui::config::IParameter;
namespace qx410 = qx520l_ui::qx410;

// Short names for the class ids that class_row is asked for when a test needs the matching
// instance UI.
constexpr GUID qx410l_unit_class = mibdevice::CLSID_Qx410LUnit;
constexpr GUID qx410l_modulator_class = mibdevice::CLSID_Qx410LModulator;
constexpr GUID qx410l_demodulator_class = mibdevice::CLSID_Qx410LDemodulator;
constexpr GUID qx410i_unit_class = mibdevice::CLSID_Qx410IUnit;
constexpr GUID qx410i_modulator_class = mibdevice::CLSID_Qx410IModulator;
constexpr GUID qx410i_demodulator_class = mibdevice::CLSID_Qx410IDemodulator;

// --- a configuration's rows ------------------------------------------------------------------------------

IParameter* row(const std::vector<shown_row>& rows, std::u16string_view label) {
    // Labels are compared whole, including a leading blank such as that of " Tx AIS Alarm Mask".
    // The returned pointer is borrowed from the rows vector, so that vector has to stay alive
    // while the parameter is used.
    for (const auto& r : rows)
        if (r.label == label)
            return r.parameter.get();
    ADD_FAILURE() << "no row " << utf8(label);
    return nullptr;
}

using namespace qx520l_ui_testing;

// The six kinds, each over a fake of its own: its configuration, its record and rows.
struct kind {
    const char* name;
    std::span<const qx520l_ui::devices::record_row> (*rows)() noexcept;
};

// A fake of each kind and its configuration, made the way the kind's view makes it.
struct any_object {
    // Six fakes are made for each any_object, and the kind's name then selects one of them. Tests
    // that loop over cases build a new any_object per case, so records, logs and refusals do not
    // carry over from one case to the next.
    com_ptr<fake_qx410l_unit> l_unit = make_object<fake_qx410l_unit>();
    com_ptr<fake_qx410i_unit> i_unit = make_object<fake_qx410i_unit>();
    com_ptr<fake_qx410l_modulator> l_mod = make_object<fake_qx410l_modulator>();
    com_ptr<fake_qx410i_modulator> i_mod = make_object<fake_qx410i_modulator>();
    com_ptr<fake_qx410l_demodulator> l_demod = make_object<fake_qx410l_demodulator>();
    com_ptr<fake_qx410i_demodulator> i_demod = make_object<fake_qx410i_demodulator>();

    // The record of kind k, before the configuration reads it and after Apply wrote it.
    void* variables(const std::string& k) {
        // The six record types share no base, so the address goes out untyped, and a test reaches
        // a field through at<T> with an offsetof of the matching record. Kind and offset must
        // belong together. A name that matches no test here selects the QX410I demodulator.
        if (k == "qx410l unit")
            return &l_unit->variables;
        if (k == "qx410i unit")
            return &i_unit->variables;
        if (k == "qx410l modulator")
            return &l_mod->variables;
        if (k == "qx410i modulator")
            return &i_mod->variables;
        if (k == "qx410l demodulator")
            return &l_demod->variables;
        return &i_demod->variables;
    }
    void* written(const std::string& k) {
        // Null means that no write was accepted. The pointer goes into the fake's vector, so it
        // holds until the next accepted write, which may move the elements.
        auto last = [](auto& list) -> void* { return list.empty() ? nullptr : &list.back(); };
        if (k == "qx410l unit")
            return last(l_unit->written);
        if (k == "qx410i unit")
            return last(i_unit->written);
        if (k == "qx410l modulator")
            return last(l_mod->written);
        if (k == "qx410i modulator")
            return last(i_mod->written);
        if (k == "qx410l demodulator")
            return last(l_demod->written);
        return last(i_demod->written);
    }
    com_ptr<IConfiguration> configuration(const std::string& k) {
        com_ptr<IConfiguration> config;
        HRESULT hr = E_INVALIDARG;
        // The cast to the model's interface selects the create_configuration overload, and through
        // it the row table and record type of that kind.
        if (k == "qx410l unit")
            hr = qx410::create_configuration(static_cast<IQx410LUnit*>(l_unit.get()), config.put());
        else if (k == "qx410i unit")
            hr = qx410::create_configuration(static_cast<IQx410IUnit*>(i_unit.get()), config.put());
        else if (k == "qx410l modulator")
            hr = qx410::create_configuration(static_cast<IQx410LModulator*>(l_mod.get()), config.put());
        else if (k == "qx410i modulator")
            hr = qx410::create_configuration(static_cast<IQx410IModulator*>(i_mod.get()), config.put());
        else if (k == "qx410l demodulator")
            hr = qx410::create_configuration(static_cast<IQx410LDemodulator*>(l_demod.get()), config.put());
        else
            hr = qx410::create_configuration(static_cast<IQx410IDemodulator*>(i_demod.get()), config.put());
        // Recorded as a failure without ending the test, as a method that returns a value cannot
        // use ASSERT; callers that go on to use the pointer check it themselves.
        EXPECT_EQ(hr, S_OK) << k;
        return config;
    }
};

// These strings are keys: any_object compares them whole and page_of looks at their endings, so a
// changed spelling here has to be changed in both.
const std::vector<std::string> all_kinds = {"qx410l unit",      "qx410i unit",        "qx410l modulator",
                                            "qx410i modulator", "qx410l demodulator", "qx410i demodulator"};

class qx410_pages : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test here goes on without
    // an initialised Panekit.
    void SetUp() override { ASSERT_EQ(InitPanekit(), S_OK); }
    // GoogleTest builds a new fixture for every test, so these fakes start untouched each time.
    any_object objects;
};

// --- the page tables ---------------------------------------------------------------------------------------

struct page_row {
    const char16_t* group;
    const char16_t* label;
    // Compared with bit 0x04 of the row's flags.
    bool editable;
};

// One table serves both models. The order counts, because rows are compared by position, and the
// labels are the texts the UI must show letter for letter, "ZENDA Adress" included.
const page_row unit_page[] = {
    {u"System Information", u"Unit Model Number", false},
    {u"System Information", u"Turbo Installed", false},
    {u"System Information", u"Serial Number", false},
    {u"System Information", u"Reed-Solomon Installed", false},
    {u"System Information", u"Circuit ID", true},
    {u"System Information", u"Unit Redundancy Mode", false},
    {u"System Information", u"Unit Temperature", false},
    {u"System Information", u"External Reference Alarm Status", true},
    {u"System Information", u"Higher Order Modulation", false},
    {u"System Information", u"IP Option", false},
    {u"System Information", u"Clock Extend Option", false},
    {u"System Information", u"Firmware Revision", false},
    {u"Modem Parameters", u"IP Address", true},
    {u"Modem Parameters", u"Subnet Mask", true},
    {u"Modem Parameters", u"MAC Address", false},
    {u"Modem Parameters", u"Gateway", true},
    {u"Modem Parameters", u"Trap Destination 1", true},
    {u"Modem Parameters", u"Trap Destination 2", true},
    {u"Modem Parameters", u"Trap Community", true},
    {u"Modem Parameters", u"Trap Version", true},
    {u"Interface Parameters", u"Terrestrial Interface", true},
    {u"Interface Parameters", u"Framing Mode", true},
    {u"Interface Parameters", u"ZENDA Mode", true},
    {u"Interface Parameters", u"ZENDA Adress", true},
    {u"Interface Parameters", u"T1 Line Build Out", true},
    {u"Utility Parameters", u"Unit Test Mode", true},
    {u"Configuration Parameters", u"Load Configuration", true},
    {u"Configuration Parameters", u"Save Configuration", true},
    {u"Unit Alarm", u"Unit Alarm", false},
};
// The leading blank of three of these labels is part of the text. A test that looks such a row up
// by label has to write it too.
const page_row modulator_page[] = {
    {u"Basic Parameters", u"Spectral Inversion", true},
    {u"Basic Parameters", u"Tx Scrambler", true},
    {u"Basic Parameters", u" Tx AIS Alarm Mask", true},
    {u"Basic Parameters", u" Tx Fifo Alarm Mask", true},
    {u"Basic Parameters", u" Tx G.703 Alarm Mask", true},
    {u"Link Parameters", u"Frequency", true},
    {u"Link Parameters", u"Data Rate", true},
    {u"Link Parameters", u"Tx Power Level", true},
    {u"Link Parameters", u"FEC Type", true},
    {u"Link Parameters", u"Modulator Type", true},
    {u"Link Parameters", u"FEC Code Rate", true},
    {u"Link Parameters", u"Tx Carrier State", true},
    {u"Alarms", u"Transmit Alarm", false},
};
// The last three rows show what the modem reports and take no edits; the others can be changed by
// the operator.
const page_row demodulator_page[] = {
    {u"Basic Parameters", u"Spectral Inversion", true},
    {u"Basic Parameters", u"Scrambler State", true},
    {u"Basic Parameters", u"Rx EBNO Alarm Mask", true},
    {u"Basic Parameters", u"Rx AGC Alarm Mask", true},
    {u"Link Parameters", u"Frequency", true},
    {u"Link Parameters", u"Data Rate", true},
    {u"Link Parameters", u"Rx EBNo Alarm Point", true},
    {u"Link Parameters", u"Demodulator Type", true},
    {u"Link Parameters", u"FEC Type", true},
    {u"Link Parameters", u"FEC Code Rate", true},
    {u"Link Parameters", u"Rx Data Invert", true},
    {u"Alarms", u"Receive Alarm", false},
    {u"Status", u"Eb/No", false},
    {u"Status", u"Rx Signal Level", false},
};

// The order of the tests matters: "demodulator" also ends with "modulator", so it has to be
// recognised before the modulator page is taken as the remaining case.
std::span<const page_row> page_of(const std::string& k) {
    if (k.ends_with("unit"))
        return unit_page;
    if (k.ends_with("demodulator"))
        return demodulator_page;
    return modulator_page;
}

// Runs over fakes whose records are still zero, which is enough here: groups, labels and flags
// come from the tables and not from the values.
TEST_F(qx410_pages, groups_rows_and_editable_flags_of_the_six_kinds) {
    for (const std::string& k : all_kinds) {
        SCOPED_TRACE(k);
        auto config = objects.configuration(k);
        ASSERT_TRUE(config);
        const auto rows = rows_of(config.get());
        const auto expected = page_of(k);
        // An ASSERT, because the loop below indexes both lists by the same position and a shorter
        // one would be read past its end.
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(utf8(expected[i].label));
            EXPECT_EQ(rows[i].group, expected[i].group);
            EXPECT_EQ(rows[i].label, expected[i].label);
            // Bit 0x04 marks a row the operator may edit, and 0x02 a row whose value was changed
            // but not yet applied. The mask 0x62 below is 0x40, 0x20 and 0x02 together, none of
            // which may be set on a page just opened.
            const LONG flags = flags_of(rows[i].parameter.get());
            EXPECT_EQ((flags & 0x04) != 0, expected[i].editable);
            EXPECT_EQ(flags & 0x62, 0) << "no status, unchanged";
            // Starts at a nonzero value, though the check is on the return code: S_FALSE says that
            // the row has no status to give.
            LONG status = 1;
            EXPECT_EQ(rows[i].parameter->GetStatus(&status), S_FALSE);
        }
    }
}

// The two models' tables bind the same fields with the same widths; their value types are their own.
TEST(qx410_tables, the_qx410i_rows_equal_the_qx410l_rows_over_types_of_their_own) {
    // Each pair holds the same kind of object in both models, so the page tables and the offsets
    // used in the other tests can stand for either model.
    const struct {
        std::span<const qx520l_ui::devices::record_row> l, i;
    } pairs[] = {
        {qx410::qx410l_unit_rows(), qx410::qx410i_unit_rows()},
        {qx410::qx410l_modulator_rows(), qx410::qx410i_modulator_rows()},
        {qx410::qx410l_demodulator_rows(), qx410::qx410i_demodulator_rows()},
    };
    for (const auto& p : pairs) {
        // Sizes first, as the rows are then compared by index.
        ASSERT_EQ(p.l.size(), p.i.size());
        for (std::size_t n = 0; n < p.l.size(); ++n) {
            SCOPED_TRACE(utf8(p.l[n].label));
            // Building a string on one side makes this a comparison of the characters.
            EXPECT_EQ(std::u16string(p.l[n].label), p.i[n].label);
            // Only the presence of a group is compared; the group's text is checked for each shown
            // row by the page test above.
            EXPECT_EQ(p.l[n].group == nullptr, p.i[n].group == nullptr);
            // Offset and width together decide which bytes of the record a row reads and writes,
            // so equal values mean that both models touch the same bytes.
            EXPECT_EQ(p.l[n].offset, p.i[n].offset);
            EXPECT_EQ(p.l[n].width, p.i[n].width);
            EXPECT_EQ(p.l[n].editable, p.i[n].editable);
        }
    }
    // An option row of each model is over its own enumeration type.
    EXPECT_NE(qx410::qx410l_modulator_rows()[1].create, qx410::qx410i_modulator_rows()[1].create);
    // Row 20 of the unit table is "Terrestrial Interface", the first one after twelve rows of
    // System Information and eight of Modem Parameters. In the modulator table above, row 1 is "Tx
    // Scrambler".
    EXPECT_NE(qx410::qx410l_unit_rows()[20].create, qx410::qx410i_unit_rows()[20].create);
}

// Every editable row is a field the driver sets; the settable fields without a row are the twins and the
// hidden fields, which Apply sends as the driver has them.
TEST(qx410_tables, editable_rows_are_the_drivers_settable_fields_but_the_twins_and_hidden_ones) {
    using mibdevice::record_traits;
    // Guards both directions: an editable row the driver would not send, and a settable field the
    // operator cannot reach. Only the QX410L tables are listed, since the test above holds the
    // QX410I rows to the same offsets and editable flags.
    const struct {
        const char* kind;
        std::span<const qx520l_ui::devices::record_row> rows;
        std::span<const mibdevice::field_desc> fields;
        // The complete list of exceptions. The unit has none, so each field the driver can set on
        // a unit needs an editable row; a new settable field fails this test until it gets a row
        // or an entry here.
        std::vector<std::uint16_t> settable_without_row;
    } cases[] = {
        {"unit", qx410::qx410l_unit_rows(), record_traits<QX410L_unit_variables>::fields, {}},
        {"modulator",
         qx410::qx410l_modulator_rows(),
         record_traits<QX410L_modulator_variables>::fields,
         {offsetof(QX410L_modulator_variables, txTransmitterMode),
          offsetof(QX410L_modulator_variables, txRts), offsetof(QX410L_modulator_variables, txModulation)}},
        {"demodulator",
         qx410::qx410l_demodulator_rows(),
         record_traits<QX410L_demodulator_variables>::fields,
         {offsetof(QX410L_demodulator_variables, rxDemodAcqSweepWidth),
          offsetof(QX410L_demodulator_variables, rxModulation)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::uint16_t> settable, editable;
        // A field counts as settable when its walkers include the driver's write walk; fields that
        // are merely read do not have that bit.
        for (const auto& f : c.fields)
            if (f.walkers & mibdevice::write_walk)
                settable.push_back(f.offset);
        for (const auto& r : c.rows)
            if (r.editable)
                editable.push_back(r.offset);
        std::sort(editable.begin(), editable.end());
        for (std::uint16_t offset : editable)
            EXPECT_NE(std::find(settable.begin(), settable.end(), offset), settable.end())
                << "editable row at " << offset << " is no settable field";
        // Collected in the order of the driver's field table, because that is how settable was
        // filled. The expected lists are compared with order, so they have to name the offsets in
        // that same order.
        std::vector<std::uint16_t> without;
        for (std::uint16_t offset : settable)
            if (std::find(editable.begin(), editable.end(), offset) == editable.end())
                without.push_back(offset);
        EXPECT_EQ(without, c.settable_without_row);
    }
}

// --- one-byte fields -------------------------------------------------------------------------------------

// Each one-byte row reads, writes and compares only its field's first byte; a 32-bit option row the whole.
TEST_F(qx410_pages, one_byte_fields_read_write_and_compare_only_their_first_byte) {
    // The stored values carry marks in their upper three bytes to show which bytes a row touches.
    // With 0xAABBCC03 stored, the row reads 03 and shows selection 3; choosing 9 must send
    // 0xAABBCC09, the marks unchanged. For a yes-or-no row any nonzero byte counts as set, so
    // 0x11223307 shows 1, and choosing 0 sends 0x11223300.
    const struct {
        const char* kind;
        const char16_t* label;
        std::size_t offset;
        std::uint32_t stored;  // the field as the driver has it
        // An index into the row's options, or -1 when the stored code has no option. "Trap
        // Version" compares all 32 bits, so 0x00000100 matches nothing and shows -1, although its
        // first byte is zero.
        LONG shown;            // the selection it gives
        // Also an index and not a code. The two differ for "Trap Version", whose options are coded
        // 1 and 2: index 1 is "SNMP V2" and sends 2.
        LONG chosen;           // then chosen
        std::uint32_t written; // the field Apply sends
    } cases[] = {
        {"qx410l unit", u"Terrestrial Interface", offsetof(QX410L_unit_variables, dataInterface), 0x00000100,
         0, 9, 0x00000109},
        {"qx410i unit", u"Terrestrial Interface", offsetof(QX410I_unit_variables, dataInterface), 0xAABBCC03,
         3, 9, 0xAABBCC09},
        {"qx410l unit", u"Framing Mode", offsetof(QX410L_unit_variables, framingMode), 0x12345602, 2, 4,
         0x12345604},
        {"qx410i unit", u"T1 Line Build Out", offsetof(QX410I_unit_variables, T1LineBuildOut), 0x01010100, 0,
         3, 0x01010103},
        {"qx410l unit", u"External Reference Alarm Status", offsetof(QX410L_unit_variables, extRefAlarmMask),
         0x7F7F7F00, 0, 1, 0x7F7F7F01},
        {"qx410l modulator", u"Spectral Inversion", offsetof(QX410L_modulator_variables, txSpectrumInvert),
         0x11223307, 1, 0, 0x11223300},
        {"qx410i modulator", u" Tx G.703 Alarm Mask", offsetof(QX410I_modulator_variables, G703BPV),
         0xFF000000, 0, 1, 0xFF000001},
        {"qx410l demodulator", u"Rx Data Invert", offsetof(QX410L_demodulator_variables, rxDataInvert),
         0x00010000, 0, 1, 0x00010001},
        {"qx410i demodulator", u"Rx AGC Alarm Mask", offsetof(QX410I_demodulator_variables, rxAgcAlarmMask),
         0x00000005, 1, 0, 0x00000000},
        // A 32-bit table's row writes the whole field, the high bytes cleared.
        {"qx410l unit", u"Trap Version", offsetof(QX410L_unit_variables, trapVersion), 0x00000100, -1, 1,
         0x00000002},
        {"qx410i modulator", u"Tx Carrier State", offsetof(QX410I_modulator_variables, txCarrierState),
         0x00000106, -1, 2, 0x00000002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.label));
        any_object fresh;
        // Set before the configuration is made, so that the rows open with this value.
        at<std::uint32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        auto config = fresh.configuration(c.kind);
        const auto rows = rows_of(config.get());
        IParameter* p = row(rows, c.label);
        ASSERT_TRUE(p);
        // Reads the value taken when the configuration was made, before anything is chosen.
        EXPECT_EQ(selection_of(p), c.shown);
        EXPECT_EQ(options_of(p)->SetSelection(c.chosen), S_OK);
        // Bit 0x02 appears as soon as a selection is made, before Apply.
        EXPECT_NE(flags_of(p) & 0x02, 0) << "changed";
        // The modem changes the other three bytes meanwhile: Apply keeps them and sends the chosen byte.
        at<std::uint32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        ASSERT_EQ(config->Apply(), S_OK);
        // The record that reached the driver, taken from the fake, so the check covers the bytes
        // sent and not just what the row shows.
        void* sent = fresh.written(c.kind);
        ASSERT_TRUE(sent);
        EXPECT_EQ(at<std::uint32_t>(sent, c.offset), c.written);
        // Choosing the driver's code again is no change.
        EXPECT_EQ(options_of(p)->SetSelection(c.chosen), S_OK);
        // The fake has taken the applied record as its current one, so Compare finds the same code
        // on both sides and the changed bit goes away.
        ASSERT_EQ(p->Compare(), S_OK);
        EXPECT_EQ(flags_of(p) & 0x02, 0);
        // -1 is a value the row can report but not one it accepts. Together with the refusal of
        // count below, this limits selections to 0 up to count - 1.
        EXPECT_EQ(options_of(p)->SetSelection(-1), E_INVALIDARG);
        LONG count = 0;
        EXPECT_EQ(options_of(p)->GetOptionCount(&count), S_OK);
        EXPECT_EQ(options_of(p)->SetSelection(count), E_INVALIDARG);
        // Rows with options are set by selection; typed text is not implemented for them, even
        // when it looks like a valid code.
        EXPECT_EQ(parse(p, u"1"), E_NOTIMPL);
    }
}

// --- texts, typed values and refusals ----------------------------------------------------------------------

TEST_F(qx410_pages, rows_show_their_fields_and_read_typed_text_or_refuse_it) {
    // Most values are whole numbers in the modem's unit. Levels and Eb/No points are in tenths, so
    // 85 reads "8.5dB" and -125 reads "-12.5dBm", while "Rx Signal Level" is in whole dBm, so -45
    // reads "-45dBm". Further typed digits are cut and not rounded: "8.55" stays 85 and "12.34dBm"
    // gives 123.
    const struct {
        const char* kind;
        const char16_t* label;
        std::size_t offset;
        std::int32_t stored;
        const char16_t* shown;
        // The unit may be left out for some rows and not for others: "-7.5" is taken as dBm for
        // the power level, but "70" is refused for a frequency, where Hz, KHz, MHz and GHz are all
        // possible.
        const char16_t* typed; // null: not typed
        std::int32_t kept;     // the field Apply sends after the typed text
        // In the refused cases kept equals stored, because a refused text must leave the field as
        // it was.
        bool refused;
        const char16_t* refusal; // the refusal's text where it is checked
    } cases[] = {
        {"qx410l demodulator", u"Frequency", offsetof(QX410L_demodulator_variables, rxFrequency), 70000000,
         u"70MHz", u"1.2GHz", 1200000000, false, nullptr},
        {"qx410i demodulator", u"Frequency", offsetof(QX410I_demodulator_variables, rxFrequency), 0, u"0Hz",
         u"70", 0, true, u"expected a unit specifier"},
        {"qx410l modulator", u"Frequency", offsetof(QX410L_modulator_variables, txFrequency), 950000000,
         u"950MHz", u"5GHz", 950000000, true, u"integer overflow"},
        {"qx410i modulator", u"Data Rate", offsetof(QX410I_modulator_variables, txDataRate), 1544000,
         u"1.544Mbps", u"512Kbps", 512000, false, nullptr},
        {"qx410l demodulator", u"Rx EBNo Alarm Point",
         offsetof(QX410L_demodulator_variables, rxEbNoAlarmPoint), 85, u"8.5dB", u"8.55", 85, false, nullptr},
        {"qx410i demodulator", u"Rx EBNo Alarm Point",
         offsetof(QX410I_demodulator_variables, rxEbNoAlarmPoint), 570, u"57dB", u"12dB", 120, false,
         nullptr},
        {"qx410l demodulator", u"Rx Signal Level", offsetof(QX410L_demodulator_variables, rxSignalLevel), -45,
         u"-45dBm", nullptr, 0, false, nullptr},
        {"qx410l modulator", u"Tx Power Level", offsetof(QX410L_modulator_variables, txPowerLevel), -125,
         u"-12.5dBm", u"-7.5", -75, false, nullptr},
        {"qx410i modulator", u"Tx Power Level", offsetof(QX410I_modulator_variables, txPowerLevel), 100,
         u"10dBm", u"12.34dBm", 123, false, nullptr},
        {"qx410l unit", u"Unit Temperature", offsetof(QX410L_unit_variables, unitTemperature), 25, u"25c",
         nullptr, 0, false, nullptr},
        {"qx410i unit", u"Unit Temperature", offsetof(QX410I_unit_variables, unitTemperature), -3, u"-3c",
         nullptr, 0, false, nullptr},
        {"qx410l unit", u"ZENDA Adress", offsetof(QX410L_unit_variables, zendaAdress), 12, u"12", u"-40", -40,
         false, nullptr},
        {"qx410i unit", u"ZENDA Adress", offsetof(QX410I_unit_variables, zendaAdress), 12, u"12",
         u"4294967296", 12, true, u"integer overflow"},
        {"qx410l unit", u"Subnet Mask", offsetof(QX410L_unit_variables, unitIPSubnet), 24, u"24", u"x", 24,
         true, nullptr},
        {"qx410l unit", u"IP Address", offsetof(QX410L_unit_variables, unitIPAddress), 0x0A010203,
         u"10.1.2.3", u"192.168.0.9", static_cast<std::int32_t>(0xC0A80009), false, nullptr},
        {"qx410i unit", u"Gateway", offsetof(QX410I_unit_variables, unitIPGateway), 0x0A010201, u"10.1.2.1",
         u"10.1.2.256", 0x0A010201, true, nullptr},
        {"qx410l unit", u"Trap Destination 1", offsetof(QX410L_unit_variables, trapDestination1), 0x0A010201,
         u"10.1.2.1", u"10.1.2", 0x0A010201, true, nullptr},
        {"qx410l unit", u"Turbo Installed", offsetof(QX410L_unit_variables, turboOption), 1, u"turbo",
         nullptr, 0, false, nullptr},
        {"qx410i unit", u"Turbo Installed", offsetof(QX410I_unit_variables, turboOption), 5, u"", nullptr, 0,
         false, nullptr},
        {"qx410l unit", u"Unit Test Mode", offsetof(QX410L_unit_variables, qx410LSystemTestMode), 0, u"",
         nullptr, 0, false, nullptr},
        {"qx410l unit", u"Unit Alarm", offsetof(QX410L_unit_variables, unitAlarm), 14, u"Orvane Fault",
         nullptr, 0, false, nullptr},
        {"qx410i unit", u"Unit Alarm", offsetof(QX410I_unit_variables, unitAlarm), 12, u"", nullptr, 0, false,
         nullptr},
        {"qx410l demodulator", u"Receive Alarm", offsetof(QX410L_demodulator_variables, rxAlarm), 2, u"",
         nullptr, 0, false, nullptr},
        {"qx410l demodulator", u"FEC Type", offsetof(QX410L_demodulator_variables, rxFECType), 5,
         u"TCM Reed Solomon", nullptr, 0, false, nullptr},
        {"qx410l modulator", u"Tx Carrier State", offsetof(QX410L_modulator_variables, txCarrierState), 3,
         u"Off (External)", nullptr, 0, false, nullptr},
        {"qx410i modulator", u"Transmit Alarm", offsetof(QX410I_modulator_variables, txAlarm), 15,
         u"Buc Summary Alarm", nullptr, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + utf8(c.label));
        any_object fresh;
        // Only this field is set; the rest of the record stays zero.
        at<std::int32_t>(fresh.variables(c.kind), c.offset) = c.stored;
        auto config = fresh.configuration(c.kind);
        const auto rows = rows_of(config.get());
        IParameter* p = row(rows, c.label);
        ASSERT_TRUE(p);
        // Codes without an option show an empty text: "Receive Alarm" 2 and the QX410I unit's
        // "Unit Alarm" 12 are gaps in their tables. The information columns show "(invalid)" for
        // such a code instead.
        EXPECT_EQ(text_of(p), c.shown);
        // A case without typed text ends here, so its kept value of 0 is not compared with
        // anything.
        if (!c.typed)
            continue;
        const HRESULT hr = parse(p, c.typed);
        // Streams the code in hexadecimal, the usual form of an HRESULT, when the outcome is not
        // the expected one.
        EXPECT_EQ(FAILED(hr), c.refused) << std::hex << hr;
        if (c.refusal) {
            EXPECT_EQ(error_text(), utf8(c.refusal));
        }
        // Succeeds after a refused text as well, and still sends a record, so the untouched field
        // can be checked in what the driver received.
        ASSERT_EQ(config->Apply(), S_OK);
        void* sent = fresh.written(c.kind);
        ASSERT_TRUE(sent);
        EXPECT_EQ(at<std::int32_t>(sent, c.offset), c.kept);
    }
}

TEST_F(qx410_pages, unit_texts_and_addresses_keep_their_bytes) {
    // A reference to the fake's live record, not a copy: the fixture's configuration reads these
    // bytes, and an accepted write replaces them.
    auto& r = objects.l_unit->variables;
    // The characters are copied without a terminator. The record was zero-initialised, so zeros
    // follow each text and end it.
    std::memcpy(r.serialNumber, "SN1234567", 9);
    std::memcpy(r.circuitId, "LINK-7", 6);
    std::memcpy(r.firmwareRevision, "FW 2.1", 6);
    // Shown in two groups of three bytes, without separators inside a group: 001A2B-3C4D5E.
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(r.unitMACAddress, mac, 6);
    std::memcpy(r.trapCommunity, "traps", 5);
    // Has to be copied before Apply, because r then refers to the written record and could no
    // longer serve as the original.
    const QX410L_unit_variables before = r;
    auto config = objects.configuration("qx410l unit");
    const auto rows = rows_of(config.get());
    EXPECT_EQ(text_of(row(rows, u"Serial Number")), u"SN1234567");
    EXPECT_EQ(text_of(row(rows, u"Circuit ID")), u"LINK-7");
    EXPECT_EQ(text_of(row(rows, u"Firmware Revision")), u"FW 2.1");
    EXPECT_EQ(text_of(row(rows, u"MAC Address")), u"001A2B-3C4D5E");
    // Nothing was stored in this field, so the zero shows the label for an option that is not
    // installed.
    EXPECT_EQ(text_of(row(rows, u"Reed-Solomon Installed")), u"None");

    // Editing "Trap Community" changes its bytes only; the current copy and every other field stay.
    ASSERT_EQ(parse(row(rows, u"Trap Community"), u"operators"), S_OK);
    ASSERT_EQ(config->Apply(), S_OK);
    ASSERT_EQ(objects.l_unit->written.size(), 1u);
    QX410L_unit_variables expected = before;
    // The whole field is cleared before the new text goes in, which states that no byte of the old
    // text may be left behind the new one.
    std::memset(expected.trapCommunity, 0, sizeof expected.trapCommunity);
    std::memcpy(expected.trapCommunity, "operators", 9);
    // Compares the complete record, so a change to any other field, or a stray byte after
    // "operators", fails here.
    EXPECT_EQ(std::memcmp(&objects.l_unit->written[0], &expected, sizeof expected), 0);
    // A text the unit cannot hold is refused, the field kept.
    EXPECT_TRUE(FAILED(parse(row(rows, u"Circuit ID"), u"\u4E00")));
    // The refused character did not clear the row or leave part of a text in it.
    EXPECT_EQ(text_of(row(rows, u"Circuit ID")), u"LINK-7");
}

// --- Apply and the twins ---------------------------------------------------------------------------------

// txModType and txModulation (rxModType and rxModulation, txCarrierState and txTransmitterMode) are one
// modem object: the twin the operator did not touch goes out as the driver has it now.
TEST_F(qx410_pages, a_twin_changed_on_the_modem_never_sets_back_the_operators_change) {
    using LM = QX410L_modulator_variables;
    using ID = QX410I_demodulator_variables;
    // For each of these options the index is also the code: selection 3 is 8PSK with code 3, 2 is
    // RTI with code 2, and 4 is 16QAM with code 4. That is why chosen and sent are equal.
    const struct {
        const char* kind;
        const char16_t* label;
        std::size_t edited, twin;
        LONG chosen;
        std::int32_t sent;
    } cases[] = {
        {"qx410l modulator", u"Modulator Type", offsetof(LM, txModType), offsetof(LM, txModulation), 3, 3},
        {"qx410l modulator", u"Tx Carrier State", offsetof(LM, txCarrierState),
         offsetof(LM, txTransmitterMode), 2, 2},
        {"qx410i demodulator", u"Demodulator Type", offsetof(ID, rxModType), offsetof(ID, rxModulation), 4,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.label));
        any_object fresh;
        // Both twins start alike, as the driver reports them when one modem object feeds both
        // fields.
        at<std::int32_t>(fresh.variables(c.kind), c.edited) = 1;
        at<std::int32_t>(fresh.variables(c.kind), c.twin) = 1;
        auto config = fresh.configuration(c.kind);
        const auto rows = rows_of(config.get());
        // The modem changes the object after the view opened: the driver reads both twins anew.
        at<std::int32_t>(fresh.variables(c.kind), c.edited) = 5;
        // Three different values show where a sent field came from: 1 is what the view opened
        // with, 5 is what the driver has now, and the chosen code is neither. A twin sent as 1
        // would be stale and could undo the choice.
        at<std::int32_t>(fresh.variables(c.kind), c.twin) = 5;
        ASSERT_EQ(options_of(row(rows, c.label))->SetSelection(c.chosen), S_OK);
        // The edited field is merged into a record read at this moment. For "Modulator Type" the
        // driver then receives txModType 3 and txModulation 5.
        ASSERT_EQ(config->Apply(), S_OK);
        void* sent = fresh.written(c.kind);
        ASSERT_TRUE(sent);
        EXPECT_EQ(at<std::int32_t>(sent, c.edited), c.sent);
        EXPECT_EQ(at<std::int32_t>(sent, c.twin), 5)
            << "the twin as the driver has it, not as the view opened";
    }
}

TEST_F(qx410_pages, a_refused_write_shows_the_drivers_text_and_keeps_the_edit) {
    auto config = objects.configuration("qx410i modulator");
    const auto rows = rows_of(config.get());
    ASSERT_EQ(parse(row(rows, u"Frequency"), u"70MHz"), S_OK);
    // The key is the name that the fake passes to note. The reads that Apply makes are not listed,
    // so they still succeed and the failure comes from the write itself.
    objects.i_mod->refusals = {{"WriteVariables", u"The modem refused the value."}};
    EXPECT_EQ(config->Apply(), E_FAIL);
    // The driver's own text must arrive unchanged, with no general message in its place.
    EXPECT_EQ(error_text(), "The modem refused the value.");
    EXPECT_EQ(text_of(row(rows, u"Frequency")), u"70MHz");
    // The changed bit survives too, so the row still counts as unsaved.
    EXPECT_NE(flags_of(row(rows, u"Frequency")) & 0x02, 0);
    objects.i_mod->refusals.clear();
    ASSERT_EQ(config->Apply(), S_OK);
    // The second Apply sends the earlier edit without new typing, which shows that the refusal did
    // not drop it.
    EXPECT_EQ(objects.i_mod->written.back().txFrequency, 70000000);
}

// --- the option tables of both models ----------------------------------------------------------------------

template <class Traits>
std::vector<std::pair<std::u16string, int>> table_of() {
    // Copies a traits class's options into plain pairs, so that tables over different enumeration
    // types can be compared. The order is kept, and it matters, since a selection is an index into
    // it.
    std::vector<std::pair<std::u16string, int>> rows;
    // The cast to int levels the storage sizes, as some of these enumerations are one byte wide
    // and others four.
    for (std::size_t i = 0; i < Traits::options.size(); ++i)
        rows.emplace_back(Traits::options[i].wide_label, static_cast<int>(Traits::options[i].value));
    return rows;
}
using table = std::vector<std::pair<std::u16string, int>>;

template <class Bundle>
std::map<std::string, table> tables_of() {
    // The keys must be those of known_tables, which looks the tables up by them. The yes-or-no
    // traits have no options, just a label for 0 and one for 1, so their four pairs are put
    // together in a single table.
    return {
        {"mod_type", table_of<typename Bundle::mod_type_traits>()},
        {"fec_type", table_of<typename Bundle::fec_type_traits>()},
        {"fec_code_rate", table_of<typename Bundle::fec_code_rate_traits>()},
        {"scrambler", table_of<typename Bundle::scrambler_traits>()},
        {"rx_alarm", table_of<typename Bundle::rx_alarm_traits>()},
        {"carrier_state", table_of<typename Bundle::carrier_state_traits>()},
        {"tx_alarm", table_of<typename Bundle::tx_alarm_traits>()},
        {"transmitter_mode", table_of<typename Bundle::transmitter_mode_traits>()},
        {"turbo_option", table_of<typename Bundle::turbo_option_traits>()},
        {"higher_order_modulation", table_of<typename Bundle::higher_order_modulation_traits>()},
        {"snmp_version", table_of<typename Bundle::snmp_version_traits>()},
        {"data_interface", table_of<typename Bundle::data_interface_traits>()},
        {"framing_mode", table_of<typename Bundle::framing_mode_traits>()},
        {"zenda_framing_mode", table_of<typename Bundle::zenda_framing_mode_traits>()},
        {"t1_line", table_of<typename Bundle::t1_line_traits>()},
        {"test_mode", table_of<typename Bundle::test_mode_traits>()},
        {"unit_alarm", table_of<typename Bundle::unit_alarm_traits>()},
        {"booleans",
         {{Bundle::inversion_traits::labels[0], 0},
          {Bundle::inversion_traits::labels[1], 1},
          {Bundle::alarm_mask_traits::labels[0], 0},
          {Bundle::alarm_mask_traits::labels[1], 1},
          {Bundle::installed_flag_traits::labels[0], 0},
          {Bundle::installed_flag_traits::labels[1], 1},
          {Bundle::redundancy_status_traits::labels[0], 0},
          {Bundle::redundancy_status_traits::labels[1], 1}}},
    };
}

// The traits of one model's namespace, by name.
#define KRX_QX410_TRAITS(bundle, ns)                                                                         \
    struct bundle {                                                                                          \
        using mod_type_traits = ns::mod_type_traits;                                                         \
        using fec_type_traits = ns::fec_type_traits;                                                         \
        using fec_code_rate_traits = ns::fec_code_rate_traits;                                               \
        using scrambler_traits = ns::scrambler_traits;                                                       \
        using rx_alarm_traits = ns::rx_alarm_traits;                                                         \
        using carrier_state_traits = ns::carrier_state_traits;                                               \
        using tx_alarm_traits = ns::tx_alarm_traits;                                                         \
        using transmitter_mode_traits = ns::transmitter_mode_traits;                                         \
        using turbo_option_traits = ns::turbo_option_traits;                                                 \
        using higher_order_modulation_traits = ns::higher_order_modulation_traits;                           \
        using snmp_version_traits = ns::snmp_version_traits;                                                 \
        using data_interface_traits = ns::data_interface_traits;                                             \
        using framing_mode_traits = ns::framing_mode_traits;                                                 \
        using zenda_framing_mode_traits = ns::zenda_framing_mode_traits;                                     \
        using t1_line_traits = ns::t1_line_traits;                                                           \
        using test_mode_traits = ns::test_mode_traits;                                                       \
        using unit_alarm_traits = ns::unit_alarm_traits;                                                     \
        using inversion_traits = ns::inversion_traits;                                                       \
        using alarm_mask_traits = ns::alarm_mask_traits;                                                     \
        using installed_flag_traits = ns::installed_flag_traits;                                             \
        using redundancy_status_traits = ns::redundancy_status_traits;                                       \
    };
// A namespace cannot be a template argument, so each model's traits are gathered in a struct that
// tables_of can take.
KRX_QX410_TRAITS(qx410l_traits, qx520l_ui::qx410L)
KRX_QX410_TRAITS(qx410i_traits, qx520l_ui::qx410I)
#undef KRX_QX410_TRAITS

// The tables as the operator knows them, labels spelt as the devices spell them.
const std::map<std::string, table> known_tables = {
    {"mod_type", {{u"BPSK", 0}, {u"QPSK", 1}, {u"OQPSK", 2}, {u"8PSK", 3}, {u"16QAM", 4}, {u"8QAM", 5}}},
    {"fec_type",
     {{u"Uncoded", 0},
      {u"Virtebi", 1},
      {u"Viterbi + Reed Solomon", 2},
      {u"TCM Reed Solomon", 5},
      {u"Turbo", 6},
      {u"TPC LdPC", 7}}},
    {"fec_code_rate",
     {{u"5/16 (Turbo Only)", 0},
      {u"22/44 Turbo Only)", 1},
      {u"1/2", 2},
      {u"2/3 (8PSK or 16QAM Only)", 3},
      {u"3/4", 4},
      {u"7/8", 5},
      {u"0.95 Turbo Only", 6},
      {u"1/1 Uncoded or No FEC", 7}}},
    {"scrambler", {{u"Off", 0}, {u"On Default", 1}, {u"On IESS315", 2}}},
    {"rx_alarm",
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
    {"carrier_state",
     {{u"Off (User)", 0},
      {u"On", 1},
      {u"RTI", 2},
      {u"Off (External)", 3},
      {u"Buc Warm Up Read Only", 4},
      {u"TIDAL Burst Read Only", 5}}},
    {"tx_alarm",
     {{u"Tx Traffic OK", 0},
      {u"No Clock From Terrestrial Interface", 1},
      {u"Tx FIFO Slip", 3},
      {u"G703 Loss Of Signal", 4},
      {u"Lost External Reference", 5},
      {u"AUPC Upper Limit Reached", 7},
      {u"Ais Detected On Incoming Data", 9},
      {u"Bipolar Violation on G703 Interface", 11},
      {u"Buc Summary Alarm", 15}}},
    {"transmitter_mode",
     {{u"Off", 0},
      {u"On", 1},
      {u"Inhibit Tx on Rx fault", 2},
      {u"External Control Read Only", 3},
      {u"Buc Warm Up Dealy Read Only", 4},
      {u"TIDAL Burst Read Only", 5}}},
    {"turbo_option", {{u"none", 0}, {u"turbo", 1}, {u"tpcLdpc", 2}}},
    {"higher_order_modulation",
     {{u"None", 0}, {u"8-PSK/8-QAM", 1}, {u"16QAM", 2}, {u"8-PSK/8-QAM & 16QAM", 3}}},
    {"snmp_version", {{u"SNMP V1", 1}, {u"SNMP V2", 2}}},
    {"data_interface",
     {{u"EIA422/EIA530 DCE", 0},
      {u"V.35 DCE", 1},
      {u"EIA-232 (sync)", 2},
      {u"G.703 T1 AMI", 3},
      {u"G.703 T1 B8ZS", 4},
      {u"G.703 E1 Unbal AMI", 5},
      {u"G.703 E1 Unbal HDB3", 6},
      {u"G.703 E1 Bal AMI", 7},
      {u"G.703 E1 Bal HDB3", 8},
      {u"IP Interface", 9}}},
    {"framing_mode",
     {{u"Framing Disabled", 0},
      {u"Framing1 ON, Zenda OFF", 1},
      {u"Framing1 ON, Zenda ON", 2},
      {u"Framing2 ON, Zenda OFF", 3},
      {u"Framing2 ON, Zenda ON", 4}}},
    {"zenda_framing_mode", {{u"Idle", 0}, {u"Master", 1}, {u"Slave", 2}}},
    {"t1_line",
     {{u"0-133 feet", 0},
      {u"133-266 feet", 1},
      {u"266-399 feet", 2},
      {u"399-533 feet", 3},
      {u"533-655 feet", 4}}},
    {"test_mode",
     {{u"Normal Operation", 1},
      {u"IF Loopback", 2},
      {u"Digital Loopback", 3},
      {u"I/O Loopback", 4},
      {u"RF Loopback", 5},
      {u"Transmit CW", 6},
      {u"Transmit Alternate 1,0", 7}}},
    {"unit_alarm",
     {{u"noFaults", 0},
      {u"Power Supply 5 Volts", 1},
      {u"Power Supply 12 Volts", 2},
      {u"Power Supply Neg 5 Volts", 3},
      {u"Power Supply 23 Volts", 4},
      {u"Power Supply Neg 12 Volts", 5},
      {u"Tx Synthesizer Lock", 6},
      {u"Rx 1st LO Synthesizer Lock", 7},
      {u"Rx 2nd LO Synthesizer Lock", 8},
      {u"Ref PLL Lock", 9},
      {u"Orvane Fault", 14},
      {u"Checksum Error EEPROM", 15}}},
    {"booleans",
     {{u"Normal", 0},
      {u"Inverted", 1},
      {u"Active", 0},
      {u"Masked", 1},
      {u"None", 0},
      {u"Installed", 1},
      {u"Offline", 0},
      {u"Online", 1}}},
};

// Checks each model against one fixed list, and so the models against each other. Order, codes and
// spelling all count, also where a label looks misspelt, as it must match what the devices use.
// Gaps in the codes, such as 3 and 4 in "fec_type", are part of the tables.
TEST(qx410_tables, both_models_option_tables_are_the_known_ones) {
    const struct {
        const char* model;
        std::map<std::string, table> tables;
    } models[] = {{"qx410L", tables_of<qx410l_traits>()}, {"qx410I", tables_of<qx410i_traits>()}};
    for (const auto& m : models)
        for (const auto& [name, expected] : known_tables) {
            // Names the model and table in a failure, since the same comparison runs for both
            // models.
            SCOPED_TRACE(std::string(m.model) + "::" + name);
            // An ASSERT, because at() would throw for a missing name.
            ASSERT_EQ(m.tables.count(name), 1u);
            EXPECT_EQ(m.tables.at(name), expected);
        }
    // The one-byte codes.
    static_assert(sizeof(qx520l_ui::qx410L::data_interface_traits::storage_type) == 1);
    // Checked when compiling. The storage size decides how much of a field a row touches: a
    // one-byte type leaves the other three bytes alone, and a four-byte type such as the test
    // mode's replaces the whole field.
    static_assert(sizeof(qx520l_ui::qx410I::framing_mode_traits::storage_type) == 1);
    static_assert(sizeof(qx520l_ui::qx410I::t1_line_traits::storage_type) == 1);
    static_assert(sizeof(qx520l_ui::qx410L::test_mode_traits::storage_type) == 4);
}

// --- the instance UIs: columns and names -------------------------------------------------------------------

class qx410_uis : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests create their objects through the loaded plug-in, so without its module
        // nothing below could run; the message gives the configured plug-in.
        ASSERT_NE(plugin::get().module, nullptr) << KRX_QX520L_UI;
        ASSERT_EQ(InitPanekit(), S_OK);
    }
    // The check of the return code sits in here, so a call with E_INVALIDARG and an unused result
    // is a complete test of its own. The buffer starts as zeros, so a refused call that leaves it
    // alone gives an empty text.
    std::u16string column(part& p, ULONG index, HRESULT expected = S_OK) {
        WCHAR text[64] = {};
        EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnText(index, text, 64), expected);
        return text;
    }
    std::u16string column_name(part& p, ULONG index) {
        WCHAR text[64] = {};
        EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnName(index, text, 64), S_OK);
        return text;
    }
    // Shares its name with the namespace ui. A name in front of :: is looked up among namespaces
    // and types only, so ui::IItemStatus still means the namespace inside the fixture.
    krx::ui::testing::fake_backend ui;
};

// The columns come from the information record and not from the variables, so each case fills info
// alone. 570 is the first Eb/No value shown as "Unlocked": 569 still reads "56.9dB", and 999 is
// "Unlocked" again. Alarm code 2 has no label and reads "(invalid)".
TEST_F(qx410_uis, demodulator_columns_from_the_information_record) {
    const struct {
        LONG frequency, rate, ebn0, level, alarm;
        std::vector<std::u16string> texts;
    } cases[] = {
        {70000000, 64000, 65, -45, 0, {u"70MHz", u"64Kbps", u"6.5dB", u"-45dBm", u"Rx Traffic OK"}},
        {0, 0, 570, 0, 1, {u"0Hz", u"0bps", u"Unlocked", u"0dBm", u"Demodulator unlocked"}},
        {999, 1000, 999, -60, 2, {u"999Hz", u"1Kbps", u"Unlocked", u"-60dBm", u"(invalid)"}},
        {1000, 1544000, 569, 3, 23, {u"1KHz", u"1.544Mbps", u"56.9dB", u"3dBm", u"Rx ExtClock Slot2 Port2"}},
    };
    // In the order of the column indexes, which the loop below uses for both the names and the
    // texts.
    const std::u16string names[] = {u"Frequency", u"Data Rate", u"Eb/No", u"Rx Signal Level",
                                    u"Receive Alarm"};
    // Both models share one information record type and must show the same texts for it.
    for (const GUID& clsid : {qx410l_demodulator_class, qx410i_demodulator_class})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ebn0);
            com_ptr<IUnknown> object;
            if (IsEqualGUID(clsid, qx410l_demodulator_class)) {
                auto d = make_object<fake_qx410l_demodulator>();
                // Filled by position, so the order must follow the record's declaration. The null
                // texts are no loss: the fake's ReadInfo puts new BSTRs in their place.
                d->info = {nullptr, 0, nullptr, 0, c.frequency, c.rate, c.ebn0, c.level, c.alarm};
                // The model's interface gives one clear path to IUnknown, which the fake inherits
                // through several bases. The reference in object has to outlast d, which ends with
                // this block.
                object = com_ptr<IUnknown>(static_cast<IQx410LDemodulator*>(d.get()));
            } else {
                auto d = make_object<fake_qx410i_demodulator>();
                d->info = {nullptr, 0, nullptr, 0, c.frequency, c.rate, c.ebn0, c.level, c.alarm};
                object = com_ptr<IUnknown>(static_cast<IQx410IDemodulator*>(d.get()));
            }
            part p;
            ASSERT_EQ(p.make(class_row(clsid).instance_ui, object.get()), S_OK);
            ULONG count = 0;
            EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnCount(&count), S_OK);
            ASSERT_EQ(count, 5u);
            for (ULONG i = 0; i < 5; ++i) {
                EXPECT_EQ(column_name(p, i), names[i]);
                EXPECT_EQ(column(p, i), c.texts[i]);
            }
            // One past the last column; the expected code is checked inside the helper.
            column(p, 5, E_INVALIDARG);
            LONG value = 0;
            // S_FALSE tells the host that the call is understood but there is no number or status
            // to show; the columns have texts only.
            EXPECT_EQ(p.as<ui::IItemStatus>()->GetColumnValue(0, &value), S_FALSE);
            EXPECT_EQ(p.as<ui::IItemStatus>()->GetStatus(&value), S_FALSE);
            EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Rx1 on Hub A");
            // A buffer of five characters takes four and the terminator, so "Rx1 on Hub A" is cut
            // to "Rx1 " and the call still reports S_OK.
            EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0, S_OK, 5), "Rx1 ");
            // Two different refusals: kind 1 is a known kind of name that devices do not offer,
            // while kind 3 is not an expected value.
            name_of(p.as<ui::IInformation>().get(), 1, E_NOTIMPL);
            name_of(p.as<ui::IInformation>().get(), 3, E_UNEXPECTED);
            com_ptr<ui::IMenu2> menu;
            // Asked on the inner object, where the part's own interfaces are found; units do offer
            // this interface, as the reboot test shows.
            EXPECT_EQ(p.inner->QueryInterface(ui::IID_IMenu2, menu.put_void()), E_NOINTERFACE)
                << "no commands";
        }
}

TEST_F(qx410_uis, modulator_columns_from_the_information_record) {
    // The power is in tenths of a dBm, so -105 reads "-10.5dBm" and 100 reads "10dBm". In the
    // second case neither alarm 2 nor mode 6 has a label, and each shows "(invalid)" without
    // affecting the other columns.
    const struct {
        LONG alarm, mode, frequency, rate, power;
        std::vector<std::u16string> texts;
    } cases[] = {
        {3,
         3,
         70000000,
         64000,
         -105,
         {u"Tx FIFO Slip", u"External Control Read Only", u"70MHz", u"64Kbps", u"-10.5dBm"}},
        {2, 6, 0, 0, 100, {u"(invalid)", u"(invalid)", u"0Hz", u"0bps", u"10dBm"}},
        {15,
         5,
         1000000000,
         2048000,
         0,
         {u"Buc Summary Alarm", u"TIDAL Burst Read Only", u"1GHz", u"2.048Mbps", u"0dBm"}},
    };
    const std::u16string names[] = {u"Transmit Alarm", u"Transmit Mode", u"Frequency", u"Data Rate",
                                    u"Tx Power Level"};
    for (const GUID& clsid : {qx410l_modulator_class, qx410i_modulator_class})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.alarm);
            com_ptr<IUnknown> object;
            // The mode stands between the alarm and the frequency. Because this is positional, two
            // swapped numbers would compile and show up merely as wrong column texts.
            const QX410_modulator_info info{nullptr, 0,           nullptr, c.alarm,
                                            c.mode,  c.frequency, c.rate,  c.power};
            if (IsEqualGUID(clsid, qx410l_modulator_class)) {
                auto m = make_object<fake_qx410l_modulator>();
                m->info = info;
                // Replaces the fake's default name "Rx1", while the unit's name stays "Hub A";
                // together they give the "Tx1 on Hub A" expected below.
                m->name = u"Tx1";
                object = com_ptr<IUnknown>(static_cast<IQx410LModulator*>(m.get()));
            } else {
                auto m = make_object<fake_qx410i_modulator>();
                m->info = info;
                m->name = u"Tx1";
                object = com_ptr<IUnknown>(static_cast<IQx410IModulator*>(m.get()));
            }
            part p;
            ASSERT_EQ(p.make(class_row(clsid).instance_ui, object.get()), S_OK);
            for (ULONG i = 0; i < 5; ++i) {
                EXPECT_EQ(column_name(p, i), names[i]);
                EXPECT_EQ(column(p, i), c.texts[i]);
            }
            column(p, 5, E_INVALIDARG);
            EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Tx1 on Hub A");
        }
}

TEST_F(qx410_uis, no_device_ui_without_the_interface_or_with_a_failing_first_read) {
    auto creator = class_row(qx410i_modulator_class).instance_ui;
    panekit::testing::outer_object outer;
    // A made-up pointer that is not null, so the check for null proves that the creator cleared it
    // on failure and did not just leave it alone.
    IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
    // An object of the other model, handed to the QX410I's creator. The two models' interfaces are
    // distinct, so the query for the right one fails.
    auto wrong = make_object<fake_qx410l_modulator>();
    EXPECT_EQ(creator(static_cast<IQx410LModulator*>(wrong.get()), &outer, &inner), E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
    auto silent = make_object<fake_qx410i_modulator>();
    // The creator reads the information record before it returns an object, so a refusal of this
    // read becomes the creator's own result.
    silent->refusals = {{"ReadInfo", u"No response from the modem"}};
    // Set again, because the first call has cleared it and a second check would otherwise prove
    // nothing.
    inner = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(creator(static_cast<IQx410IModulator*>(silent.get()), &outer, &inner), E_FAIL);
    EXPECT_EQ(inner, nullptr);
}

// Keeps the events as texts in order of arrival, so a test can compare the whole sequence at once.
// The list has no lock; it relies on the calls arriving on the thread that reads it.
class item_listener : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
public:
    BEGIN_COM_MAP(item_listener)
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

// Goes from the object to its container, then to the point for iid, and hands the sink over there.
// The cookie identifies this one connection and is what unadvise needs to end it.
DWORD advise(IUnknown* container, const IID& iid, IUnknown* sink) {
    com_ptr<IConnectionPointContainer> points;
    EXPECT_EQ(container->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}
HRESULT unadvise(IUnknown* container, const IID& iid, DWORD cookie) {
    com_ptr<IConnectionPointContainer> points;
    EXPECT_EQ(container->QueryInterface(IID_IConnectionPointContainer, points.put_void()), S_OK);
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(iid, point.put()), S_OK);
    // The result is returned and not checked here, so that each test states what it expects from
    // the disconnection.
    return point->Unadvise(cookie);
}

// A listened demodulator follows the modem: the driver's refresh reads the record again and announces
// every column; its alarm count comes as a status; the sinks go with the last listener.
TEST_F(qx410_uis, a_listened_device_follows_the_drivers_events_on_the_ui_thread) {
    auto d = make_object<fake_qx410l_demodulator>();
    // Set before the part is made, because the first read of the record happens while it is
    // created.
    d->info.rxEbNo = 570;
    part p;
    ASSERT_EQ(
        p.make(class_row(qx410l_demodulator_class).instance_ui, static_cast<IQx410LDemodulator*>(d.get())),
        S_OK);
    EXPECT_EQ(column(p, 2), u"Unlocked");
    auto listener = make_object<item_listener>();
    const DWORD cookie = advise(p.inner.get(), ui::IID_IItemStatusEvents, listener.get());
    // One listener on the part makes it listen to both of the driver's points, device events and
    // alarm status. Without a listener it holds no sink there.
    EXPECT_EQ(d->listeners(), 2u);
    // Changing the record has no effect on the column yet; the part reads it again when the
    // refresh event comes.
    d->info.rxEbNo = 85;
    // Raised on another thread, as a driver may do. Joining at once means that both events are out
    // before the pump starts to wait.
    std::thread([&] {
        d->fire_alarm(3);
        d->fire_refreshed();
    }).join();
    // Six events are one status and five columns. Waiting for the exact count lets the pump stop
    // as soon as the last one is delivered.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return listener->events.size() == 6; }));
    // The alarm was raised first, so its status comes first; the refresh then names the columns in
    // ascending order.
    EXPECT_EQ(listener->events, (std::vector<std::string>{"status 3", "column 0", "column 1", "column 2",
                                                          "column 3", "column 4"}));
    EXPECT_EQ(column(p, 2), u"8.5dB");
    EXPECT_EQ(unadvise(p.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    // Both driver sinks must be gone once the listener leaves, or the driver would keep calling
    // into, and holding, an object nobody uses.
    EXPECT_EQ(d->listeners(), 0u);
}

// A view's configuration listens to the device's refresh events while it has listeners.
TEST_F(qx410_pages, a_device_configuration_follows_refresh_events_while_listened) {
    auto config = objects.configuration("qx410i demodulator");
    auto rows = rows_of(config.get());
    // Opening a configuration and listing its rows does not connect to the driver; the connection
    // starts with the first listener.
    EXPECT_EQ(objects.i_demod->listeners(), 0u);
    // Counts the announcements. Changed carries no detail, so the listener learns that something
    // is new but not which row.
    class listener : public CComObjectRootEx<CComSingleThreadModel>, public ui::config::IConfigurationEvents {
    public:
        BEGIN_COM_MAP(listener)
        COM_INTERFACE_ENTRY(ui::config::IConfigurationEvents)
        END_COM_MAP()
        HRESULT Changed() override {
            ++changed;
            return S_OK;
        }
        int changed = 0;
    };
    auto heard = make_object<listener>();
    const DWORD cookie = advise(config.get(), ui::config::IID_IConfigurationEvents, heard.get());
    // Just one sink here, on the refresh events, while an instance UI takes the alarm events as
    // well.
    EXPECT_EQ(objects.i_demod->listeners(), 1u);
    // Edited through change, under the fake's mutex, since the configuration is already connected
    // and may read the record.
    objects.i_demod->change([](QX410I_demodulator_variables& r) { r.rxSignalLevel = -61; });
    std::thread([&] { objects.i_demod->fire_refreshed(); }).join();
    // Exactly one announcement is expected for one refresh of the driver.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return heard->changed == 1; }));
    // The announcement does not bring the value into the row; the listener asks for it with
    // Reload, which then shows -61 as "-61dBm".
    ASSERT_EQ(row(rows, u"Rx Signal Level")->Reload(), S_OK);
    EXPECT_EQ(text_of(row(rows, u"Rx Signal Level")), u"-61dBm");
    EXPECT_EQ(unadvise(config.get(), ui::config::IID_IConfigurationEvents, cookie), S_OK);
    EXPECT_EQ(objects.i_demod->listeners(), 0u);
}

// --- the units: columns, commands, System Reboot
// -------------------------------------------------------------

class command_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(command_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return S_OK;
    }
    // No window is created for this handle; the value is handed out so that the message boxes and
    // menus have an owner to name.
    HWND handle = reinterpret_cast<HWND>(0x5150);
};

// Goes through a unit's whole instance UI for both models, which differ in the type text and in
// the caption of the question. A single menu object and its fake are used throughout, so the later
// checks have to count calls from a starting point.
TEST_F(qx410_uis, units_list_their_type_and_address_and_offer_system_reboot) {
    const struct {
        const char16_t* type;
        const char* caption;
    } models[] = {{u"QX410L", "QX410L System Reboot"}, {u"QX410I", "QX410I System Reboot"}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.caption);
        const bool l = std::u16string(m.type) == u"QX410L";
        auto lu = make_object<fake_qx410l_unit>();
        auto iu = make_object<fake_qx410i_unit>();
        // Two steps are needed: a direct cast to IUnknown would be ambiguous, since the fake
        // reaches it through several bases, and both arms of the conditional must have one common
        // type.
        IUnknown* object = l ? static_cast<IUnknown*>(static_cast<IQx410LUnit*>(lu.get()))
                             : static_cast<IUnknown*>(static_cast<IQx410IUnit*>(iu.get()));
        part p;
        ASSERT_EQ(p.make(class_row(l ? qx410l_unit_class : qx410i_unit_class).instance_ui, object), S_OK);
        EXPECT_EQ(column_name(p, 0), u"Type");
        EXPECT_EQ(column_name(p, 1), u"Address");
        EXPECT_EQ(column(p, 0), m.type);
        // The fake's 0x0A010203, written as a dotted address with the high byte first.
        EXPECT_EQ(column(p, 1), u"10.1.2.3");
        column(p, 2, E_INVALIDARG);
        EXPECT_EQ(name_of(p.as<ui::IInformation>().get(), 0), "Hub A");

        // The menu: Connect, Disconnect and "System Reboot" at ids first + 0 to 2 on the unit itself,
        // nothing elsewhere.
        auto menu = p.as<ui::IMenu2>();
        auto window = make_object<command_window>();
        const struct {
            DWORD kind;
            HRESULT hr;
            int items;
        } menus[] = {{0, S_OK, 3}, {1, S_OK, 0}, {4, S_OK, 0}, {2, E_UNEXPECTED, 0}};
        for (const auto& k : menus) {
            HMENU popup = CreatePopupMenu();
            // Passed in and out: the call inserts at this position and moves it past its own
            // items, so the host can go on adding behind them. It ends at 3 for the unit itself
            // and at 0 elsewhere.
            UINT position = 0;
            MENUCONTEXT context{k.kind, window.get(), 1, nullptr};
            // The ids 100 to 200 are the range the host lends for this menu. The items take 100,
            // 101 and 102 from its start.
            EXPECT_EQ(menu->QueryMenu(&context, popup, &position, 100, 200), k.hr);
            ASSERT_EQ(GetMenuItemCount(popup), k.items);
            EXPECT_EQ(position, static_cast<UINT>(k.items));
            const char16_t* texts[] = {u"Connect", u"Disconnect", u"System Reboot"};
            for (int n = 0; n < k.items; ++n) {
                WCHAR text[64] = {};
                GetMenuStringW(popup, static_cast<UINT>(n), text, 64, MF_BYPOSITION);
                EXPECT_EQ(std::u16string(text), texts[n]);
                EXPECT_EQ(GetMenuItemID(popup, n), 100u + static_cast<UINT>(n));
            }
            // The popup belongs to this test and is attached to no window, so nothing else would
            // free it.
            DestroyMenu(popup);
        }

        // System Reboot: the question first; Yes reboots once, No calls nothing; a refusal is shown.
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
            auto& refusals = l ? lu->refusals : iu->refusals;
            // The fake keeps its refusals until they are cleared, and the same unit serves all
            // three cases.
            refusals.clear();
            if (c.refusal)
                refusals.push_back({"Reboot", c.refusal});
            // The log grows over the cases, so the difference is what counts. The refused case
            // also expects 1, because the fake logs a call before it refuses it.
            const int before = l ? lu->count("Reboot") : iu->count("Reboot");
            ui.boxes.clear();
            // The fake backend takes its reply from this list when the question comes up, so the
            // answer has to be there before the command runs.
            ui.box_answers.push_back(c.answer);
            MENUCONTEXT context{0, window.get(), 0, nullptr};
            // Command 2 is the offset from the first menu id, so the item shown with id 102 is run
            // as 2. The result is S_OK after a No and after a refusal as well, since the failure
            // was already shown to the operator.
            EXPECT_EQ(menu->ExecuteCommand(&context, 2), S_OK);
            EXPECT_EQ((l ? lu->count("Reboot") : iu->count("Reboot")) - before, c.reboots);
            // One box for the question and a second one if the reboot was refused. An ASSERT,
            // because the checks below index the list.
            ASSERT_EQ(ui.boxes.size(), c.failure ? 2u : 1u);
            EXPECT_EQ(utf8(ui.boxes[0].caption), m.caption);
            EXPECT_EQ(ui.boxes[0].text,
                      u"Rebooting the modem may cause a disruption in service. Do you want to continue ?");
            // Yes and No with a warning icon: the command must not reach the modem without a clear
            // answer.
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
            if (c.failure) {
                EXPECT_EQ(ui.boxes[1].caption, u"Reboot Failed");
                EXPECT_EQ(utf8(ui.boxes[1].text), c.failure);
            }
        }

        // Connect and Disconnect through the host's command call.
        const auto calls = [&] { return l ? lu->log() : iu->log(); };
        // Creating the part and the reboots have already been logged, so just the calls from here
        // on are compared.
        const std::size_t before = calls().size();
        MENUCONTEXT context{0, window.get(), 0, nullptr};
        EXPECT_EQ(menu->ExecuteCommand(&context, 0), S_OK);
        EXPECT_EQ(menu->ExecuteCommand(&context, 1), S_OK);
        const auto log = calls();
        // Connect reads once with Refresh and then turns polling on, in that order; Disconnect
        // turns polling off and reads nothing more.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                  (std::vector<std::string>{"Refresh", "EnablePolling 1", "EnablePolling 0"}));
    }
}

// A QX410L unit's row follows the driver: its events come through ISnmpUnitEvents, which the driver offers.
TEST_F(qx410_uis, a_listened_qx410l_unit_follows_the_drivers_refresh) {
    auto u = make_object<fake_qx410l_unit>();
    part p;
    ASSERT_EQ(p.make(class_row(qx410l_unit_class).instance_ui, static_cast<IQx410LUnit*>(u.get())), S_OK);
    auto listener = make_object<item_listener>();
    const DWORD cookie = advise(p.inner.get(), ui::IID_IItemStatusEvents, listener.get());
    // A unit's two sinks are on the unit events and the alarm status events.
    EXPECT_EQ(u->listeners(), 2u);
    u->info.Address = 0xC0A80001;
    std::thread([&] { u->fire_refreshed(); }).join();
    // Two events, as a unit has two columns, Type and Address, and a refresh announces each of
    // them.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return listener->events.size() == 2; }));
    // The new address 0xC0A80001 is read again after the refresh; before it the column would still
    // hold 10.1.2.3.
    EXPECT_EQ(column(p, 1), u"192.168.0.1");
    EXPECT_EQ(unadvise(p.inner.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    EXPECT_EQ(u->listeners(), 0u);
}

// --- the General pages -----------------------------------------------------------------------------------

// The sheet of part p shown by the fake backend, play run on its page; whether OK closed it.
bool show_sheet(krx::ui::testing::fake_backend& ui, ui::IObjectProperties* properties,
                const std::function<void(HWND)>& play) {
    // With apply set to false the sheet is closed without writing, so that each test calls Apply
    // itself and can check its result.
    return panekit::testing::run_sheet(ui, properties, play, {.apply = false});
}

com_ptr<ui::IObjectProperties> properties_of(part& p) {
    com_ptr<ui::IObjectProperties> made;
    EXPECT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
              S_OK);
    // Revert is called on the new properties before they are shown, so a page starts from the
    // driver's settings with no edit pending.
    EXPECT_EQ(made->Revert(), S_OK);
    return made;
}

TEST_F(qx410_uis, demodulator_page_edits_the_name_and_the_unlock_alarm_mask) {
    auto d = make_object<fake_qx410i_demodulator>();
    // 1 means that the alarm is masked, which the page shows as a checked box, so the click below
    // clears it to 0.
    d->info.MaskUnlockAlarm = 1;
    part p;
    ASSERT_EQ(
        p.make(class_row(qx410i_demodulator_class).instance_ui, static_cast<IQx410IDemodulator*>(d.get())),
        S_OK);
    auto sheet = properties_of(p);
    EXPECT_EQ(sheet->IsDirty(), S_FALSE);
    // Control 202 holds the name and 212 the check box of the mask. Dirty is asked once before and
    // once after the click, so that filling the controls can be told from an edit by the operator.
    ASSERT_TRUE(show_sheet(ui, sheet.get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, 202), u"Rx1");
        EXPECT_EQ(IsDlgButtonChecked(page, 212), BST_CHECKED);
        EXPECT_EQ(sheet->IsDirty(), S_FALSE) << "filling the page is no edit";
        ui.click(page, 212);
        EXPECT_EQ(sheet->IsDirty(), S_OK);
        ui.type(page, 202, u"Rx2");
    }));
    ASSERT_EQ(sheet->Apply(), S_OK);
    ASSERT_EQ(d->settings.size(), 1u);
    // Both edits arrive in one settings record, as the page sends the name and the mask together.
    EXPECT_EQ(d->settings[0].name, u"Rx2");
    EXPECT_EQ(d->settings[0].mask_unlock, 0);
    // An accepted write ends the edit, and the sheet can then be shown and changed again.
    EXPECT_EQ(sheet->IsDirty(), S_FALSE);
    // A refused write keeps the sheet dirty.
    ASSERT_TRUE(show_sheet(ui, sheet.get(), [&](HWND page) { ui.click(page, 212); }));
    // Set after the sheet has closed, so that the refusal meets the write and not the filling of
    // the page.
    d->refusals = {{"WriteProps", u"refused"}};
    EXPECT_EQ(sheet->Apply(), E_FAIL);
    EXPECT_EQ(sheet->IsDirty(), S_OK);
}

TEST_F(qx410_uis, modulator_page_edits_the_name_alone_its_allocation_flags_disabled) {
    auto m = make_object<fake_qx410l_modulator>();
    // Set before the part is made, as the page shows the name that the information record had.
    m->name = u"Tx1";
    part p;
    ASSERT_EQ(p.make(class_row(qx410l_modulator_class).instance_ui, static_cast<IQx410LModulator*>(m.get())),
              S_OK);
    auto sheet = properties_of(p);
    ASSERT_TRUE(show_sheet(ui, sheet.get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, 202), u"Tx1");
        // Controls 204 and 205 are visible on the shared page but cannot be used for a modulator,
        // so the name in 202 is what can be edited.
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, 204)));
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, 205)));
        ui.type(page, 202, u"Tx East");
    }));
    ASSERT_EQ(sheet->Apply(), S_OK);
    // One Apply makes one settings write.
    ASSERT_EQ(m->settings.size(), 1u);
    EXPECT_EQ(m->settings[0].name, u"Tx East");
}

TEST_F(qx410_uis, unit_page_hides_enable_radio_devices_and_sends_bstr_settings) {
    auto u = make_object<fake_qx410i_unit>();
    part p;
    ASSERT_EQ(p.make(class_row(qx410i_unit_class).instance_ui, static_cast<IQx410IUnit*>(u.get())), S_OK);
    auto sheet = properties_of(p);
    ASSERT_TRUE(show_sheet(ui, sheet.get(), [&](HWND page) {
        // Control 211 belongs to the page's layout but has no meaning for these units, so it must
        // be hidden and not merely disabled.
        EXPECT_FALSE(ui.visible(GetDlgItem(page, 211)));
        EXPECT_EQ(ui.text(page, 202), u"Hub A");
        EXPECT_EQ(ui.text(page, 206), u"public");
        ui.type(page, 202, u"Hub B");
        // 206 shows the read community and 209 takes the write community. Only the second is typed
        // here, so the first has to come back as it was read.
        ui.type(page, 209, u"secret");
    }));
    ASSERT_EQ(sheet->Apply(), S_OK);
    ASSERT_EQ(u->settings.size(), 1u);
    EXPECT_EQ(u->settings[0].name, u"Hub B");
    // The page was not used to change the mask, so it returns exactly as the fake gave it. Fields
    // the operator leaves alone are sent with their old values, since the record always holds all
    // of them.
    EXPECT_EQ(u->settings[0].mask, 0xFFFFFF00u);
    EXPECT_EQ(u->settings[0].read_community, u"public");
    // The fake measures this text by its BSTR length, so the right characters also show that a
    // real BSTR was passed.
    EXPECT_EQ(u->settings[0].write_community, u"secret");
}

} // namespace
