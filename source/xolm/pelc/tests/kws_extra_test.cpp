/*
 * Checks a four-byte block whose first byte is a device type and whose other three are codes for
 * modulation, FEC rate and FEC type. The free functions in pelc::extra make a default block, turn
 * one into text and build an editor over it, and the last test drives the same operations through
 * a COM interface. The editor tests share one path: editor_over binds an editor to a block,
 * extra_rows walks its enumerators down to three rows, and text_of reads what a row shows. An edit
 * lives in the rows until Apply writes it into the caller's own bytes, so the block has to outlive
 * its editor.
 */
#include "kws_extra.h"

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using krx::com::com_ptr;
using ui::config::IConfiguration;
using ui::config::IEnumGroup;
using ui::config::IEnumParameter;
using ui::config::IGroup;
using ui::config::IOptionFormat;
using ui::config::IParameter;
using ui::config::IStringFormat;

namespace {

using block = std::array<BYTE, 4>;

// Takes the description from the thread's COM error object. GetErrorInfo hands that object over
// and clears it, so a second call with no new failure in between gives an empty string. It has to
// run right after the failing call, before other COM work can replace the error.
std::u16string last_error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    // The string is copied before the BSTR is freed. A null description becomes an empty text, and
    // SysFreeString accepts null, so that path needs no branch of its own.
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    info->Release();
    return result;
}

// The text of a block, or the error's text.
std::u16string formatted(const BYTE* bytes, ULONG size, ULONG length = 260) {
    // Filling with '#' leaves no zero in the buffer beforehand, so the string built from it below
    // ends only where format put its terminator.
    std::vector<WCHAR> text(length, u'#');
    const HRESULT hr = pelc::extra::format(bytes, size, text.data(), length);
    if (FAILED(hr))
        return u"error: " + last_error_text();
    return std::u16string(text.data());
}

// The rows of the editor's one group, which is checked by name.
std::vector<com_ptr<IParameter>> extra_rows(IConfiguration* editor) {
    com_ptr<IEnumGroup> groups;
    EXPECT_EQ(editor->EnumGroups(groups.put()), S_OK);
    com_ptr<IGroup> group;
    ULONG fetched = 0;
    EXPECT_EQ(groups->Next(1, group.put(), &fetched), S_OK);
    // The second Next has to answer S_FALSE. That proves there is one group, where a single
    // successful fetch would also pass with several.
    com_ptr<IGroup> beyond;
    EXPECT_EQ(groups->Next(1, beyond.put(), &fetched), S_FALSE);
    WCHAR name[64] = {};
    EXPECT_EQ(group->GetName(name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), u"FEC & Modulation");
    com_ptr<IEnumParameter> parameters;
    EXPECT_EQ(group->EnumParameters(parameters.put()), S_OK);
    std::vector<com_ptr<IParameter>> rows;
    // Next gives S_OK only while it delivers the one row asked for. The end of the list and a
    // failure both stop the loop, so a short result is not reported here and callers check the
    // size before they index.
    for (;;) {
        com_ptr<IParameter> row;
        if (parameters->Next(1, row.put(), &fetched) != S_OK)
            break;
        rows.push_back(row);
    }
    return rows;
}

// The text sits on a separate interface, so the row is queried for IStringFormat first. The result
// is the row's current value, including an edit that has not been applied yet.
std::u16string text_of(IParameter* row) {
    com_ptr<IStringFormat> format;
    com_ptr<IParameter>(row).query(format);
    WCHAR text[64] = {};
    EXPECT_EQ(format->Format(text, 64), S_OK);
    return text;
}

// The type is passed apart from the block's first byte and need not match it: the rows test hands
// over a block starting with 201 and keeps the default 200. The editor holds on to the address of
// bytes, so a temporary block would not do.
com_ptr<IConfiguration> editor_over(block& bytes, std::uint32_t type = 200) {
    com_ptr<IConfiguration> editor;
    EXPECT_EQ(pelc::extra::create_editor(type, bytes.data(), 4, editor.put()), S_OK);
    return editor;
}

} // namespace

