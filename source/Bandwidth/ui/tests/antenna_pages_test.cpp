// The antenna's properties with the fake backend playing the user: General's four fields read and written,
// the Visibility list in both modes (switching marks nothing), "Add" and "Subtract" through the "Frequency
// Range" dialog starting from the selected rows, its own mode switch and a field that does not read, and a
// range typed with its top below its base written as entered.
#include "ui_fakes.h"

#include <bandwidth/class_ids.h>
#include <krx/testing/build_file.h>

#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/sheet.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace antenna_page_tests {
namespace {

using namespace bandwidth_console_testing;
namespace ids = bandwidth::class_ids;

// Drives the antenna's property pages and menu commands against fake_antenna, which serves its own
// fields on ReadData and keeps copies of what WriteData receives. SetUp obtains the properties
// object from the part and calls Revert on it; show then runs the sheet while a callback plays the
// user. Control texts are checked inside the callback, while the windows exist, and the written_
// vectors after it, once the change has been applied. The numbers below must equal the control ids
// of the plug-in's dialogs, since the controls are looked up by them.
constexpr int name_field = 201;
constexpr int operator_field = 202;
constexpr int contact_field = 1000;
constexpr int gain_field = 1001;
constexpr int visibility_list = 1010;
constexpr int add_button = 1011;
constexpr int subtract_button = 1012;
// Used on the Visibility page and in the range dialog alike; the window passed with it decides
// which of the two check boxes is meant.
constexpr int base_top_box = 1013;
constexpr int first_value = 1015;
constexpr int second_value = 1016;
constexpr int first_caption = 1017;
constexpr int second_caption = 1018;

// Overrides just the calls these tests need; the other IAntenna methods come from the notimpl
// base.
class fake_antenna : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<IAntenna> {
public:
    BEGIN_COM_MAP(fake_antenna)
    COM_INTERFACE_ENTRY(IAntenna)
    END_COM_MAP()
    HRESULT GetParent(ISatellite** parent) override {
        // Reached when a test resets satellite; the text given here is the one the failure box
        // must show. On success the caller gets a reference of its own.
        if (!satellite)
            return refuse(u"The antenna has no satellite.");
        *parent = static_cast<ISatellite*>(satellite.get());
        (*parent)->AddRef();
        return S_OK;
    }
    HRESULT ReadData(ANTENNADATA* data) override {
        *data = ANTENNADATA{task_text(name), task_text(operator_name), task_text(contact),
                            rx_gain,         array(visibility),        array(restriction)};
        return S_OK;
    }
    // Copies texts and ranges out of the record, because the memory behind them belongs to the
    // caller and may be gone after the return. One element is added to each vector per call, so
    // their sizes count the writes.
    HRESULT WriteData(ANTENNADATA* data) override {
        // A null text is recorded as an empty one, as u16string cannot be built from null.
        written_names.push_back(data->Name ? data->Name : u"");
        written_contacts.push_back(data->Contact ? data->Contact : u"");
        written_gains.push_back(data->RxGain);
        // Pointer plus count forms the end of the range; a zero count gives an empty vector.
        written_visibility.emplace_back(data->Visibility.Items,
                                        data->Visibility.Items + data->Visibility.Count);
        written_restriction.emplace_back(data->BwRestriction.Items,
                                         data->BwRestriction.Items + data->BwRestriction.Count);
        return S_OK;
    }
    // Keeps a shallow copy of the data and clears its Name, which would otherwise point at the
    // caller's text after the call. The converter comes back null with S_OK, so the command has to
    // manage without the new object.
    HRESULT CreateUpConverter(UPCONVERTERDATA* data, IUpConverter** converter) override {
        ups.push_back(*data);
        ups.back().Name = nullptr;
        *converter = nullptr;
        return S_OK;
    }
    HRESULT CreateDownConverter(DOWNCONVERTERDATA* data, IDownConverter** converter) override {
        downs.push_back(*data);
        downs.back().Name = nullptr;
        *converter = nullptr;
        return S_OK;
    }
    HRESULT Destroy() override {
        ++destroyed;
        return S_OK;
    }

    // Builds the array in task memory, which the reader of the record has to free. One element
    // more than needed is allocated, so an empty vector still gets a real block; Count keeps the
    // true size.
    static RANGEARRAY array(const std::vector<RANGE>& ranges) {
        auto* items = static_cast<RANGE*>(CoTaskMemAlloc(sizeof(RANGE) * (ranges.size() + 1)));
        std::copy(ranges.begin(), ranges.end(), items);
        return RANGEARRAY{static_cast<UINT>(ranges.size()), items};
    }

