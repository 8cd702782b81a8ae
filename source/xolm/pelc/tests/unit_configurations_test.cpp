/*
 * Checks which groups and rows a unit's configuration shows and which bytes it sends back, over a
 * fake device holding the unit's record as a raw block. bind gives the fake a block and builds the
 * configuration, which reads it once; helpers then walk groups and rows through the COM
 * enumerators. Edits go into a row's string or option format and stay there until Apply, which
 * writes a block of the same size with the presence bits and values of the fields to change.
 * Expected blocks are built by hand from byte offsets, so they depend on the record layout.
 */
#include "unit_configurations.h"

#include <panekit/testing/fake_device_parameters.h>

#include <xolm/core/unit_records.h>

#include <foundation/com/error.h>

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

// Takes this thread's error object, which also clears it, so a second call finds nothing until
// another error is set. No object or no description gives an empty text.
std::u16string error_info_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    info->Release();
    return result;
}

// A unit's block with every field of the layout present and its bytes zero.
bytes all_present(const records::record_layout& layout) {
    bytes block(layout.size, 0);
    // Presence bits count from the start of their own section, so the section's offset goes into
    // the address, not into the bit.
    for (const auto& section : layout.sections)
        for (const auto& field : section.fields)
            records::set_present(block.data() + section.offset, field.bit, true);
    return block;
}

// Dereferences the lookup's result directly, so the type must be one that has a layout; the tests
// pass '4' to '9'.
const records::record_layout& layout_of(char unit_type) {
    return *records::unit_record_layout(unit_type);
}

struct shown_group {
    std::u16string title;
    std::vector<std::u16string> rows;

    friend bool operator==(const shown_group&, const shown_group&) = default;
};

std::vector<std::pair<std::u16string, com_ptr<IParameter>>> unit_rows_in(IGroup* group) {
    std::vector<std::pair<std::u16string, com_ptr<IParameter>>> rows;
    com_ptr<IEnumParameter> parameters;
    EXPECT_EQ(group->EnumParameters(parameters.put()), S_OK);
    for (;;) {
        com_ptr<IParameter> row;
        ULONG fetched = 0;
        // One row per call; an answer other than S_OK ends the walk, which takes in S_FALSE at the
        // end of the list.
        if (parameters->Next(1, row.put(), &fetched) != S_OK)
            break;
        WCHAR name[128] = {};
        row->GetName(name, 128);
        rows.emplace_back(name, row);
    }
    return rows;
}

std::vector<com_ptr<IGroup>> groups_of(IConfiguration* configuration) {
    std::vector<com_ptr<IGroup>> groups;
    com_ptr<IEnumGroup> list;
    EXPECT_EQ(configuration->EnumGroups(list.put()), S_OK);
    for (;;) {
        com_ptr<IGroup> group;
        ULONG fetched = 0;
        if (list->Next(1, group.put(), &fetched) != S_OK)
            break;
        groups.push_back(group);
    }
    return groups;
}

std::vector<shown_group> shown_unit_groups(IConfiguration* configuration) {
    std::vector<shown_group> result;
    for (const auto& group : groups_of(configuration)) {
        WCHAR title[128] = {};
        group->GetName(title, 128);
        shown_group g{title, {}};
        for (const auto& row : unit_rows_in(group.get()))
            g.rows.push_back(row.first);
        result.push_back(std::move(g));
    }
    return result;
}

// Returns the first match in display order and looks at row names alone: Unit Test Mode is a group
// title as well as a row, and the row is what comes back. Without a match the test is marked
// failed and the pointer is null.
com_ptr<IParameter> row_named(IConfiguration* configuration, const std::u16string& name) {
    for (const auto& group : groups_of(configuration))
        for (const auto& row : unit_rows_in(group.get()))
            if (row.first == name)
                return row.second;
    ADD_FAILURE() << "no row " << krx::platform::to_utf8(name);
    return {};
}

HRESULT parse(IParameter* row, const char16_t* text) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    const WCHAR* position = text;
    return format->Parse(&position);
}

HRESULT select(IParameter* row, LONG index) {
    com_ptr<IOptionFormat> options;
    com_ptr<IParameter>(row).query(options);
    return options->SetSelection(index);
}

// Keeps the fake next to the configuration so that a test can look at gets and written afterwards.
struct bound {
    com_ptr<fake_device_parameters> unit;
    com_ptr<IConfiguration> configuration;
};

