// The general pages in their two sheets with the fake backend playing the user: "Create Satellite" and
// "Create Pool" over their presets, the server called only on OK; the pool's and the transponder's
// properties (Revert reads, a change marks them dirty, Apply writes, a refusal keeps them dirty); fields
// that do not read shown under their field with the page kept; no range checked.
#include "ui_fakes.h"

#include "satellite_view.h"

#include <bandwidth/class_ids.h>
#include <krx/testing/build_file.h>

#include <panekit/rows.h>
#include <panekit/ui.h>
#include <panekit/testing/sheet.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bandwidth_console_testing;
namespace ids = bandwidth::class_ids;

// The controls of the pages, by their template ids.
constexpr int name_field = 201;
constexpr int latitude_field = 204;
constexpr int longitude_field = 205;
constexpr int centre_field = 206;
constexpr int optimal_fit_field = 207;
// Control ids are unique only within one page's template: 207 is the optimal fit on the satellite
// page and the span on the transponder page, and 210 below is shared in the same way. A lookup is
// therefore right only together with the window of the right page.
constexpr int span_field = 207;
constexpr int fragment_field = 208;
constexpr int pool_bandwidth_field = 210;
constexpr int pad_field = 210;
constexpr int translation_field = 211;

// Every test gets a fresh fixture, so the fake backend starts without sheets, boxes or help
// requests. Within one test these records grow from step to step, which is why the tests clear
// them before they count again.
class bandwidth_console_pages : public ::testing::Test {
protected:
    // The fatal assertion keeps the test body from running when the module did not load; the
    // message names what was to be loaded.
    void SetUp() override { ASSERT_NE(plugin::get().module, nullptr) << KRX_BANDWIDTH_CONSOLE; }

    // Runs a command in a context of kind 0, the kind the menus under test answer. The offset
    // counts from the first command of the menu, not from a menu id. The fixture's window is the
    // owner, and so also the owner of a failure box.
    HRESULT run(ui::IMenu2* menu, UINT offset) {
        MENUCONTEXT context{0, window.get(), 1, nullptr};
        return menu->ExecuteCommand(&context, offset);
    }

    // The sheet's first page, as the user sees it once the sheet runs.
    HWND page_of(HWND sheet) {
        // This is not a fatal check, since the function returns a value: on another page the test
        // is marked failed and goes on with page 0.
        EXPECT_EQ(krx::ui::current_page(sheet), 0);
        return krx::ui::sheet_page(sheet, 0);
    }

    // Shows the properties' pages with the user's part played by play, and applies when the sheet closed by
    // OK with a change, as the host does. False when the sheet did not close by OK.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play,
              HRESULT* applied = nullptr) {
        // The play gets the page, not the sheet, so a test that wants a button takes GetParent of
        // the page. A play that presses none leaves the closing to run_sheet, and the tests then
        // count on true. The result says how the sheet closed; whether Apply worked comes back
        // through applied, so true and a failed Apply can go together.
        return panekit::testing::run_sheet(
            ui, p, [&](HWND sheet) { play(page_of(sheet)); }, {.caption = u"Properties", .whole_sheet = true},
            applied);
    }

    bool popup_under(HWND dialog, int id, const std::u16string& text) {
        // back() on an empty vector is undefined, so a popup that never came must answer false
        // here.
        if (ui.help.empty())
            return false;
        // Only the latest request counts. It must carry the text, stand centred under the control
        // and 4 pixels below it, and the focus must have moved to the field. A control from 10 to
        // 110 across with its bottom at 40 expects the point (60, 44), in screen coordinates as
        // GetWindowRect gives them.
        const auto& shown = ui.help.back();
        RECT rect{};
        GetWindowRect(GetDlgItem(dialog, id), &rect);
        return shown.command == HH_DISPLAY_TEXT_POPUP && shown.text == text &&
               shown.popup.pt.x == (rect.left + rect.right) / 2 && shown.popup.pt.y == rect.bottom + 4 &&
               ui.focus() == GetDlgItem(dialog, id);
    }

    // Members are built in this order and destroyed in reverse: the window is released first, then
    // the backend goes, and the clock outlives both.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<owner_window> window = make_object<owner_window>();
};