    std::u16string name = u"dish";
    std::u16string operator_name = u"op";
    std::u16string contact = u"line 1";
    // Hundredths of a dB: 4550 is shown as 45.5dB.
    SHORT rx_gain = 4550;
    // Base and top in Hz. The first row, 10 to 20 MHz, has its centre at 15 MHz and a width of 10
    // MHz.
    std::vector<RANGE> visibility{{10000000, 20000000}, {30000000, 40000000}, {100000000, 101000000}};
    // No test edits this one; it is here to show that a write carries it through unchanged.
    std::vector<RANGE> restriction{{1, 2}};
    std::vector<std::u16string> written_names;
    std::vector<std::u16string> written_contacts;
    std::vector<SHORT> written_gains;
    std::vector<std::vector<RANGE>> written_visibility;
    std::vector<std::vector<RANGE>> written_restriction;
    com_ptr<fake_satellite> satellite = make_object<fake_satellite>();
    std::vector<UPCONVERTERDATA> ups;
    std::vector<DOWNCONVERTERDATA> downs;
    int destroyed = 0;
};

using rows_t = std::vector<std::vector<std::u16string>>;

// Sizes are compared first, because this form of std::equal reads as many elements of b as a has.
bool same(const std::vector<RANGE>& a, const std::vector<RANGE>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](RANGE x, RANGE y) {
               return x.Base == y.Base && x.Top == y.Top;
           });
}

class antenna_pages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_BANDWIDTH_CONSOLE;
        ASSERT_EQ(ui_part.made, S_OK);
        ASSERT_EQ(
            ui_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
            S_OK);
        // Revert runs before a page is shown, so each test starts from the values the fake holds.
        ASSERT_EQ(p->Revert(), S_OK);
    }

    // Shows the two pages with play on the sheet; applies after OK with a change, as the host does.
    bool show(const std::function<void(HWND sheet)>& play) {
        // Starts as S_OK, so a run that ends without applying passes the check below; the result
        // of the sheet itself is returned to the caller.
        HRESULT applied = S_OK;
        const bool ok = panekit::testing::run_sheet(
            ui, p.get(), play, {.caption = u"Properties", .pages = 2, .whole_sheet = true}, &applied);
        EXPECT_EQ(applied, S_OK);
        return ok;
    }
    // A property sheet creates a page's window when the page is first selected, so the selection
    // comes before the request for its handle. Index 1 is the second page.
    HWND visibility_page(HWND sheet) {
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        return krx::ui::sheet_page(sheet, 1);
    }
    // Clears the old selection first, then adds the rows one by one; an empty list therefore
    // leaves nothing selected. The state mask limits each message to the selected bit.
    void select(HWND page, std::initializer_list<int> rows) {
        ui.choose(page, visibility_list, -1);
        for (int row : rows) {
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED;
            item.state = LVIS_SELECTED;
            SendDlgItemMessageW(page, visibility_list, LVM_SETITEMSTATE, row,
                                reinterpret_cast<LPARAM>(&item));
        }
    }

    // Order matters: the part is built from antenna, so antenna stands before it, and the backend
    // stands before both. Destruction runs the other way, so the properties object goes before the
    // part, and the part before the antenna and the backend.
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_antenna> antenna = make_object<fake_antenna>();
    part ui_part{ids::antenna, static_cast<IAntenna*>(antenna.get())};
    com_ptr<ui::IObjectProperties> p;
};

