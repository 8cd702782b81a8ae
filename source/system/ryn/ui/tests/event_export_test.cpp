// The event log view's export over a view in the process: the bytes of the file (UTF-16LE with a BOM, LF
// line ends), the blocks of each event with markup characters escaped, 256 events a Next, the renderers'
// fragments, and the boxes of the export and print commands.
#include "event_export.h"
#include "type_filter.h"
#include "event_log_fakes.h"

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ryn_ui_testing;
using krx::com::com_ptr;

// Gives the export a fake view, a moniker to name sources, a faked user interface and a scratch
// path. The tests compare the file it writes with literal text, so the zone is pinned here too,
// and restored in TearDown even when an ASSERT in SetUp fails.
class ryn_ui_event_export : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        had_zone = zone != nullptr;
        saved_zone = zone ? zone : "";
        ::setenv("TZ", "XST-1", 1); // an hour east of UTC
        ::tzset();
        ASSERT_NE(plugin::get().module, nullptr);
        ASSERT_EQ(init_panekit_with_plugin(), S_OK);
        CComObject<fake_view>* v = nullptr;
        ASSERT_EQ(CComObject<fake_view>::CreateInstance(&v), S_OK);
        view = com_ptr<fake_view>(v);
        CComObject<named_source>* m = nullptr;
        ASSERT_EQ(CComObject<named_source>::CreateInstance(&m), S_OK);
        source = com_ptr<named_source>(m);
        // This names the file without creating it, which lets a test check that a cancelled export
        // leaves nothing behind.
        path = std::filesystem::path(scratch.path()) / "events.xml";
    }
    void TearDown() override {
        // An unset TZ has to be removed again, because an empty value is a setting of its own. The
        // tzset below makes the C library take up the restored zone.
        if (had_zone)
            ::setenv("TZ", saved_zone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    std::u16string path_text() const { return krx::platform::to_utf16(path.string()); }
    std::string bytes() const {
        // Binary mode keeps the line ends as written. A file that can't be opened reads as an
        // empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file's text after its byte-order mark, each character from two bytes, low first.
    std::u16string text() const {
        std::string b = bytes();
        std::u16string t;
        // Starts after the two bytes of the mark and stops before an odd last byte. The casts to
        // unsigned char keep a byte of 0x80 or more from being sign-extended into the other half:
        // 3C 00 gives 0x003C, which is "<".
        for (std::size_t i = 2; i + 1 < b.size(); i += 2)
            t.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) |
                                              (static_cast<unsigned char>(b[i + 1]) << 8)));
        return t;
    }

    // Records the message boxes and file dialogs the commands open, and answers the dialogs from
    // file_answers.
    krx::ui::testing::fake_backend ui;
    krx::testing::scratch_dir scratch;
    std::filesystem::path path;
    com_ptr<fake_view> view;
    com_ptr<named_source> source;
    std::string saved_zone;
    bool had_zone = false;
};

TEST_F(ryn_ui_event_export, an_empty_view_writes_the_bom_and_the_empty_list) {
    EXPECT_EQ(ryn_ui::write_event_export(view.get(), path_text()), 0u);
    // The lengths are given because the literals contain zero bytes, at which a plain conversion
    // would stop. The opening tag and its LF are 9 characters or 18 bytes, the closing one 10 or
    // 20, and with the mark that makes 40.
    const std::string expected = std::string("\xFF\xFE", 2) +
                                 std::string("<\0e\0v\0e\0n\0t\0s\0>\0\n\0", 18) +
                                 std::string("<\0/\0e\0v\0e\0n\0t\0s\0>\0\n\0", 20);
    EXPECT_EQ(bytes(), expected);
    EXPECT_EQ(bytes().size(), 40u);
}

