// The dialog value exchange against the fake dialog face: option lists, edit fields, range checks, and the
// pop-up of a pass's first failing field.
#include <panekit/exchange.h>

#include <krx/ui/dialog.h>
#include <krx/ui/testing/fake_backend.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using krx::ui::control_kind;
using krx::ui::control_template;
using krx::ui::dialog_template;
using panekit::dialog_fields;

namespace {

using frequency = number<console::frequency_traits>;
using bitrate = number<console::bitrate_traits>;
using power = number<console::power_traits>;
using small_integer = integer<char, 10, 0, default_tag>;

enum : int {
    IDC_DEVICE = 201,
    IDC_MODULATION,
    IDC_CODERATE,
    IDC_FREQUENCY = 211,
    IDC_BITRATE,
    IDC_POWER,
    IDC_COUNT,
};

constexpr control_template controls[] = {
    {control_kind::combo_box, IDC_DEVICE, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 10, 10, 100, 60},
    {control_kind::combo_box, IDC_MODULATION, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 10, 26, 60, 40},
    {control_kind::combo_box, IDC_CODERATE, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 10, 42, 60, 40},
    {control_kind::edit, IDC_FREQUENCY, u"", WS_TABSTOP, 120, 10, 50, 12},
    {control_kind::edit, IDC_BITRATE, u"", WS_TABSTOP, 120, 26, 50, 12},
    {control_kind::edit, IDC_POWER, u"", WS_TABSTOP, 120, 42, 50, 12},
    {control_kind::edit, IDC_COUNT, u"", WS_TABSTOP, 120, 58, 30, 12},
};
constexpr dialog_template layout{u"Carrier", DS_MODALFRAME, 0, 0, 180, 80, controls};

std::u16string message_of(const error& e) {
    WCHAR text[260];
    e.describe(text, 260);
    return text;
}

template <class T>
std::u16string written(const T& value) {
    WCHAR text[260];
    io::text::output_stream<WCHAR> out(text);
    out << value;
    return std::u16string(out.text());
}

class exchange : public ::testing::Test {
protected:
    void SetUp() override {
        fields.window = krx::ui::create_dialog(nullptr, layout, nullptr, nullptr, 0);
        ASSERT_NE(fields.window, nullptr);
    }
    void TearDown() override { DestroyWindow(fields.window); }

    LRESULT combo(int id, UINT message, WPARAM wParam, const WCHAR* text = nullptr) {
        return SendDlgItemMessageW(fields.window, id, message, wParam, reinterpret_cast<LPARAM>(text));
    }
    // Where the pop-up under a field must appear.
    POINT below(int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(fields.window, id), &r);
        return POINT{(r.left + r.right) / 2, r.bottom + 4};
    }

    krx::ui::testing::fake_backend ui;
    dialog_fields fields;
};

TEST_F(exchange, option_lists_fill_with_the_labelled_options_in_table_order) {
    struct {
        int id;
        std::function<void()> fill;
        std::vector<std::u16string> items;
    } cases[] = {
        {IDC_DEVICE,
         [&] { panekit::fill_options<device_type>(fields, IDC_DEVICE); },
         {u"none", u"Halmoor QX410 Outdoor Unit", u"Halmoor QX410 70MHz Modulator",
          u"Halmoor QX410 70MHz Demodulator", u"Halmoor QX410 L-Band Modulator",
          u"Halmoor QX410 L-Band Demodulator", u"Halmoor QX40X 70MHz Demodulator",
          u"Halmoor QX40X L-Band Demodulator"}},
        {IDC_MODULATION,
         [&] { panekit::fill_options<modulation>(fields, IDC_MODULATION); },
         {u"BPSK", u"QPSK"}},
        {IDC_CODERATE,
         [&] { panekit::fill_options<coderate>(fields, IDC_CODERATE); },
         {u"1/2 Rate", u"3/4 Rate", u"7/8 Rate"}},
    };
    for (const auto& c : cases) {
        c.fill();
        EXPECT_EQ(fields.current_field, c.id);
        EXPECT_EQ(ui.items(fields.window, c.id), c.items) << c.id;
    }
}