// Three runs of the sheet: OK without a change, a gain that is refused, and a real edit. Just the
// last may reach WriteData.
TEST_F(antenna_pages, general_reads_and_writes_its_four_fields_and_carries_the_rest) {
    EXPECT_TRUE(show([&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        EXPECT_EQ(ui.text(page, name_field), u"dish");
        EXPECT_EQ(ui.text(page, operator_field), u"op");
        EXPECT_EQ(ui.text(page, contact_field), u"line 1");
        EXPECT_EQ(ui.text(page, gain_field), u"45.5dB");
    }));
    EXPECT_TRUE(antenna->written_names.empty()) << "filling marks nothing";

    // A gain that does not read keeps the page, its error under the field.
    EXPECT_FALSE(show([&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        ui.type(page, gain_field, u"loud");
        // The refused OK leaves the sheet open with the focus on the bad field, so Cancel has to
        // close it; that is why show returns false here.
        EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
        ASSERT_FALSE(ui.help.empty());
        EXPECT_EQ(ui.focus(), GetDlgItem(page, gain_field));
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    }));
    EXPECT_TRUE(antenna->written_names.empty());
    // Drops what the cancelled run left behind, so the next sheet starts from the antenna's own
    // values.
    ASSERT_EQ(p->Revert(), S_OK);

    EXPECT_TRUE(show([&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        ui.type(page, name_field, u"new dish");
        ui.type(page, contact_field, u"line 1\r\nline 2");
        ui.type(page, gain_field, u"-1.25dB");
    }));
    ASSERT_EQ(antenna->written_names.size(), 1u);
    EXPECT_EQ(antenna->written_names[0], u"new dish");
    EXPECT_EQ(antenna->written_contacts[0], u"line 1\r\nline 2");
    // -1.25 dB in hundredths is -125.
    EXPECT_EQ(antenna->written_gains[0], -125);
    // WriteData takes the whole record, so the ranges that were not edited must go back as they
    // were read.
    EXPECT_TRUE(same(antenna->written_visibility[0], antenna->visibility));
    EXPECT_TRUE(same(antenna->written_restriction[0], antenna->restriction));
}