// One manager serves all the steps, and its created list is not cleared between them. A count of 1
// that stays 1 after a later step is the proof that this step created nothing.
TEST_F(bandwidth_console_pages, create_satellite_shows_the_defaults_and_creates_only_on_ok) {
    auto manager = make_object<fake_links>();
    part ui_part(ids::manager, static_cast<IBandwidthManager*>(manager.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto menu = ui_part.as<ui::IMenu2>();

    // Cancel: nothing created, nothing shown.
    std::vector<std::pair<int, std::u16string>> shown;
    // The callback runs while the command is still inside its sheet. What a test wants to compare
    // afterwards must be copied out here, because the page is gone once the command returns.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        for (int id : {name_field, optimal_fit_field, fragment_field, centre_field, translation_field,
                       latitude_field, longitude_field})
            shown.emplace_back(id, ui.text(page, id));
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    // A cancelled sheet is no failure: the command answers S_OK, the same as after a creation.
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    EXPECT_TRUE(manager->created.empty());
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(ui.sheets[0].caption, u"Create Satellite");
    EXPECT_EQ(ui.sheets[0].pages, 1u);
    // The vectors are compared position by position, so these entries must stay in the order in
    // which the callback above reads the ids.
    const std::vector<std::pair<int, std::u16string>> defaults = {
        {name_field, u"unnamed"},      {optimal_fit_field, u"0Hz"},    {fragment_field, u"0Hz"},
        {centre_field, u"14.25GHz"},   {translation_field, u"2.3GHz"}, {latitude_field, u"0:0'0\""},
        {longitude_field, u"0:0'0\""},
    };
    EXPECT_EQ(shown, defaults);

    // OK after edits: the server gets the page's values and the defaults of what is not on it.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        // The characters < and & would need escaping in markup; the name has to arrive exactly as
        // typed.
        ui.type(page, name_field, u"a<b&c");
        // The unit may be a single small letter: 11.7g reads as 11.7 GHz, which the server gets as
        // 11700000000 Hz.
        ui.type(page, centre_field, u"11.7g");
        // An angle is typed as degrees, a colon, minutes, an apostrophe, seconds and a closing
        // double quote, so this one is 45, 30 and 15.
        ui.type(page, latitude_field, u"45:30'15\"");
        ui.type(page, longitude_field, u"200:0'1\"");
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(manager->created.size(), 1u);
    EXPECT_EQ(manager->created_names[0],
              (std::vector<std::u16string>{u"a<b&c", u"not specified", u"not specified"}));
    const SATELLITEDATA& made = manager->created[0];
    EXPECT_EQ(made.TxRfCenter, 11700000000);
    // The field was not touched, so its preset 2.3GHz has to come through as exactly 2300000000
    // Hz.
    EXPECT_EQ(made.Translation, 2300000000);
    EXPECT_EQ(made.OptimalFitThreshold, 0);
    EXPECT_EQ(made.MinimumFragmentSize, 0);
    EXPECT_EQ(made.Location.Latitude.Degree, 45);
    EXPECT_EQ(made.Location.Latitude.Minute, 30);
    EXPECT_EQ(made.Location.Latitude.Second, 15);
    EXPECT_EQ(made.Location.Longitude.Degree, 200) << "taken as entered";
    EXPECT_EQ(made.Location.Longitude.Second, 1);

    // A latitude without its closing mark keeps the sheet open under that field; nothing is created.
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        ui.type(page, latitude_field, u"45:30'15");
        EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
        EXPECT_TRUE(popup_under(page, latitude_field, u"Expected a char with a value of '\"'."));
        // The refused OK left the sheet open, so the play has to close it itself before the
        // command can return.
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    EXPECT_EQ(manager->created.size(), 1u);

    // A refusal of the server shows in "Create Satellite Failed".
    manager->satellite_refusal = u"A satellite may not be created now.";
    ui.on_sheet = [&](HWND sheet) { krx::ui::press_button(sheet, PSBTN_OK); };
    // The user has already been told of the refusal in a box, so the command itself still answers
    // S_OK. A caller can't learn from the result that nothing was created.
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Satellite Failed");
    EXPECT_EQ(ui.boxes[0].text, u"A satellite may not be created now.");
    EXPECT_EQ(ui.boxes[0].owner, window->handle);

    EXPECT_EQ(run(menu.get(), 1), E_UNEXPECTED) << "one command only";
    MENUCONTEXT other{1, window.get(), 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&other, 0), E_UNEXPECTED);
    // One popup is used for all the kinds, so a count of 0 after each round also shows that none
    // of the earlier rounds added an item.
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    for (DWORD kind : {1u, 2u, 3u, 4u, 7u}) {
        other.kind = kind;
        // For a foreign kind the two calls differ: QueryMenu succeeds and adds nothing, while
        // ExecuteCommand refuses.
        EXPECT_EQ(menu->QueryMenu(&other, popup, &position, 10, 20), S_OK) << kind;
        EXPECT_EQ(GetMenuItemCount(popup), 0) << "only for the manager's own menu";
        EXPECT_EQ(menu->ExecuteCommand(&other, 0), E_UNEXPECTED) << kind;
    }
    MENUCONTEXT own{0, window.get(), 1, nullptr};
    // The ids offered start at 10. The one item takes the first of them, 10 + 0, which is the
    // command that offset 0 runs.
    EXPECT_EQ(menu->QueryMenu(&own, popup, &position, 10, 20), S_OK);
    ASSERT_EQ(GetMenuItemCount(popup), 1);
    WCHAR text[32] = {};
    GetMenuStringW(popup, 0, text, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"Create Satellite");
    EXPECT_EQ(GetMenuItemID(popup, 0), 10u);
    // A menu that belongs to no window is not freed by the system while the process runs, so it is
    // destroyed by hand.
    DestroyMenu(popup);
}

// The frequency view as a command's owner: its window and the anchor where the operator clicked.
class view_owner : public CComObjectRootEx<CComSingleThreadModel>,
                   public ui::IWindow,
                   public bandwidth_console::IBandwidthView {
public:
    // Both interfaces must be in the map, because a command is handed the owner as an IWindow and
    // has to ask it for the view. An owner without that interface, such as the fixture's window,
    // gets the preset around 0Hz instead.
    BEGIN_COM_MAP(view_owner)
    COM_INTERFACE_ENTRY(ui::IWindow)
    COM_INTERFACE_ENTRY_IID(bandwidth_console::IID_IBandwidthView, bandwidth_console::IBandwidthView)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = reinterpret_cast<HWND>(0x4712);
        return S_OK;
    }
    HRESULT GetAnchorFrequency(LONGLONG* frequency) override {
        *frequency = anchor;
        return S_OK;
    }
    // In Hz. The transponder test counts on this 1.2 GHz; the pool test sets its own value.
    LONGLONG anchor = 1200000000;
};

// An owner that answers the view's interface with a null pointer.
class null_view_owner : public owner_window {
public:
    // S_OK with a null pointer is the case that a caller looking at the HRESULT alone would not
    // notice. Every other interface is answered by the base, so the object still works as an owner
    // window.
    HRESULT _InternalQueryInterface(REFIID iid, void** out) {
        if (iid != bandwidth_console::IID_IBandwidthView)
            return owner_window::_InternalQueryInterface(iid, out);
        *out = nullptr;
        return S_OK;
    }
};