TEST_F(exchange, selecting_a_value_selects_its_options_index) {
    panekit::fill_options<device_type>(fields, IDC_DEVICE);
    panekit::fill_options<modulation>(fields, IDC_MODULATION);
    panekit::fill_options<coderate>(fields, IDC_CODERATE);

    panekit::select_option<device_type>(fields, IDC_DEVICE, 0);
    EXPECT_EQ(ui.text(fields.window, IDC_DEVICE), u"none");
    panekit::select_option<device_type>(fields, IDC_DEVICE, 201);
    EXPECT_EQ(ui.selection(fields.window, IDC_DEVICE), 3);
    // An unknown device value clears the selection.
    panekit::select_option<device_type>(fields, IDC_DEVICE, 99);
    EXPECT_EQ(ui.selection(fields.window, IDC_DEVICE), -1);

    panekit::select_option<modulation>(fields, IDC_MODULATION, modulation::qpsk);
    EXPECT_EQ(ui.selection(fields.window, IDC_MODULATION), 1);
    panekit::select_option<coderate>(fields, IDC_CODERATE, coderate::rate_7_8);
    EXPECT_EQ(ui.selection(fields.window, IDC_CODERATE), 2);
    // A value no row holds is refused, and the field is recorded first.
    fields.current_field = 0;
    try {
        panekit::select_option<modulation>(fields, IDC_MODULATION, static_cast<modulation>(5));
        ADD_FAILURE() << "no throw";
    } catch (const data::invalid_value<modulation>& e) {
        EXPECT_EQ(e.value, 5);
    }
    EXPECT_EQ(fields.current_field, IDC_MODULATION);
}

TEST_F(exchange, reading_an_option_answers_its_value_or_the_adapters_error) {
    panekit::fill_options<device_type>(fields, IDC_DEVICE);
    panekit::fill_options<modulation>(fields, IDC_MODULATION);
    panekit::fill_options<coderate>(fields, IDC_CODERATE);

    // Nothing selected.
    for (int id : {IDC_DEVICE, IDC_MODULATION, IDC_CODERATE}) {
        fields.current_field = 0;
        try {
            if (id == IDC_DEVICE)
                panekit::get_option<device_type>(fields, id);
            else if (id == IDC_MODULATION)
                panekit::get_option<modulation>(fields, id);
            else
                panekit::get_option<coderate>(fields, id);
            ADD_FAILURE() << id << ": no throw";
        } catch (const error& e) {
            EXPECT_EQ(message_of(e), u"You must select an option.") << id;
        }
        EXPECT_EQ(fields.current_field, id);
    }

    combo(IDC_DEVICE, CB_SETCURSEL, 5);
    EXPECT_EQ(panekit::get_option<device_type>(fields, IDC_DEVICE), 203);
    combo(IDC_CODERATE, CB_SETCURSEL, 1);
    EXPECT_EQ(panekit::get_option<coderate>(fields, IDC_CODERATE), coderate::rate_3_4);

    // A foreign third entry of the modulation list.
    combo(IDC_MODULATION, CB_ADDSTRING, 0, u"8PSK");
    combo(IDC_MODULATION, CB_SETCURSEL, 2);
    try {
        panekit::get_option<modulation>(fields, IDC_MODULATION);
        ADD_FAILURE() << "no throw";
    } catch (const data::invalid_option<modulation>& e) {
        EXPECT_EQ(e.index, 2);
    }

    // A device list grown past its 121 slots: the index beyond them is no option.
    while (combo(IDC_DEVICE, CB_GETCOUNT, 0) < 122)
        combo(IDC_DEVICE, CB_ADDSTRING, 0, u"foreign");
    combo(IDC_DEVICE, CB_SETCURSEL, 121);
    try {
        panekit::get_option<device_type>(fields, IDC_DEVICE);
        ADD_FAILURE() << "no throw";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e), u"Invalid option selected.");
    }
}

TEST_F(exchange, edit_fields_show_values_with_their_units) {
    panekit::set_text(fields, IDC_FREQUENCY, frequency{70000000});
    EXPECT_EQ(fields.current_field, IDC_FREQUENCY);
    panekit::set_text(fields, IDC_BITRATE, bitrate{2048000});
    panekit::set_text(fields, IDC_POWER, power{105});
    panekit::set_text(fields, IDC_COUNT, small_integer{-5});
    EXPECT_EQ(ui.text(fields.window, IDC_FREQUENCY), u"70MHz");
    EXPECT_EQ(ui.text(fields.window, IDC_BITRATE), written(bitrate{2048000}));
    EXPECT_EQ(ui.text(fields.window, IDC_POWER), u"-10.5dBm");
    EXPECT_EQ(ui.text(fields.window, IDC_COUNT), u"-5");
}

