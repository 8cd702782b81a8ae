/*
 * Exercises parameter rows and the configuration object through their COM interfaces, over a
 * 58-byte block that a fake device serves and records. A bound joins a new device and
 * configuration; rows taken from its enumerators change the edited copy, Apply sends a changes
 * block that lands in the device's written list, and Refresh reads the device again. The checks
 * compare whole blocks byte for byte, along with the flag word, the shown text and the thread's
 * error text. Most cases depend on the known values of server_block, so a change there moves the
 * expected numbers in many tests.
 */
#include <panekit/config/configuration.h>
#include <panekit/testing/fake_device_parameters.h>
#include <panekit/testing/test_layout.h>

#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb = panekit::testing::test_block;
using panekit::testing::fake_device_parameters;
using namespace ui::config;

namespace {

using bytes = std::vector<std::uint8_t>;

// GetErrorInfo hands over the thread's error object and clears it, so a second call without a new
// failure gives an empty text. The object and the description string belong to the caller and are
// released here.
std::u16string last_error_text() {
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

template <class T>
void put(bytes& block, std::size_t offset, T value) {
    // Copied bytewise because the offsets follow the packed record, not the alignment of T: the
    // 64-bit frequency sits at 18. The offset is not checked against the block's size.
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// The server's block: every field present, known values; the tail bytes 0xEE, which no changes block may
// carry.
bytes server_block() {
    bytes b(58, 0);
    // Presence bits of the four identity fields, one bit each.
    b[0] = 0x0F;
    std::memcpy(b.data() + 1, "modem\0\0\0", 8);
    b[9] = 0; // mode "Off"
    put<std::uint32_t>(b, 10, 0x0A000001);
    put<std::uint16_t>(b, 14, 12345);
    // Nine radio fields need nine presence bits, so the last one, the load location, is bit 0 of
    // byte 17.
    b[16] = 0xFF, b[17] = 0x01;
    put<std::uint64_t>(b, 18, 70000000);
    // Power is stored in tenths: -125 shows as "-12.5dBm". The threshold 50 and the reading 123
    // below work the same way and show as "5dB" and "12.3dB".
    put<std::int16_t>(b, 26, -125);
    b[28] = 1, b[29] = 1, b[30] = 50, b[31] = 123;
    put<std::uint16_t>(b, 32, 0x1EFA);
    b[34] = 1, b[35] = 2;
    b[36] = 0xFF, b[37] = 0xFF, b[38] = 0x01;
    // The codes of the three alarm rows: 0 shows "OK", 1 shows "Alarmed", and 2 has no label and
    // shows empty.
    b[39] = 0, b[47] = 1, b[55] = 2;
    b[56] = 0xEE, b[57] = 0xEE;
    return b;
}

using configuration = configuration_object<tb::block>;

// One device with one configuration bound to it. The member order matters: device is initialized
// first because the initializer of config uses it.
struct bound {
    krx::com::com_ptr<fake_device_parameters> device = fake_device_parameters::make(server_block());
    krx::com::com_ptr<configuration> config = make_configuration<tb::block>(tb::description, device.get());

    std::vector<krx::com::com_ptr<IGroup>> groups() {
        krx::com::com_ptr<IEnumGroup> list;
        EXPECT_EQ(config->EnumGroups(list.put()), S_OK);
        std::vector<krx::com::com_ptr<IGroup>> result;
        for (;;) {
            IGroup* group = nullptr;
            ULONG fetched = 0;
            if (list->Next(1, &group, &fetched) != S_OK)
                break;
            // Next has already counted a reference for the caller; attach takes it over without
            // adding another.
            result.emplace_back(krx::com::com_ptr<IGroup>::attach(group));
        }
        return result;
    }
    // The row of a group by its place.
    krx::com::com_ptr<IParameter> row(std::size_t group, std::size_t index) {
        // The enumerator starts at the first row, so reaching index takes index + 1 calls of Next;
        // the rows passed on the way are released when result is assigned again. A group beyond
        // the last makes at() throw.
        krx::com::com_ptr<IEnumParameter> list;
        EXPECT_EQ(groups().at(group)->EnumParameters(list.put()), S_OK);
        krx::com::com_ptr<IParameter> result;
        for (std::size_t i = 0; i <= index; ++i) {
            IParameter* p = nullptr;
            ULONG fetched = 0;
            EXPECT_EQ(list->Next(1, &p, &fetched), S_OK);
            result = krx::com::com_ptr<IParameter>::attach(p);
        }
        return result;
    }
    template <class I>
    krx::com::com_ptr<I> as(const krx::com::com_ptr<IParameter>& p) {
        krx::com::com_ptr<I> result;
        EXPECT_EQ(p->QueryInterface(krx::com::uuid_of<I>(), result.put_void()), S_OK);
        return result;
    }
    // A copy of the bytes, so a test can keep it as a snapshot and compare it after the
    // configuration has changed. The 58 must match the size of server_block.
    bytes edited() const { return bytes(config->edited().bytes, config->edited().bytes + 58); }
    bytes current() const { return bytes(config->current().bytes, config->current().bytes + 58); }
};

LONG flags_of(IParameter* p) {
    // A value no test expects, so a GetFlags that stores nothing is noticed.
    LONG flags = -1;
    EXPECT_EQ(p->GetFlags(&flags), S_OK);
    return flags;
}

std::u16string format(IParameter* p, int length = 260) {
    krx::com::com_ptr<IStringFormat> f;
    p->QueryInterface(IID_IStringFormat, f.put_void());
    // Filled with '#' so that the text ends only where Format itself put a terminator. Calls that
    // are meant to fail go to Format directly, since this helper expects S_OK.
    std::vector<WCHAR> buffer(static_cast<std::size_t>(length), u'#');
    const HRESULT hr = f->Format(buffer.data(), length);
    EXPECT_EQ(hr, S_OK);
    return buffer.data();
}

// Parses text; gives the result and what the view would show of the failure.
HRESULT parse(IParameter* p, const std::u16string& text, std::size_t* consumed = nullptr) {
    krx::com::com_ptr<IStringFormat> f;
    p->QueryInterface(IID_IStringFormat, f.put_void());
    // Parse moves this pointer past what it read; the distance from the start of the text is the
    // consumed count, which the tests expect to be 0 after a failure.
    const WCHAR* at = text.c_str();
    const HRESULT hr = f->Parse(&at);
    if (consumed)
        *consumed = static_cast<std::size_t>(at - text.c_str());
    return hr;
}

// Places of the rows within their groups, to be passed to bound::row with group 0 for these and
// group 1 for the radio rows. They have to follow the order of the test block's tables.
enum row_place { name_row, mode_row, address_row, serial_row };
enum radio_place {
    frequency_row,
    power_row,
    modulation_row,
    fec_row,
    threshold_row,
    ebno_row,
    ber_row,
    store_row,
    load_row
};

} // namespace

TEST(parameter_rows, groups_and_rows_in_table_order) {
    bound b;
    const auto groups = b.groups();
    ASSERT_EQ(groups.size(), 3u);
    const char16_t* titles[] = {u"Identity", u"Radio", u"Alarms"};
    const std::size_t counts[] = {4, 9, 3};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        WCHAR name[32];
        EXPECT_EQ(groups[g]->GetName(name, 32), S_OK);
        EXPECT_EQ(std::u16string(name), titles[g]);
        krx::com::com_ptr<IEnumParameter> list;
        ASSERT_EQ(groups[g]->EnumParameters(list.put()), S_OK);
        // One place more than the group has rows, so that Next runs into the end and must answer
        // S_FALSE together with the true count.
        std::vector<IParameter*> rows(counts[g] + 1, nullptr);
        // Starts at a wrong count, so the check below proves that Next stored one.
        ULONG fetched = 99;
        EXPECT_EQ(list->Next(static_cast<ULONG>(counts[g] + 1), rows.data(), &fetched), S_FALSE);
        EXPECT_EQ(fetched, counts[g]);
        for (std::size_t i = 0; i < fetched; ++i) {
            WCHAR row_name[64];
            EXPECT_EQ(rows[i]->GetName(row_name, 64), S_OK);
            const auto& description = tb::groups[g].rows[i];
            EXPECT_EQ(std::u16string(row_name), description.label);
            // Bit 0x04 of the flag word is the writable mark and has to agree with the row table.
            EXPECT_EQ((flags_of(rows[i]) & 0x04) != 0, description.writable);
            // Next filled raw pointers and gave a reference with each, so they are released by
            // hand.
            rows[i]->Release();
        }
        // An enumerator at its end gives nothing more; a count of 0 is S_OK.
        EXPECT_EQ(list->Next(1, rows.data(), &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(list->Next(0, rows.data(), &fetched), S_OK);
        EXPECT_EQ(fetched, 0u);
        // With a count above 0 the array is required, even though the enumerator stands at its
        // end.
        EXPECT_EQ(list->Next(1, nullptr, &fetched), E_POINTER);
    }
    // The same pointer answers IGroup and IParameterGroup.
    krx::com::com_ptr<IParameterGroup> base;
    ASSERT_EQ(groups[0]->QueryInterface(IID_IParameterGroup, base.put_void()), S_OK);
    // Equal addresses show that the group's IGroup pointer can serve as its IParameterGroup
    // pointer without an adjustment.
    EXPECT_EQ(static_cast<void*>(base.get()), static_cast<void*>(groups[0].get()));
}

// Besides the cut text this pins the result at the exact fit: "Frequency" has 9 characters and is
// complete with length 10, yet S_OK begins at 11. Rows and groups have to follow the same rule.
TEST(parameter_rows, names_by_buffer_length) {
    bound b;
    const auto row = b.row(1, frequency_row); // "Frequency", 9 characters
    const auto group = b.groups()[1];         // "Radio", 5 characters
    struct {
        UINT length;
        HRESULT row_result;
        const char16_t* row_text;
        HRESULT group_result;
        const char16_t* group_text;
    } const cases[] = {
        {11, S_OK, u"Frequency", S_OK, u"Radio"},  {10, S_FALSE, u"Frequency", S_OK, u"Radio"},
        {6, S_FALSE, u"Frequ", S_FALSE, u"Radio"}, {5, S_FALSE, u"Freq", S_FALSE, u"Radi"},
        {1, S_FALSE, u"", S_FALSE, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // One character longer than the length passed on; the '#' left in that extra place shows
        // that nothing was written past the end.
        std::vector<WCHAR> buffer(c.length + 1, u'#');
        EXPECT_EQ(row->GetName(buffer.data(), c.length), c.row_result);
        EXPECT_EQ(std::u16string(buffer.data()), c.row_text);
        EXPECT_EQ(buffer[c.length], u'#') << "wrote past the buffer";
        std::fill(buffer.begin(), buffer.end(), u'#');
        EXPECT_EQ(group->GetName(buffer.data(), c.length), c.group_result);
        EXPECT_EQ(std::u16string(buffer.data()), c.group_text);
        EXPECT_EQ(buffer[c.length], u'#');
    }
    // A length of 0 and a null buffer are told apart by their results, E_FAIL and E_POINTER.
    WCHAR buffer[4];
    EXPECT_EQ(row->GetName(buffer, 0), E_FAIL);
    EXPECT_EQ(row->GetName(nullptr, 4), E_POINTER);
    EXPECT_EQ(group->GetName(buffer, 0), E_FAIL);
    EXPECT_EQ(group->GetName(nullptr, 4), E_POINTER);
}

// The flag word and the change tracking of one row: SetDirty complements the current field once, Compare and
// Reload keep a changed row's value, Reload takes a new current value into an unchanged row.
TEST(parameter_rows, change_tracking) {
    bound b;
    const auto power = b.row(1, power_row);
    const auto serial = b.row(0, serial_row);
    // 0x05 against 0x01: the serial row lacks the writable bit 0x04.
    EXPECT_EQ(flags_of(power.get()), 0x05);
    EXPECT_EQ(flags_of(serial.get()), 0x01);

    // This snapshot serves twice: the edited copy must stay equal to it, and the complemented
    // current bytes are computed from it.
    const bytes edited = b.edited();
    ASSERT_EQ(power->SetDirty(), S_OK);
    EXPECT_EQ(flags_of(power.get()), 0x07);
    EXPECT_EQ(b.edited(), edited);
    // The complement covers the two bytes of the power field at 26 and 27; the neighbours at 25
    // and 28 must stay as they were.
    EXPECT_EQ(b.current()[26], static_cast<std::uint8_t>(~edited[26]));
    EXPECT_EQ(b.current()[27], static_cast<std::uint8_t>(~edited[27]));
    EXPECT_EQ(b.current()[25], edited[25]);
    EXPECT_EQ(b.current()[28], edited[28]);
    ASSERT_EQ(power->SetDirty(), S_OK);
    // A second complement would bring back the original value, and the row would compare as
    // unchanged although it was marked dirty.
    EXPECT_EQ(b.current()[26], static_cast<std::uint8_t>(~edited[26])) << "complemented twice";
    // Compare finds the edited value and its complement different, so the mark survives; Reload
    // then leaves the edited value of a changed row alone.
    EXPECT_EQ(power->Compare(), S_OK);
    EXPECT_EQ(flags_of(power.get()), 0x07);
    EXPECT_EQ(power->Reload(), S_OK);
    EXPECT_EQ(b.edited(), edited);
    EXPECT_EQ(flags_of(power.get()), 0x07);

    // The dirty mark does not depend on the writable bit: a read-only row goes from 0x01 to 0x03.
    ASSERT_EQ(serial->SetDirty(), S_OK);
    EXPECT_EQ(flags_of(serial.get()), 0x03);

    // An unchanged row takes the new current value.
    const auto threshold = b.row(1, threshold_row);
    // Written into the current copy only, as if the server had sent 7.7 dB; Reload has to carry it
    // over to the edited copy.
    b.config->current().bytes[30] = 77;
    EXPECT_EQ(threshold->Reload(), S_OK);
    EXPECT_EQ(b.config->edited().bytes[30], 77);
    EXPECT_EQ(flags_of(threshold.get()), 0x05);
    EXPECT_EQ(format(threshold.get()), u"7.7dB");
}

TEST(parameter_rows, text_parse_cases) {
    bound b;
    // The cases fix where a reader stops and what it rounds. "70mhzXYZ" takes the unit in any case
    // and leaves "XYZ", so 5 characters are consumed; "-12.55dBm" is cut to -125 tenths and
    // "0.05dB" to 0. "3300dBm" would be 33000 tenths, more than 16 signed bits hold. An empty name
    // consumes nothing but stores one space, and a name of ten characters stops after the field's
    // 8 bytes.
    struct {
        std::size_t group, row;
        const char16_t* text;
        HRESULT result;
        const char16_t* shown; // after the parse; the reader's message on failure
        std::size_t consumed;
    } const cases[] = {
        {1, frequency_row, u"1.5GHz", S_OK, u"1.5GHz", 6},
        {1, frequency_row, u"70mhzXYZ", S_OK, u"70MHz", 5},
        {1, frequency_row, u"70 MHz", DISP_E_EXCEPTION, u"expected a unit specifier", 0},
        {1, frequency_row, u"70", DISP_E_EXCEPTION, u"expected a unit specifier", 0},
        {1, frequency_row, u"", DISP_E_EXCEPTION, u"decimal expected", 0},
        {1, frequency_row, u"-5KHz", DISP_E_EXCEPTION, u"unexpected negative", 0},
        {1, power_row, u"-12.55dBm", S_OK, u"-12.5dBm", 9},
        {1, power_row, u"3300dBm", DISP_E_EXCEPTION, u"integer overflow", 0},
        {1, threshold_row, u"0.05dB", S_OK, u"0dB", 6},
        {1, ebno_row, u"12.3 dB", S_OK, u"12.3dB", 4},
        {1, ebno_row, u"N/A", DISP_E_EXCEPTION, u"decimal expected", 0},
        {0, serial_row, u"+42", S_OK, u"42", 3},
        {0, serial_row, u"-1", DISP_E_EXCEPTION, u"Encountered a char with an enexpected value of '-'.", 0},
        {0, serial_row, u"65536", DISP_E_EXCEPTION, u"integer overflow", 0},
        {0, serial_row, u"", DISP_E_EXCEPTION, u"Expected a integer<unsigned short,10,0,struct default_tag>.",
         0},
        {0, address_row, u"10.0.0", DISP_E_EXCEPTION, u"Expected a char with a value of '.'.", 0},
        {0, address_row, u"192.168.0.1", S_OK, u"192.168.0.1", 11},
        {0, name_row, u"", S_OK, u" ", 0},
        {0, name_row, u"abcdefghij", S_OK, u"abcdefgh", 8},
        {0, name_row, u"\u4e2d", DISP_E_EXCEPTION, unmappable_text, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        const auto row = b.row(c.group, c.row);
        // Taken before the parse, because a failed parse must leave the edited bytes and the flags
        // exactly as they were.
        const bytes before = b.edited();
        const LONG flags = flags_of(row.get());
        // Neither a count of the table nor 0, so the check fails if the helper did not set it.
        std::size_t consumed = 99;
        EXPECT_EQ(parse(row.get(), c.text, &consumed), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(format(row.get()), c.shown);
        } else {
            EXPECT_EQ(last_error_text(), c.shown);
            EXPECT_EQ(b.edited(), before);
            EXPECT_EQ(flags_of(row.get()), flags);
        }
        EXPECT_EQ(consumed, c.consumed);
        row->Reload();
        // All cases share one configuration. Revert puts the current values back into the edited
        // copy, and Compare then brings the row's changed flag into line with them.
        b.config->Revert();
        row->Compare();
    }
}

// The changed flag depends on the stored values, not on the text typed: "70000KHz" is stored as
// 70000000, the same as "70MHz", and clears the flag that "71MHz" set.
TEST(parameter_rows, parse_sets_changed_by_comparison) {
    bound b;
    const auto frequency = b.row(1, frequency_row);
    ASSERT_EQ(parse(frequency.get(), u"70MHz"), S_OK);
    EXPECT_EQ(flags_of(frequency.get()), 0x05) << "the current value parsed again";
    ASSERT_EQ(parse(frequency.get(), u"71MHz"), S_OK);
    EXPECT_EQ(flags_of(frequency.get()), 0x07);
    ASSERT_EQ(parse(frequency.get(), u"70000KHz"), S_OK);
    EXPECT_EQ(flags_of(frequency.get()), 0x05);
    // A parse neither validates nor sets the invalid flag.
    EXPECT_EQ(frequency->Validate(), S_OK);
    EXPECT_EQ(flags_of(frequency.get()) & 0x10, 0);
}

TEST(parameter_rows, format_and_argument_failures) {
    bound b;
    const auto frequency = b.row(1, frequency_row);
    krx::com::com_ptr<IStringFormat> f = b.as<IStringFormat>(frequency);
    // Room for two characters and a terminator, while the value needs five: Format fails but still
    // leaves a terminated "70" behind.
    WCHAR small[3];
    EXPECT_EQ(f->Format(small, 3), DISP_E_EXCEPTION);
    EXPECT_EQ(std::u16string(small), u"70");
    EXPECT_EQ(last_error_text(), u"An overflow occured, 3 was requested when only 0 was available.");
    // With room for the terminator alone, the result is an empty text and the same failure.
    WCHAR one[1] = {u'#'};
    EXPECT_EQ(f->Format(one, 1), DISP_E_EXCEPTION);
    EXPECT_EQ(one[0], 0);
    // A length of 0 is refused before anything is written, which the remaining '#' shows here and
    // for GetErrorText below.
    WCHAR untouched[2] = {u'#', u'#'};
    EXPECT_EQ(f->Format(untouched, 0), E_INVALIDARG);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(f->Format(nullptr, 10), E_POINTER);
    EXPECT_EQ(f->Parse(nullptr), E_POINTER);
    // Parse checks both levels: the pointer to the text pointer and the text pointer itself.
    const WCHAR* none = nullptr;
    EXPECT_EQ(f->Parse(&none), E_POINTER);
    EXPECT_EQ(frequency->GetErrorText(nullptr, 4), E_POINTER);
    EXPECT_EQ(frequency->GetErrorText(untouched, 0), E_INVALIDARG);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(frequency->GetFlags(nullptr), E_POINTER);
    EXPECT_EQ(frequency->GetStatus(nullptr), E_POINTER);
    // Starts at 9 so that the 0 checked below must have been stored by GetStatus, although it
    // answers S_FALSE.
    LONG status = 9;
    EXPECT_EQ(frequency->GetStatus(&status), S_FALSE);
    EXPECT_EQ(status, 0);
    // The interfaces a text row answers, and not IOptionFormat.
    krx::com::com_ptr<IOptionFormat> options;
    EXPECT_EQ(frequency->QueryInterface(IID_IOptionFormat, options.put_void()), E_NOINTERFACE);
}

// Options go by table order: index to code through the table, code to the first row that has it; a code
// without a row shows empty, a slot without label cannot be chosen.
TEST(parameter_rows, option_cases) {
    bound b;
    const auto mode = b.row(0, mode_row);
    const auto options = b.as<IOptionFormat>(mode);
    LONG count = 0;
    EXPECT_EQ(options->GetOptionCount(&count), S_OK);
    // The count includes slot 2, which has no label, so an index means the same place in the table
    // for each of the methods below.
    EXPECT_EQ(count, 4);
    struct {
        std::uint8_t code;
        LONG selection;
        const char16_t* shown;
    } const codes[] = {{2, 0, u"Standby"}, {0, 1, u"Off"}, {1, 3, u"On"}, {3, -1, u""}, {4, -1, u""}};
    for (const auto& c : codes) {
        // The code is put straight into the edited copy, since codes 3 and 4 select no option and
        // could not be reached through SetSelection.
        b.config->edited().bytes[9] = c.code;
        LONG selection = 7;
        EXPECT_EQ(options->GetSelection(&selection), S_OK);
        EXPECT_EQ(selection, c.selection) << int(c.code);
        EXPECT_EQ(format(mode.get()), c.shown);
    }
    // The order of these cases matters, because the stored code carries over: index 1 stores 0,
    // and the three refused indexes after it must leave that 0 in place. Slot 2 differs from -1
    // and 4 in that its text can still be asked for and is empty.
    struct {
        LONG index;
        HRESULT result;
        std::uint8_t stored;
        const char16_t* text;
    } const selections[] = {
        {0, S_OK, 2, u"Standby"},       {3, S_OK, 1, u"On"},
        {1, S_OK, 0, u"Off"},           {2, E_INVALIDARG, 0, u""},
        {-1, E_INVALIDARG, 0, nullptr}, {4, E_INVALIDARG, 0, nullptr},
    };
    for (const auto& c : selections) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(options->SetSelection(c.index), c.result);
        EXPECT_EQ(b.config->edited().bytes[9], c.stored);
        WCHAR text[16] = {u'#'};
        const HRESULT hr = options->GetOptionText(c.index, text, 16);
        if (c.text) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(std::u16string(text), c.text);
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
        }
    }
    // Selecting the current value clears changed, another sets it.
    EXPECT_EQ(flags_of(mode.get()), 0x05);
    EXPECT_EQ(options->SetSelection(0), S_OK);
    EXPECT_EQ(flags_of(mode.get()), 0x07);
    EXPECT_EQ(options->SetSelection(1), S_OK);
    EXPECT_EQ(flags_of(mode.get()), 0x05);
    // Text is never parsed into an option row; a label that does not fit is the overflow result.
    EXPECT_EQ(parse(mode.get(), u"On"), E_NOTIMPL);
    // "Standby" needs seven characters and a terminator, so four places overflow.
    WCHAR short_text[4];
    EXPECT_EQ(options->GetOptionText(0, short_text, 4), DISP_E_EXCEPTION);
    EXPECT_EQ(options->GetOptionText(0, nullptr, 4), E_POINTER);
    EXPECT_EQ(options->GetOptionText(0, short_text, 0), E_INVALIDARG);
    EXPECT_EQ(options->GetOptionCount(nullptr), E_POINTER);
    EXPECT_EQ(options->GetSelection(nullptr), E_POINTER);
}

// Option rows over wider fields match the whole code: one over a 32-bit field, one over 16 bits, one over a
// signed byte.
namespace {
// The third code is wider than a byte on purpose: choosing it stores 0xFF, as the 32-bit test
// shows.
constexpr labels::option wide_rows[] = {KRX_OPTION(16, "Sixteen"), KRX_OPTION(2, "Two"),
                                        KRX_OPTION(0x1FF, "Wide")};
struct wide_traits {
    static constexpr labels::table options{wide_rows};
};
} // namespace

// An option row over a 32-bit field reads the code from the low byte, writes it with zero high bits, and
// compares all 32 bits for the changed flag; a code's bits above its byte are never stored.
TEST(parameter_rows, option_rows_over_32_bit_fields) {
    using E = enumeration<wide_traits>;
    // The low byte of 0x102 is 2, so the row shows "Two" although the field as a whole differs
    // from the current 2.
    std::int32_t edited = 0x102, current = 2;
    parameter_list group;
    add_option_row(group, u"FEC Rate",
                   field<E, std::int32_t>{reinterpret_cast<std::uint8_t*>(&edited),
                                          reinterpret_cast<std::uint8_t*>(&current)},
                   true);
    // A borrowed pointer: the list holds the reference and releases it in its destructor, so the
    // row must not be used after group is gone.
    IParameter* row = group.items().at(0);
    krx::com::com_ptr<IOptionFormat> options;
    ASSERT_EQ(row->QueryInterface(IID_IOptionFormat, options.put_void()), S_OK);
    LONG selection = 9;
    EXPECT_EQ(options->GetSelection(&selection), S_OK);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(format(row), u"Two");
    // Compare looks at the full field, so the bit above the low byte is enough to make the row
    // count as changed.
    row->Compare();
    EXPECT_EQ(flags_of(row), 0x07) << "0x102 against 2";
    // Choosing the option that is already shown still has an effect: the write clears the high
    // bits, 0x102 becomes 2, and the changed bit goes away.
    EXPECT_EQ(options->SetSelection(1), S_OK);
    EXPECT_EQ(edited, 2);
    EXPECT_EQ(flags_of(row), 0x05);
    EXPECT_EQ(options->SetSelection(0), S_OK);
    EXPECT_EQ(edited, 16);
    EXPECT_EQ(options->SetSelection(2), S_OK);
    EXPECT_EQ(edited, 0xFF);
    // The stored 0xFF finds the option with code 0x1FF again, because only the low byte of the
    // code takes part in the match.
    EXPECT_EQ(options->GetSelection(&selection), S_OK);
    EXPECT_EQ(selection, 2);
}

TEST(parameter_rows, status_rows) {
    bound b;
    // Bit 0x20 is set in all three rows; 0x40 joins it for the codes 1 and 2 but not for 0. The
    // last row shows that a code without a label still carries the 0x40.
    struct {
        std::size_t row;
        LONG flags;
        const char16_t* shown;
    } const cases[] = {{0, 0x21, u"OK"}, {1, 0x61, u"Alarmed"}, {2, 0x61, u""}};
    for (const auto& c : cases) {
        const auto alarm = b.row(2, c.row);
        EXPECT_EQ(flags_of(alarm.get()), c.flags);
        EXPECT_EQ(format(alarm.get()), c.shown);
        LONG status = 9;
        EXPECT_EQ(alarm->GetStatus(&status), S_FALSE);
        EXPECT_EQ(status, 0);
        // The status follows the edited value, not the complemented current one.
        EXPECT_EQ(alarm->SetDirty(), S_OK);
        EXPECT_EQ(flags_of(alarm.get()), c.flags | 0x02);
    }
    // The reading rows are never writable and carry no status.
    EXPECT_EQ(flags_of(b.row(1, ebno_row).get()), 0x01);
    EXPECT_EQ(format(b.row(1, ber_row).get()), u"3.0E-6");
    EXPECT_EQ(parse(b.row(1, ber_row).get(), u"3.0E-6"), E_NOTIMPL);
}

namespace {

// A listener that counts its calls and gives a chosen result, so that a test can play a sink that
// fails.
class events_sink : public CComObjectRootEx<CComSingleThreadModel>, public IConfigurationEvents {
public:
    BEGIN_COM_MAP(events_sink)
    COM_INTERFACE_ENTRY(IConfigurationEvents)
    END_COM_MAP()

    static krx::com::com_ptr<events_sink> make(HRESULT answer = S_OK) {
        CComObject<events_sink>* made = nullptr;
        // CreateInstance gives an object with a reference count of 0; the com_ptr returned below
        // holds the first reference.
        CComObject<events_sink>::CreateInstance(&made);
        made->answer = answer;
        return krx::com::com_ptr<events_sink>(made);
    }
    HRESULT Changed() override {
        ++calls;
        return answer;
    }
    HRESULT answer = S_OK;
    int calls = 0;
};

// Connects a sink the way a client does, from the container to its connection point. Both pointers
// are released on return, while the connection itself stays and the sink goes on being called.
DWORD advise(configuration* config, IUnknown* sink) {
    krx::com::com_ptr<IConnectionPointContainer> container;
    EXPECT_EQ(config->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    krx::com::com_ptr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IConfigurationEvents, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

// A changes block: zeros, with the given bytes set.
bytes changes(std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    bytes b(58, 0);
    for (const auto& [offset, value] : set)
        b[offset] = value;
    return b;
}

} // namespace

TEST(parameter_configuration, flags_and_connection_point) {
    bound b;
    LONG flags = 0;
    EXPECT_EQ(b.config->GetFlags(&flags), S_OK);
    // Compared as a whole, so a change of any bit in the configuration's flags shows up here.
    EXPECT_EQ(flags, 7);
    EXPECT_EQ(b.config->GetFlags(nullptr), E_POINTER);
    krx::com::com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(b.config->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
    krx::com::com_ptr<IConnectionPoint> point;
    // The configuration's own interface is no event interface, so it has no connection point.
    EXPECT_EQ(container->FindConnectionPoint(IID_IConfiguration, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(IID_IConfigurationEvents, point.put()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, IID_IConfigurationEvents));
    DWORD cookie = 0;
    // The fake device serves as an object that does not implement the event interface, which
    // Advise has to refuse.
    const auto not_a_sink = fake_device_parameters::make({});
    EXPECT_EQ(point->Advise(not_a_sink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
}

// Exact changes blocks: only the sendable fields present in the edited copy and absent from or different in
// the current one, a character field up to its zero byte, a set whole, the tail bytes 0.
TEST(parameter_configuration, changes_blocks_by_hand) {
    // The expected blocks are written out by hand. For the power, "-12dBm" is -120 tenths or
    // 0xFF88, so bytes 26 and 27 are 0x88 and 0xFF, and bit 0x02 of byte 16 marks the field
    // present. An edit of byte 32 alone also sends byte 33, since a field travels whole. Choosing
    // a store location sends the unchanged load location with it, because the two form a set.
    struct {
        const char* name;
        void (*edit)(bound&);
        bytes sent;
    } const cases[] = {
        {"nothing changed", [](bound&) {}, changes({})},
        {"power", [](bound& b) { ASSERT_EQ(parse(b.row(1, power_row).get(), u"-12dBm"), S_OK); },
         changes({{16, 0x02}, {26, 0x88}, {27, 0xFF}})},
        {"name, shorter", [](bound& b) { ASSERT_EQ(parse(b.row(0, name_row).get(), u"abc"), S_OK); },
         changes({{0, 0x01}, {1, 'a'}, {2, 'b'}, {3, 'c'}})},
        {"name, bytes after its zero differ", [](bound& b) { b.config->edited().bytes[7] = 'X'; },
         changes({})},
        {"name, all eight bytes",
         [](bound& b) { ASSERT_EQ(parse(b.row(0, name_row).get(), u"abcdefgh"), S_OK); },
         changes(
             {{0, 0x01}, {1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'd'}, {5, 'e'}, {6, 'f'}, {7, 'g'}, {8, 'h'}})},
        {"store location: its set goes whole",
         [](bound& b) { ASSERT_EQ(b.as<IOptionFormat>(b.row(1, store_row))->SetSelection(2), S_OK); },
         changes({{16, 0x80}, {17, 0x01}, {34, 2}, {35, 2}})},
        {"a field without writable row that travels", [](bound& b) { b.config->edited().bytes[32] = 0x01; },
         changes({{16, 0x40}, {32, 0x01}, {33, 0x1E}})},
        {"a field that never travels",
         [](bound& b) { ASSERT_EQ(parse(b.row(0, serial_row).get(), u"7"), S_OK); }, changes({})},
        {"a reading that never travels", [](bound& b) { b.config->edited().bytes[31] = 1; }, changes({})},
        {"absent from the current copy, same value", [](bound& b) { b.config->current().bytes[16] &= ~0x10; },
         changes({{16, 0x10}, {30, 50}})},
        {"absent from the edited copy, another value",
         [](bound& b) {
             // The value differs but the presence bit is then cleared; a field absent from the
             // edited copy is not sent, whatever its bytes hold.
             b.config->edited().bytes[30] = 9;
             b.config->edited().bytes[16] &= ~0x10;
         },
         changes({})},
        {"changed and changed back",
         [](bound& b) {
             // The second parse restores the server's value, so nothing is left to send: what
             // counts is the difference at the time of Apply, not that the row was touched.
             ASSERT_EQ(parse(b.row(1, frequency_row).get(), u"71MHz"), S_OK);
             ASSERT_EQ(parse(b.row(1, frequency_row).get(), u"70MHz"), S_OK);
         },
         changes({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device and configuration for each case, so written holds the block of this case
        // alone.
        bound b;
        c.edit(b);
        // Taken after the edit and before Apply: Apply must leave the edited copy as it is and
        // merge what was sent into the current one.
        const bytes edited = b.edited();
        const bytes current = b.current();
        ASSERT_EQ(b.config->Apply(), S_OK);
        // A block is written even when nothing changed; it is then all zeros.
        ASSERT_EQ(b.device->written.size(), 1u);
        EXPECT_EQ(b.device->written[0], c.sent);
        EXPECT_EQ(b.edited(), edited);
        // The current copy took what was sent, bits only ever set.
        bytes merged = current;
        // The expected current copy is built by merging the hand-written block, not the one the
        // device received, so the check does not lean on the code it tests.
        tarnwick::parameters::merge_record(tb::record, merged.data(), c.sent.data());
        EXPECT_EQ(b.current(), merged);
    }
}

TEST(parameter_configuration, applied_rows_compare_equal_and_revert_keeps_them) {
    bound b;
    const auto power = b.row(1, power_row);
    ASSERT_EQ(parse(power.get(), u"-12dBm"), S_OK);
    ASSERT_EQ(b.config->Apply(), S_OK);
    // Apply has moved the sent value into the current copy, so the comparison now finds both
    // copies equal and clears the changed bit.
    EXPECT_EQ(power->Compare(), S_OK);
    EXPECT_EQ(flags_of(power.get()), 0x05);
    // Revert goes back to the current copy, which since the Apply holds -12 dBm and no longer the
    // value first read.
    EXPECT_EQ(b.config->Revert(), S_OK);
    EXPECT_EQ(format(power.get()), u"-12dBm");
}

// A refused set and a failed write change neither copy; the refused set sends nothing at all.
TEST(parameter_configuration, refused_set_and_failed_write) {
    {
        bound b;
        // Changes the store location, so its set has to travel; the missing load location then
        // makes the set incomplete.
        ASSERT_EQ(b.as<IOptionFormat>(b.row(1, store_row))->SetSelection(0), S_OK);
        b.config->edited().bytes[17] &= ~0x01; // load location absent
        const bytes edited = b.edited(), current = b.current();
        EXPECT_EQ(b.config->Apply(), DISP_E_EXCEPTION);
        EXPECT_EQ(last_error_text(), tb::locations_message);
        EXPECT_TRUE(b.device->written.empty());
        // Refresh meets the same refusal before it asks the device for anything, so no read is
        // counted and the unsent edit is not lost.
        EXPECT_EQ(b.config->Refresh(), DISP_E_EXCEPTION);
        EXPECT_EQ(last_error_text(), tb::locations_message);
        EXPECT_EQ(b.device->reads, 0);
        EXPECT_EQ(b.edited(), edited);
        EXPECT_EQ(b.current(), current);
    }
    {
        bound b;
        ASSERT_EQ(parse(b.row(1, power_row).get(), u"-12dBm"), S_OK);
        // Now the block is complete and the device refuses it: the attempt is recorded, but the
        // current copy must not take values that the server did not accept.
        b.device->write_result = E_FAIL;
        const bytes edited = b.edited(), current = b.current();
        EXPECT_EQ(b.config->Apply(), E_FAIL);
        EXPECT_EQ(b.device->written.size(), 1u);
        EXPECT_EQ(b.edited(), edited);
        EXPECT_EQ(b.current(), current);
        b.device->write_result = S_OK;
        EXPECT_EQ(b.config->Apply(), S_OK);
        // Since the failed write left both copies alone, the second Apply works out the same block
        // again.
        EXPECT_EQ(b.device->written[1], b.device->written[0]) << "the edit stays to be applied again";
    }
}

TEST(parameter_configuration, refresh_keeps_unsent_edits_and_notifies_once) {
    bound b;
    const auto power = b.row(1, power_row);
    const auto frequency = b.row(1, frequency_row);
    // The one unsent edit: the server changes this field as well, and the edit must win in the
    // row.
    ASSERT_EQ(parse(power.get(), u"-12dBm"), S_OK);
    const auto first = events_sink::make();
    // The failing sink is connected between the two others, to show that its failure does not keep
    // the one after it from being called.
    const auto failing = events_sink::make(E_FAIL);
    const auto last = events_sink::make();
    advise(b.config.get(), first.get());
    advise(b.config.get(), failing.get());
    advise(b.config.get(), last.get());
    // Runs before the device answers the read, as if somebody else had changed the frequency and
    // the power on the server.
    b.device->before_read = [](bytes& block) {
        put<std::uint64_t>(block, 18, 80000000);
        put<std::int16_t>(block, 26, -50);
    };
    ASSERT_EQ(b.config->Refresh(), S_OK);
    EXPECT_EQ(b.device->reads, 1);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(last->calls, 1);
    // Refresh brings the new values in, and Reload lets each row decide: the unchanged frequency
    // takes 80 MHz, the changed power keeps its edit.
    frequency->Reload();
    power->Reload();
    EXPECT_EQ(format(frequency.get()), u"80MHz");
    EXPECT_EQ(format(power.get()), u"-12dBm");
    EXPECT_EQ(flags_of(power.get()), 0x07);
    // The low byte of -50, which is 0xFFCE in 16 bits. The server's value is kept beside the edit,
    // so the row still compares as changed.
    EXPECT_EQ(b.current()[26], 0xCE) << "the fresh value is the current one";

    // The failing sink was dropped; a failed read notifies nobody and keeps the rows.
    ASSERT_EQ(b.config->Refresh(), S_OK);
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(failing->calls, 1);
    // From here the read itself fails: the error comes back unchanged, no sink is called, and both
    // copies stay as they were.
    b.device->read_result = E_ACCESSDENIED;
    const bytes edited = b.edited(), current = b.current();
    EXPECT_EQ(b.config->Refresh(), E_ACCESSDENIED);
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(b.edited(), edited);
    EXPECT_EQ(b.current(), current);
}

TEST(parameter_configuration, revert_calls_no_server_and_notifies_nobody) {
    bound b;
    const auto sink = events_sink::make();
    advise(b.config.get(), sink.get());
    ASSERT_EQ(parse(b.row(1, power_row).get(), u"-12dBm"), S_OK);
    // Counted after the binding, which itself gets the block from the device; only calls made by
    // Revert would raise the number.
    const int gets = b.device->gets;
    EXPECT_EQ(b.config->Revert(), S_OK);
    EXPECT_EQ(b.edited(), b.current());
    EXPECT_EQ(b.device->gets, gets);
    EXPECT_EQ(b.device->reads, 0);
    EXPECT_TRUE(b.device->written.empty());
    // A caller of Revert has to reload its rows itself, as no Changed event is sent.
    EXPECT_EQ(sink->calls, 0);
}

namespace {

// The serial field is two bytes wide in the record, but this row stores it as a 32-bit value,
// which the width check in field_address refuses.
constexpr row_description misfit_rows[] = {
    {u"Serial", tb::serial, false, text_row<integer<unsigned long>, std::uint32_t>},
};
constexpr group_description misfit_groups[] = {{u"Identity", tb::identity_rows}, {u"Broken", misfit_rows}};
// Only the groups differ from the good description; record, sendable fields and sets are shared,
// so the misfit row is the one reason for the failure.
constexpr block_description misfit{tb::record, misfit_groups, tb::sendable, tb::sets};

} // namespace

// A binding that fails leaves nothing: the read's failure, a row that does not fit its field, no device.
TEST(parameter_configuration, failed_bindings) {
    const auto device = fake_device_parameters::make(server_block());
    // The first get fails, and its HRESULT must reach the caller unchanged inside com::error.
    device->get_result = E_ACCESSDENIED;
    try {
        make_configuration<tb::block>(tb::description, device.get());
        // Reached only if the binding did not throw; without it the test would pass by doing
        // nothing.
        ADD_FAILURE() << "bound";
    } catch (const com::error& e) {
        EXPECT_EQ(e.hr, E_ACCESSDENIED);
    }
    device->get_result = S_OK;
    EXPECT_THROW(make_configuration<tb::block>(misfit, device.get()), generic_error);
    EXPECT_THROW(make_configuration<tb::block>(tb::description, nullptr), bad_pointer);
    // The failed bindings hold the device no more: the test's is its only reference.
    EXPECT_EQ(device->AddRef(), 2u);
    device->Release();
}

// The block of the test kit: every writable row's field is sendable, every set's field too.
TEST(parameter_configuration, description_is_whole) {
    // A check of the tables, not of code: extract_changes passes over a changed field that is
    // neither listed as sendable nor part of a set, so a writable row without an entry would take
    // edits that never reach the device.
    const auto sendable = [](field_id id) {
        for (field_id f : tb::sendable)
            if (f.section == id.section && f.bit == id.bit)
                return true;
        return false;
    };
    for (const auto& group : tb::groups)
        for (const auto& row : group.rows)
            if (row.writable) {
                EXPECT_TRUE(sendable(row.field)) << krx::platform::to_utf8(row.label);
            }
    // The members of a set are copied without a look at the sendable list, so nothing but this
    // check keeps the two tables in agreement.
    for (const auto& set : tb::sets)
        for (field_id f : set.fields)
            EXPECT_TRUE(sendable(f));
}

namespace {

// Gives the text the last Validate left in the row; it is empty when the value was in order.
std::string error_text(IParameter* row) {
    WCHAR text[260];
    EXPECT_EQ(row->GetErrorText(text, 260), S_OK);
    return krx::platform::to_utf8(text);
}

} // namespace

// Every parsed or chosen value is stored; Validate marks the row and keeps the text until the next
// Validate. A linked row's check follows the other field of its pair.
TEST(parameter_rows, validation_marks_and_never_refuses) {
    bound b;
    const auto frequency = b.row(1, frequency_row);
    // Far above the row's limit of 180 MHz, and still stored and shown: parsing does not check
    // limits.
    ASSERT_EQ(parse(frequency.get(), u"2GHz"), S_OK);
    EXPECT_EQ(format(frequency.get()), u"2GHz");
    EXPECT_EQ(flags_of(frequency.get()), 0x07);
    EXPECT_EQ(frequency->Validate(), S_OK);
    // 0x10 is the invalid mark and joins the changed bit; the two are independent of each other.
    EXPECT_EQ(flags_of(frequency.get()), 0x17);
    EXPECT_EQ(error_text(frequency.get()), "The value 2GHz is greater than the limit of 180MHz.");
    // The limit itself is a valid value. The row stays changed afterwards, as 180 MHz is not the
    // server's 70 MHz.
    ASSERT_EQ(parse(frequency.get(), u"180MHz"), S_OK);
    EXPECT_EQ(flags_of(frequency.get()) & 0x10, 0x10) << "only Validate clears it";
    EXPECT_EQ(frequency->Validate(), S_OK);
    EXPECT_EQ(flags_of(frequency.get()), 0x07);
    EXPECT_EQ(error_text(frequency.get()), "");

    const auto power = b.row(1, power_row);
    // One step beyond the lower limit: -401 tenths against -400.
    ASSERT_EQ(parse(power.get(), u"-40.1dBm"), S_OK);
    power->Validate();
    EXPECT_EQ(error_text(power.get()), "The value -40.1dBm is less than the limit of -40dBm.");

    const auto modulation = b.row(1, modulation_row);
    const auto fec = b.row(1, fec_row);
    ASSERT_EQ(b.as<IOptionFormat>(fec)->SetSelection(2), S_OK); // QPSK at 7/8
    // Both rows are validated, because the check of each one reads the other's edited value, while
    // a mark changes only through the row's own Validate.
    modulation->Validate(), fec->Validate();
    EXPECT_EQ(flags_of(modulation.get()) & 0x10, 0);
    EXPECT_EQ(flags_of(fec.get()) & 0x10, 0);
    // The rate stays at 7/8; changing the modulation alone makes the pair invalid, and both rows
    // then report the same text.
    ASSERT_EQ(b.as<IOptionFormat>(modulation)->SetSelection(0), S_OK); // BPSK at 7/8
    EXPECT_EQ(b.config->edited().bytes[28], 0) << "stored although the pair is refused";
    modulation->Validate(), fec->Validate();
    EXPECT_EQ(error_text(modulation.get()), "BPSK is not offered at 7/8 Rate");
    EXPECT_EQ(error_text(fec.get()), "BPSK is not offered at 7/8 Rate");
}
