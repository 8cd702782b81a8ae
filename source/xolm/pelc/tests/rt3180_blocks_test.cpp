// The RT3180 unit's, modulator's and demodulator's parameter blocks over the fake device of the UI test kit:
// the catalogues (groups and rows, written by hand), the rows' flags and texts by value type, what typed
// texts store, the changes blocks of Apply against hand-written bytes (the unit's IP trio and trap pair
// included), Refresh keeping unsent edits, and a failed first read.
#include "rt3180_blocks.h"

#include <panekit/testing/fake_device_parameters.h>

#include <xolm/core/rt3180_layout.h>

#include <foundation/com/error.h>

#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using krx::com::com_ptr;
using panekit::testing::fake_device_parameters;
using namespace ui::config;
using pelc::rt3180::block_kind;
namespace layouts = tarnwick::parameters::rt3180_layout;

namespace {

using bytes = std::vector<std::uint8_t>;

// Takes the calling thread's COM error object and returns its description, or an empty text when
// there is none. GetErrorInfo hands the object over and clears it from the thread, so a message
// can be read once, right after the call that failed; a second call in a row gives an empty text.
std::u16string error_info_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    // GetDescription allocates the text and the caller owns it, so it is copied before being
    // freed. A null text becomes an empty string, and SysFreeString accepts null.
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    info->Release();
    return result;
}

// Maps a kind to the layout its helpers take sizes and presence bits from. The demodulator is the
// default branch, so a kind added later would silently get the demodulator's layout until it has a
// case of its own.
const tarnwick::parameters::record_layout& layout_of(block_kind kind) {
    switch (kind) {
    case block_kind::unit:
        return layouts::unit;
    case block_kind::modulator:
        return layouts::modulator;
    default:
        return layouts::demodulator;
    }
}

// A block with every field present and its bytes zero.
bytes all_present(block_kind kind) {
    const auto& layout = layout_of(kind);
    // The block starts with presence bits and values all zero. The loops below then set presence
    // bits, counted from the start of each section: a field with bit 8 lands in the section's
    // second byte (8 / 8 = 1) as mask 0x01 (8 % 8 = 0).
    bytes block(layout.size, 0);
    for (const auto& section : layout.sections)
        for (const auto& field : section.fields)
            block[section.offset + field.bit / 8] |= static_cast<std::uint8_t>(1u << (field.bit % 8));
    return block;
}

// What bind() hands a test: the device, the configuration made over it and the rows found in it.
// Members are destroyed in reverse order, so the rows are released before the configuration and
// the configuration before the device.
struct bound {
    com_ptr<fake_device_parameters> device;
    com_ptr<IConfiguration> configuration;
    // The rows by label; a label that occurs twice keeps its first row under it and its second under
    // "label#2".
    std::map<std::u16string, com_ptr<IParameter>> rows;
    // Titles and row labels in the order they were enumerated, duplicates kept as they are, so
    // that the whole value can be compared with a hand-written group_list.
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> groups;

    // Looks a row up by its label. An unknown label is recorded as a failure without stopping the
    // test and comes back as an empty pointer, so the loops over cases assert the row before they
    // use it.
    com_ptr<IParameter> operator[](const std::u16string& label) const {
        auto found = rows.find(label);
        if (found == rows.end()) {
            ADD_FAILURE() << "no row " << krx::platform::to_utf8(label);
            return {};
        }
        return found->second;
    }
};

// Builds the configuration over a fake device holding the given block, then walks its groups and
// their rows one at a time. Making the configuration already performs the first read, so the block
// has to be complete before this call; what a test changes on the device afterwards is seen by
// later calls.
bound bind(block_kind kind, bytes block) {
    bound b{fake_device_parameters::make(std::move(block)), {}, {}, {}};
    b.configuration = pelc::rt3180::make_configuration(kind, b.device.get());
    com_ptr<IEnumGroup> groups;
    EXPECT_EQ(b.configuration->EnumGroups(groups.put()), S_OK);
    for (;;) {
        com_ptr<IGroup> group;
        ULONG fetched = 0;
        // The enumerators are asked for one item at a time; any answer but S_OK, such as the
        // S_FALSE of an exhausted COM enumerator, ends the loop.
        if (groups->Next(1, group.put(), &fetched) != S_OK)
            break;
        WCHAR title[128] = {};
        group->GetName(title, 128);
        b.groups.emplace_back(title, std::vector<std::u16string>{});
        com_ptr<IEnumParameter> parameters;
        EXPECT_EQ(group->EnumParameters(parameters.put()), S_OK);
        for (;;) {
            com_ptr<IParameter> row;
            if (parameters->Next(1, row.put(), &fetched) != S_OK)
                break;
            WCHAR name[128] = {};
            row->GetName(name, 128);
            // The catalogue keeps the plain label; the "#2" below goes into the lookup key alone.
            // Otherwise the comparison with the hand-written groups would fail on repeated labels.
            b.groups.back().second.push_back(name);
            std::u16string key = name;
            // "Re-Initialize Unread Pointer" occurs in both the events log and the statistics log
            // of the unit, so the second is found as "Re-Initialize Unread Pointer#2". A third row
            // with the same label would not be stored, because emplace keeps the entry already
            // there.
            if (b.rows.count(key))
                key += u"#2";
            b.rows.emplace(key, row);
        }
    }
    return b;
}

// Validates first, because the out-of-limits bit (0x10) is judged by Validate and could otherwise
// be out of date. Compare is not called here, so a test that expects the changed bit (0x02) to
// drop after Apply calls Compare itself.
LONG flags_of(IParameter* row) {
    LONG flags = 0;
    EXPECT_EQ(row->Validate(), S_OK);
    EXPECT_EQ(row->GetFlags(&flags), S_OK);
    return flags;
}

std::u16string text_of(IParameter* row) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    WCHAR text[260] = {};
    EXPECT_EQ(format->Format(text, 260), S_OK);
    return text;
}