TEST(kws_extra, texts_of_both_code_tables) {
    // The first byte picks the code table and the other three index into it, so one code can mean
    // two things: rate 5 is 7/ 8 under type 200 but 5/ 6 under type 58. The rows with N/A include
    // the first code past the end of each list, such as 6, 8, 7 for type 200 and 5, 9, 4 for type
    // 58. The refused types 57, 59 and 199 sit right beside the accepted ones.
    struct {
        block bytes;
        const char16_t* text;
    } const cases[] = {
        {{200, 1, 4, 6}, u"QPSK, 3/ 4, Turbo"},
        {{203, 0, 0, 0}, u"BPSK, 5/16, None"},
        {{207, 5, 6, 5}, u"8-QAM, 19/20, TCM+RS"},
        {{201, 2, 7, 2}, u"OQPSK, 1/ 1, Viterbi+RS"},
        {{205, 3, 3, 3}, u"8PSK, 2/ 3, Sequential"},
        {{202, 4, 1, 4}, u"16-QAM, 21/44, Sequential+RS"}, // the longest text, 28 characters
        {{202, 0, 5, 1}, u"BPSK, 7/ 8, Viterbi"},
        {{200, 6, 8, 7}, u"N/A, N/A, N/A"},
        {{255, 255, 255, 255}, u"N/A, N/A, N/A"}, // any type from 200 up takes the legacy table
        {{58, 4, 8, 3}, u"16QAM, 17/18, Sequential"},
        {{58, 0, 0, 0}, u"BPSK, 1/ 1, None"},
        {{58, 1, 5, 2}, u"QPSK, 5/ 6, Turbo"},
        {{58, 2, 6, 1}, u"OQPSK, 21/44, Viterbi"},
        {{58, 3, 7, 0}, u"8PSK, 5/16, None"},
        {{58, 5, 9, 4}, u"N/A, N/A, N/A"},
        {{58, 255, 255, 255}, u"N/A, N/A, N/A"},
        {{17, 1, 4, 6}, u"error: invalid device type"},
        {{0, 1, 4, 6}, u"error: invalid device type"},
        {{57, 1, 4, 6}, u"error: invalid device type"},
        {{59, 1, 4, 6}, u"error: invalid device type"},
        {{199, 1, 4, 6}, u"error: invalid device type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(formatted(c.bytes.data(), 4), c.text);
    }
    // The first four bytes form a good block, so the size alone causes these refusals. The array
    // really has five bytes, which keeps the call with size 5 inside valid memory.
    const BYTE five[] = {200, 1, 4, 6, 0};
    EXPECT_EQ(formatted(five, 3), u"error: invalid extra data");
    EXPECT_EQ(formatted(five, 5), u"error: invalid extra data");
    EXPECT_EQ(formatted(five, 0), u"error: invalid extra data");
}

TEST(kws_extra, the_text_stays_inside_the_callers_buffer) {
    const block longest{202, 4, 1, 4};
    // The text has 28 characters and its terminator takes one more, so 29 is the smallest length
    // that works and 28, tried next, is the largest that fails.
    EXPECT_EQ(formatted(longest.data(), 4, 29), u"16-QAM, 21/44, Sequential+RS");
    for (const ULONG length : {28u, 10u, 1u}) {
        SCOPED_TRACE(length);
        // The eight extra units behind the stated length act as a guard zone: format is told only
        // about length, so a '#' missing from there means it wrote too far.
        std::vector<WCHAR> text(length + 8, u'#');
        EXPECT_TRUE(FAILED(pelc::extra::format(longest.data(), 4, text.data(), length)));
        // A failed call still has to leave a terminated string within the length. With length 1
        // only the empty string meets this.
        EXPECT_EQ(std::char_traits<char16_t>::length(text.data()) < length, true);
        for (std::size_t i = length; i < text.size(); ++i)
            EXPECT_EQ(text[i], u'#') << "written past the length at " << i;
    }
    WCHAR text[4] = {u'#', u'#', u'#', u'#'};
    // With length 0 there is no room even for a terminator, so the call is refused and the first
    // unit keeps its '#'.
    EXPECT_EQ(pelc::extra::format(longest.data(), 4, text, 0), E_INVALIDARG);
    EXPECT_EQ(text[0], u'#');
    EXPECT_EQ(pelc::extra::format(longest.data(), 4, nullptr, 260), E_POINTER);
    EXPECT_EQ(pelc::extra::format(nullptr, 4, text, 4), E_POINTER);
}

TEST(kws_extra, default_blocks_by_device_type) {
    // The modem types 200, 201, 202, 203, 205 and 207 start as 1, 4, 6, which reads as QPSK, 3/ 4,
    // Turbo; the other types get 255 in all three places. The choice is made on the whole type
    // before it is cut to a byte: 0x1C8 is 456, stored as 0xC8 or 200, yet its block is filled
    // with 255 and not with the modem codes.
    struct {
        std::uint32_t type;
        block bytes;
    } const cases[] = {
        {200, {200, 1, 4, 6}},       {201, {201, 1, 4, 6}},          {202, {202, 1, 4, 6}},
        {203, {203, 1, 4, 6}},       {205, {205, 1, 4, 6}},          {207, {207, 1, 4, 6}},
        {204, {204, 255, 255, 255}}, {206, {206, 255, 255, 255}},    {17, {17, 255, 255, 255}},
        {58, {58, 255, 255, 255}},   {0x1C8, {0xC8, 255, 255, 255}}, // the low byte of a type past 255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        block bytes{};
        EXPECT_EQ(pelc::extra::default_block(c.type, bytes.data(), 4), S_OK);
        EXPECT_EQ(bytes, c.bytes);
    }
    // A non-modem default reads as N/A when its type names a table, else is refused.
    block bytes{};
    // Type 204 has no modem default but still lies in the range from 200 up, so its 255 codes are
    // looked up in the legacy table and miss. Type 17 has no table at all.
    pelc::extra::default_block(204, bytes.data(), 4);
    EXPECT_EQ(formatted(bytes.data(), 4), u"N/A, N/A, N/A");
    pelc::extra::default_block(17, bytes.data(), 4);
    EXPECT_EQ(formatted(bytes.data(), 4), u"error: invalid device type");

    // A buffer larger than four bytes is accepted and the byte behind the block keeps its 9,
    // whereas a size of 3 is refused. Formatting and editing are stricter and take exactly four.
    BYTE larger[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(pelc::extra::default_block(200, larger, 6), S_OK);
    EXPECT_EQ(larger[4], 9);
    EXPECT_EQ(pelc::extra::default_block(200, larger, 3), E_UNEXPECTED);
    EXPECT_EQ(pelc::extra::default_block(200, nullptr, 4), E_POINTER);
}

TEST(kws_extra, editors_only_for_modem_types_and_four_bytes) {
    block bytes{200, 1, 4, 6};
    struct {
        std::uint32_t type;
        ULONG size;
        HRESULT result;
    } const cases[] = {
        {200, 4, S_OK},     {207, 4, S_OK},     {204, 4, E_NOTIMPL},    {206, 4, E_NOTIMPL},
        {17, 4, E_NOTIMPL}, {58, 4, E_NOTIMPL}, {200, 3, E_UNEXPECTED}, {200, 5, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " size " << c.size);
        // The pointer starts with a non-null dummy so that a failing call has to clear it.
        // Starting from null, a call that left the pointer alone would pass the check below
        // unnoticed.
        IConfiguration* editor = reinterpret_cast<IConfiguration*>(1);
        EXPECT_EQ(pelc::extra::create_editor(c.type, bytes.data(), c.size, &editor), c.result);
        EXPECT_EQ(editor != nullptr, c.result == S_OK);
        // On success the raw pointer owns a reference, which is given back here because no com_ptr
        // holds it.
        if (editor)
            editor->Release();
    }
    EXPECT_EQ(pelc::extra::create_editor(200, bytes.data(), 4, nullptr), E_POINTER);
    EXPECT_EQ(bytes, (block{200, 1, 4, 6}));
}

TEST(kws_extra, editor_rows_and_their_options) {
    block bytes{201, 1, 4, 6};
    const auto editor = editor_over(bytes);
    LONG flags = 0;
    EXPECT_EQ(editor->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 7);
    const auto rows = extra_rows(editor.get());
    ASSERT_EQ(rows.size(), 3u);
    // The block's codes 1, 4, 6 are also the option positions, so the texts shown are the options
    // at those indexes. Rates are worded differently here than in the formatted text: code 4 is
    // "3/4 Rate" in the row and "3/ 4" in the block's text.
    struct {
        const char16_t* name;
        LONG options;
        const char16_t* first;
        const char16_t* last;
        const char16_t* shown;
    } const expected[] = {
        {u"Modulation", 6, u"BPSK", u"8-QAM", u"QPSK"},
        {u"FEC Rate", 8, u"5/16 Rate", u"1/1 Rate", u"3/4 Rate"},
        {u"FEC Type", 7, u"None", u"Turbo", u"Turbo"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        WCHAR text[64] = {};
        EXPECT_EQ(rows[i]->GetName(text, 64), S_OK);
        EXPECT_EQ(std::u16string(text), expected[i].name);
        com_ptr<IOptionFormat> options;
        ASSERT_EQ(rows[i].query(options), S_OK);
        LONG count = 0;
        options->GetOptionCount(&count);
        EXPECT_EQ(count, expected[i].options);
        options->GetOptionText(0, text, 64);
        EXPECT_EQ(std::u16string(text), expected[i].first);
        options->GetOptionText(count - 1, text, 64);
        EXPECT_EQ(std::u16string(text), expected[i].last);
        EXPECT_EQ(text_of(rows[i].get()), expected[i].shown);
        rows[i]->GetFlags(&flags);
        EXPECT_EQ(flags, 0x05); // editable, unchanged
    }
}

TEST(kws_extra, edits_reach_the_block_on_apply_only) {
    block bytes{200, 1, 4, 6};
    const auto editor = editor_over(bytes);
    const auto rows = extra_rows(editor.get());
    ASSERT_EQ(rows.size(), 3u);
    // Changes the row alone. The index is the code that Apply later stores, so index 6 in row 1
    // becomes the value 6 in byte 2.
    const auto select = [&](std::size_t row, LONG index) {
        com_ptr<IOptionFormat> options;
        rows[row].query(options);
        EXPECT_EQ(options->SetSelection(index), S_OK);
    };
    select(0, 4); // 16-QAM
    select(1, 6); // 0.95
    select(2, 2); // Viterbi+RS
    EXPECT_EQ(bytes, (block{200, 1, 4, 6}));
    LONG flags = 0;
    rows[1]->GetFlags(&flags);
    // Bit 0x02 marks a changed row; an untouched row reports 0x05, without that bit.
    EXPECT_EQ(flags & 0x02, 0x02);

    // Revert, then Apply: the block stays as it was.
    EXPECT_EQ(editor->Revert(), S_OK);
    EXPECT_EQ(text_of(rows[0].get()), u"QPSK");
    EXPECT_EQ(editor->Apply(), S_OK);
    EXPECT_EQ(bytes, (block{200, 1, 4, 6}));

    // Row 2 is left alone this time. Its byte staying 6 shows that Revert also dropped the earlier
    // choice of Viterbi+RS and did not merely hide it from this Apply.
    select(0, 4);
    select(1, 6);
    EXPECT_EQ(editor->Apply(), S_OK);
    EXPECT_EQ(bytes, (block{200, 4, 6, 6}));
    WCHAR text[64] = {};
    pelc::extra::format(bytes.data(), 4, text, 64);
    EXPECT_EQ(std::u16string(text), u"16-QAM, 19/20, Turbo");
    // After Apply the block holds the edits: the rows compare unchanged and Revert keeps them.
    for (const auto& row : rows) {
        row->Compare();
        row->GetFlags(&flags);
        EXPECT_EQ(flags & 0x02, 0);
    }
    EXPECT_EQ(editor->Revert(), S_OK);
    EXPECT_EQ(text_of(rows[0].get()), u"16-QAM");
}

TEST(kws_extra, refresh_reads_the_block_and_keeps_the_edits) {
    block bytes{203, 1, 4, 6};
    const auto editor = editor_over(bytes, 203);
    const auto rows = extra_rows(editor.get());
    ASSERT_EQ(rows.size(), 3u);
    com_ptr<IOptionFormat> modulation;
    rows[0].query(modulation);
    modulation->SetSelection(0); // BPSK, an edit
    // The editor reads this same memory, so Refresh can pick up the new values. Row 0 was edited
    // and goes on showing BPSK, while the other two take codes 2 and 1.
    bytes = {203, 3, 2, 1};      // the caller changes its block
    EXPECT_EQ(editor->Refresh(), S_OK);
    for (const auto& row : rows)
        row->Reload();
    EXPECT_EQ(text_of(rows[0].get()), u"BPSK");
    EXPECT_EQ(text_of(rows[1].get()), u"1/2 Rate");
    EXPECT_EQ(text_of(rows[2].get()), u"Viterbi");
    // Dropping the edit uncovers the refreshed code 3, 8PSK, and not the QPSK the editor was
    // created with.
    EXPECT_EQ(editor->Revert(), S_OK);
    EXPECT_EQ(text_of(rows[0].get()), u"8PSK");
    EXPECT_EQ(bytes, (block{203, 3, 2, 1}));
}

namespace {

// A device UI that answers the extra block's operations for a cached type, or fails to know one.
class device_ui : public CComObjectRootEx<CComSingleThreadModel>, public pelc::extra::extra_ui<device_ui> {
public:
    BEGIN_COM_MAP(device_ui)
    COM_INTERFACE_ENTRY(ui::IKwsExtraUI)
    END_COM_MAP()

    HRESULT extra_device_type(std::uint32_t& type) {
        // The type is stored even when the result is a failure, so callers have to look at the
        // result first.
        type = cached_type;
        return known;
    }

    // Tests set both fields on the living object. A change shows in the next call, because the
    // type is asked for again and not kept from an earlier answer.
    std::uint32_t cached_type = 0;
    HRESULT known = S_OK;
};

} // namespace

TEST(kws_extra, the_interface_as_a_device_ui_answers_it) {
    // CreateInstance returns an object with a reference count of zero. The com_ptr below takes the
    // first reference, and made stays usable only as long as that pointer lives.
    CComObject<device_ui>* made = nullptr;
    ASSERT_EQ(CComObject<device_ui>::CreateInstance(&made), S_OK);
    com_ptr<ui::IKwsExtraUI> extra(made);
    made->cached_type = 205;

    ULONG size = 0;
    EXPECT_EQ(extra->GetExtraSize(&size), S_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(extra->GetExtraSize(nullptr), E_POINTER);

    block bytes{};
    EXPECT_EQ(extra->GetDefaultExtra(bytes.data(), 4), S_OK);
    EXPECT_EQ(bytes, (block{205, 1, 4, 6}));

    com_ptr<IUnknown> editor;
    ASSERT_EQ(extra->CreateExtraEditor(bytes.data(), 4, editor.put()), S_OK);
    com_ptr<IConfiguration> configuration;
    ASSERT_EQ(editor.query(configuration), S_OK);
    // The pointer handed out is the configuration itself.
    EXPECT_EQ(static_cast<IUnknown*>(configuration.get()), editor.get());
    EXPECT_EQ(extra_rows(configuration.get()).size(), 3u);

    WCHAR text[260];
    EXPECT_EQ(extra->FormatExtra(bytes.data(), 4, text, 260), S_OK);
    EXPECT_EQ(std::u16string(text), u"QPSK, 3/ 4, Turbo");

    // The block still starts with 205, so the refusal shows that the device's own type decides
    // whether there is an editor, not the block's first byte.
    made->cached_type = 17;
    EXPECT_EQ(extra->CreateExtraEditor(bytes.data(), 4, editor.put()), E_NOTIMPL);
    EXPECT_EQ(editor.get(), nullptr);
    made->known = E_FAIL;
    EXPECT_EQ(extra->GetDefaultExtra(bytes.data(), 4), E_FAIL);
    EXPECT_EQ(extra->CreateExtraEditor(bytes.data(), 4, editor.put()), E_FAIL);
    // The failed GetDefaultExtra left the block as it was, so a caller keeps its old values when
    // the type cannot be told.
    EXPECT_EQ(bytes, (block{205, 1, 4, 6}));
}
