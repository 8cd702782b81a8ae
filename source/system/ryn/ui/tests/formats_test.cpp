// The durations printed and read exactly, the up time, the server events' renderers, the report list's
// cell stream over the fake backend, and the moniker and class id texts.
#include "formats.h"

#include "formats_test_resource_ids.h"

#include <foundation/io/errors.h>

#include <krx/platform/this_module.h>
#include <krx/testing/stub_moniker.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Out writes into the local buffer, so its text is turned into a string of its own before the
// buffer goes out of scope.
std::u16string printed(std::uint32_t milliseconds) {
    WCHAR text[64];
    io::text::output_stream<WCHAR> out(text);
    out << ryn_ui::duration{milliseconds};
    return std::u16string(out.text());
}

// The 256 passed to describe must stay the size of the buffer.
std::u16string message_of(const ::error& e) {
    WCHAR text[256];
    e.describe(text, 256);
    return text;
}

// The expected unit is the largest whose single whole fits in the count: 59999 is below 60000, so
// it stays 59.999sec, while 90000 / 60000 gives 1.5min. Zero fits no unit and is shown as 0us.
TEST(ryn_ui_duration, prints_in_the_largest_unit_not_above_it) {
    const struct {
        // In milliseconds, so one second is 1000 and one day 86400000.
        std::uint32_t stored;
        const char16_t* text;
    } cases[] = {
        {0, u"0us"},
        {1, u"1ms"},
        {250, u"250ms"},
        {999, u"999ms"},
        {1000, u"1sec"},
        {1500, u"1.5sec"},
        {59999, u"59.999sec"},
        {60000, u"1min"},
        {90000, u"1.5min"},
        {100000, u"1.6666666666666666min"},
        {3599999, u"59.99998333333333min"},
        {7200000, u"2hr"},
        {172800000, u"2day"},
        {4294967295u, u"49.710269618055day"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(c.stored), c.text) << c.stored;
}

TEST(ryn_ui_duration, reads_the_unit_that_leaves_the_fewest_characters_unmatched) {
    const struct {
        const char16_t* text;
        std::uint32_t stored;      // when error is null
        const char16_t* error;     // the reader's message, or null
        const char16_t* left_over; // what stays unread after a value
    } cases[] = {
        {u"1.5min", 90000, nullptr, u""},
        {u"250ms", 250, nullptr, u""},
        {u"2D", 172800000, nullptr, u""},
        {u"2hr", 7200000, nullptr, u""},
        {u"5m", 5, nullptr, u""},
        {u"5mi", 5, nullptr, u"i"},
        {u"5MIN;", 300000, nullptr, u";"},
        {u"3us", 0, nullptr, u""},
        {u"1500us", 1, nullptr, u""},
        {u"0.0004sec", 0, nullptr, u""},
        {u"-0.0001sec", 0, nullptr, u""},
        // The largest count's text is cut by the division, so it reads back one millisecond short.
        {u"49.710269618055day", 4294967294u, nullptr, u""},
        {u"5 min", 0, u"expected a unit specifier", nullptr},
        {u"5", 0, u"expected a unit specifier", nullptr},
        {u"5x", 0, u"expected a unit specifier", nullptr},
        {u"MS5", 0, u"decimal expected", nullptr},
        {u"-1ms", 0, u"unexpected negative", nullptr},
        {u"50day", 0, u"integer overflow", nullptr},
        {u"4294967296ms", 0, u"integer overflow", nullptr},
    };
    for (const auto& c : cases) {
        // The stream is built over a WCHAR pointer, so the constant text is copied into a writable
        // string, which must live until position() has been compared.
        std::u16string text = c.text;
        io::text::stream<WCHAR, WCHAR*> in(text.data());
        // 12345 is stored by none of the rows, so a reader that writes before it throws is caught
        // by the check on the error path.
        ryn_ui::duration value{12345};
        if (c.error) {
            try {
                in >> value;
                // ADD_FAILURE records and goes on without throwing, so the catch below is not
                // entered by it. The text is narrowed unit by unit for the message, which keeps it
                // intact because the rows are plain ASCII.
                ADD_FAILURE() << "no error for " << std::string(text.begin(), text.end());
            } catch (const ::error& e) {
                EXPECT_EQ(message_of(e), c.error) << std::string(text.begin(), text.end());
            }
            EXPECT_EQ(value.value, 12345u) << "nothing stored on failure";
            // Error rows have a null left_over, and a string must not be compared with a null
            // pointer, so they leave the loop body here.
            continue;
        }
        in >> value;
        EXPECT_EQ(value.value, c.stored) << std::string(text.begin(), text.end());
        // position() is where reading stopped inside text: after 5MIN; it stands on the semicolon.
        EXPECT_EQ(std::u16string(in.position()), c.left_over) << std::string(text.begin(), text.end());
    }
}

// Only the count of milliseconds survives the reading, so the printed unit follows from the value
// and not from what was typed: 90sec is stored as 90000 and shown as 1.5min, and 1440min is
// 86400000, one day.
TEST(ryn_ui_duration, a_value_read_prints_back_in_its_own_unit) {
    const struct {
        const char16_t* typed;
        const char16_t* shown;
    } cases[] = {{u"2hr", u"2hr"}, {u"90sec", u"1.5min"}, {u"0.5sec", u"500ms"}, {u"1440min", u"1day"}};
    for (const auto& c : cases) {
        std::u16string text = c.typed;
        io::text::stream<WCHAR, WCHAR*> in(text.data());
        ryn_ui::duration value{};
        in >> value;
        EXPECT_EQ(printed(value.value), c.shown);
    }
}

// The count is divided by 100 and the rest dropped, so 99 still shows zero seconds. 8640100 is
// 86401 seconds, one day and one second. The largest count is 42949672 seconds: 497 days leave
// 8872, which is 2 hours, 27 minutes and 52 seconds. The words stay plural for 1.
TEST(ryn_ui_uptime, shows_days_hours_minutes_and_seconds_without_the_hundredths) {
    const struct {
        std::uint32_t hundredths;
        const char16_t* text;
    } cases[] = {
        {0, u"0 days, 0 hours, 0 minutes, 0 seconds"},
        {99, u"0 days, 0 hours, 0 minutes, 0 seconds"},
        {6100, u"0 days, 0 hours, 1 minutes, 1 seconds"},
        {8640100, u"1 days, 0 hours, 0 minutes, 1 seconds"},
        {4294967295u, u"497 days, 2 hours, 27 minutes, 52 seconds"},
    };
    for (const auto& c : cases) {
        WCHAR text[80];
        io::text::output_stream<WCHAR> out(text);
        out << ryn_ui::uptime{c.hundredths};
        EXPECT_EQ(std::u16string(out.text()), c.text) << c.hundredths;
    }
}

// The length counts the terminator: 10 leaves nine characters, Server Ac, and 1 leaves only the
// terminator. The log label has 25 characters, so it is whole at 26 and loses its last one at 25.
TEST(ryn_ui_renderers, copy_their_label_zero_filled_and_terminated) {
    using renderer = HRESULT (*)(const GUID*, ULONG, const BYTE*, WCHAR*, ULONG);
    const struct {
        renderer render;
        ULONG length;
        const char16_t* text;
    } cases[] = {
        {ryn_ui::render_activated, 10, u"Server Ac"},
        {ryn_ui::render_activated, 1, u""},
        {ryn_ui::render_activated, 40, u"Server Activated"},
        {ryn_ui::render_deactivated, 40, u"Server Deactivated"},
        {ryn_ui::render_log_started, 40, u"Event Log Service Started"},
        {ryn_ui::render_log_started, 26, u"Event Log Service Started"},
        {ryn_ui::render_log_started, 25, u"Event Log Service Starte"},
    };
    // The kind is null and the bytes are arbitrary, because the expected label depends on neither.
    const BYTE payload[4] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        // One element more than the renderer is told of, and filled with a non-zero mark, so that
        // both a missing zero fill and a write past the length show.
        std::vector<WCHAR> buffer(c.length + 1, u'#');
        EXPECT_EQ(c.render(nullptr, 4, payload, buffer.data(), c.length), S_OK);
        EXPECT_EQ(std::u16string(buffer.data()), c.text) << c.length;
        // Starts at the terminator itself: for Server Activated in 40 elements, indexes 16 to 39
        // must be zero.
        for (ULONG i = std::char_traits<WCHAR>::length(c.text); i < c.length; ++i)
            EXPECT_EQ(buffer[i], 0) << "zero-filled at " << i;
        EXPECT_EQ(buffer[c.length], u'#') << "nothing past the length";
    }
    // With length 0 there is no room even for a terminator, so the renderer must succeed and leave
    // the element alone.
    WCHAR untouched = u'#';
    EXPECT_EQ(ryn_ui::render_activated(nullptr, 0, nullptr, &untouched, 0), S_OK);
    EXPECT_EQ(untouched, u'#');
}