// Types a text into a row. Parse moves the position past what it has read, and rest receives that
// position. It points into the caller's own text, so it stays valid as long as that text does.
HRESULT parse(IParameter* row, const char16_t* text, const WCHAR** rest = nullptr) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    const WCHAR* position = text;
    const HRESULT hr = format->Parse(&position);
    if (rest)
        *rest = position;
    return hr;
}

// Selects by position in the option list, which need not be the stored code. Position 0 of "Snmp
// Trap Version" stores 1, for example, while a stored 0 matches no option.
HRESULT select(IParameter* row, LONG index) {
    com_ptr<IOptionFormat> options;
    com_ptr<IParameter>(row).query(options);
    return options->SetSelection(index);
}

std::vector<std::u16string> options_of(IParameter* row) {
    com_ptr<IOptionFormat> options;
    com_ptr<IParameter>(row).query(options);
    LONG count = 0;
    EXPECT_EQ(options->GetOptionCount(&count), S_OK);
    std::vector<std::u16string> labels;
    // Labels are collected in position order, so the index of a label in the result is the index
    // select() takes.
    for (LONG i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        EXPECT_EQ(options->GetOptionText(i, text, 64), S_OK);
        labels.push_back(text);
    }
    return labels;
}

// The block zeroed with the given bytes set: {offset, value}.
bytes written_block(block_kind kind, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    // Gives the bytes expected of one write. The caller has to list the presence bits along with
    // the values, since nothing is derived from the layout except the size; an empty list stands
    // for a write that carries no field.
    bytes block(layout_of(kind).size, 0);
    for (const auto& [offset, value] : set)
        block[offset] = value;
    return block;
}

using group_list = std::vector<std::pair<std::u16string, std::vector<std::u16string>>>;

// Compared for exact equality, so the order of groups and rows counts as much as their spelling.
// The last two groups have no rows but must still be enumerated. The row counts 5 + 16 + 6 + 8 +
// 21 + 4 + 7 + 2 add up to the 69 the catalogue test expects.
const group_list unit_groups = {
    {u"Unit Status",
     {u"Unit Alarm Status", u"Temperature", u"Serial Number", u"Model Number", u"Firmware Revision"}},
    {u"Unit Options",
     {u"FEC Card 1", u"FEC Card 2", u"Option Card", u"Data Rate Option", u"High Order Modulation",
      u"Reed-Solomon Codec Option", u"Asymmetrical Loop Timing", u"AUPC Option Installed",
      u"Async Option Installed", u"Duo Option Installed", u"DEMC Option Installed", u"QoS Option Installed",
      u"Header Compression Option Installed", u"Payload Compression Option Installed",
      u"mgmtsec Option Installed", u"TWcomp Option Installed"}},
    {u"Unit Configuration",
     {u"Modem Operating Mode", u"Modem RF Band", u"Modem Data Interface", u"Modem Reference Clock",
      u"Mask EbNo Alarm", u"Mask Unlock Alarm"}},
    {u"Unit Ethernet Remote Control",
     {u"Unit IP Address", u"Unit Subnet Mask", u"Unit Default Gateway", u"Unit Mac Address",
      u"SNMP Trap Destination 1", u"SNMP Trap Destination 2", u"Snmp Trap Community", u"Snmp Trap Version"}},
    {u"Unit Alarms",
     {u"+5.0V Power",
      u"+3.3V Power",
      u"+2.5V Power",
      u"+1.5V Power",
      u"+12.0V Power",
      u"-12.0V Power",
      u"+18.0 Power",
      u"Cooling Fan",
      u"External Reference",
      u"192MHz Clock Unlocked",
      u"10MHz Clock Unlock",
      u"MnC FPGA Not Loaded",
      u"Mod FPGA Not Loaded",
      u"Demod FPGA Not Loaded",
      u"Decoder FPGA Not Loaded",
      u"Tx Intf FPGA Not Loaded",
      u"Rx Intf FPGA Not Loaded",
      u"FEC1 FPGA Not Loaded",
      u"FEC2 FPGA Not Loaded",
      u"Option Card FPGA Not Loaded",
      u"FPGA DCMs Not Loaded"}},
    {u"Unit Events Log",
     {u"Unread Events Flag", u"Event Log Item", u"Clear Events Log", u"Re-Initialize Unread Pointer"}},
    {u"Unit Statistics Log",
     {u"Unread Statistics Flag", u"Statistics Sample Interval", u"Log Item, Minimum EbNo",
      u"Log Item, Average EbNo", u"Log Item, Date/Time Stamp", u"Re-Initialize Unread Pointer",
      u"Clear All Stored Statistics"}},
    {u"Unit Utilities", {u"Modem Test Mode", u"Loopback Test Mode"}},
    {u"Unit AUPC Parameters", {}},
    {u"Unit BERT", {}},
};

// The rows add up as 2 + 8 + 4 + 15 = 29. The data rows are not in the demodulator's order: the
// overhead type comes twelfth here and first there, so neither list can be derived from the other
// by swapping Tx for Rx.
const group_list modulator_groups = {
    {u"Modulator Status", {u"Tx Alarm Status", u"Tx Data Fault"}},
    {u"Modulator Alarms",
     {u"Tx Symbol Clock Unlock", u"Tx RF Synthesizer Unlock", u"Tx No IQ Activity",
      u"Tx Nyquist Filter Clipping", u"Tx Clock PLL Not Locked", u"Tx Intf Terrestrial Clock",
      u"Tx Intf SCT PLL Unlock", u"Tx Intf No Data Activity"}},
    {u"Modulator IF Parameters",
     {u"Tx Carrier State", u"Tx Frequency", u"Tx Power Level", u"Tx Spectrum Invert"}},
    {u"Modulator Data Parameters",
     {u"Tx Data Rate", u"Tx Modulation", u"Tx FEC Type", u"Tx FEC Rate", u"Tx Scrambler", u"Tx Clock Source",
      u"Tx Data Invert", u"Tx Clock Invert", u"Tx Differential Encoding", u"Tx SCT Clock Reference",
      u"Tx BPSK Data Ordering", u"Tx Overhead Type", u"Tx Reed-Solomon Encoding",
      u"Tx Reed-Solomon Code Word", u"Tx Reed-Solomon Interleaver Depth"}},
};