TEST_F(bandwidth_console_pages, create_pool_is_preset_and_calls_the_server_on_ok_only) {
    auto transponder = make_object<fake_transponder>();
    part ui_part(ids::transponder, static_cast<ITransponder*>(transponder.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto menu = ui_part.as<ui::IMenu2>();

    // Each case plays the user on a newly opened sheet and lists the ranges the server must then
    // have received. An empty list means that the server must not have been called.
    const struct {
        const char* what;
        std::function<void(HWND sheet, HWND page)> play;
        std::vector<RANGE> created;
    } cases[] = {
        {"cancelled", [&](HWND sheet, HWND) { krx::ui::press_button(sheet, PSBTN_CANCEL); }, {}},
        {"the preset",
         [&](HWND sheet, HWND page) {
             // The range is built as the centre less and plus half the bandwidth: 0 and 1 MHz give
             // -500000 to 500000. The negative base is passed on as it is.
             EXPECT_EQ(ui.text(page, centre_field), u"0Hz");
             EXPECT_EQ(ui.text(page, pool_bandwidth_field), u"1MHz");
             EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
         },
         {RANGE{-500000, 500000}}},
        {"moved and widened",
         [&](HWND sheet, HWND page) {
             ui.type(page, centre_field, u"12.5GHz");
             // A small m is mega. 3m is 3000000 Hz, half of it 1500000, so around 12500000000 the
             // range runs from 12498500000 to 12501500000.
             ui.type(page, pool_bandwidth_field, u"3m");
             EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
         },
         {RANGE{12498500000, 12501500000}}},
        {"no range checked: a negative bandwidth",
         [&](HWND sheet, HWND page) {
             // Half of -1000 is -500, so the base becomes 0 + 500 and the top 0 - 500: the server
             // receives a range with its ends reversed.
             ui.type(page, pool_bandwidth_field, u"-1KHz");
             EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
         },
         {RANGE{500, -500}}},
        {"a bandwidth without its unit",
         [&](HWND sheet, HWND page) {
             // The unit has to follow the number directly; after a space it is not found and the
             // text does not read.
             ui.type(page, pool_bandwidth_field, u"1 MHz");
             EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_OK));
             EXPECT_TRUE(popup_under(page, pool_bandwidth_field, u"expected a unit specifier"));
             krx::ui::press_button(sheet, PSBTN_CANCEL);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes only append, so both records are emptied before each case; otherwise the
        // counts below would include the cases before.
        transponder->created_pools.clear();
        ui.sheets.clear();
        ui.on_sheet = [&](HWND sheet) { c.play(sheet, page_of(sheet)); };
        EXPECT_EQ(run(menu.get(), 0), S_OK);
        // Fatal, because the loop below indexes created_pools by the expected count and would read
        // past its end if fewer pools had arrived.
        ASSERT_EQ(transponder->created_pools.size(), c.created.size());
        for (std::size_t i = 0; i < c.created.size(); ++i) {
            EXPECT_EQ(transponder->created_pools[i].Base, c.created[i].Base);
            EXPECT_EQ(transponder->created_pools[i].Top, c.created[i].Top);
        }
        ASSERT_EQ(ui.sheets.size(), 1u);
        EXPECT_EQ(ui.sheets[0].caption, u"Create Pool");
        // Neither a cancelled sheet nor a field that does not read raises a message box; boxes are
        // for what the server or the command itself refuses.
        EXPECT_TRUE(ui.boxes.empty());
    }

    transponder->pool_refusal = u"The Transponder, 'transponder' was invalid.";
    ui.on_sheet = [&](HWND sheet) { krx::ui::press_button(sheet, PSBTN_OK); };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Pool Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The Transponder, 'transponder' was invalid.");

    // Opened in the frequency view: 500 kHz either side of its anchor; an owner that answers the view's
    // interface with a null pointer fails before any sheet.
    transponder->pool_refusal = nullptr;
    // Emptied so that the one pool counted below is the one created from the view.
    transponder->created_pools.clear();
    auto from_view = make_object<view_owner>();
    from_view->anchor = 12500000000;
    std::u16string centre, bandwidth;
    ui.sheets.clear();
    ui.on_sheet = [&](HWND sheet) {
        HWND page = page_of(sheet);
        centre = ui.text(page, centre_field);
        bandwidth = ui.text(page, pool_bandwidth_field);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    MENUCONTEXT in_view{0, from_view.get(), 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&in_view, 0), S_OK);
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(centre, u"12.5GHz");
    EXPECT_EQ(bandwidth, u"1MHz");
    ASSERT_EQ(transponder->created_pools.size(), 1u);
    // Base and top are the anchor 12500000000 less and plus 500000. They have passed through the
    // texts 12.5GHz and 1MHz and come back without loss.
    EXPECT_EQ(transponder->created_pools[0].Base, 12499500000);
    EXPECT_EQ(transponder->created_pools[0].Top, 12500500000);

    auto null_view = make_object<null_view_owner>();
    ui.sheets.clear();
    ui.boxes.clear();
    MENUCONTEXT null_owner{0, null_view.get(), 1, nullptr};
    // The failure is shown in a box and the command answers S_OK, just as after a refusal by the
    // server.
    EXPECT_EQ(menu->ExecuteCommand(&null_owner, 0), S_OK);
    EXPECT_TRUE(ui.sheets.empty());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Pool Failed");
    EXPECT_EQ(ui.boxes[0].text, u"Bad pointer");
    // Still the one pool created from the view; the failed command added none.
    EXPECT_EQ(transponder->created_pools.size(), 1u);
}

TEST_F(bandwidth_console_pages, pool_properties_read_on_revert_and_write_on_apply) {
    auto pool = make_object<fake_pool>();
    // The width is odd so that the halving shows. 201 - 100 is 101, its half in whole Hz is 50,
    // and the centre is 100 + 50 = 150. Written back, the base is 150 - 50 = 100 and the top takes
    // the remaining 51, giving 201.
    pool->range = RANGE{100, 201};
    part ui_part(ids::pool, static_cast<IPool*>(pool.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(ui_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    // With room for no page the call has to fail, and the handle must still be null, so a caller
    // has nothing to free.
    UINT none = 0;
    HPROPSHEETPAGE page = nullptr;
    EXPECT_EQ(p->GetPages(&none, &page), E_UNEXPECTED);
    EXPECT_EQ(page, nullptr);
    // The pages show what Revert has read, so it has to run before the first sheet opens.
    ASSERT_EQ(p->Revert(), S_OK);

    // Opened and closed: nothing changed, nothing written; the odd Hz stays at the top.
    EXPECT_TRUE(show(p.get(), [&](HWND shown) {
        EXPECT_EQ(ui.text(shown, centre_field), u"150Hz");
        EXPECT_EQ(ui.text(shown, pool_bandwidth_field), u"101Hz");
    }));
    // Setting the text of an edit control can itself report a change. If the page took its own
    // filling for typing, closing by OK would write to the server without any edit.
    EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling marks nothing";
    EXPECT_TRUE(pool->written.empty());

    // The same values typed: dirty, and written back as they were.
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(), [&](HWND shown) { ui.type(shown, centre_field, u"150Hz"); }, &applied));
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(pool->written.size(), 1u);
    EXPECT_EQ(pool->written[0].Base, 100);
    EXPECT_EQ(pool->written[0].Top, 201);
    // A successful Apply clears the mark, so the sheets that follow start clean.
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    // A field that does not read: the page stays, the range is unchanged.
    EXPECT_FALSE(show(p.get(), [&](HWND shown) {
        // A text without any digit gets a message of its own, different from the one for a number
        // that lacks its unit.
        ui.type(shown, pool_bandwidth_field, u"wide");
        // The buttons belong to the sheet, which is the parent of the page handed to the play.
        EXPECT_FALSE(krx::ui::press_button(GetParent(shown), PSBTN_OK));
        EXPECT_TRUE(popup_under(shown, pool_bandwidth_field, u"decimal expected"));
        krx::ui::press_button(GetParent(shown), PSBTN_CANCEL);
    }));
    EXPECT_EQ(pool->written.size(), 1u);

    // A write the server refuses: Apply fails with its text and the properties stay dirty.
    pool->write_refusal = u"The Pool, '100Hz-201Hz' was invalid.";
    EXPECT_TRUE(show(
        p.get(), [&](HWND shown) { ui.type(shown, centre_field, u"1KHz"); }, &applied));
    // The page itself read well, so the sheet closed by OK and show returned true; the server's
    // refusal appears only here.
    EXPECT_EQ(applied, E_FAIL);
    // The edit was not stored, so the mark stays and a later Apply can try again.
    EXPECT_EQ(p->IsDirty(), S_OK);
    EXPECT_TRUE(pool->written.size() == 1u);
}

TEST_F(bandwidth_console_pages, transponder_page_shows_centre_and_span_and_hides_polarization) {
    auto transponder = make_object<fake_transponder>();
    transponder->name = u"T1";
    // The server keeps the two ends and the page shows centre and span: 11.7 to 11.736 GHz appears
    // as 11.718GHz and 36MHz.
    transponder->range = RANGE{11700000000, 11736000000};
    // Powers are kept in hundredths of a dBm, so -1250 shows as -12.5dBm.
    transponder->gain_attenuation = -1250;
    transponder->translation = 2300000000;
    part ui_part(ids::transponder, static_cast<ITransponder*>(transponder.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(ui_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND shown) {
            EXPECT_EQ(ui.text(shown, name_field), u"T1");
            EXPECT_EQ(ui.text(shown, centre_field), u"11.718GHz");
            EXPECT_EQ(ui.text(shown, span_field), u"36MHz");
            EXPECT_EQ(ui.text(shown, pad_field), u"-12.5dBm");
            EXPECT_EQ(ui.text(shown, translation_field), u"2.3GHz");
            // The numbers are ids of this page's template. 208 and 212 name other controls
            // elsewhere, the fragment field and the IF reference, so those constants are not used
            // here.
            for (int hidden : {208, 209, 212})
                EXPECT_FALSE(ui.visible(GetDlgItem(shown, hidden))) << hidden;
            ui.type(shown, span_field, u"37000001Hz");
            // A power may stand without its unit and 3 is stored as 300; a frequency without one
            // is refused.
            ui.type(shown, pad_field, u"3");
            ui.type(shown, name_field, std::u16string(300, u'n'));
        },
        &applied));
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(transponder->written.size(), 1u);
    // Half of 37000001 is 18500000 in whole Hz. The base lies that far below the unchanged centre
    // and the top takes the rest, 18500001.
    EXPECT_EQ(transponder->written[0].RANGE.Base, 11718000000 - 18500000);
    EXPECT_EQ(transponder->written[0].RANGE.Top, 11718000000 + 18500001) << "the odd Hz at the top";
    EXPECT_EQ(transponder->written[0].GainAttenuation, 300) << "a power without its unit";
    EXPECT_EQ(transponder->written[0].Translation, 2300000000);
    EXPECT_EQ(transponder->written_names[0], std::u16string(259, u'n')) << "a name cut to 259 characters";
}

// The converter pages' controls.
constexpr int l_band_row = 1002;
constexpr int row_70 = 1003;
constexpr int row_140 = 1004;
constexpr int custom_row = 1008;
constexpr int local_oscillator = 1009;
constexpr int l_band_inversion = 221;
constexpr int centre_70 = 1006;
constexpr int inversion_70 = 219;
constexpr int centre_140 = 1007;
constexpr int inversion_140 = 220;
constexpr int rf_reference = 216;
constexpr int if_reference = 212;
// This box shows the stored inversion whichever row is checked, so the tests read it to see the
// effect of the other rows' boxes.
constexpr int custom_inversion = 218;
constexpr int converter_bandwidth = 210;
constexpr int power_limit = 213;

class bandwidth_console_converter_pages : public bandwidth_console_pages {
protected:
    // Each call makes a new properties object and reads the server into it, so neither the dirty
    // mark nor the typed values of an earlier sheet carry over. The checks are not fatal because a
    // fatal assertion can't be used in a function that returns a value.
    com_ptr<ui::IObjectProperties> properties_of(part& ui_part) {
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(
            ui_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
            S_OK);
        EXPECT_EQ(p->Revert(), S_OK);
        return p;
    }
    // The row controls that are enabled, in the template's order.
    std::vector<int> enabled(HWND page) {
        std::vector<int> on;
        // The expected lists are compared by position and must follow this order, with the IF
        // reference ahead of the RF reference.
        for (int id : {local_oscillator, l_band_inversion, centre_70, inversion_70, centre_140, inversion_140,
                       if_reference, rf_reference, custom_inversion})
            if (ui.enabled(GetDlgItem(page, id)))
                on.push_back(id);
        return on;
    }
    // The checked row.
    int row(HWND page) {
        // 0 stands for no row checked and -1 for more than one. Since -1 counts as true, a third
        // checked row keeps it at -1 and can't turn it back into an id, so no broken state passes
        // for a valid row.
        int checked = 0;
        for (int id : {l_band_row, row_70, row_140, custom_row})
            if (ui.check(page, id) == BST_CHECKED)
                checked = checked ? -1 : id;
        return checked;
    }

    // One object plays both converters: up and down hold the records to be read, up_written and
    // down_written what was stored.
    com_ptr<fake_converters> converters = make_object<fake_converters>();
};

TEST_F(bandwidth_console_converter_pages, the_row_follows_the_if_reference) {
    // A case lists only the texts it cares about; an empty text means that the field of a row not
    // in use must be blank. The oscillator is not stored but derived: from RF 14.25 and IF 1.2 GHz
    // it is 14.25 - 1.2 = 13.05, and with inversion 14.25 + 1.2 = 15.45.
    const struct {
        const char* what;
        LONGLONG if_hz;
        LONG inversion;
        int row;
        std::vector<int> enabled;
        std::vector<std::pair<int, std::u16string>> texts;
    } cases[] = {
        {"L-band",
         1200000000,
         0,
         l_band_row,
         {local_oscillator, l_band_inversion},
         {{local_oscillator, u"13.05GHz"}, {centre_70, u""}, {centre_140, u""}, {if_reference, u"1.2GHz"}}},
        {"L-band, inverted: the oscillator above",
         1200000000,
         1,
         l_band_row,
         {local_oscillator, l_band_inversion},
         {{local_oscillator, u"15.45GHz"}}},
        {"70 MHz",
         70000000,
         0,
         row_70,
         {centre_70, inversion_70},
         {{centre_70, u"14.25GHz"}, {local_oscillator, u""}}},
        {"140 MHz", 140000000, 1, row_140, {centre_140, inversion_140}, {{centre_140, u"14.25GHz"}}},
        {"custom",
         100000000,
         0,
         custom_row,
         {if_reference, rf_reference, custom_inversion},
         {{if_reference, u"100MHz"}, {rf_reference, u"14.25GHz"}, {local_oscillator, u""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record must be set before properties_of, whose Revert reads it. The RF reference is
        // left at the fake's own 14.25 GHz, on which the expected oscillators and centres rest.
        converters->up.IfReference = c.if_hz;
        converters->up.Inversion = c.inversion;
        converters->up_written.clear();
        part ui_part(ids::up_converter, static_cast<IUpConverter*>(converters.get()));
        ASSERT_EQ(ui_part.made, S_OK);
        auto p = properties_of(ui_part);
        EXPECT_TRUE(show(p.get(), [&](HWND page) {
            // 70000000 and 140000000 have rows of their own; 100000000 fits none of the named rows
            // and falls to the custom one.
            EXPECT_EQ(row(page), c.row);
            EXPECT_EQ(enabled(page), c.enabled);
            for (const auto& [id, text] : c.texts)
                EXPECT_EQ(ui.text(page, id), text) << id;
            EXPECT_EQ(ui.text(page, power_limit), u"0dBm");
            EXPECT_EQ(ui.check(page, custom_inversion),
                      c.inversion ? UINT(BST_CHECKED) : UINT(BST_UNCHECKED));
        }));
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "opened and closed: nothing marked";
        // Opening the page chooses a row, derives the oscillator and enables controls. None of
        // that may count as an edit, or a mere look at the page would write.
        EXPECT_TRUE(converters->up_written.empty());
    }
}

TEST_F(bandwidth_console_converter_pages, row_edits_keep_the_references_and_are_written_on_ok) {
    part ui_part(ids::up_converter, static_cast<IUpConverter*>(converters.get()));
    ASSERT_EQ(ui_part.made, S_OK);

    // L-band: the row's inversion moves the RF reference to the oscillator less the IF.
    auto p = properties_of(ui_part);
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND page) {
            // The oscillator stays at 13.05 GHz and the RF reference gives way. Without inversion
            // it was 13.05 + 1.2 = 14.25, with it 13.05 - 1.2 = 11.85.
            ui.click(page, l_band_inversion);
            EXPECT_EQ(ui.text(page, rf_reference), u"11.85GHz");
            EXPECT_EQ(ui.check(page, custom_inversion), UINT(BST_CHECKED));
            // Still inverted, so the RF reference follows as 10.75 - 1.2 = 9.55 GHz while the user
            // types.
            ui.type(page, local_oscillator, u"10.75GHz");
            EXPECT_EQ(ui.text(page, rf_reference), u"9.55GHz");
            ui.type(page, local_oscillator, u"10.");
            EXPECT_EQ(ui.text(page, rf_reference), u"9.55GHz") << "a value that does not read yet is skipped";
            EXPECT_TRUE(ui.help.empty()) << "without a message";
            ui.type(page, power_limit, u"-3.5");
        },
        &applied));
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(converters->up_written.size(), 1u);
    EXPECT_EQ(converters->up_written[0].Inversion, 1);
    EXPECT_EQ(converters->up_written[0].IfReference, 1200000000);
    // The oscillator field still holds the unfinished 10. when OK is pressed. That does not stop
    // the page, because what is stored is the RF reference derived from the last value that read.
    EXPECT_EQ(converters->up_written[0].RfReference, 9550000000);
    EXPECT_EQ(converters->up_written[0].Bandwidth, 500000000);
    // Typed as -3.5 without a unit and stored in hundredths, -350.
    EXPECT_EQ(converters->up_written[0].PowerLimit, -350);

    // 70 MHz chosen on it: the IF at once, the centre the RF reference; its inversion is stored.
    converters->up_written.clear();
    // New properties read the converter again. The single clicks below that must end with
    // Inversion 1 count on the box starting clear, thus on the record the fake began with and not
    // on the one just written.
    p = properties_of(ui_part);
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND page) {
            ui.click(page, row_70);
            EXPECT_EQ(ui.text(page, if_reference), u"70MHz");
            EXPECT_EQ(enabled(page), (std::vector<int>{centre_70, inversion_70}));
            // On this row there is no oscillator to reckon with: the centre typed is stored as the
            // RF reference unchanged.
            ui.type(page, centre_70, u"14.1GHz");
            ui.click(page, inversion_70);
        },
        &applied));
    ASSERT_EQ(converters->up_written.size(), 1u);
    EXPECT_EQ(converters->up_written[0].IfReference, 70000000);
    EXPECT_EQ(converters->up_written[0].RfReference, 14100000000);
    EXPECT_EQ(converters->up_written[0].Inversion, 1) << "the row's inversion box stored";

    // Custom: the pair as typed, no consistency asked (an RF reference below the IF is taken).
    converters->up_written.clear();
    p = properties_of(ui_part);
    EXPECT_TRUE(show(p.get(), [&](HWND page) {
        ui.click(page, custom_row);
        EXPECT_EQ(enabled(page), (std::vector<int>{if_reference, rf_reference, custom_inversion}));
        ui.type(page, if_reference, u"100MHz");
        ui.type(page, rf_reference, u"50MHz");
        ui.click(page, custom_inversion);
    }));
    ASSERT_EQ(converters->up_written.size(), 1u);
    EXPECT_EQ(converters->up_written[0].IfReference, 100000000);
    EXPECT_EQ(converters->up_written[0].RfReference, 50000000);
    EXPECT_EQ(converters->up_written[0].Inversion, 1);

    // A field that does not read when the page is left: shown under it, nothing written.
    converters->up_written.clear();
    p = properties_of(ui_part);
    EXPECT_FALSE(show(p.get(), [&](HWND page) {
        // Unlike the power limit, a bandwidth needs its unit, so a bare 500 does not read.
        ui.type(page, converter_bandwidth, u"500");
        EXPECT_FALSE(krx::ui::press_button(GetParent(page), PSBTN_OK));
        EXPECT_TRUE(popup_under(page, converter_bandwidth, u"expected a unit specifier"));
        krx::ui::press_button(GetParent(page), PSBTN_CANCEL);
    }));
    EXPECT_TRUE(converters->up_written.empty());
}