// FALSE leaves each message to the dialog's default handling; the tests need only the window and
// its list.
INT_PTR CALLBACK no_procedure(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Gives each test a new dialog with a list view to stream into. The fake backend is a member, so
// it is in place before SetUp creates the dialog and goes away only after TearDown has destroyed
// it.
class ryn_ui_cells : public ::testing::Test {
protected:
    void SetUp() override {
        HINSTANCE self = krx::platform::this_module();
        dialog = CreateDialogParamW(self, MAKEINTRESOURCEW(IDD_CELLS), nullptr, no_procedure, 0);
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, IDC_CELLS);
        ASSERT_NE(list, nullptr);
    }
    // Runs after a failed SetUp too, so the dialog may be null. The list is its child and is
    // destroyed with it.
    void TearDown() override {
        if (dialog)
            DestroyWindow(dialog);
    }
    // The mask asks for the item data alone. The zeroed item makes a row that cannot be read come
    // back as 0.
    LPARAM item_data(int row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.lParam;
    }

    krx::ui::testing::fake_backend ui;
    HWND dialog = nullptr;
    HWND list = nullptr;
};

TEST_F(ryn_ui_cells, fill_rows_cell_by_cell_with_their_item_data) {
    // Only the addresses matter: they are two distinct values to find again as item data.
    int first = 1, second = 2;
    {
        // Row -1 means that no row exists yet; new_row then moves the stream to row 0.
        ryn_ui::listview::stream cells(list, -1, 0);
        cells << u"dropped" << ryn_ui::listview::next_cell;
        EXPECT_EQ(cells.column(), 0) << "no row: the text is dropped and the column stays";
        cells << ryn_ui::listview::new_row << u"10.0.0.1" << ryn_ui::listview::next_cell
              << integer<unsigned>{162} << ryn_ui::listview::next_cell << u"public"
              << ryn_ui::listview::item_data(&first);
        // The third cell of the first row, public, was not closed with next_cell and must still be
        // stored.
        cells << ryn_ui::listview::new_row << u"10.0.0.2" << ryn_ui::listview::next_cell;
        // text() reaches the text of the current cell, so what is written there lands in the same
        // cell as text streamed directly.
        cells.text() << integer<unsigned>{1162};
        cells << ryn_ui::listview::item_data(&second);
        EXPECT_EQ(cells.row(), 1);
    } // the last cell is stored as the stream goes
    const std::vector<std::vector<std::u16string>> expected = {{u"10.0.0.1", u"162", u"public"},
                                                               {u"10.0.0.2", u"1162"}};
    EXPECT_EQ(ui.rows(dialog, IDC_CELLS), expected);
    EXPECT_EQ(item_data(0), reinterpret_cast<LPARAM>(&first));
    EXPECT_EQ(item_data(1), reinterpret_cast<LPARAM>(&second));
}