// The rows add up as 7 + 15 + 5 + 13 = 40.
const group_list demodulator_groups = {
    {u"Demod Status",
     {u"Rx Alarm Status", u"Rx Estimated Bit-Error-Rate", u"Rx Buffer Fill State", u"Rx Frequency Offset",
      u"Rx Signal Level", u"Rx EbNo", u"Rx Data Fault"}},
    {u"Demod Alarms",
     {u"Rx IF Unlock Alarm", u"Rx Data Decoder Unlock Alarm", u"Rx Synthesizer Unlock Alarm",
      u"Rx No IQ Activity Alarm", u"Rx Interface Demux Unlock Alarm", u"Rx Interface Buffer Fault",
      u"Rx Interface Buffer About To Slip Alarm", u"Rx Buffer Overflow Alarm", u"Rx Buffer Underflow Alarm",
      u"Rx Interface Buffer PLL Unlock Alarm", u"Rx Interface Buf Clk Ref Activity Alarm",
      u"Rx Interface Data AIS Alarm", u"Rx EbNo Threshold Alarm", u"Power > 40 dBc", u"Power > 20 dBm"}},
    {u"Demod IF Parameters",
     {u"Rx Frequency", u"Rx Spectrum Invert", u"Rx Demod Acquisition Sweep Width", u"Rx EbNo Alarm Point",
      u"Rx Reacquisition Time"}},
    {u"Demod Data Parameters",
     {u"Rx Overhead Type", u"Rx Data Rate", u"Rx Modulation", u"Rx FEC Type", u"Rx FEC Rate",
      u"Rx Reed-Solomon Decoding", u"Rx Reed-Solomon Code Word", u"Rx Reed-Solomon Interleaver Depth",
      u"Rx Descrambler", u"Rx Differential Encoding", u"Rx Clock Invert", u"Rx Data Invert",
      u"Rx BPSK Data Ordering"}},
};

} // namespace

