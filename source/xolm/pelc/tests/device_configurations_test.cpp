/*
 * Checks the parameter configurations that pelc builds over a device's raw block, with a fake
 * device in the same process on the other side. A test builds a valid block, alters a few bytes
 * where it needs to and binds a configuration to it; rows are then found by label, edited through
 * their format interfaces and read back as text, flags or a refusal. Edits meant for the device
 * end in Apply, whose result is either one written block or an error text left on the thread.
 * Expected blocks are spelled out byte by byte, so they pin the offsets as well as the fields
 * marked present. The last test works on bare type numbers and binds nothing.
 */
#include "device_configurations.h"
#include "device_types.h"

#include <panekit/testing/fake_device_parameters.h>

#include <xolm/core/device_records.h>

#include <foundation/com/error.h>

#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using krx::com::com_ptr;
using panekit::testing::fake_device_parameters;
using namespace ui::config;
namespace records = tarnwick::parameters;

namespace {

using bytes = std::vector<std::uint8_t>;

// Takes the error text of the last failed COM call on this thread. GetErrorInfo hands the object
// over and clears it from the thread, so a second call after the same failure gives an empty
// string.
std::u16string device_error_text() {
    IErrorInfo* info = nullptr;
    // With no error object GetErrorInfo answers S_FALSE, which is a success code; the comparison
    // with S_OK catches it where a FAILED test would not.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    // A null BSTR stands for an empty string, but a u16string may not be built from a null
    // pointer. The BSTR is the caller's and is freed once copied.
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    info->Release();
    return result;
}

// Writes sizeof(T) bytes in the machine's byte order. Callers name T to fix the width:
// put_at<std::int16_t>(block, 65, -5150) fills bytes 65 and 66, where a plain int literal would
// fill four and run over the next fields. The offset is not checked against the block.
template <class T>
void put_at(bytes& block, std::size_t offset, T value) {
    // Fields lie at odd offsets such as 27 and 65, so the value is copied bytewise and not stored
    // through a cast pointer, which would be misaligned.
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// The offset of a field in a device block.
std::size_t offset_of(std::uint32_t type, records::field_id field) {
    // The layout is looked up by the low eight bits of the type and dereferenced without a check,
    // so the type has to be one that has a layout.
    const auto& layout = *records::device_record_layout(static_cast<std::uint8_t>(type));
    const auto& section = layout.sections[field.section];
    // A field's offset counts from the start of its section, so both offsets are added to get the
    // place in the block.
    return section.offset + section.fields[field.bit].offset;
}

// A device's block with every field present, a valid mode (QPSK, Turbo, 3/4 at 2.048 Mbit/s), a frequency
// inside the model's band and a power of -10 dBm.
bytes device_block(std::uint32_t type) {
    // The type passed here must be the one later passed to bind_device: it decides the block's
    // size, the field offsets and the frequency that is valid.
    const auto& layout = *records::device_record_layout(static_cast<std::uint8_t>(type));
    bytes block(layout.size, 0);
    // The presence bits sit at the start of each section and field.bit numbers them within it, so
    // set_present gets the section's start and not the field's own offset.
    for (const auto& section : layout.sections)
        for (const auto& field : section.fields)
            records::set_present(block.data() + section.offset, field.bit, true);
    using records::device_section::data;
    put_at<std::uint32_t>(block, offset_of(type, {data, 0}), 2048000);
    // One-byte codes which the rows show together as QPSK, Turbo and 3/4 Rate. They are the stored
    // codes, not positions in the rows' option lists.
    block[offset_of(type, {data, 1})] = 1;
    block[offset_of(type, {data, 2})] = 6;
    block[offset_of(type, {data, 3})] = 4;
    // No single frequency suits all models: 70 MHz is below the 950 MHz floor of type 203, and 1.2
    // GHz is above the 180 MHz ceiling of type 200. A value out of range would make rows refuse
    // before a test has edited them.
    const bool l_band = type == 202 || type == 203 || type == 207;
    const bool modulator = type == 200 || type == 202;
    // The radio section differs by direction: the frequency is field 1 in a modulator and field 0
    // in a demodulator. An edited modulator frequency therefore shows up as presence bit 0x02 in
    // the block sent.
    const records::field_id frequency = modulator ? records::field_id{records::device_section::radio, 1}
                                                  : records::field_id{records::device_section::radio, 0};
    // Frequencies are 64-bit hertz. The power set next is in tenths of a dBm, so -100 is -10 dBm,
    // and the demodulator's sweep range is in hertz, so 30000 is shown as 30KHz.
    put_at<std::uint64_t>(block, offset_of(type, frequency), l_band ? 1200000000u : 70000000u);
    if (modulator)
        put_at<std::int16_t>(block, offset_of(type, {records::device_section::radio, 3}), -100);
    else
        put_at<std::uint32_t>(block, offset_of(type, {records::device_section::radio, 2}), 30000);
    return block;
}

// Walks the enumerator one item at a time until Next answers anything but S_OK. An error ends the
// walk just as the end of the list does and would show as missing groups.
std::vector<com_ptr<IGroup>> groups_in(IConfiguration* configuration) {
    std::vector<com_ptr<IGroup>> groups;
    com_ptr<IEnumGroup> list;
    EXPECT_EQ(configuration->EnumGroups(list.put()), S_OK);
    for (;;) {
        // Declared inside the loop so that put() gets an empty pointer on each pass.
        com_ptr<IGroup> group;
        ULONG fetched = 0;
        if (list->Next(1, group.put(), &fetched) != S_OK)
            break;
        groups.push_back(group);
    }
    return groups;
}

// Keeps the enumeration order, which the layout tests compare, and pairs each row with its label
// so that lookups need no second GetName.
std::vector<std::pair<std::u16string, com_ptr<IParameter>>> rows_in(IGroup* group) {
    std::vector<std::pair<std::u16string, com_ptr<IParameter>>> rows;
    com_ptr<IEnumParameter> parameters;
    EXPECT_EQ(group->EnumParameters(parameters.put()), S_OK);
    for (;;) {
        com_ptr<IParameter> row;
        ULONG fetched = 0;
        if (parameters->Next(1, row.put(), &fetched) != S_OK)
            break;
        WCHAR name[128] = {};
        row->GetName(name, 128);
        rows.emplace_back(name, row);
    }
    return rows;
}

using group_rows = std::pair<std::u16string, std::vector<std::u16string>>;

// Reduces a configuration to titles and labels, so that one comparison covers the number, the
// order and the spelling of groups and rows.
std::vector<group_rows> shown_groups(IConfiguration* configuration) {
    std::vector<group_rows> result;
    for (const auto& group : groups_in(configuration)) {
        WCHAR title[128] = {};
        group->GetName(title, 128);
        group_rows g{title, {}};
        for (const auto& row : rows_in(group.get()))
            g.second.push_back(row.first);
        result.push_back(std::move(g));
    }
    return result;
}

// Searches the groups in order and returns the first row with that label. A miss is recorded as a
// test failure and gives an empty pointer; ADD_FAILURE does not end the test.
com_ptr<IParameter> device_row(IConfiguration* configuration, const std::u16string& name) {
    for (const auto& group : groups_in(configuration))
        for (const auto& row : rows_in(group.get()))
            if (row.first == name)
                return row.second;
    ADD_FAILURE() << "no row " << krx::platform::to_utf8(name);
    return {};
}

// Enters text as a user would and returns the parser's answer. S_OK says that the text could be
// read, not that the value is allowed: 181MHz parses in a row limited to 180MHz and is refused
// later by check_of.
HRESULT type_into(IParameter* row, const char16_t* text) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    // Parse gets the address of the pointer, so a local copy is passed and the position it ends at
    // is dropped.
    const WCHAR* position = text;
    return format->Parse(&position);
}

// Gives the row's current text, edits included. The buffer starts zeroed, so a Format that writes
// nothing reads as an empty string.
std::u16string text_in(IParameter* row) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    WCHAR text[128] = {};
    format->Format(text, 128);
    return text;
}