TEST_F(bandwidth_console_converter_pages, the_down_converter_reads_its_state_and_has_no_power_limit) {
    converters->down.IfReference = 140000000;
    converters->down.RfReference = 12500000000;
    part ui_part(ids::down_converter, static_cast<IDownConverter*>(converters.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    // Taken before the properties exist, so that the difference below counts just the references
    // they add.
    const ULONG references = converters->m_dwRef;
    auto p = properties_of(ui_part);
    EXPECT_EQ(converters->state_reads, 1);
    // The state read comes with a reference that the reader has to release. One more than before
    // is the properties' own hold; a state that was not released would make it two.
    EXPECT_EQ(converters->m_dwRef, references + 1)
        << "the state's own reference given back (the sheet holds one)";
    HRESULT applied = E_FAIL;
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND page) {
            EXPECT_EQ(row(page), row_140);
            EXPECT_EQ(ui.text(page, centre_140), u"12.5GHz");
            // The control is absent from this page, not merely hidden, so code shared with the up
            // converter can't count on finding it.
            EXPECT_EQ(GetDlgItem(page, power_limit), nullptr);
            // A changed name alone marks the page dirty, and the whole record is written with it.
            // The references checked below must therefore come through unchanged.
            ui.type(page, name_field, u"LNB");
        },
        &applied));
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(converters->down_written.size(), 1u);
    EXPECT_EQ(converters->down_written[0].IfReference, 140000000);
    EXPECT_EQ(converters->down_written[0].RfReference, 12500000000);
}