// Checks sizes and row counts against literal numbers. The helpers take the block size from the
// layout itself, so without these literals a changed layout would change the blocks and the
// expectations together and go unnoticed.
TEST(rt3180_blocks, catalogues_of_the_three_blocks) {
    const struct {
        block_kind kind;
        std::size_t size;
        const group_list* groups;
        std::size_t rows;
    } cases[] = {
        {block_kind::unit, 180, &unit_groups, 69},
        {block_kind::modulator, 42, &modulator_groups, 29},
        {block_kind::demodulator, 61, &demodulator_groups, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(pelc::rt3180::block_size(c.kind), c.size);
        const auto b = bind(c.kind, all_present(c.kind));
        EXPECT_EQ(b.groups, *c.groups);
        std::size_t rows = 0;
        for (const auto& group : b.groups)
            rows += group.second.size();
        EXPECT_EQ(rows, c.rows);
        // Making the configuration and enumerating all its rows costs one read of the device and
        // no write.
        EXPECT_EQ(b.device->gets, 1);
        EXPECT_TRUE(b.device->written.empty());
        LONG flags = 0;
        EXPECT_EQ(b.configuration->GetFlags(&flags), S_OK);
        EXPECT_EQ(flags, 7);
    }
}

// Each case overlays its bytes on a block with every field present, binds it and looks at one row.
// Flags, text and options are judged without any edit, so the changed bit 0x02 is absent from all
// the expected flags.
TEST(rt3180_blocks, rows_show_their_value_types) {
    // One stored value per case, its row's flags (after Validate) and text; options where listed.
    struct {
        block_kind kind;
        const char16_t* row;
        // Offsets count from the start of the whole block, and numbers are little-endian. 80 1D 2C
        // 04 is 0x042C1D80, or 70000000 Hz, shown as 70MHz. Signed fields use two's complement: 83
        // FF is -125 tenths, shown as -12.5dBm, and 24 FA FF FF is -1500 Hz, shown as -1.5KHz.
        std::vector<std::pair<std::size_t, std::uint8_t>> stored;
        // An alarm row has 0x21 while it is OK and 0x61 once raised, so 0x40 follows the value.
        // 0x04 marks a row whose edits Apply sends, and 0x10 a value outside its limits, as with
        // the 0 Hz receive frequency.
        LONG flags;
        const char16_t* text;
        // Left empty for rows that show a number or a text, and for a few alarm rows whose options
        // are not compared; the loop then skips the option check.
        std::vector<std::u16string> options;
    } const cases[] = {
        {block_kind::unit, u"Unit Alarm Status", {{1, 1}}, 0x61, u"Alarmed", {u"OK", u"Alarmed"}},
        {block_kind::unit, u"+5.0V Power", {}, 0x21, u"OK", {}},
        {block_kind::unit, u"Temperature", {{2, 0x80}}, 0x01, u"-128", {}},
        {block_kind::unit,
         u"Serial Number",
         {{3, 0xFF}, {4, 0xFF}, {5, 0xFF}, {6, 0xFF}},
         0x01,
         u"4294967295",
         {}},
        {block_kind::unit, u"Model Number", {{7, 'R'}, {8, 'T'}}, 0x01, u"RT", {}},
        {block_kind::unit, u"FEC Card 1", {{30, 3}}, 0x01, u"", {u"None", u"TPC", u"TPC + DVB-S2"}},
        {block_kind::unit,
         u"FEC Card 2",
         {},
         0x01,
         u"base 5000kbps",
         {u"base 5000kbps", u"Up to 10000kbps", u"Up to 20000kbps", u"Up to 51840kbps", u"Up to 155520kbps"}},
        {block_kind::unit,
         u"Option Card",
         {{32, 4}},
         0x01,
         u"Network Processor",
         {u"None", u"G.703", u"Gigabit Ethernet", u"Network Processor", u"LVDS"}},
        {block_kind::unit,
         u"TWcomp Option Installed",
         {{45, 1}},
         0x01,
         u"Installed",
         {u"Not Installed", u"Installed"}},
        {block_kind::unit,
         u"Modem Operating Mode",
         {{47, 7}},
         0x01,
         u"AUPC",
         {u"OM-73", u"Mil-165A", u"IESS-308", u"IESS-309", u"IESS-310", u"TURBO", u"16QAM", u"AUPC"}},
        {block_kind::unit,
         u"Modem RF Band",
         {{48, 1}},
         0x05,
         u"L-Band (950MHz - 2000MHz)",
         {u"70/140 MHz", u"L-Band (950MHz - 2000MHz)"}},
        {block_kind::unit,
         u"Modem Data Interface",
         {{49, 5}},
         0x05,
         u"",
         {u"EIA530", u"HSSI", u"G.703 (Unbalanced)", u"G.703 (Balanced)", u"Gigabit Ethernet",
          u"Network Processor", u"LVDS"}},
        {block_kind::unit,
         u"Modem Reference Clock",
         {{50, 1}},
         0x05,
         u"External 1MHz",
         {u"Internal", u"External 1MHz", u"External 5 MHz", u"External 10 MHz"}},
        {block_kind::unit, u"Mask Unlock Alarm", {{52, 1}}, 0x05, u"Masked", {u"Unmasked", u"Masked"}},
        {block_kind::unit,
         u"Unit IP Address",
         {{54, 10}, {55, 1}, {56, 168}, {57, 192}},
         0x05,
         u"192.168.1.10",
         {}},
        {block_kind::unit,
         u"Unit Subnet Mask",
         {{58, 0}, {59, 0xFF}, {60, 0xFF}, {61, 0xFF}},
         0x05,
         u"4294967040",
         {}},
        {block_kind::unit,
         u"Unit Mac Address",
         {{66, 0x5E}, {67, 0x4D}, {71, 0x00}},
         0x05,
         u"000000-004D5E",
         {}},
        {block_kind::unit, u"Snmp Trap Community", {{82, 'p'}, {83, 'w'}}, 0x05, u"********", {}},
        {block_kind::unit, u"Snmp Trap Version", {{102, 0}}, 0x05, u"", {u"SNMP V1", u"SNMP V2"}},
        {block_kind::unit,
         u"Unread Events Flag",
         {{128, 1}},
         0x01,
         u"Unread Items Exist",
         {u"None", u"Unread Items Exist"}},
        {block_kind::unit, u"Clear Events Log", {}, 0x01, u"No Action", {u"No Action", u"Clear Log"}},
        {block_kind::unit,
         u"Re-Initialize Unread Pointer#2",
         {{171, 1}},
         0x05,
         u"Re-Initialize Unread Pointer",
         {u"No Action", u"Re-Initialize Unread Pointer"}},
        {block_kind::unit,
         u"Statistics Sample Interval",
         {{155, 9}},
         0x05,
         u"90 minutes",
         {u"Off", u"10 minutes", u"20 minutes", u"30 minutes", u"40 minutes", u"50 minutes", u"60 minutes",
          u"70 minutes", u"80 minutes", u"90 minutes"}},
        {block_kind::unit, u"Log Item, Minimum EbNo", {{156, 12}}, 0x01, u"12dB", {}},
        {block_kind::unit, u"Log Item, Date/Time Stamp", {{158, '0'}, {159, '1'}}, 0x01, u"01", {}},
        {block_kind::unit,
         u"Modem Test Mode",
         {{174, 2}},
         0x05,
         u"Tx Alternating 1,0 Pattern",
         {u"Normal (no test)", u"Tx CW", u"Tx Alternating 1,0 Pattern"}},
        {block_kind::unit,
         u"Loopback Test Mode",
         {},
         0x05,
         u"Normal",
         {u"Normal", u"IF Loopback", u"I/O Loopback #1", u"I/O Loopback #2"}},
        {block_kind::modulator, u"Tx Data Fault", {{2, 2}}, 0x05, u"AIS", {u"None", u"DATA", u"AIS"}},
        {block_kind::modulator,
         u"Tx Carrier State",
         {{13, 4}},
         0x05,
         u"",
         {u"Off", u"On", u"RTS", u"OFF (h/w commad)"}},
        // 70 MHz, inside the limits.
        {block_kind::modulator,
         u"Tx Frequency",
         {{14, 0x80}, {15, 0x1D}, {16, 0x2C}, {17, 0x04}},
         0x05,
         u"70MHz",
         {}},
        {block_kind::modulator, u"Tx Power Level", {{18, 0x83}, {19, 0xFF}}, 0x05, u"-12.5dBm", {}},
        {block_kind::modulator, u"Tx Clock Source", {}, 0x05, u"SCT", {u"SCT", u"Tx Terrestrial"}},
        {block_kind::modulator,
         u"Tx SCT Clock Reference",
         {{35, 2}},
         0x05,
         u"Rx-Satellite Clock",
         {u"Internal", u"Data Source Synchronized", u"Rx-Satellite Clock"}},
        {block_kind::modulator,
         u"Tx Scrambler",
         {{30, 4}},
         0x05,
         u"Reed Solomon Synchronous",
         {u"Off", u"OM-73", u"V.35", u"Modified V.35", u"Reed Solomon Synchronous",
          u"IBS Overhead Synchronous", u"Turbo"}},
        {block_kind::modulator,
         u"Tx Reed-Solomon Code Word",
         {{39, 5}},
         0x05,
         u"RS(220,200,10)",
         {u"RS(225,205,10)", u"RS(219,201,9)", u"RS(208,192,8)", u"RS(194,178,8)", u"RS(126,112,7)",
          u"RS(220,200,10)"}},
        {block_kind::demodulator, u"Rx Estimated Bit-Error-Rate", {{2, 0xFF}, {3, 0xFF}}, 0x01, u"65535", {}},
        {block_kind::demodulator, u"Rx Buffer Fill State", {{4, 50}}, 0x01, u"50", {}},
        {block_kind::demodulator,
         u"Rx Frequency Offset",
         {{5, 0x24}, {6, 0xFA}, {7, 0xFF}, {8, 0xFF}},
         0x01,
         u"-1.5KHz",
         {}},
        {block_kind::demodulator, u"Rx Signal Level", {{9, 0xC4}}, 0x01, u"-60dBm", {}},
        {block_kind::demodulator, u"Rx EbNo", {{10, 55}}, 0x01, u"5.5dB", {}},
        {block_kind::demodulator, u"Power > 20 dBm", {{28, 1}}, 0x61, u"Alarmed", {}},
        // 0 Hz is below the limit: marked invalid, still shown.
        {block_kind::demodulator, u"Rx Frequency", {}, 0x15, u"0Hz", {}},
        {block_kind::demodulator, u"Rx EbNo Alarm Point", {{39, 200}}, 0x05, u"20dB", {}},
        {block_kind::demodulator, u"Rx Reacquisition Time", {{40, 30}}, 0x05, u"30s", {}},
        {block_kind::demodulator,
         u"Rx Overhead Type",
         {{44, 3}},
         0x05,
         u"",
         {u"None", u"IBS", u"IDR", u"AUPC"}},
        {block_kind::demodulator,
         u"Rx Modulation",
         {{49, 4}},
         0x05,
         u"16QAM",
         {u"BPSK", u"QPSK", u"OQPSK", u"8PSK", u"16QAM"}},
        {block_kind::demodulator,
         u"Rx FEC Type",
         {{50, 3}},
         0x05,
         u"Sequential",
         {u"None", u"Viterbi", u"Turbo", u"Sequential"}},
        {block_kind::demodulator,
         u"Rx FEC Rate",
         {{51, 8}},
         0x05,
         u"17/18 Rate",
         {u"1/1 Rate", u"1/2 Rate", u"3/4 Rate", u"7/8 Rate", u"2/3 Rate", u"5/6 Rate", u"21/44 Rate",
          u"5/16 Rate", u"17/18 Rate"}},
        {block_kind::demodulator,
         u"Rx Reed-Solomon Interleaver Depth",
         {{54, 2}},
         0x05,
         u"16",
         {u"4", u"8", u"16"}},
        {block_kind::demodulator, u"Rx Reed-Solomon Decoding", {{52, 1}}, 0x05, u"On", {u"Off", u"On"}},
        {block_kind::demodulator,
         u"Rx BPSK Data Ordering",
         {{59, 1}},
         0x05,
         u"Inverted",
         {u"Normal", u"Inverted"}},
        {block_kind::demodulator,
         u"Rx Spectrum Invert",
         {{34, 1}},
         0x05,
         u"Inverted",
         {u"Normal", u"Inverted"}},
        {block_kind::demodulator,
         u"Rx Data Rate",
         {{45, 0x00}, {46, 0x40}, {47, 0x1F}},
         0x05,
         u"2.048Mbps",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.row));
        bytes block = all_present(c.kind);
        for (const auto& [offset, value] : c.stored)
            block[offset] = value;
        const auto b = bind(c.kind, block);
        const auto row = b[c.row];
        ASSERT_TRUE(row);
        // The flags come first because flags_of validates the row. The text is then expected even
        // for a value marked invalid: a limit affects the flag, not what is shown.
        EXPECT_EQ(flags_of(row.get()), c.flags);
        EXPECT_EQ(text_of(row.get()), c.text);
        if (!c.options.empty()) {
            EXPECT_EQ(options_of(row.get()), c.options);
        }
        // Starts at a value other than the expected 0, so the check below proves that GetStatus
        // wrote its result although it answered S_FALSE.
        LONG status = 7;
        EXPECT_EQ(row->GetStatus(&status), S_FALSE);
        EXPECT_EQ(status, 0);
    }
}