TEST_F(ryn_ui_event_export, each_event_is_a_block_with_its_local_time_type_source_and_data) {
    const BYTE reason[4] = {3, 0, 0, 0};
    // Each event leaves out something different. The second has no data and so gets no data
    // element; the third has a moniker in place of a source text and a kind that can't be
    // rendered. Its time, 23:00:05 on 31 December 2026, crosses into the next year when shown
    // locally.
    view->events = {
        // 13:03:07 UTC on 9 March 2007 is 14:03:07 an hour east.
        {KIND_ServerActivated, utc(2007, 3, 9, 13, 3, 7), {reason, reason + 4}, true, u"Server", nullptr},
        {KIND_LogServiceStarted, utc(2007, 3, 9, 23, 30, 0), {}, false, u"Server", nullptr},
        {KIND_Unlabelled,
         utc(2026, 12, 31, 23, 0, 5),
         {reason, reason + 2},
         true,
         nullptr,
         com_ptr<IMoniker>(static_cast<IMoniker*>(source.get()))},
    };
    EXPECT_EQ(ryn_ui::write_event_export(view.get(), path_text()), 3u);
    // The source text "Server" of the first two events yields no source element; the moniker's
    // display name does, with its angle brackets and ampersand escaped. Hours are padded here,
    // 00:30:00, unlike in the cache's 24-hour column. The text stops inside the error element,
    // whose wording the test leaves open.
    const std::u16string expected = u"<events>\n"
                                    u"\t<event>\n"
                                    u"\t\t<date>3\\9\\2007</date>\n"
                                    u"\t\t<time>14:03:07</time>\n"
                                    u"\t\t<type>\"Server Activated\"</type>\n"
                                    u"\t\t<data>\n"
                                    u"Server Activated\n"
                                    u"\t\t</data>\n"
                                    u"\t</event>\n"
                                    u"\t<event>\n"
                                    u"\t\t<date>3\\10\\2007</date>\n"
                                    u"\t\t<time>00:30:00</time>\n"
                                    u"\t\t<type>\"Event Log Service Started\"</type>\n"
                                    u"\t</event>\n"
                                    u"\t<event>\n"
                                    u"\t\t<date>1\\1\\2027</date>\n"
                                    u"\t\t<time>00:00:05</time>\n"
                                    u"\t\t<type>\"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}\"</type>\n"
                                    u"\t\t<source>ryn:\\\\host\\&lt;Redundancy &amp; Peers&gt;</source>\n"
                                    u"\t\t<data>\n"
                                    u"\t\t\t<error>";
    const std::u16string written = text();
    // Fatal on purpose: once the long prefix has matched, the file is known to be longer than the
    // ending, so the subtraction below can't wrap.
    ASSERT_EQ(written.substr(0, expected.size()), expected) << krx::platform::to_utf8(written);
    const std::u16string end = u"</error>\n\t\t</data>\n\t</event>\n</events>\n";
    EXPECT_EQ(written.substr(written.size() - end.size()), end)
        << "an unrendered payload is an error element, and the export goes on";
}

TEST_F(ryn_ui_event_export, reads_256_events_a_call_with_one_enumerator_and_cuts_no_long_block) {
    // A name of 9000 characters would show up any fixed-size buffer between the moniker and the
    // file.
    source->text = std::u16string(9000, u'x');
    for (int i = 0; i < 600; ++i)
        view->events.push_back({KIND_ServerDeactivated,
                                utc(2026, 6, 1, 10, 0, 0),
                                {},
                                false,
                                nullptr,
                                com_ptr<IMoniker>(static_cast<IMoniker*>(source.get()))});
    EXPECT_EQ(ryn_ui::write_event_export(view.get(), path_text()), 600u);
    // 600 is 256 + 256 + 88. The short third answer comes with S_FALSE and ends the reading, so
    // there is no fourth call, and all three stand in the list of a single enumerator.
    EXPECT_EQ(view->last->asked, (std::vector<ULONG>{256, 256, 256}));
    const std::u16string written = text();
    const std::u16string name = u"<source>" + std::u16string(9000, u'x') + u"</source>";
    std::size_t found = 0, at = 0;
    // Searches for the whole element, both tags included, so a name cut short would not be
    // counted. Moving on by its full length keeps matches from overlapping.
    while ((at = written.find(name, at)) != std::u16string::npos) {
        ++found;
        at += name.size();
    }
    EXPECT_EQ(found, 600u);
}