// The block is moved into the fake before the configuration is made, because making it reads the
// block and throws when the read fails.
bound bind(char unit_type, bytes block) {
    bound b{fake_device_parameters::make(std::move(block)), {}};
    b.configuration = pelc::make_unit_configuration(unit_type, b.unit.get());
    return b;
}

// The lists further down copy these groups during start-up, in order of definition, so a group
// must stay above the lists that name it.
const shown_group qx410_status{
    u"Unit Status",
    {u"Unit Model Number", u"Turbo Installed", u"Reed-Solomon Installed", u"Unit Serial Number",
     u"Unit Software Version Number", u"Unit Circuit ID", u"Unit Alarm Status", u"Unit Test Status",
     u"Unit Temperature", u"Unit Redundancy Mode", u"Unit Online State", u"Reference 2E7 option Installed",
     u"Reference 2E8 option Installed", u"PS 150W option Installed", u"PS 100W option Installed",
     u"Qam8 or 8PSK Installed", u"Qam16 Installed", u"LDPC Installed", u"Ext Reference Alarm Status"}};
const shown_group alarms{u"Unit Alarms",
                         {u"+5V Alarm", u"+12V Alarm", u"-5V Alarm", u"+23V Alarm", u"-12V Alarm",
                          u"Tx Synthesizer Alarm", u"Rx 1st LO synth Alarm", u"Rx 2nd LO synth Alarm",
                          u"Ext Ref PLL Alarm", u"EEPROM Checksum Alarm"}};
const shown_group ethernet{u"Unit Ethernet",
                           {u"Unit IP Address", u"Unit IP Mask", u"Unit Ethernet MAC Address"}};
const shown_group reference{u"Unit Reference", {u"Ext Ref Frequency", u"Ext Ref Alarm Mask"}};
const std::vector<shown_group> qx410_groups = {
    qx410_status,
    alarms,
    {u"Unit Interface/Framing",
     {u"Terrestrial Interface", u"Framing Mode", u"Zenda Mode", u"Zenda Address", u"T1 Line Build Out"}},
    {u"Unit RC Configuration",
     {u"Front Panel Enable", u"Unit Local/Remote Mode", u"Unit RC Address", u"Unit RC Interface",
      u"Unit RC Baudrate", u"Unit RC Format"}},
    {u"Unit Test Mode", {u"Unit Test Mode"}},
    reference,
    ethernet,
};
const shown_group qx404_status{u"Unit Status",
                               {u"Unit Model Number", u"Unit Serial Number", u"Unit Software Version Number",
                                u"Unit Circuit ID", u"Unit Alarm Status", u"Unit Temperature",
                                u"Reference 2E7 option Installed", u"Reference 2E8 option Installed",
                                u"Ext Reference Alarm Status", u"Unit Type"}};
const shown_group store_load{u"Unit Config Store/Load",
                             {u"Configuration Store Location", u"Configuration Load Location"}};
// Has the events log where qx404l_groups has the reference group; the other four groups are
// shared.
const std::vector<shown_group> qx404i_groups = {
    qx404_status,
    alarms,
    store_load,
    {u"Unit Events Log", {u"Unread Events Flag", u"Event Log Item"}},
    ethernet};
const std::vector<shown_group> qx404l_groups = {qx404_status, alarms, store_load, reference, ethernet};

} // namespace

TEST(unit_configurations, groups_and_rows_of_each_unit_type) {
    const struct {
        char type;
        const std::vector<shown_group>* groups;
    } cases[] = {
        {'4', &qx410_groups},  {'5', &qx410_groups},  {'6', &qx404i_groups},
        {'9', &qx404i_groups}, {'7', &qx404l_groups}, {'8', &qx404l_groups},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(pelc::has_unit_configuration(c.type));
        const auto b = bind(c.type, all_present(layout_of(c.type)));
        EXPECT_EQ(shown_unit_groups(b.configuration.get()), *c.groups);
        EXPECT_EQ(b.unit->gets, 1);
        EXPECT_TRUE(b.unit->written.empty());
    }
    // '3' and ':' lie right outside '4' to '9' in ASCII, and char(0x80) is negative where char is
    // signed, which matters if the type is ever used as an index.
    for (const char type : {'3', ':', '\0', char(0x80)}) {
        SCOPED_TRACE(int(type));
        EXPECT_FALSE(pelc::has_unit_configuration(type));
        auto unit = fake_device_parameters::make(bytes(165));
        try {
            pelc::make_unit_configuration(type, unit.get());
            ADD_FAILURE() << "a configuration for a type without one";
        } catch (const com::error& e) {
            EXPECT_EQ(e.hr, E_INVALIDARG);
        }
        // The type is checked before the device is asked for its block.
        EXPECT_EQ(unit->gets, 0);
    }
}