// Each case starts from a block whose fields are all present and zero, types one text, then checks
// the answer, the row's flags and the bytes Apply sends. Limits and storage range are separate
// matters: 3GHz (3000000000) fits 32 unsigned bits and is stored but marked invalid, while 5GHz
// exceeds 4294967295 and is refused.
TEST(rt3180_blocks, typed_texts_store_their_values_or_are_refused) {
    // What a typed text stores (the field's bytes, little-endian) or the refusal's text; flags after it.
    struct {
        block_kind kind;
        const char16_t* row;
        const char16_t* typed;
        std::size_t offset;
        // The scale belongs to the row. "20.1dB" is stored as 201 tenths at the alarm point, but
        // "12.9dB" as 12 whole dB in the log item, where the fraction is cut off. "-40dBm" is -400
        // tenths, 0xFE70, so the bytes are 70 FE.
        bytes stored;            // empty: refused
        const char16_t* refusal; // the error information of a refused text
        // After a refusal the old value is judged again: the receive frequency is still 0 Hz and
        // keeps 0x15, while a transmit power of 0 lies within its limits and keeps 0x05. An
        // accepted text adds the changed bit 0x02.
        LONG flags;
    } const cases[] = {
        {block_kind::demodulator, u"Rx Frequency", u"60MHz", 30, {0x00, 0x87, 0x93, 0x03}, nullptr, 0x07},
        {block_kind::demodulator, u"Rx Frequency", u"70mhz", 30, {0x80, 0x1D, 0x2C, 0x04}, nullptr, 0x07},
        {block_kind::demodulator, u"Rx Frequency", u"3GHz", 30, {0x00, 0x5E, 0xD0, 0xB2}, nullptr, 0x17},
        {block_kind::demodulator, u"Rx Frequency", u"70", 30, {}, u"expected a unit specifier", 0x15},
        {block_kind::demodulator, u"Rx Frequency", u"-5MHz", 30, {}, u"unexpected negative", 0x15},
        {block_kind::demodulator, u"Rx Frequency", u"5GHz", 30, {}, u"integer overflow", 0x15},
        {block_kind::demodulator, u"Rx EbNo Alarm Point", u"0.1dB", 39, {1}, nullptr, 0x07},
        {block_kind::demodulator, u"Rx EbNo Alarm Point", u"20.1dB", 39, {201}, nullptr, 0x17},
        {block_kind::demodulator, u"Rx Reacquisition Time", u"999s", 40, {0xE7, 0x03}, nullptr, 0x07},
        {block_kind::demodulator, u"Rx Reacquisition Time", u"1000s", 40, {0xE8, 0x03}, nullptr, 0x17},
        {block_kind::modulator, u"Tx Power Level", u"-40dBm", 18, {0x70, 0xFE}, nullptr, 0x07},
        {block_kind::modulator, u"Tx Power Level", u"10dBm", 18, {0x64, 0x00}, nullptr, 0x07},
        {block_kind::modulator, u"Tx Power Level", u"-40.1dBm", 18, {0x6F, 0xFE}, nullptr, 0x17},
        {block_kind::modulator, u"Tx Power Level", u"7", 18, {}, u"expected a unit specifier", 0x05},
        {block_kind::unit,
         u"Snmp Trap Community",
         u"private",
         82,
         {'p', 'r', 'i', 'v', 'a', 't', 'e', 0},
         nullptr,
         0x07},
        {block_kind::unit, u"Unit Subnet Mask", u"4294967040", 58, {0x00, 0xFF, 0xFF, 0xFF}, nullptr, 0x07},
        {block_kind::unit, u"Unit Default Gateway", u"10.0.0.1", 62, {0x01, 0x00, 0x00, 0x0A}, nullptr, 0x07},
        {block_kind::unit, u"Log Item, Minimum EbNo", u"12.9dB", 156, {12}, nullptr, 0x03},
        {block_kind::unit, u"Log Item, Minimum EbNo", u"256dB", 156, {}, u"integer overflow", 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << krx::platform::to_utf8(c.row) << " " << krx::platform::to_utf8(c.typed));
        auto b = bind(c.kind, all_present(c.kind));
        const auto row = b[c.row];
        ASSERT_TRUE(row);
        const WCHAR* rest = nullptr;
        const HRESULT hr = parse(row.get(), c.typed, &rest);
        if (c.stored.empty()) {
            EXPECT_TRUE(FAILED(hr));
            // The error text is read before any further call on the row, since it belongs to the
            // thread and a later call could replace it.
            EXPECT_EQ(error_info_text(), c.refusal);
            // This compares the two addresses, not the characters: a refused text must leave the
            // position at its very start, even where digits were readable, as in "70" without a
            // unit.
            EXPECT_EQ(rest, c.typed) << "the text pointer stays";
        } else {
            EXPECT_EQ(hr, S_OK);
            // An accepted text must have been read to its terminator, with no unit or digit left
            // over.
            EXPECT_EQ(*rest, 0);
        }
        EXPECT_EQ(flags_of(row.get()), c.flags);
        // What Apply then sends of the field: the typed value, or nothing.
        ASSERT_EQ(b.configuration->Apply(), S_OK);
        // Apply writes one block even when there is nothing to send; that block is then all zero,
        // presence bits included.
        ASSERT_EQ(b.device->written.size(), 1u);
        const bytes& sent = b.device->written[0];
        // Nothing is sent for a refused text, nor for an accepted one in a row without 0x04, such
        // as "Log Item, Minimum EbNo" with flags 0x03. The invalid bit does not hold a value back:
        // 3GHz with flags 0x17 is sent as typed.
        if (c.stored.empty() || (c.flags & 0x04) == 0) {
            EXPECT_EQ(sent, bytes(sent.size(), 0)) << "nothing sent";
        } else {
            EXPECT_EQ(bytes(sent.begin() + c.offset, sent.begin() + c.offset + c.stored.size()), c.stored);
        }
    }

    // Option rows: positions map to the table's codes; out of range and Parse refused.
    auto b = bind(block_kind::unit, all_present(block_kind::unit));
    // The stored version is 0 at first, which matches no option, so the text below comes from the
    // selection alone.
    const auto version = b[u"Snmp Trap Version"];
    EXPECT_EQ(select(version.get(), 1), S_OK);
    EXPECT_EQ(text_of(version.get()), u"SNMP V2");
    // Two options mean positions 0 and 1; 2 and -1 lie just outside. A refused selection must
    // leave the earlier choice in place, which the repeated text check confirms.
    EXPECT_EQ(select(version.get(), 2), E_INVALIDARG);
    EXPECT_EQ(select(version.get(), -1), E_INVALIDARG);
    EXPECT_EQ(text_of(version.get()), u"SNMP V2");
    EXPECT_EQ(parse(version.get(), u"SNMP V1"), E_NOTIMPL);
    const auto interface_row = b[u"Modem Data Interface"];
    // Position 5 is "Network Processor", yet a stored code of 5 shows an empty text for this row.
    // Selecting by position therefore has to go through the option table instead of storing the
    // index.
    EXPECT_EQ(select(interface_row.get(), 5), S_OK);
    EXPECT_EQ(text_of(interface_row.get()), u"Network Processor");
    // A temperature's digits are read up to the first other character.
    const WCHAR* rest = nullptr;
    // Text without a unit may be followed by other characters, so the call succeeds and the caller
    // decides what to do with the rest. The row takes the text even though Apply does not send it.
    EXPECT_EQ(parse(b[u"Temperature"].get(), u"42 degrees", &rest), S_OK);
    EXPECT_EQ(std::u16string(rest), u" degrees");
    EXPECT_EQ(text_of(b[u"Temperature"].get()), u"42");
}