TEST_F(ryn_ui_event_export, the_commands_ask_for_the_file_count_what_they_wrote_and_show_failures) {
    view->events = {{KIND_ServerActivated, utc(2026, 6, 1, 10, 0, 0), {}, false, nullptr, nullptr},
                    {KIND_ServerDeactivated, utc(2026, 6, 1, 11, 0, 0), {}, false, nullptr, nullptr}};
    // A made-up handle, used just to check that the box is given the owner the command received.
    HWND owner = reinterpret_cast<HWND>(0x4321);

    // No answer is queued, which the faked dialog treats as the user cancelling: no box and no
    // file.
    ryn_ui::export_event_log(owner, view.get()); // cancelled
    ASSERT_EQ(ui.files.size(), 1u);
    EXPECT_TRUE(ui.files[0].save);
    EXPECT_EQ(ui.files[0].initial, u"event.xml");
    EXPECT_EQ(ui.files[0].extension, u"xml");
    EXPECT_EQ(ui.files[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    // Each queued path answers one dialog, so the failing export below needs its own.
    ui.file_answers.push_back(path_text());
    ryn_ui::export_event_log(owner, view.get());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Export Event Log");
    EXPECT_EQ(ui.boxes[0].text, u"2 events written to " + path_text() + u".");

    // Makes EnumEvents refuse with an error text of its own; the box must show that text and not a
    // general one for E_FAIL.
    view->enum_answer = E_FAIL;
    ui.file_answers.push_back(path_text());
    ryn_ui::export_event_log(owner, view.get());
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, u"Export Event Log Failed");
    EXPECT_EQ(ui.boxes[1].text, u"The event index is no longer valid.");
    // The mask 0xF0 picks out the icon bits, leaving buttons and other flags open.
    EXPECT_EQ(ui.boxes[1].type & 0xF0, MB_ICONERROR);
    EXPECT_EQ(ui.boxes[1].owner, owner);

    // Printing takes no view and reports a failure; its text is only required not to be empty.
    ryn_ui::print_event_log(owner);
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[2].caption, u"Print Event Log Failed");
    EXPECT_FALSE(ui.boxes[2].text.empty());
}

TEST_F(ryn_ui_event_export, the_type_filter_lists_every_kind_by_label_and_keeps_kinds_no_plugin_renders) {
    // Sets the filter before load, so the copy has to merge two lists: the kinds the plug-ins
    // render and the kinds the filter already names.
    view->types_invert = 1;
    view->types = {KIND_ServerDeactivated, KIND_Unlabelled};
    ryn_ui::type_filter_copy copy;
    copy.load(view.get());
    EXPECT_TRUE(copy.invert);
    // A lower bound, so a plug-in that renders further kinds doesn't break the test.
    ASSERT_GE(copy.entries.size(), 4u);
    for (std::size_t i = 1; i < copy.entries.size(); ++i)
        EXPECT_LE(copy.entries[i - 1].label, copy.entries[i].label) << "ordinal order of the labels";
    // Returns a pointer into copy.entries, valid until the entries change, or null when the kind
    // isn't listed.
    auto entry = [&](const GUID& kind) -> const ryn_ui::type_entry* {
        for (const auto& e : copy.entries)
            if (IsEqualGUID(e.kind, kind))
                return &e;
        return nullptr;
    };
    ASSERT_NE(entry(KIND_ServerActivated), nullptr);
    EXPECT_EQ(entry(KIND_ServerActivated)->label, u"Server Activated");
    EXPECT_FALSE(entry(KIND_ServerActivated)->checked);
    ASSERT_NE(entry(KIND_ServerDeactivated), nullptr);
    // Checked means that the kind is named in the filter, whichever way invert is set.
    EXPECT_TRUE(entry(KIND_ServerDeactivated)->checked);
    // A hidden kind that no loaded plug-in renders stays, labelled by its GUID.
    ASSERT_NE(entry(KIND_Unlabelled), nullptr);
    EXPECT_EQ(entry(KIND_Unlabelled)->label, u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
    EXPECT_TRUE(entry(KIND_Unlabelled)->checked);

    // Writes the checked kinds back. Without KIND_Unlabelled among the entries, a load followed by
    // a write would silently drop it from the filter.
    copy.write(view.get());
    EXPECT_EQ(view->types_written, 1);
    EXPECT_EQ(view->types_invert, 1);
    ASSERT_EQ(view->types.size(), 2u);
    // In entry order: a brace sorts after every letter.
    EXPECT_TRUE(IsEqualGUID(view->types[0], KIND_ServerDeactivated));
    EXPECT_TRUE(IsEqualGUID(view->types[1], KIND_Unlabelled));

    // Reset changes the copy, and the view sees it at the next write: invert is off and no kind is
    // named.
    copy.reset();
    copy.write(view.get());
    EXPECT_EQ(view->types_invert, 0);
    EXPECT_TRUE(view->types.empty());
}

} // namespace