TEST_F(bandwidth_console_pages, create_transponder_is_preset_around_the_views_anchor_and_delete_asks) {
    auto satellite = make_object<fake_satellite>();
    part ui_part(ids::satellite, static_cast<ISatellite*>(satellite.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto menu = ui_part.as<ui::IMenu2>();
    ASSERT_TRUE(menu);
    auto from_view = make_object<view_owner>();

    struct create_case {
        const char* what;
        ui::IWindow* owner;
        std::u16string centre;
    };
    // The order matters: the check of the base after the loop looks at what the last case, the one
    // from the view, has created.
    const create_case cases[] = {
        {"from the console tree: the default range", window.get(), u"0Hz"},
        {"from the view: 18 MHz either side of the anchor", from_view.get(), u"1.2GHz"},
    };
    for (const create_case& c : cases) {
        SCOPED_TRACE(c.what);
        satellite->created.clear();
        ui.sheets.clear();
        std::u16string centre, span;
        ui.on_sheet = [&](HWND sheet) {
            HWND page = page_of(sheet);
            centre = ui.text(page, centre_field);
            span = ui.text(page, span_field);
            EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
        };
        MENUCONTEXT context{0, c.owner, 1, nullptr};
        // The satellite's commands by offset: 0 creates an antenna, 1 a transponder, 2 deletes the
        // satellite, and 3 is past the end.
        EXPECT_EQ(menu->ExecuteCommand(&context, 1), S_OK);
        ASSERT_EQ(ui.sheets.size(), 1u);
        EXPECT_EQ(ui.sheets[0].caption, u"Create Transponder");
        EXPECT_EQ(centre, c.centre);
        EXPECT_EQ(span, u"36MHz");
        ASSERT_EQ(satellite->created.size(), 1u);
        // The width is checked for both owners; only the position of the range depends on the
        // anchor.
        EXPECT_EQ(satellite->created[0].RANGE.Top - satellite->created[0].RANGE.Base, 36000000);
    }
    // The anchor 1200000000 less half of 36 MHz, 18000000.
    EXPECT_EQ(satellite->created[0].RANGE.Base, 1182000000);

    // Delete after its question: No keeps the satellite, Yes destroys it.
    for (int answer : {IDNO, IDYES}) {
        ui.boxes.clear();
        // The answer has to be queued before the command runs, because the question is asked and
        // answered inside it.
        ui.box_answers.push_back(answer);
        MENUCONTEXT context{0, window.get(), 1, nullptr};
        EXPECT_EQ(menu->ExecuteCommand(&context, 2), S_OK);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, u"Are you sure you want to delete this satellite?");
        EXPECT_EQ(ui.boxes[0].caption, u"Confirm Delete");
    }
    // Counted over both rounds: one in all means that No destroyed nothing.
    EXPECT_EQ(satellite->destroyed, 1);
    MENUCONTEXT context{0, window.get(), 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&context, 3), E_UNEXPECTED);
}