// Compares the complete written block, not just the edited field, so a stray presence bit or a
// value sent along by mistake fails the case. Each case makes one edit on a fresh configuration.
TEST(rt3180_blocks, apply_sends_exactly_the_changed_fields) {
    struct {
        block_kind kind;
        const char16_t* row;
        const char16_t* typed; // or null: select
        // A position in the option list, used when typed is null and ignored otherwise.
        LONG option;
        // Holds the presence bit and the value's bytes. "Rx Frequency" sets bit 0x01 in byte 29
        // and puts 70000000 in bytes 30 to 33. A later field of a section can have its bit in the
        // next byte, as "Rx Descrambler" does in byte 43. Zero bytes may be left out of the list,
        // like 63 and 64 of the gateway 10.0.0.1.
        bytes sent;
    } const cases[] = {
        {block_kind::demodulator, u"Rx Frequency", u"70MHz", 0,
         written_block(block_kind::demodulator,
                       {{29, 0x01}, {30, 0x80}, {31, 0x1D}, {32, 0x2C}, {33, 0x04}})},
        {block_kind::demodulator, u"Rx Data Fault", nullptr, 2,
         written_block(block_kind::demodulator, {{0, 0x40}, {11, 2}})},
        {block_kind::demodulator, u"Rx Descrambler", nullptr, 3,
         written_block(block_kind::demodulator, {{43, 0x01}, {55, 3}})},
        {block_kind::demodulator, u"Rx Reed-Solomon Interleaver Depth", nullptr, 1,
         written_block(block_kind::demodulator, {{42, 0x80}, {54, 1}})},
        // A read-only row changed is never sent.
        {block_kind::demodulator, u"Rx IF Unlock Alarm", nullptr, 1,
         written_block(block_kind::demodulator, {})},
        {block_kind::modulator, u"Tx Carrier State", nullptr, 1,
         written_block(block_kind::modulator, {{12, 0x01}, {13, 1}})},
        {block_kind::modulator, u"Tx Reed-Solomon Interleaver Depth", nullptr, 2,
         written_block(block_kind::modulator, {{22, 0x40}, {40, 2}})},
        {block_kind::unit, u"Modem RF Band", nullptr, 1,
         written_block(block_kind::unit, {{46, 0x02}, {48, 1}})},
        {block_kind::unit, u"Modem Operating Mode", nullptr, 3, written_block(block_kind::unit, {})},
        {block_kind::unit, u"Temperature", u"5", 0, written_block(block_kind::unit, {})},
        // The IP trio travels whole: a new gateway sends the address and mask too.
        {block_kind::unit, u"Unit Default Gateway", u"10.0.0.1", 0,
         written_block(block_kind::unit, {{53, 0x07},
                                          {54, 0x0A},
                                          {55, 0x01},
                                          {56, 0xA8},
                                          {57, 0xC0},
                                          {58, 0x00},
                                          {59, 0xFF},
                                          {60, 0xFF},
                                          {61, 0xFF},
                                          {62, 0x01},
                                          {65, 0x0A}})},
        // The version travels with the whole 20-byte community, which is never a shorter text.
        {block_kind::unit, u"Snmp Trap Version", nullptr, 0,
         [] {
             // Presence 0xC0 is bit 6 for the community and bit 7 for the version. Position 0
             // stores code 1, so byte 102 holds 1.
             bytes sent = written_block(block_kind::unit, {{53, 0xC0}, {102, 1}});
             // The community fills bytes 82 to 101 with 'a' to 't', leaving no room for a
             // terminator. All 20 must arrive unchanged, so copying it as a terminated text would
             // lose the last character or run into the version byte.
             for (std::size_t i = 0; i < 20; ++i)
                 sent[82 + i] = static_cast<std::uint8_t>('a' + i);
             return sent;
         }()},
        {block_kind::unit, u"Statistics Sample Interval", nullptr, 2,
         written_block(block_kind::unit, {{153, 0x02}, {155, 2}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.row));
        bytes block = all_present(c.kind);
        // These offsets have this meaning in the unit's block alone; in the demodulator's block
        // byte 54 is the interleaver depth, for example.
        if (c.kind == block_kind::unit) {
            // The unit's address and mask, and a community of exactly 20 characters (no terminator).
            const std::uint8_t address[] = {0x0A, 0x01, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF};
            std::memcpy(block.data() + 54, address, sizeof address);
            for (std::size_t i = 0; i < 20; ++i)
                block[82 + i] = static_cast<std::uint8_t>('a' + i);
            // Differs from the code 1 that the version case selects, so that case is a change and
            // not a repeat of the stored value.
            block[102] = 2;
        }
        auto b = bind(c.kind, block);
        const auto row = b[c.row];
        ASSERT_TRUE(row);
        // The edit must succeed for the read-only rows too; they take it locally, and it is Apply
        // that leaves it out.
        ASSERT_EQ(c.typed ? parse(row.get(), c.typed) : select(row.get(), c.option), S_OK);
        ASSERT_EQ(b.configuration->Apply(), S_OK);
        ASSERT_EQ(b.device->written.size(), 1u);
        EXPECT_EQ(b.device->written[0], c.sent);
        // The current copy now holds what was sent: the row compares unchanged when it was sent.
        EXPECT_EQ(row->Compare(), S_OK);
        LONG flags = 0;
        row->GetFlags(&flags);
        // The changed bit must remain exactly when the expected block is empty, that is, when the
        // edit was not sent. "Temperature" typed as 5 still differs from the device's value after
        // Apply, while a sent "Modem RF Band" no longer does.
        EXPECT_EQ((flags & 0x02) != 0, c.sent == written_block(c.kind, {}));
    }
}

// The address, mask and gateway form one set, and the community and version another. Once a field
// of a set is edited the whole set has to be sent, so a member the device never gave makes Apply
// and Refresh fail before they reach the device.
TEST(rt3180_blocks, the_units_sets_refuse_a_field_missing_from_the_block) {
    struct {
        // Bit 1 is the mask and bit 6 the community. Neither is edited in the cases that clear it
        // alone or with the other, so it stays missing while its neighbour changes.
        std::vector<std::size_t> absent; // presence bits cleared: byte 53's bits
        // Edited in this order. In the case with both sets broken the version is edited before the
        // address, and still the address message is expected: the order of the checks decides, not
        // the order of the edits.
        std::vector<const char16_t*> edited;
        const char16_t* message;
    } const cases[] = {
        {{1}, {u"Unit Default Gateway"}, pelc::rt3180::address_set_message},
        {{6}, {u"Snmp Trap Version"}, pelc::rt3180::trap_set_message},
        // Both sets broken: the IP message.
        {{1, 6}, {u"Snmp Trap Version", u"Unit IP Address"}, pelc::rt3180::address_set_message},
        // A value typed is present from then on: into a section the unit never gave, it breaks the set.
        {{0, 1, 2}, {u"Unit Default Gateway"}, pelc::rt3180::address_set_message},
        {{6, 7}, {u"Snmp Trap Community"}, pelc::rt3180::trap_set_message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.message));
        bytes block = all_present(block_kind::unit);
        // Clears single presence bits and leaves the others: bit 1 gives the mask 0xFD. The value
        // bytes stay in the block, so presence alone decides whether a field counts as missing.
        for (std::size_t bit : c.absent)
            block[53] &= static_cast<std::uint8_t>(~(1u << bit));
        auto b = bind(block_kind::unit, block);
        for (const char16_t* label : c.edited) {
            const auto row = b[label];
            // The version is an option row and refuses typed text, so it is selected. The other
            // rows share one text that is a valid address and also an acceptable community.
            ASSERT_EQ(std::u16string(label) == u"Snmp Trap Version" ? select(row.get(), 1)
                                                                    : parse(row.get(), u"10.9.9.9"),
                      S_OK);
        }
        // Answered as an HRESULT with the message as error information, never thrown.
        EXPECT_TRUE(FAILED(b.configuration->Apply()));
        // Reading the message also clears it from the thread, so the same check after Refresh
        // proves that Refresh set it anew.
        EXPECT_EQ(error_info_text(), c.message);
        EXPECT_TRUE(FAILED(b.configuration->Refresh())) << "Refresh checks the pending edits too";
        EXPECT_EQ(error_info_text(), c.message);
        // Refresh must fail on the pending edits before it asks the device for a new block.
        EXPECT_EQ(b.device->reads, 0);
        EXPECT_TRUE(b.device->written.empty()) << "nothing reaches the unit";
    }
}