TEST_F(exchange, edit_fields_read_a_value_from_the_start_of_at_most_1024_characters) {
    struct {
        int id;
        std::u16string text;
        long long value;
    } cases[] = {
        {IDC_FREQUENCY, u"70MHz followed by extra text", 70000000},
        {IDC_FREQUENCY, u"1.5GHz", 1500000000},
        // The value ends just inside the 1,023 characters that are read.
        {IDC_FREQUENCY, std::u16string(1018, u'0') + u"70MHz", 70000000},
        {IDC_POWER, u"-10.5", 105},
        {IDC_POWER, u"-10.5dBm", 105},
        {IDC_COUNT, u"12 apples", 12},
    };
    for (const auto& c : cases) {
        SetDlgItemTextW(fields.window, c.id, c.text.c_str());
        long long value = 0;
        if (c.id == IDC_FREQUENCY)
            value = panekit::get_text<frequency>(fields, c.id).value;
        else if (c.id == IDC_POWER)
            value = panekit::get_text<power>(fields, c.id).value;
        else
            value = panekit::get_text<small_integer>(fields, c.id).value;
        EXPECT_EQ(value, c.value) << c.text.size();
        EXPECT_EQ(fields.current_field, c.id);
    }
    // Its unit lies past the characters read: the reader sees a number without one.
    SetDlgItemTextW(fields.window, IDC_FREQUENCY, (std::u16string(1021, u'0') + u"70MHz").c_str());
    EXPECT_THROW(panekit::get_text<frequency>(fields, IDC_FREQUENCY), error);
    SetDlgItemTextW(fields.window, IDC_COUNT, u"abc");
    EXPECT_THROW(panekit::get_text<small_integer>(fields, IDC_COUNT), error);
}

TEST_F(exchange, range_checks_refuse_a_value_outside_the_limits_with_the_limit) {
    struct {
        long long value;
        bool stored;
        int which;
    } cases[] = {
        {63999, false, 0}, {64000, true, 0}, {2048000, true, 0}, {8448000, true, 0}, {8448001, false, 1}};
    for (const auto& c : cases) {
        std::int64_t target = -1;
        try {
            panekit::store_in_range(bitrate{c.value}, 64000, 8448000, target);
            EXPECT_TRUE(c.stored) << c.value;
            EXPECT_EQ(target, c.value);
        } catch (const range_validation::range_error<bitrate>& e) {
            EXPECT_FALSE(c.stored) << c.value;
            EXPECT_EQ(e.which, c.which) << c.value;
            EXPECT_EQ(e.limit, c.which == 0 ? 64000 : 8448000) << c.value;
            EXPECT_EQ(target, -1) << "nothing stored";
        }
    }
    // The message names the limit with its units.
    SetDlgItemTextW(fields.window, IDC_BITRATE, u"32Kbps");
    std::int64_t target = 0;
    try {
        panekit::get_in_range<console::bitrate_traits>(fields, IDC_BITRATE, 64000, 8448000, target);
        ADD_FAILURE() << "no throw";
    } catch (const error& e) {
        EXPECT_EQ(message_of(e),
                  u"The entered value must be greater than or equal to " + written(bitrate{64000}));
    }
    // Power levels compare as signed 16-bit numbers: a negative stored value lies between limits around 0.
    std::int16_t level = 0;
    panekit::store_in_range(power{-50}, -100, 350, level);
    EXPECT_EQ(level, -50);
    EXPECT_THROW(panekit::store_in_range(power{400}, -100, 350, level), range_validation::range_error<power>);
}