TEST_F(bandwidth_console_pages, create_antenna_sees_up_to_1_thz_and_takes_a_reversed_range_as_typed) {
    constexpr int visibility_list = 1010;
    constexpr int add_button = 1011;
    constexpr int base_top_box = 1013;
    constexpr int first_value = 1015;
    constexpr int second_value = 1016;
    auto satellite = make_object<fake_satellite>();
    part ui_part(ids::satellite, static_cast<ISatellite*>(satellite.get()));
    ASSERT_EQ(ui_part.made, S_OK);
    auto menu = ui_part.as<ui::IMenu2>();
    ASSERT_TRUE(menu);

    // Cancel creates nothing; the visibility page starts with the one range up to 1 THz.
    std::vector<std::vector<std::u16string>> rows;
    ui.on_sheet = [&](HWND sheet) {
        // A property sheet creates a page's window when the page is first shown, so the second
        // page must be selected before its list can be read.
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        rows = ui.rows(krx::ui::sheet_page(sheet, 1), visibility_list);
        krx::ui::press_button(sheet, PSBTN_CANCEL);
    };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_EQ(ui.sheets[0].caption, u"Create Antenna");
    EXPECT_EQ(ui.sheets[0].pages, 2u);
    // The list shows centre and width, not the two ends: 0 to 1 THz appears as 500GHz and 1THz.
    EXPECT_EQ(rows, (std::vector<std::vector<std::u16string>>{{u"500GHz", u"1THz"}}));
    EXPECT_TRUE(satellite->antenna_names.empty());

    // A name typed, a range added with its top below its base: the server gets it as entered.
    ui.on_sheet = [&](HWND sheet) {
        ui.type(page_of(sheet), name_field, u"dish 2");
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        HWND page = krx::ui::sheet_page(sheet, 1);
        // With this box clicked the two values of the dialog are taken as base and top, which is
        // how 2THz and 1.5THz can arrive below as a reversed pair.
        ui.click(page, base_top_box);
        // -1 leaves no row chosen. The added range then comes after the one already there, as the
        // server's list shows.
        ui.choose(page, visibility_list, -1);
        // The handler must be in place before the Add button is clicked, since the dialog runs
        // within that click.
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, first_value, u"2THz");
            ui.type(dialog, second_value, u"1.5THz");
            ui.click(dialog, IDOK);
        };
        ui.click(page, add_button);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(satellite->antenna_names, std::vector<std::u16string>{u"dish 2"});
    ASSERT_EQ(satellite->antenna_visibility.size(), 1u);
    const std::vector<RANGE>& seen = satellite->antenna_visibility[0];
    // The range the page started with is sent along with the new one; adding does not replace it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Base, 0);
    EXPECT_EQ(seen[0].Top, 1000000000000);
    EXPECT_EQ(seen[1].Base, 2000000000000);
    EXPECT_EQ(seen[1].Top, 1500000000000);

    // A refusal shows under "Create Antenna Failed" and the command still answers S_OK.
    satellite->antenna_refusal = u"No room for another antenna.";
    ui.boxes.clear();
    // The server is asked after the sheet has closed, so OK succeeds here even though the creation
    // is then refused.
    ui.on_sheet = [&](HWND sheet) { EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK)); };
    EXPECT_EQ(run(menu.get(), 0), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Create Antenna Failed");
    EXPECT_EQ(ui.boxes[0].text, u"No room for another antenna.");
}