// The character that does not fit throws, but the 259 already held stay, and the stream can still
// store them with next_cell.
TEST_F(ryn_ui_cells, a_cell_holds_259_characters_and_keeps_them_when_more_do_not_fit) {
    ryn_ui::listview::stream cells(list);
    cells << ryn_ui::listview::new_row;
    const std::u16string full(259, u'x');
    cells << full.c_str();
    EXPECT_THROW(cells << u"y", io::overflow);
    cells << ryn_ui::listview::next_cell;
    EXPECT_EQ(ui.rows(dialog, IDC_CELLS), (std::vector<std::vector<std::u16string>>{{full}}));
}

// A moniker that answers only with its display name and checks how it is asked: with a bind
// context, which write_display_name must supply itself, and with no moniker to the left.
class display_named : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(display_named)
    COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override {
        EXPECT_NE(context, nullptr);
        EXPECT_EQ(left, nullptr);
        return krx::testing::display_text(u"ryn:\\\\host\\{06B6C627}", name);
    }
};

TEST(ryn_ui_names, monikers_and_class_ids_give_their_texts) {
    WCHAR text[64];
    {
        io::text::output_stream<WCHAR> out(text);
        ryn_ui::write_display_name(out, nullptr);
        EXPECT_EQ(std::u16string(out.text()), u"(none)");
    }
    {
        CComObject<display_named>* moniker = nullptr;
        ASSERT_EQ(CComObject<display_named>::CreateInstance(&moniker), S_OK);
        // ATL's CreateInstance gives an object with a reference count of zero, so a com_ptr holds
        // it before it is used.
        krx::com::com_ptr<IMoniker> held(static_cast<IMoniker*>(moniker));
        io::text::output_stream<WCHAR> out(text);
        ryn_ui::write_display_name(out, held.get());
        EXPECT_EQ(std::u16string(out.text()), u"ryn:\\\\host\\{06B6C627}");
    }
    // A class id without a registered name is written as its braced text. With room for 6 this is
    // cut to five characters and the terminator.
    constexpr CLSID unregistered = krx::guid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    ryn_ui::class_name_text(unregistered, text, 64);
    EXPECT_EQ(std::u16string(text), u"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
    ryn_ui::class_name_text(unregistered, text, 6);
    EXPECT_EQ(std::u16string(text), u"{0A1B");
}

} // namespace