TEST_F(exchange, a_field_error_pops_up_under_the_field_with_the_focus_on_it) {
    fields.current_field = IDC_MODULATION;
    panekit::show_field_error(fields, generic_error(u"You must select an option."));
    EXPECT_EQ(GetFocus(), GetDlgItem(fields.window, IDC_MODULATION));
    ASSERT_EQ(ui.help.size(), 1u);
    const auto& shown = ui.help[0];
    EXPECT_EQ(shown.caller, fields.window);
    EXPECT_EQ(shown.command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(shown.text, u"You must select an option.");
    // The combo box lies at (10, 26, 70, 66) in dialog units, two pixels each from the origin.
    EXPECT_EQ(shown.popup.pt.x, ui.origin.x + (20 + 140) / 2);
    EXPECT_EQ(shown.popup.pt.y, ui.origin.y + 132 + 4);
    EXPECT_EQ(shown.popup.pt.x, below(IDC_MODULATION).x);
    EXPECT_EQ(shown.popup.cbStruct, static_cast<int>(sizeof(HH_POPUP)));
    EXPECT_EQ(shown.popup.hinst, nullptr);
    EXPECT_EQ(shown.popup.idString, 0u);
    EXPECT_EQ(shown.popup.clrForeground, static_cast<COLORREF>(-1));
    EXPECT_EQ(shown.popup.clrBackground, static_cast<COLORREF>(-1));
    EXPECT_EQ(shown.popup.rcMargins.left, -1);
    EXPECT_EQ(shown.popup.rcMargins.top, -1);
    EXPECT_EQ(shown.popup.rcMargins.right, -1);
    EXPECT_EQ(shown.popup.rcMargins.bottom, -1);
    EXPECT_EQ(shown.popup.pszFont, nullptr);
}

// A field error of a list's cell: shown where it says, after its own preparation.
struct cell_error : panekit::rich_dialog_error {
    using rich_dialog_error::rich_dialog_error;
    mutable int prepared = 0;
    void prepare(const dialog_fields&) const override { ++prepared; }
    POINT popup_point(const dialog_fields&) const override { return POINT{7, 9}; }
    std::unique_ptr<error> clone() const override { return clone_of(*this); }
};

TEST_F(exchange, an_error_that_knows_its_place_is_shown_there_without_moving_the_focus) {
    SetFocus(GetDlgItem(fields.window, IDC_COUNT));
    fields.current_field = IDC_MODULATION;
    struct {
        cell_error e;
        std::u16string text;
    } cases[] = {{cell_error(generic_error(u"Bad cell.")), u"Bad cell."},
                 {cell_error(), u"unknown error occured"}};
    for (const auto& c : cases) {
        ui.help.clear();
        panekit::show_field_error(fields, c.e);
        EXPECT_EQ(c.e.prepared, 1);
        ASSERT_EQ(ui.help.size(), 1u);
        EXPECT_EQ(ui.help[0].text, c.text);
        EXPECT_EQ(ui.help[0].popup.pt.x, 7);
        EXPECT_EQ(ui.help[0].popup.pt.y, 9);
        EXPECT_EQ(GetFocus(), GetDlgItem(fields.window, IDC_COUNT));
    }
}

TEST_F(exchange, the_first_failing_field_ends_the_pass_and_is_shown) {
    panekit::fill_options<modulation>(fields, IDC_MODULATION);
    SetDlgItemTextW(fields.window, IDC_FREQUENCY, u"70MHz");
    SetDlgItemTextW(fields.window, IDC_POWER, u"-10dBm");
    std::vector<int> read;
    bool exchanging_inside = false;
    auto pass = [&] {
        exchanging_inside = fields.exchanging;
        read.push_back(panekit::get_text<frequency>(fields, IDC_FREQUENCY).value == 70000000 ? IDC_FREQUENCY
                                                                                             : 0);
        panekit::get_option<modulation>(fields, IDC_MODULATION); // nothing selected
        read.push_back(IDC_POWER);
        panekit::get_text<power>(fields, IDC_POWER);
    };
    EXPECT_FALSE(panekit::exchange_pass(fields, pass));
    EXPECT_TRUE(exchanging_inside);
    EXPECT_FALSE(fields.exchanging);
    EXPECT_EQ(read, std::vector<int>{IDC_FREQUENCY});
    ASSERT_EQ(ui.help.size(), 1u);
    EXPECT_EQ(ui.help[0].text, u"You must select an option.");
    EXPECT_EQ(ui.help[0].popup.pt.x, below(IDC_MODULATION).x);
    EXPECT_EQ(ui.help[0].popup.pt.y, below(IDC_MODULATION).y);
    EXPECT_EQ(GetFocus(), GetDlgItem(fields.window, IDC_MODULATION));

    // Once the field holds a value, the pass goes through and shows nothing.
    combo(IDC_MODULATION, CB_SETCURSEL, 0);
    read.clear();
    EXPECT_TRUE(panekit::exchange_pass(fields, pass));
    EXPECT_EQ(read, (std::vector<int>{IDC_FREQUENCY, IDC_POWER}));
    EXPECT_EQ(ui.help.size(), 1u);

    // What is not an error of the hierarchy passes on, and the flag is still cleared.
    combo(IDC_MODULATION, CB_ADDSTRING, 0, u"8PSK");
    combo(IDC_MODULATION, CB_SETCURSEL, 2);
    EXPECT_THROW(panekit::exchange_pass(fields, pass), data::invalid_option<modulation>);
    EXPECT_FALSE(fields.exchanging);
}

} // namespace