TEST(rt3180_blocks, refresh_keeps_unsent_edits_and_dirty_rows_are_sent_again) {
    auto b = bind(block_kind::demodulator, all_present(block_kind::demodulator));
    ASSERT_EQ(parse(b[u"Rx Data Rate"].get(), u"2.048Mbps"), S_OK);
    // Changes the device's block just before it is read, as if the values had changed there since
    // the first read. The rate is changed as well, so keeping the edit differs visibly from taking
    // over the new block.
    b.device->before_read = [](bytes& block) {
        block[30] = 0x80, block[31] = 0x1D, block[32] = 0x2C, block[33] = 0x04; // 70 MHz
        block[45] = 0x11;                                                       // another rate
    };
    ASSERT_EQ(b.configuration->Refresh(), S_OK);
    // The rows are told to reload after Refresh, before their texts are compared. The edited row
    // is reloaded too, and must still show its edit.
    for (const auto& [label, row] : b.rows)
        row->Reload();
    EXPECT_EQ(text_of(b[u"Rx Data Rate"].get()), u"2.048Mbps") << "the edit stays";
    EXPECT_EQ(flags_of(b[u"Rx Data Rate"].get()) & 0x02, 0x02);
    EXPECT_EQ(text_of(b[u"Rx Frequency"].get()), u"70MHz") << "the rest shows the new read";

    // A failed read changes nothing.
    b.device->read_result = E_FAIL;
    // The device's own error code comes back, and the pending edit outlives the failed read.
    EXPECT_EQ(b.configuration->Refresh(), E_FAIL);
    EXPECT_EQ(text_of(b[u"Rx Data Rate"].get()), u"2.048Mbps");

    // Dirty Selected on an untouched row: shown as it was, sent once, unchanged after.
    b.device->read_result = S_OK;
    ASSERT_EQ(b.configuration->Revert(), S_OK);
    const auto time = b[u"Rx Reacquisition Time"];
    // Sends 30s first, so that the device and the row agree on a value other than zero. The later
    // write can then be recognised by that value.
    ASSERT_EQ(parse(time.get(), u"30s"), S_OK);
    ASSERT_EQ(b.configuration->Apply(), S_OK);
    // Compare brings the changed bit up to date after Apply; flags_of validates but does not
    // compare.
    time->Compare();
    EXPECT_EQ(flags_of(time.get()), 0x05);
    // Drops the earlier write, so the size check below counts the next Apply alone.
    b.device->written.clear();
    EXPECT_EQ(time->SetDirty(), S_OK);
    // The second call must not undo the first: the row stays marked, and its value is sent in a
    // single write.
    EXPECT_EQ(time->SetDirty(), S_OK);
    EXPECT_EQ(flags_of(time.get()), 0x07);
    EXPECT_EQ(text_of(time.get()), u"30s");
    ASSERT_EQ(b.configuration->Apply(), S_OK);
    ASSERT_EQ(b.device->written.size(), 1u);
    // The value is sent although it equals the device's: presence bit 0x10 in byte 29 and 30 in
    // byte 40, with the high byte 41 at zero.
    EXPECT_EQ(b.device->written[0], written_block(block_kind::demodulator, {{29, 0x10}, {40, 30}}));
    time->Compare();
    EXPECT_EQ(flags_of(time.get()), 0x05);
}

// Unlike Apply and Refresh, which answer with an HRESULT, making a configuration reports failure
// by throwing, so a caller never receives one without a complete block behind it.
TEST(rt3180_blocks, a_failed_first_read_leaves_no_configuration) {
    for (const block_kind kind : {block_kind::unit, block_kind::modulator, block_kind::demodulator}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The block itself is complete, so the failing result set next is the one reason for the
        // refusal.
        auto device = fake_device_parameters::make(all_present(kind));
        device->get_result = E_ACCESSDENIED;
        // A try block is used instead of EXPECT_THROW because the exception's HRESULT is checked
        // as well: it must be the device's own code. The failure recorded after the call is
        // reached if nothing was thrown.
        try {
            pelc::rt3180::make_configuration(kind, device.get());
            ADD_FAILURE() << "a configuration over a failed read";
        } catch (const com::error& e) {
            EXPECT_EQ(e.hr, E_ACCESSDENIED);
        }
        // A block the server answers with another size is refused too.
        auto short_device = fake_device_parameters::make(bytes(layout_of(kind).size - 1));
        EXPECT_THROW(pelc::rt3180::make_configuration(kind, short_device.get()), ::error);
    }
}