TEST_F(antenna_pages, the_visibility_list_shows_both_modes_and_switching_marks_nothing) {
    EXPECT_TRUE(show([&](HWND sheet) {
        HWND page = visibility_page(sheet);
        EXPECT_EQ(ui.columns(page, visibility_list), (std::vector<std::u16string>{u"Center", u"Bandwidth"}));
        // Centre is (base + top) / 2 and bandwidth is top - base: 100 and 101 MHz give 100.5MHz
        // and 1MHz.
        EXPECT_EQ(ui.rows(page, visibility_list),
                  (rows_t{{u"15MHz", u"10MHz"}, {u"35MHz", u"10MHz"}, {u"100.5MHz", u"1MHz"}}));
        ui.click(page, base_top_box);
        EXPECT_EQ(ui.check(page, base_top_box), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(ui.rows(page, visibility_list),
                  (rows_t{{u"10MHz", u"20MHz"}, {u"30MHz", u"40MHz"}, {u"100MHz", u"101MHz"}}));
        ui.click(page, base_top_box);
        EXPECT_EQ(ui.check(page, base_top_box), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(ui.rows(page, visibility_list)[0], (std::vector<std::u16string>{u"15MHz", u"10MHz"}));
    }));
    // The mode is a matter of display; had the switch marked the page as changed, OK would have
    // written the antenna.
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    EXPECT_TRUE(antenna->written_names.empty());
}

// The steps run on one open sheet, each starting from the list the one before it left, so their
// order cannot be changed without working out the expected values again.
TEST_F(antenna_pages, add_and_subtract_go_through_the_range_dialog_from_the_selection) {
    // One use of the dialog: the rows selected, the button pressed, the mode, the two values it
    // must offer, the two typed over them, and the list expected afterwards.
    struct step {
        const char* what;
        std::initializer_list<int> selected;
        int button;
        bool base_top;
        std::u16string offered_first;
        std::u16string offered_second;
        std::u16string typed_first; // empty: confirmed as offered
        std::u16string typed_second;
        std::vector<RANGE> after;
    };
    // Step one selects 10-20 and 30-40 MHz; the gap is 20-30, offered as centre 25MHz and
    // bandwidth 10MHz, and filling it leaves 10-40. Step two cuts 20-30 out of that again. Step
    // three offers 500GHz and 1THz, which is 0 to 1 THz, and types 200MHz and 2MHz, which adds
    // 199-201. Step four offers 10 to 101 MHz across three rows, and subtracting it leaves just
    // 199-201.
    const step steps[] = {
        {"two rows offer their gap; adding it merges all three",
         {0, 1},
         add_button,
         false,
         u"25MHz",
         u"10MHz",
         u"",
         u"",
         {{10000000, 40000000}, {100000000, 101000000}}},
        {"one row offers itself; a middle part subtracted splits it",
         {0},
         subtract_button,
         true,
         u"10MHz",
         u"40MHz",
         u"20MHz",
         u"30MHz",
         {{10000000, 20000000}, {30000000, 40000000}, {100000000, 101000000}}},
        {"nothing selected offers the dialog's own range",
         {},
         add_button,
         false,
         u"500GHz",
         u"1THz",
         u"200MHz",
         u"2MHz",
         {{10000000, 20000000}, {30000000, 40000000}, {100000000, 101000000}, {199000000, 201000000}}},
        {"three rows offer the lowest base to the highest top",
         {0, 1, 2},
         subtract_button,
         true,
         u"10MHz",
         u"101MHz",
         u"",
         u"",
         {{199000000, 201000000}}},
    };
    EXPECT_TRUE(show([&](HWND sheet) {
        HWND page = visibility_page(sheet);
        // Mirrors the page's check box, which keeps its state from step to step; the box is
        // clicked just when the next step wants the other mode.
        bool base_top = false;
        for (const step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.base_top != base_top) {
                ui.click(page, base_top_box);
                base_top = s.base_top;
            }
            select(page, s.selected);
            // Proves that the button opened the dialog; without it the checks in the handler could
            // be skipped unnoticed.
            bool shown = false;
            // The handler runs inside the click on the button below, so it must be set before that
            // click and must end by closing the dialog. The dialog takes over the page's mode, as
            // its captions show.
            ui.on_modal = [&](HWND dialog) {
                shown = true;
                EXPECT_EQ(ui.text(dialog), u"Frequency Range");
                EXPECT_EQ(ui.text(dialog, first_caption), s.base_top ? u"Base" : u"Center");
                EXPECT_EQ(ui.text(dialog, second_caption), s.base_top ? u"Top" : u"Bandwidth");
                EXPECT_EQ(ui.text(dialog, first_value), s.offered_first);
                EXPECT_EQ(ui.text(dialog, second_value), s.offered_second);
                if (!s.typed_first.empty()) {
                    ui.type(dialog, first_value, s.typed_first);
                    ui.type(dialog, second_value, s.typed_second);
                }
                ui.click(dialog, IDOK);
            };
            ui.click(page, s.button);
            EXPECT_TRUE(shown);
            const auto rows = ui.rows(page, visibility_list);
            // Each step compares just the number of rows; the ranges themselves are compared once,
            // after the sheet, with the result of the last step.
            EXPECT_EQ(rows.size(), s.after.size());
        }
    }));
    // Four edits on the page make a single write, when the sheet is applied.
    ASSERT_EQ(antenna->written_visibility.size(), 1u);
    EXPECT_TRUE(same(antenna->written_visibility[0], steps[3].after));
}

// One dialog is taken through a mode switch, a refused switch, a refused OK and an accepted OK.
// The handler fills seen on the way, and the order of its entries is checked after the dialog has
// closed.
TEST_F(antenna_pages, the_range_dialog_switches_modes_keeps_a_bad_field_and_takes_a_reversed_range) {
    EXPECT_TRUE(show([&](HWND sheet) {
        HWND page = visibility_page(sheet);
        select(page, {0});
        std::vector<std::u16string> seen;
        ui.on_modal = [&](HWND dialog) {
            seen.push_back(ui.text(dialog, first_value) + u" " + ui.text(dialog, second_value));
            // The offered 15MHz and 10MHz turn into base 10MHz and top 20MHz.
            ui.click(dialog, base_top_box); // to base/top
            seen.push_back(ui.text(dialog, first_caption) + u" " + ui.text(dialog, first_value) + u" " +
                           ui.text(dialog, second_value));
            EXPECT_EQ(ui.check(dialog, base_top_box), static_cast<UINT>(BST_CHECKED));
            ui.type(dialog, second_value, u"20"); // no unit: the mode stays
            // Switching has to read both fields to convert them. The bad one stops it, so the box
            // stays checked, the captions stay, and the focus goes to the field at fault.
            ui.click(dialog, base_top_box);
            EXPECT_EQ(ui.check(dialog, base_top_box), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(ui.text(dialog, first_caption), u"Base");
            EXPECT_EQ(ui.focus(), GetDlgItem(dialog, second_value));
            ui.click(dialog, IDOK); // refused too: the dialog stays
            ui.type(dialog, first_value, u"300MHz");
            ui.type(dialog, second_value, u"250MHz"); // its top below its base, as entered
            ui.click(dialog, IDOK);
        };
        ui.click(page, add_button);
        EXPECT_EQ(seen, (std::vector<std::u16string>{u"15MHz 10MHz", u"Base 10MHz 20MHz"}));
        // Base 300 and top 250 MHz give the centre 275MHz and the bandwidth 250 - 300 = -50MHz;
        // the ends are neither swapped nor refused.
        EXPECT_EQ(ui.rows(page, visibility_list).back(), (std::vector<std::u16string>{u"275MHz", u"-50MHz"}));
    }));
    ASSERT_EQ(antenna->written_visibility.size(), 1u);
    const RANGE last = antenna->written_visibility[0].back();
    EXPECT_EQ(last.Base, 300000000);
    EXPECT_EQ(last.Top, 250000000);
}

// Menu offsets are 0 for an up-converter, 1 for a down-converter and 2 for delete.
TEST_F(antenna_pages, converters_start_from_the_satellites_references_and_delete_asks) {
    auto menu = ui_part.as<ui::IMenu2>();
    ASSERT_TRUE(menu);
    auto owner = make_object<owner_window>();
    auto run = [&](UINT id) {
        MENUCONTEXT context{0, owner.get(), 1, nullptr};
        return menu->ExecuteCommand(&context, id);
    };
    // The satellite's centre and translation, with the references and the inversion the two new
    // converters must receive.
    struct reference_case {
        const char* what;
        LONGLONG centre;
        LONGLONG translation;
        LONGLONG up_rf;
        LONGLONG down_rf;
        LONG down_inversion;
    };
    // The down reference is centre minus translation: 14.25 - 2.3 = 11.95 GHz. Below 10 GHz the up
    // reference lies 75 MHz under the centre, 6.0 - 0.075 = 5.925 GHz, and the down-converter is
    // inverted. Exactly 10 GHz counts as the upper case. Read as unsigned, -5 is a huge number, so
    // it falls in the upper case too.
    const reference_case cases[] = {
        {"Ku band", 14250000000, 2300000000, 14250000000, 11950000000, 0},
        {"C band: 75 MHz under, inverted down", 6000000000, 2225000000, 5925000000, 3775000000, 1},
        {"just at 10 GHz", 10000000000, 0, 10000000000, 10000000000, 0},
        {"a negative centre compares unsigned", -5, 0, -5, -5, 0},
    };
    for (const reference_case& c : cases) {
        SCOPED_TRACE(c.what);
        antenna->satellite->tx_rf_center = c.centre;
        antenna->satellite->translation = c.translation;
        antenna->ups.clear();
        antenna->downs.clear();
        ui.sheets.clear();
        // OK is pressed with nothing typed, so what reaches the fake is what the sheet started
        // with.
        ui.on_sheet = [&](HWND sheet) { EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK)); };
        EXPECT_EQ(run(0), S_OK);
        EXPECT_EQ(run(1), S_OK);
        ASSERT_EQ(ui.sheets.size(), 2u);
        EXPECT_EQ(ui.sheets[0].caption, u"Create Up Converter");
        EXPECT_EQ(ui.sheets[1].caption, u"Create Down Converter");
        ASSERT_EQ(antenna->ups.size(), 1u);
        ASSERT_EQ(antenna->downs.size(), 1u);
        EXPECT_EQ(antenna->ups[0].RfReference, c.up_rf);
        EXPECT_EQ(antenna->downs[0].RfReference, c.down_rf);
        EXPECT_EQ(antenna->downs[0].Inversion, c.down_inversion);
    }

    // Cancel creates nothing; without a satellite no sheet is shown and the failure is boxed.
    ui.on_sheet = [&](HWND sheet) { krx::ui::press_button(sheet, PSBTN_CANCEL); };
    antenna->ups.clear();
    EXPECT_EQ(run(0), S_OK);
    EXPECT_TRUE(antenna->ups.empty());
    // From here GetParent refuses, so the command fails before it has the references a sheet would
    // start from.
    antenna->satellite.reset();
    ui.sheets.clear();
    ui.boxes.clear();
    // The failure is reported in a box, and the command itself still answers S_OK.
    EXPECT_EQ(run(1), S_OK);
    EXPECT_TRUE(ui.sheets.empty());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Down Converter Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The antenna has no satellite.");

    // Delete after its question.
    ui.boxes.clear();
    // Taken in order: the first delete is answered No and the second Yes, so two questions lead to
    // one Destroy.
    ui.box_answers = {IDNO, IDYES};
    EXPECT_EQ(run(2), S_OK);
    EXPECT_EQ(run(2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, u"Are you sure you want to delete this antenna?");
    EXPECT_EQ(antenna->destroyed, 1);
    // One past the last command.
    EXPECT_EQ(run(3), E_UNEXPECTED);
}

} // namespace
} // namespace antenna_page_tests