TEST_F(bandwidth_console_pages, satellite_operator_column_and_its_sheet_applies_transponders_in_order) {
    auto satellite = make_object<fake_satellite>();
    std::vector<com_ptr<fake_transponder>> ts;
    for (auto [name, base] :
         {std::pair{u"TA", 1000000000}, std::pair{u"TB", 1100000000}, std::pair{u"TC", 1200000000}}) {
        auto t = make_object<fake_transponder>();
        t->name = name;
        // The base is an int and the sum is formed as an int before it is widened. The largest
        // here is 1236000000; a base above 2111483647 would overflow, so higher frequencies need a
        // 64-bit literal.
        t->range = {base, base + 36000000};
        t->gain_attenuation = -300;
        satellite->transponders.push_back(t);
    }
    part ui_part(ids::satellite, static_cast<ISatellite*>(satellite.get()));
    ASSERT_EQ(ui_part.made, S_OK);

    // The "Operator" column.
    auto status = ui_part.as<ui::IItemStatus>();
    ASSERT_TRUE(status);
    ULONG columns = 0;
    EXPECT_EQ(status->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 1u);
    WCHAR text[64] = {};
    EXPECT_EQ(status->GetColumnName(0, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Operator");
    EXPECT_EQ(status->GetColumnText(0, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Orbit Ops");
    EXPECT_EQ(status->GetColumnText(1, text, 64), E_INVALIDARG);

    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(ui_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    HPROPSHEETPAGE pages[2] = {};
    UINT count = 1;
    // The array has two places, but the count passed says one, and the count is what decides.
    EXPECT_EQ(p->GetPages(&count, pages), E_UNEXPECTED) << "room for two pages needed";

    constexpr int list = 213;
    constexpr int create_button = 214;
    constexpr int modify_button = 215;
    constexpr int delete_button = 217;
    auto select_row = [&](HWND page, int row) {
        // Clears the old selection first. Setting the state of one row need not clear the others,
        // and the buttons would then work on more than the row meant.
        ui.choose(page, list, -1);
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendDlgItemMessageW(page, list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    };
    using rows_t = std::vector<std::vector<std::u16string>>;
    rows_t first_rows, last_rows;
    // One answer for each of the two deletions below, queued ahead because the questions come up
    // while the sheet runs.
    ui.box_answers = {IDYES, IDYES};
    ui.on_sheet = [&](HWND sheet) {
        // Create and Modify open a second sheet from within the first, so this same callback is
        // entered again while its outer call is still waiting in a click. The last recorded sheet
        // is the innermost, and its caption tells which of the two is playing.
        if (ui.sheets.back().caption == u"Create Transponder") {
            HWND page = page_of(sheet);
            // Modify opens with the name of the selected row; any other name means that the sheet
            // was opened to create.
            if (ui.text(page, name_field) == u"TB") {
                ui.type(page, name_field, u"TB2"); // Modify
            } else {
                ui.type(page, name_field, u"TN"); // Create: below the first
                ui.type(page, centre_field, u"900MHz");
            }
            EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
            return;
        }
        EXPECT_TRUE(krx::ui::select_page(sheet, 1));
        HWND page = krx::ui::sheet_page(sheet, 1);
        first_rows = ui.rows(page, list);
        // The list is kept by frequency, so the new TN at 900 MHz goes on top and moves the others
        // down: TN, TA, TB, TC. That makes TB row 2 and TC row 3. Renaming TB keeps its place, and
        // deleting TC leaves TN, TA, TB2.
        ui.click(page, create_button);
        select_row(page, 2); // TB, after the new one
        ui.click(page, modify_button);
        select_row(page, 3); // TC
        ui.click(page, delete_button);
        select_row(page, 0); // TN, not yet applied: no trace
        ui.click(page, delete_button);
        // Creates TN anew after the unapplied one was dropped. The server must see a single
        // creation in the end, not two and a deletion.
        ui.click(page, create_button);
        last_rows = ui.rows(page, list);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    // The sheet is shown here without the fixture's show, and the test calls Apply itself, so it
    // can look at the dirty mark before and after.
    panekit::testing::show_sheet(p.get(), 2, u"Properties");
    EXPECT_EQ(first_rows, (rows_t{{u"TA", u"1.018GHz", u"36MHz", u"-3dBm"},
                                  {u"TB", u"1.118GHz", u"36MHz", u"-3dBm"},
                                  {u"TC", u"1.218GHz", u"36MHz", u"-3dBm"}}));
    EXPECT_EQ(last_rows, (rows_t{{u"TN", u"900MHz", u"36MHz", u"0dBm"},
                                 {u"TA", u"1.018GHz", u"36MHz", u"-3dBm"},
                                 {u"TB2", u"1.118GHz", u"36MHz", u"-3dBm"}}));
    ASSERT_EQ(p->IsDirty(), S_OK);
    ASSERT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(satellite->transponders[2]->destroyed, 1);
    // TA was neither edited nor moved to the server in any way: an unchanged transponder gets no
    // write.
    EXPECT_EQ(satellite->transponders[0]->written.size(), 0u);
    EXPECT_EQ(satellite->transponders[1]->written_names, std::vector<std::u16string>{u"TB2"});
    // The log keeps the order of the calls: the satellite's own record is written before the new
    // transponder is created.
    EXPECT_EQ(satellite->log, (std::vector<std::u16string>{u"write Sat 1", u"create TN"}));
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    // A second Apply has nothing left to do but the satellite's record.
    satellite->log.clear();
    ASSERT_EQ(p->Apply(), S_OK);
    // The record is written again even though nothing is dirty, while TN is not created a second
    // time.
    EXPECT_EQ(satellite->log, std::vector<std::u16string>{u"write Sat 1"});
    // The deletion was carried out by the first Apply and must not be kept for the next, or TC
    // would be destroyed twice.
    EXPECT_EQ(satellite->transponders[2]->destroyed, 1);
}

} // namespace