// The index is a position in the row's option list, not the code in the block: the buffer size
// code 10 is the option at index 3.
HRESULT choose(IParameter* row, LONG index) {
    com_ptr<IOptionFormat> options;
    com_ptr<IParameter>(row).query(options);
    return options->SetSelection(index);
}

// The row's check: empty when it accepts the edited value, else its text.
std::u16string check_of(IParameter* row) {
    // Validate has to come first, since the flags and the error text are read as the state it
    // leaves behind. Bit 0x10 of the flags is taken as the mark of a refused value.
    row->Validate();
    LONG flags = 0;
    row->GetFlags(&flags);
    if (!(flags & 0x10))
        return {};
    WCHAR text[260] = {};
    row->GetErrorText(text, 260);
    return text;
}

// Members are destroyed in reverse order, so the configuration goes before the device it was made
// from.
struct device_bound {
    com_ptr<fake_device_parameters> device;
    com_ptr<IConfiguration> configuration;
};

// The block moves into the fake first, because the configuration is made from the fake's raw
// pointer.
device_bound bind_device(std::uint32_t type, bytes block) {
    device_bound b{fake_device_parameters::make(std::move(block)), {}};
    b.configuration = pelc::make_device_configuration(type, b.device.get());
    return b;
}

} // namespace

TEST(device_configurations, groups_of_each_device_type) {
    const std::vector<std::u16string> mod = {u"Mod Status", u"Mod Alarms", u"Mod Alarm Mask",
                                             u"Mod IF Parameters", u"Mod Data Parameters"};
    const std::vector<std::u16string> demod = {u"Demod Status", u"Demod Alarms", u"Demod Alarm Mask",
                                               u"Demod IF Parameters", u"Demod Data Parameters"};
    // Takes the titles by value, so the shared mod and demod lists stay as they are for the other
    // cases.
    auto with = [](std::vector<std::u16string> titles, const char16_t* last) {
        titles.push_back(last);
        return titles;
    };
    // The row counts stand in the order of the titles. For type 205 the counts 6, 7, 4, 5, 6, 5
    // are the lengths of the six label lists spelled out in the next test.
    struct {
        std::uint32_t type;
        std::vector<std::u16string> titles;
        std::vector<std::size_t> rows;
    } const cases[] = {
        {200, mod, {2, 6, 3, 10, 7}},
        {202, with(mod, u"Mod BUC"), {3, 11, 4, 5, 7, 15}},
        {201, demod, {7, 8, 5, 4, 9}},
        {203, with(demod, u"Demod LNB"), {8, 10, 6, 4, 9, 5}},
        {205, with(demod, u"Demod LNB"), {6, 7, 4, 5, 6, 5}},
        {207, with(demod, u"Demod LNB"), {6, 7, 4, 5, 6, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(pelc::has_device_configuration(c.type));
        const auto b = bind_device(c.type, device_block(c.type));
        std::vector<std::u16string> titles;
        std::vector<std::size_t> rows;
        for (const auto& g : shown_groups(b.configuration.get())) {
            titles.push_back(g.first);
            rows.push_back(g.second.size());
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(rows, c.rows);
    }
    // Types without a configuration are refused twice over: the predicate says no, and the factory
    // throws. The fake's count of reads stays 0, so the refusal comes before the block is fetched
    // and the block's size plays no part.
    for (const std::uint32_t type : {204u, 206u, 17u, 0u, 58u}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(pelc::has_device_configuration(type));
        auto device = fake_device_parameters::make(bytes(61));
        EXPECT_THROW(pelc::make_device_configuration(type, device.get()), com::error);
        EXPECT_EQ(device->gets, 0);
    }
}

TEST(device_configurations, rows_as_the_models_spell_them) {
    const auto b = bind_device(205, device_block(205));
    const std::vector<group_rows> expected = {
        {u"Demod Status",
         {u"Rx Alarm Status", u"Demodulator Lock State", u"Rx EbNo", u"Rx Estimated Bit-Error-Rate",
          u"Rx Frequency Offset", u"LNB Alarm Status"}},
        {u"Demod Alarms",
         {u"Rx AGC Alarm", u"Rx Buffer Underflow Alarm", u"Rx Buffer Overflow Alarm", u"Rx EbNo Alarm",
          u"Rx Demod Lock Alarm", u"LNB Current Alarm", u"LNB Voltage Alarm"}},
        {u"Demod Alarm Mask",
         {u"Rx AGC Alarm Mask", u"Rx EbNo Alarm Mask", u"LNB Alarm Mask", u"Rx Unlock Alarm Mask"}},
        {u"Demod IF Parameters",
         {u"Rx Frequency", u"Rx Spectral Inversion", u"Rx Sweep Range", u"Rx EbNo Alarm Point",
          u"Rx Signal Level"}},
        {u"Demod Data Parameters",
         {u"Rx Data Rate", u"Rx Modulation", u"Rx FEC Type", u"Rx FEC Rate", u"Rx Scrambler",
          u"Rx Data Invert"}},
        {u"Demod LNB",
         {u"LNB Power Control", u"LNB Reference Enable", u"LNB High Current Limit", u"LNB Low Current Limit",
          u"LNB LO Frequency"}},
    };
    EXPECT_EQ(shown_groups(b.configuration.get()), expected);

    // Labels kept as each model spells them.
    const auto i = bind_device(200, device_block(200));
    const auto l = bind_device(202, device_block(202));
    // Group 1 is the alarms and row 5 its sixth label. The comparison is exact and the two
    // modulators differ in this one word, so a label changed in one model must be changed here as
    // well.
    EXPECT_EQ(shown_groups(i.configuration.get())[1].second[5], u"G.703 Biploar Violation");
    EXPECT_EQ(shown_groups(l.configuration.get())[1].second[5], u"G.703 Bipolar Violation");
    const auto di = bind_device(201, device_block(201));
    EXPECT_EQ(shown_groups(di.configuration.get())[1].second[6], u"Rx Zenda Frame Sync larm");
    EXPECT_EQ(shown_groups(di.configuration.get())[0].second[6], u"RX Signal Level");
    const auto dl = bind_device(203, device_block(203));
    EXPECT_EQ(shown_groups(dl.configuration.get())[0].second[6], u"RX Signal Level");
    EXPECT_EQ(shown_groups(dl.configuration.get())[0].second[7], u"LNB Alarm Status");
}

TEST(device_configurations, values_shown_by_type) {
    bytes block = device_block(201);
    // Readings of Eb/N0 are in tenths of a dB; 160 is shown as ">16dB" and not as a plain 16dB.
    block[3] = 160;                          // Rx EbNo
    // 0x0FF9 is stored as the bytes F9 and 0F. F9 read as a signed byte is -7, and the mantissa 15
    // has one decimal place, which gives 1.5E-7.
    put_at<std::uint16_t>(block, 4, 0x0FF9); // exponent -7 in the low byte, mantissa 15
    put_at<std::int32_t>(block, 6, -1500);
    block[10] = 55;
    // The signal level is one signed byte in dBm: -60 is stored as 0xC4 and must not be read back
    // as 196.
    block[12] = static_cast<std::uint8_t>(-60);
    block[46] = 45;
    block[58] = 10; // buffer size code 10: the fourth option
    const auto b = bind_device(201, block);
    // The flags tell settings from readings: the rows holding a setting carry 0x05, plain readings
    // 0x01 and the alarm status 0x21.
    struct {
        const char16_t* row;
        const char16_t* text;
        LONG flags;
    } const cases[] = {
        {u"Rx EbNo", u">16dB", 0x01},
        {u"Rx Estimated Bit-Error-Rate", u"1.5E-7", 0x01},
        {u"Rx Frequency Offset", u"-1.5KHz", 0x01},
        {u"Buffer Fill State", u"55", 0x01},
        {u"RX Signal Level", u"-60dBm", 0x01},
        {u"Rx EbNo Alarm Point", u"4.5dB", 0x05},
        {u"Rx Buffer Size", u"+/- 1024 bits", 0x05},
        {u"Rx Frequency", u"70MHz", 0x05},
        {u"Rx Sweep Range", u"30KHz", 0x05},
        {u"Rx Data Rate", u"2.048Mbps", 0x05},
        {u"Rx Modulation", u"QPSK", 0x05},
        {u"Rx FEC Type", u"Turbo", 0x05},
        {u"Rx FEC Rate", u"3/4 Rate", 0x05},
        {u"Rx Alarm Status", u"OK", 0x21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.row));
        const auto row = device_row(b.configuration.get(), c.row);
        ASSERT_TRUE(row);
        EXPECT_EQ(text_in(row.get()), c.text);
        LONG flags = 0;
        row->GetFlags(&flags);
        EXPECT_EQ(flags, c.flags);
    }
    com_ptr<IOptionFormat> options;
    device_row(b.configuration.get(), u"Rx Buffer Size").query(options);
    // Starts at -1, so a GetSelection that writes nothing cannot pass for a selection.
    LONG index = -1;
    options->GetSelection(&index);
    EXPECT_EQ(index, 3);

    // The estimate only shows: typing into it is refused and changes nothing.
    const auto ber = device_row(b.configuration.get(), u"Rx Estimated Bit-Error-Rate");
    EXPECT_EQ(type_into(ber.get(), u"1.0E-6"), E_NOTIMPL);
    EXPECT_EQ(text_in(ber.get()), u"1.5E-7");
}

TEST(device_configurations, range_and_mode_checks_by_model) {
    // Limits are inclusive, so the cases come close on both sides where it matters: -25dBm is
    // accepted and -25.1dBm refused for type 200. An empty refusal matches what check_of returns
    // for an accepted value.
    struct {
        std::uint32_t type;
        const char16_t* row;
        const char16_t* text;
        const char16_t* refusal; // empty: accepted
    } const cases[] = {
        {200, u"Tx Power Level", u"-25dBm", u""},
        {200, u"Tx Power Level", u"-25.1dBm", u"The value -25.1dBm is less than the limit of -25dBm."},
        {202, u"Tx Power Level", u"-40dBm", u""},
        {202, u"Tx Power Level", u"-40.1dBm", u"The value -40.1dBm is less than the limit of -40dBm."},
        {202, u"Tx Power Level", u"0.1dBm", u"The value 0.1dBm is greater than the limit of 0dBm."},
        {200, u"Tx Frequency", u"180MHz", u""},
        {200, u"Tx Frequency", u"181MHz", u"The value 181MHz is greater than the limit of 180MHz."},
        {202, u"Tx Frequency", u"2GHz", u"The value 2GHz is greater than the limit of 1.95GHz."},
        {203, u"Rx Frequency", u"900MHz", u"The value 900MHz is less than the limit of 950MHz."},
        {205, u"Rx Frequency", u"49MHz", u"The value 49MHz is less than the limit of 50MHz."},
        {207, u"Rx Frequency", u"1.95GHz", u""},
        {201, u"Rx Sweep Range", u"999Hz", u"The value 999Hz is less than the limit of 1KHz."},
        {203, u"Rx Sweep Range", u"33MHz", u"The value 33MHz is greater than the limit of 32MHz."},
        {205, u"Rx Sweep Range", u"33MHz", u""}, // the QX404 models check no sweep range
        {207, u"Rx Sweep Range", u"1Hz", u""},
        {200, u"Tx Data Rate", u"4.5Mbps", u""},
        {200, u"Tx Data Rate", u"4.6Mbps", u"The value 4.6Mbps is greater than the limit of 4.5Mbps."},
        {207, u"Rx Data Rate", u"7Kbps", u"The value 7Kbps is less than the limit of 7.2Kbps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << krx::platform::to_utf8(c.row) << " "
                                        << krx::platform::to_utf8(c.text));
        // Bound afresh for each case, so that no earlier edit can affect the next check.
        const auto b = bind_device(c.type, device_block(c.type));
        const auto row = device_row(b.configuration.get(), c.row);
        ASSERT_TRUE(row);
        // Typing a value out of range still succeeds; the limit is applied by the Validate call
        // inside check_of.
        ASSERT_EQ(type_into(row.get(), c.text), S_OK);
        EXPECT_EQ(check_of(row.get()), c.refusal);
    }

    // The mode rows check the combination through their links: BPSK with Turbo 3/4 is no mode.
    for (const std::uint32_t type : {200u, 201u, 202u, 203u, 205u, 207u}) {
        SCOPED_TRACE(type);
        const char16_t* prefix = type == 200 || type == 202 ? u"Tx " : u"Rx ";
        const auto b = bind_device(type, device_block(type));
        const auto modulation = device_row(b.configuration.get(), std::u16string(prefix) + u"Modulation");
        const auto rate = device_row(b.configuration.get(), std::u16string(prefix) + u"FEC Rate");
        const auto data_rate = device_row(b.configuration.get(), std::u16string(prefix) + u"Data Rate");
        EXPECT_EQ(check_of(modulation.get()), u"");
        // Option 0 is BPSK. The FEC type and rate stay Turbo and 3/4, so the edited row and the
        // untouched data rate row both refuse.
        EXPECT_EQ(choose(modulation.get(), 0), S_OK);
        EXPECT_NE(check_of(modulation.get()), u"");
        EXPECT_EQ(check_of(data_rate.get()), u"unsupported combination of Modulation, & FEC");
        // Turbo BPSK 21/44 is a mode again, and 2.048 Mbit/s above its band.
        EXPECT_EQ(choose(rate.get(), 1), S_OK);
        // A check is computed from the linked rows as they now stand: the modulation row was not
        // touched again, yet choosing another rate clears its refusal. The limits fit 3 million
        // symbols a second: QPSK 3/4 gives 3 x 2 x 3/4 = 4.5 Mbit/s, and BPSK 21/44 gives 3 x
        // 21/44 = 1.431818 Mbit/s.
        EXPECT_EQ(check_of(modulation.get()), u"");
        EXPECT_EQ(check_of(rate.get()), u"");
        EXPECT_EQ(check_of(data_rate.get()),
                  u"The value 2.048Mbps is greater than the limit of 1.431818Mbps.");
    }
}

namespace {

// Holds the outcome of one Apply: on failure the refusal is filled and the block is empty, on
// success the other way round.
struct device_sent {
    HRESULT result;
    std::u16string refusal;
    bytes block;
};

// Binds the given block, lets edit change rows, and applies. The block passed as server is what
// the device holds before the edit, so fields sent along with an edited one take their values from
// it.
template <class Edit>
device_sent apply_edit(std::uint32_t type, bytes server, Edit edit) {
    const auto b = bind_device(type, std::move(server));
    edit(b.configuration.get());
    device_sent s{b.configuration->Apply(), {}, {}};
    // The error text is fetched right after the failure, before another COM call can replace it. A
    // refused Apply must also leave the device unwritten.
    if (FAILED(s.result)) {
        s.refusal = device_error_text();
        EXPECT_TRUE(b.device->written.empty());
    } else {
        // However many rows were edited, they go out in a single write. The expectation does not
        // stop the function, hence the test for an empty list before back().
        EXPECT_EQ(b.device->written.size(), 1u);
        if (!b.device->written.empty())
            s.block = b.device->written.back();
    }
    return s;
}

} // namespace

TEST(device_configurations, changes_blocks_of_single_edits) {
    {
        const device_sent s = apply_edit(200, device_block(200), [](IConfiguration* c) {
            EXPECT_EQ(type_into(device_row(c, u"Tx Frequency").get(), u"72.5MHz"), S_OK);
        });
        // A block sent has the full size of the type's block but is zero except for what changed:
        // here bit 1 of the section at byte 24, and the 64-bit frequency at byte 27.
        bytes expected(56, 0);
        expected[24] = 0x02;
        put_at<std::uint64_t>(expected, 27, 72500000);
        EXPECT_EQ(s.block, expected);
    }
    {
        // The masks go as a set, the QX410I's unshown fourth one included.
        bytes server = device_block(200);
        // Byte 23 is the fourth mask, which has no row in this model. A value other than zero
        // shows that it is carried over from the device and not filled in as 0.
        server[23] = 1;
        const device_sent s = apply_edit(200, server, [](IConfiguration* c) {
            EXPECT_EQ(choose(device_row(c, u"Tx FIFO Alarm Mask").get(), 1), S_OK);
        });
        bytes expected(56, 0);
        // The mask section starts at 19: 0x0F marks all four masks present, and bytes 20 to 23
        // hold them. Byte 21 is the edited FIFO mask, byte 23 the value kept from the device.
        expected[19] = 0x0F;
        expected[21] = 1;
        expected[23] = 1;
        EXPECT_EQ(s.block, expected);

        // With the fourth mask's presence bit cleared, the set cannot be completed from the
        // device's block, so the same edit is refused although its own row is valid.
        records::set_present(server.data() + 19, 3, false);
        const device_sent refused = apply_edit(200, server, [](IConfiguration* c) {
            EXPECT_EQ(choose(device_row(c, u"Tx FIFO Alarm Mask").get(), 1), S_OK);
        });
        EXPECT_TRUE(FAILED(refused.result));
        EXPECT_EQ(refused.refusal,
                  u"The paremeters 'Tx AIS Alarm Mask', 'Tx FIFO Alarm Mask', 'Tx G.703 Alarm "
                  u"Mask' & 'BUC Alarm Mask' must be set.");
    }
    {
        // BUC LO frequency alone; the BUC's readings are never sent.
        const device_sent s = apply_edit(202, device_block(202), [](IConfiguration* c) {
            EXPECT_EQ(type_into(device_row(c, u"BUC LO Frequency").get(), u"-5150MHz"), S_OK);
            EXPECT_EQ(type_into(device_row(c, u"BUC Voltage").get(), u"24V"), S_OK);
            EXPECT_EQ(type_into(device_row(c, u"BUC Output Power Level").get(), u"2W"), S_OK);
        });
        bytes expected(83, 0);
        // Bit 4 of the section at byte 55 is the LO frequency, stored at byte 65 as a signed
        // 16-bit number of MHz. The two readings also accept typed text, but leave neither a
        // presence bit nor a value here.
        expected[55] = 0x10;
        put_at<std::int16_t>(expected, 65, -5150);
        EXPECT_EQ(s.block, expected);
    }
    {
        const device_sent s = apply_edit(207, device_block(207), [](IConfiguration* c) {
            EXPECT_EQ(choose(device_row(c, u"Rx Unlock Alarm Mask").get(), 1), S_OK);
            EXPECT_EQ(choose(device_row(c, u"LNB Power Control").get(), 2), S_OK);
        });
        bytes expected(61, 0);
        // Edits in two groups share one block. The mask brings its whole set along (0x0F at 20,
        // the chosen value in the fourth place at 24), while the LNB power control goes alone as
        // bit 0 at 51 with its value 2 at 52.
        expected[20] = 0x0F;
        expected[24] = 1;
        expected[51] = 0x01;
        expected[52] = 2;
        EXPECT_EQ(s.block, expected);
    }
    {
        const device_sent s = apply_edit(203, device_block(203), [](IConfiguration* c) {
            EXPECT_EQ(choose(device_row(c, u"LNB Alarm Mask").get(), 1), S_OK);
        });
        bytes expected(71, 0);
        // This model has six masks, so the set is 0x3F. The masks fill bytes 26 to 31 and the LNB
        // mask is the fifth, at byte 30.
        expected[25] = 0x3F;
        expected[30] = 1;
        EXPECT_EQ(s.block, expected);
    }
}

TEST(device_configurations, identities_of_objects_and_faces) {
    const auto b = bind_device(203, device_block(203));
    const auto text_row = device_row(b.configuration.get(), u"Rx Frequency");
    const auto option_row = device_row(b.configuration.get(), u"Rx Modulation");

    com_ptr<IOptionFormat> options;
    // Option rows offer both formats, text rows the string format alone; callers can tell the
    // kinds apart by this query.
    EXPECT_EQ(text_row.query(options), E_NOINTERFACE);
    ASSERT_EQ(option_row.query(options), S_OK);
    com_ptr<IStringFormat> format;
    ASSERT_EQ(option_row.query(format), S_OK);
    // Every face of a row is one object with one count: a reference taken through one face is given back
    // through another.
    EXPECT_TRUE(com_ptr<IUnknown>(format.get()).is_same_object(options.get()));
    // Adds a reference through one face and gives it back through another. With a count per face,
    // one would be released too early and the other would leak.
    format->AddRef();
    options->Release(); // the holder still releases its own reference at the end

    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(b.configuration.query(container), S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IConfigurationEvents, point.put()), S_OK);
    com_ptr<IConfiguration> from_point;
    // A connection point is an object with an identity of its own, so it must not answer for the
    // configuration. The container, queried next, is a face of the configuration itself.
    EXPECT_EQ(point.query(from_point), E_NOINTERFACE);
    com_ptr<IConfiguration> from_container;
    EXPECT_EQ(container.query(from_container), S_OK);
    EXPECT_TRUE(from_container.is_same_object(b.configuration.get()));
    IUnknown* nothing = nullptr;
    EXPECT_EQ(b.configuration->QueryInterface(IID_IConfiguration, nullptr), E_POINTER);
    EXPECT_EQ(b.configuration->QueryInterface(IID_IParameter, reinterpret_cast<void**>(&nothing)),
              E_NOINTERFACE);
}

TEST(device_configurations, device_type_tests) {
    namespace types = pelc::device_types;
    // 0x1C8 is 456, whose low byte is 0xC8, or 200. A predicate that narrowed the type to eight
    // bits would take it for a modulator.
    struct {
        std::uint32_t type;
        bool modem, demodulator, qx410, qx410i, qx410l, qx404;
    } const cases[] = {
        {200, true, false, true, true, false, false},      {201, true, true, true, true, false, false},
        {202, true, false, true, false, true, false},      {203, true, true, true, false, true, false},
        {205, true, true, false, false, false, true},      {207, true, true, false, false, false, true},
        {204, false, false, false, false, false, false},   {206, false, false, false, false, false, false},
        {17, false, false, false, false, false, false},    {0, false, false, false, false, false, false},
        {199, false, false, false, false, false, false},   {208, false, false, false, false, false, false},
        {0x1C8, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(types::is_modem(c.type), c.modem);
        EXPECT_EQ(types::is_demodulator(c.type), c.demodulator);
        // Modulators are the modems that are not demodulators, so the table needs no column for
        // them. The same table ties having a configuration to being a modem.
        EXPECT_EQ(types::is_modulator(c.type), c.modem && !c.demodulator);
        EXPECT_EQ(types::is_qx410(c.type), c.qx410);
        EXPECT_EQ(types::is_qx410i(c.type), c.qx410i);
        EXPECT_EQ(types::is_qx410l(c.type), c.qx410l);
        EXPECT_EQ(types::is_qx404(c.type), c.qx404);
        EXPECT_EQ(pelc::has_device_configuration(c.type), c.modem);
    }
}