TEST(unit_configurations, row_flags_and_forms_by_model) {
    // Flags depend on the model as well as the row: Unit IP Address has 0x05 on a '6' and 0x01 on
    // a '5'. A null text means that the row's text is not compared.
    struct {
        char type;
        const char16_t* row;
        LONG flags; // unchanged, so 0x02 clear
        const char16_t* text;
    } const cases[] = {
        {'5', u"Unit Circuit ID", 0x05, u""},
        {'5', u"Unit Model Number", 0x01, u""},
        {'5', u"Unit IP Address", 0x01, u"0.0.0.0"},
        {'4', u"Unit IP Mask", 0x01, u"0.0.0.0"},
        {'6', u"Unit IP Address", 0x05, u"0.0.0.0"},
        {'7', u"Unit IP Mask", 0x05, u"0.0.0.0"},
        {'7', u"Unit Ethernet MAC Address", 0x01, u"000000-000000"},
        {'4', u"Unit Alarm Status", 0x21, u"OK"},
        {'9', u"EEPROM Checksum Alarm", 0x21, u"OK"},
        {'4', u"Turbo Installed", 0x01, u"Not Installed"},
        {'5', u"Unit Serial Number", 0x01, u"0"},
        {'5', u"Unit Temperature", 0x01, u"0"},
        {'4', u"Zenda Address", 0x05, u"0"},
        {'4', u"Terrestrial Interface", 0x05, u"EIA422/EIA530 DCE"},
        {'5', u"Unit Test Mode", 0x05, nullptr},
        {'8', u"Configuration Store Location", 0x05, nullptr},
        {'6', u"Unread Events Flag", 0x01, u"None"},
        {'6', u"Unit Type", 0x01, u"0"},
        {'8', u"Ext Ref Alarm Mask", 0x05, u"Unmasked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << krx::platform::to_utf8(c.row));
        const auto b = bind(c.type, all_present(layout_of(c.type)));
        const auto row = row_named(b.configuration.get(), c.row);
        ASSERT_TRUE(row);
        LONG flags = 0;
        row->GetFlags(&flags);
        EXPECT_EQ(flags, c.flags);
        if (c.text) {
            com_ptr<IStringFormat> format;
            row.query(format);
            WCHAR text[64] = {};
            EXPECT_EQ(format->Format(text, 64), S_OK);
            EXPECT_EQ(std::u16string(text), c.text);
        }
    }
}

TEST(unit_configurations, an_alarm_row_reports_its_state) {
    bytes block = all_present(layout_of('4'));
    // The value 1 adds 0x40 to the row's 0x21, giving 0x61; its neighbour must stay at 0x21.
    block[70] = 1; // +5V Alarm
    const auto b = bind('4', block);
    LONG flags = 0;
    row_named(b.configuration.get(), u"+5V Alarm")->GetFlags(&flags);
    EXPECT_EQ(flags, 0x61);
    row_named(b.configuration.get(), u"+12V Alarm")->GetFlags(&flags);
    EXPECT_EQ(flags, 0x21);
}

namespace {

// The changes block an edit sends, or the refusal's text with nothing sent.
struct sent {
    HRESULT result;
    std::u16string refusal;
    bytes block;
};

// Runs one edit against a fresh device. The refusal's text is fetched right after Apply fails,
// before another COM call can replace the error object. A refusal must leave written empty; a
// success must add exactly one block.
template <class Edit>
sent apply_after(char unit_type, bytes server, Edit edit) {
    const auto b = bind(unit_type, std::move(server));
    edit(b.configuration.get());
    sent s{b.configuration->Apply(), {}, {}};
    if (FAILED(s.result)) {
        s.refusal = error_info_text();
        EXPECT_TRUE(b.unit->written.empty());
    } else {
        EXPECT_EQ(b.unit->written.size(), 1u);
        if (!b.unit->written.empty())
            s.block = b.unit->written.back();
    }
    return s;
}

// Copies the bytes in the machine's own order; memcpy because offsets such as 119 are not aligned
// for the type. offset plus the value's size must lie within block.
template <class T>
void put(bytes& block, std::size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

} // namespace

TEST(unit_configurations, changes_blocks_of_single_edits) {
    const auto circuit = [](IConfiguration* c) {
        EXPECT_EQ(parse(row_named(c, u"Unit Circuit ID").get(), u"LINK 7"), S_OK);
    };
    {
        const sent s = apply_after('5', all_present(layout_of('5')), circuit);
        bytes expected(165, 0);
        // 0x20 in the section's first byte marks the circuit ID as present and its text starts at
        // byte 30; the bytes after the six characters stay zero.
        expected[0] = 0x20;
        std::memcpy(expected.data() + 30, "LINK 7", 6);
        EXPECT_EQ(s.block, expected);
    }
    {
        const sent s = apply_after('9', all_present(layout_of('9')), circuit);
        bytes expected(132, 0);
        // The same row sits elsewhere in this family's record: bit 0x08, with its text at byte 27.
        expected[0] = 0x08;
        std::memcpy(expected.data() + 27, "LINK 7", 6);
        EXPECT_EQ(s.block, expected);
    }
    {
        // The QX404L's IP mask goes alone, with nothing else of its section.
        const sent s = apply_after('8', all_present(layout_of('8')), [](IConfiguration* c) {
            EXPECT_EQ(parse(row_named(c, u"Unit IP Mask").get(), u"255.255.0.0"), S_OK);
        });
        bytes expected(132, 0);
        expected[114] = 0x02;
        put<std::uint32_t>(expected, 119, 0xFFFF0000);
        EXPECT_EQ(s.block, expected);
    }
    {
        // On a QX410 the address only shows: an edit of it is never sent.
        const sent s = apply_after('4', all_present(layout_of('4')), [](IConfiguration* c) {
            // Parse takes the text even so; it is the block that leaves the address out. The
            // second edit gives Apply something to send, as apply_after expects a block.
            EXPECT_EQ(parse(row_named(c, u"Unit IP Address").get(), u"10.0.0.9"), S_OK);
            EXPECT_EQ(parse(row_named(c, u"Zenda Address").get(), u"513"), S_OK);
        });
        bytes expected(165, 0);
        expected[80] = 0x08;
        // 513 is 0x0201: its two bytes differ, so a swapped or shortened value would be noticed.
        put<std::uint16_t>(expected, 84, 513);
        EXPECT_EQ(s.block, expected);
    }
    {
        const sent s = apply_after('4', all_present(layout_of('4')), [](IConfiguration* c) {
            EXPECT_EQ(select(row_named(c, u"Ext Ref Alarm Mask").get(), 1), S_OK);
            EXPECT_EQ(select(row_named(c, u"Unit RC Format").get(), 2), S_OK);
        });
        bytes expected(165, 0);
        // Two edits in different sections share one block, with a presence byte for each section
        // at 87 and 143 and the chosen numbers at 94 and 145.
        expected[87] = 0x20;
        expected[94] = 2;
        expected[143] = 0x02;
        expected[145] = 1;
        EXPECT_EQ(s.block, expected);
    }
}

TEST(unit_configurations, the_store_and_load_locations_go_together) {
    bytes server = all_present(layout_of('7'));
    server[72] = 3;
    const auto store = [](IConfiguration* c) {
        EXPECT_EQ(select(row_named(c, u"Configuration Store Location").get(), 1), S_OK);
    };
    const sent s = apply_after('7', server, store);
    EXPECT_EQ(s.result, S_OK);
    bytes expected(132, 0);
    // Editing the store location marks both fields, 0x01 + 0x02 = 0x03, and the load location goes
    // back with the 3 that was read.
    expected[70] = 0x03;
    expected[71] = 1;
    expected[72] = 3;
    EXPECT_EQ(s.block, expected);

    // The unit did not report the load location: nothing is sent.
    records::set_present(server.data() + 70, 1, false);
    const sent refused = apply_after('6', server, store);
    EXPECT_TRUE(FAILED(refused.result));
    EXPECT_EQ(refused.refusal,
              u"The paremeters 'Configuration Store Location' & 'Configuration Load Location' must be set.");
}

TEST(unit_configurations, a_failed_read_gives_no_configuration) {
    auto unit = fake_device_parameters::make(bytes(132));
    unit->get_result = E_ACCESSDENIED;
    try {
        pelc::make_unit_configuration('7', unit.get());
        ADD_FAILURE() << "bound without its block";
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_ACCESSDENIED);
    }
    // A block of the other family's size is refused by the device.
    auto small = fake_device_parameters::make(bytes(132));
    // A '4' has a record of 165 bytes, and the fake holds 132.
    EXPECT_THROW(pelc::make_unit_configuration('4', small.get()), com::error);
}
