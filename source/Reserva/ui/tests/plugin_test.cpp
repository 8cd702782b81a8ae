// The guaranteed-bandwidth plug-in loaded as panekit loads it, over a fake satellite (its property bag), a
// fake antenna and a fake CIR property, the fake backend playing the user and the test clock driving the
// antennas' reloads: the tables, the menus by kind, the antenna's modes, CIR on and off and the slot
// layout's update with their questions and error boxes, and the satellite's "CIR" page.
#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Reserva/reserva.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/guid.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Bandwidth/bandwidth_naming.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace panekit::testing;
using namespace std::chrono_literals;

constexpr GUID CATID_Antenna = CLSID_BandwidthAntenna;
constexpr GUID CATID_Satellite = CLSID_BandwidthSatellite;
constexpr GUID cir_property = CLSID_ReservaProperty;

// These are the page's control ids in the order the page tests read them. With the fake's starting
// values they show results.First as "2.5MHz", results.Second as "3GHz" and parameters.Second as
// "1KHz"; of the three, the tests type into the last.
constexpr int guaranteed_field = 201;
constexpr int normal_field = 202;
constexpr int priority_field = 203;

constexpr const char16_t* disable_question =
    u"You are about to disable CIR for this satellite. All settings will be "
    u"lost, this operation cannot be undone.\n\nAre you sure?";
constexpr const char16_t* update_question =
    u"This operation may force one or more remotes to their home states.\n\nContinue?";

const ui_plugin& plugin() {
    return ui_plugin::load(KRX_RESERVA_UI);
}

// The planner's side: the modes it reports per antenna, its values and what it was asked.
class fake_cir : public CComObjectRootEx<CComMultiThreadModel>, public IReservaProperty {
public:
    BEGIN_COM_MAP(fake_cir)
    COM_INTERFACE_ENTRY(IReservaProperty)
    END_COM_MAP()

    HRESULT Recalculate() override {
        // The call is counted before the refusal is looked at, so a refused recalculation still
        // shows that the planner was asked.
        ++recalculated;
        return refusal ? refuse(refusal) : S_OK;
    }
    HRESULT SetParameters(RESERVA_VALUE_PAIR* p) override {
        // The request is recorded even when it is then refused, while parameters and results stay
        // as they were. A test can thus tell "asked and refused" from "never asked".
        set.push_back(*p);
        if (refusal)
            return refuse(refusal);
        parameters = *p;
        // Each accepted call moves the figures by 1 Hz in opposite directions, so a page that was
        // read again differs from a stale one: 2500000 becomes 2500001 and 3000000000 becomes
        // 2999999999.
        results = {results.First + 1, results.Second - 1};
        return S_OK;
    }
    HRESULT GetValues(RESERVA_VALUE_PAIR* p, RESERVA_VALUE_PAIR* r) override {
        ++reads;
        if (values_refusal)
            return refuse(values_refusal);
        *p = parameters;
        *r = results;
        return S_OK;
    }
    HRESULT SetRemoteMode(IAntenna* antenna, LONG m) override {
        // Recorded before the refusal, with mode left alone in that case: a refused change adds an
        // entry here, yet the next GetRemoteMode gives the old mode.
        modes_set.push_back({antenna, m});
        if (refusal)
            return refuse(refusal);
        mode = m;
        return S_OK;
    }
    HRESULT GetRemoteMode(IAntenna*, LONG* m) override {
        ++mode_reads;
        *m = mode;
        return S_OK;
    }

    // The starting mode makes a new antenna part check "CIR Normal", the entry with id 102.
    LONG mode = 2;
    int mode_reads = 0;
    // The antenna pointers are held without a reference and serve for comparing identity; they
    // must not be called through once the antenna may be gone.
    std::vector<std::pair<IAntenna*, LONG>> modes_set;
    int recalculated = 0;
    int reads = 0;
    std::vector<RESERVA_VALUE_PAIR> set;
    // First is the fairness, which has no field among the three the tests read. It is not zero, so
    // a page that lost it on the way back to SetParameters would be noticed.
    RESERVA_VALUE_PAIR parameters{7, 1000};
    // Second is above 2147483647, the largest signed 32-bit value, so a 32-bit LONG holds it as a
    // negative number. The page has to read it as unsigned to show "3GHz".
    RESERVA_VALUE_PAIR results{2500000, static_cast<LONG>(3000000000u)};
    // Null accepts; a text makes Recalculate, SetParameters and SetRemoteMode fail with it.
    // GetRemoteMode is not affected.
    const char16_t* refusal = nullptr;
    // Kept apart from refusal so that a test can let the planner refuse a change while its figures
    // can still be read, or the other way round.
    const char16_t* values_refusal = nullptr;
};

// A satellite whose bag holds the CIR property while cir is set; CreateObject makes a fresh one.
class fake_satellite : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<ISatellite>,
                       public krx::testing::notimpl<IProperties> {
public:
    // IAntenna is not in the map, so querying this object for it fails; the antenna creator's
    // E_NOINTERFACE in the tables test rests on that.
    BEGIN_COM_MAP(fake_satellite)
    COM_INTERFACE_ENTRY(ISatellite)
    COM_INTERFACE_ENTRY(IProperties)
    END_COM_MAP()

    // ---- IProperties ----
    HRESULT IsObjectProperty(REFGUID guid) override {
        if (FAILED(is_answer))
            return refuse(u"The bag is gone.", is_answer);
        // A missing property is the success code S_FALSE, not an error. Callers have to compare
        // with S_OK, since SUCCEEDED is true for both answers.
        return IsEqualGUID(guid, cir_property) && cir ? S_OK : S_FALSE;
    }
    HRESULT GetObject(REFGUID guid, REFIID riid, void** result) override {
        *result = nullptr;
        if (!IsEqualGUID(guid, cir_property) || !cir)
            return E_INVALIDARG;
        return cir->QueryInterface(riid, result);
    }
    HRESULT CreateObject(REFGUID guid, REFCLSID clsid) override {
        // The arguments are noted before any refusal, and a refused call leaves cir as it was, so
        // the menu afterwards must still show CIR off.
        created.push_back({guid, clsid});
        if (create_refusal)
            return refuse(create_refusal);
        // The new fake starts with default values and zeroed counters and takes the place of any
        // earlier one. A reference taken from *satellite->cir before this call may no longer be
        // valid after it.
        cir = make_object<fake_cir>();
        return S_OK;
    }
    HRESULT RemoveProperty(REFGUID guid) override {
        removed.push_back(guid);
        // This drops the satellite's own reference. A part or a test that holds another keeps the
        // property object alive and can still call it.
        cir.reset();
        return S_OK;
    }

    // Empty means that CIR is off for this satellite; tests set or reset it directly to play a
    // change made elsewhere.
    com_ptr<fake_cir> cir;
    HRESULT is_answer = S_OK;
    const char16_t* create_refusal = nullptr;
    std::vector<std::pair<GUID, GUID>> created;
    std::vector<GUID> removed;
};

class fake_antenna : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IAntenna> {
public:
    // IProperties is left out of the map, which is why the satellite creator refuses this object.
    BEGIN_COM_MAP(fake_antenna)
    COM_INTERFACE_ENTRY(IAntenna)
    END_COM_MAP()

    HRESULT GetParent(ISatellite** result) override {
        // The count shows how often the antenna's part walked the road to its satellite, which the
        // tests take as a sign of a reload.
        ++parent_calls;
        *result = satellite.get();
        // The caller owns the reference it gets. Without a satellite the answer is a null pointer
        // together with S_OK, so the caller has to check the pointer as well as the result.
        if (*result)
            (*result)->AddRef();
        return S_OK;
    }

    com_ptr<fake_satellite> satellite;
    int parent_calls = 0;
};

// One menu entry as read back from the real menu; the comparison covers all four fields, so whole
// menus can be compared as vectors.
struct item {
    std::u16string text;
    UINT id;
    UINT type; // MFT_RADIOCHECK or MFT_STRING
    bool checked;
    bool operator==(const item&) const = default;
};

// Lets a failed comparison print the entries readably. Each UTF-16 unit is narrowed to a char,
// which suits the ASCII texts used here.
std::ostream& operator<<(std::ostream& out, const item& i) {
    return out << std::string(i.text.begin(), i.text.end()) << " id " << i.id << " type " << i.type
               << (i.checked ? " checked" : "");
}

// Looks up the creator for a category in the plug-in's own table, as a host would. Null stands for
// a missing entry point, a failed enumeration or a category that is not listed; make() turns it
// into a test failure.
UI_INSTANCE_CREATOR creator_of(const GUID& category) {
    com_ptr<IEnumCATEGORYUI> rows;
    if (!plugin().enum_categories || FAILED(plugin().enum_categories(rows.put())) || !rows)
        return nullptr;
    CATEGORYUI row{};
    while (rows->Next(1, &row, nullptr) == S_OK)
        if (IsEqualGUID(row.category, category))
            return row.instance_ui;
    return nullptr;
}

class reserva_console : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin().module, nullptr) << KRX_RESERVA_UI;
        // Ties the chain the antenna's part follows: antenna, its satellite, the satellite's CIR
        // property. CIR therefore starts enabled, and tests that need it off reset satellite->cir
        // themselves.
        antenna->satellite = satellite;
        satellite->cir = make_object<fake_cir>();
    }

    // The part is returned even when creation is expected to fail, so that the caller can check
    // that its inner object stayed empty.
    std::unique_ptr<part> make(const GUID& category, IUnknown* object, HRESULT expected = S_OK) {
        auto made = std::make_unique<part>();
        UI_INSTANCE_CREATOR creator = creator_of(category);
        EXPECT_NE(creator, nullptr);
        if (creator) {
            EXPECT_EQ(made->make(creator, object), expected);
        }
        return made;
    }
    std::unique_ptr<part> satellite_ui() {
        // The fake reaches IUnknown through two interfaces, so the cast has to name one of them; a
        // plain conversion would be ambiguous.
        return make(CATID_Satellite, static_cast<IProperties*>(satellite.get()));
    }
    std::unique_ptr<part> antenna_ui() { return make(CATID_Antenna, static_cast<IAntenna*>(antenna.get())); }

    // The items of the menu of kind after one item of the host's, ids from 100 on.
    std::vector<item> menu(part& p, DWORD kind = 0, HRESULT expected = S_OK) {
        MENUCONTEXT context{kind, window.get(), 1, nullptr};
        HMENU popup = CreatePopupMenu();
        // The host's item takes position 0 and the part is told to insert at 1. A part that
        // ignored the position would push "Before" into the range read below and fail the
        // comparison.
        InsertMenuW(popup, 0, MF_BYPOSITION, 7, u"Before");
        UINT position = 1;
        // Ids start at 100 and an entry's id is 100 plus its command offset: "CIR Update" has id
        // 102 and is run with offset 2.
        EXPECT_EQ(p.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 120), expected) << kind;
        std::vector<item> all;
        for (int i = 1; i < GetMenuItemCount(popup); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
            // Of the type, just the radio-check bit is kept, so plain entries read as 0, as in the
            // satellite's tables below.
            all.push_back({text, GetMenuItemID(popup, i), state & MFT_RADIOCHECK, (state & MF_CHECKED) != 0});
        }
        // The part must move the position past what it inserted: three antenna entries leave it at
        // 4, while an empty or refused menu leaves it at 1.
        EXPECT_EQ(position, static_cast<UINT>(all.size() + 1));
        DestroyMenu(popup);
        return all;
    }

    // The offset counts from the first id given to QueryMenu, not from the menu position, and no
    // menu has to be opened before.
    HRESULT run(part& p, UINT offset, DWORD kind = 0) {
        MENUCONTEXT context{kind, window.get(), 1, nullptr};
        return p.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    com_ptr<ui::IObjectProperties> properties(part& p) {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(p.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, made.put()),
                  S_OK);
        return made;
    }

    // The sheet over the properties' pages; play runs on the first page, then OK; the host's Apply when
    // the sheet closed by OK with a change. False when the sheet did not close by OK.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND sheet, HWND page)>& play,
              HRESULT* applied = nullptr) {
        bool ok = false;
        ui.on_sheet = [&](HWND sheet) {
            title = krx::ui::page_title(sheet, 0);
            HWND page = krx::ui::sheet_page(sheet, 0);
            play(sheet, page);
            // OK is refused when a field does not parse. The sheet is then still open, so Cancel
            // closes it and show_sheet can return.
            ok = krx::ui::press_button(sheet, PSBTN_OK);
            if (!ok)
                krx::ui::press_button(sheet, PSBTN_CANCEL);
        };
        panekit::testing::show_sheet(p, 1, u"Satellite");
        HRESULT hr = S_OK;
        // The test plays the host here: closing the sheet does not itself send the change, Apply
        // does. An untouched page is not dirty, so applied stays S_OK without any call to the
        // planner.
        if (ok && p->IsDirty() == S_OK)
            hr = p->Apply();
        if (applied)
            *applied = hr;
        return ok;
    }

    // Time moves when a test advances it. The antenna's part reloads at most once a second, so
    // 1100 ms is enough to make its next menu reload.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<owner_window> window = make_object<owner_window>();
    com_ptr<fake_satellite> satellite = make_object<fake_satellite>();
    com_ptr<fake_antenna> antenna = make_object<fake_antenna>();
    std::u16string title;
};

// The offset of each entry equals its mode, so id 103 stands for mode 3. With checked at 0 no
// entry would be checked.
const std::vector<item> antenna_items(int checked) {
    return {{u"CIR Disabled", 101, MFT_RADIOCHECK, checked == 1},
            {u"CIR Normal", 102, MFT_RADIOCHECK, checked == 2},
            {u"CIR Priority", 103, MFT_RADIOCHECK, checked == 3}};
}
const std::vector<item> satellite_enabled = {{u"CIR Enabled", 101, 0, true}, {u"CIR Update", 102, 0, false}};
const std::vector<item> satellite_disabled = {{u"CIR Enabled", 101, 0, false}};

TEST_F(reserva_console, tables_have_the_two_categories_and_creators_refuse_objects_without_their_interface) {
    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(plugin().enum_classes(classes.put()), S_OK);
    CLASSUI none{};
    // Starts at a value other than zero, so the check below proves that Next wrote the count.
    ULONG fetched = 7;
    EXPECT_EQ(classes->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(plugin().enum_categories(categories.put()), S_OK);
    CATEGORYUI rows[3] = {};
    // Asking for three rows where two exist gives S_FALSE with two fetched, which also proves that
    // there is no third category.
    ASSERT_EQ(categories->Next(3, rows, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(rows[0].category, CATID_Antenna));
    EXPECT_TRUE(IsEqualGUID(rows[1].category, CATID_Satellite));

    // The antenna is no property bag and the satellite's bag no antenna.
    auto refused = make(CATID_Antenna, static_cast<IProperties*>(satellite.get()), E_NOINTERFACE);
    EXPECT_FALSE(refused->inner);
    auto other = make(CATID_Satellite, static_cast<IAntenna*>(antenna.get()), E_NOINTERFACE);
    EXPECT_FALSE(other->inner);
    // A bag that fails its answer fails the satellite's part with the bag's error.
    satellite->is_answer = E_ACCESSDENIED;
    auto failed = make(CATID_Satellite, static_cast<IProperties*>(satellite.get()), E_ACCESSDENIED);
    EXPECT_FALSE(failed->inner);
}

TEST_F(reserva_console, the_module_stays_while_a_part_or_a_properties_object_lives) {
    ASSERT_NE(plugin().can_unload, nullptr);
    EXPECT_EQ(plugin().can_unload(), S_OK);
    com_ptr<ui::IObjectProperties> p;
    {
        auto sat = satellite_ui();
        EXPECT_EQ(plugin().can_unload(), S_FALSE);
        // The properties object outlives the part that made it, so it must hold the module by
        // itself once the block ends.
        p = properties(*sat);
    }
    EXPECT_EQ(plugin().can_unload(), S_FALSE);
    p.reset();
    EXPECT_EQ(plugin().can_unload(), S_OK);
}

TEST_F(reserva_console, a_broken_road_to_the_satellite_is_the_menus_error) {
    auto ant = antenna_ui();
    // The part exists already, so its creation succeeded; it is the reload done by the menu that
    // meets the null satellite.
    antenna->satellite.reset();
    EXPECT_EQ(menu(*ant, 0, E_POINTER), std::vector<item>{});
    // The failed reload noted no time: the next menu tries again, and finds the property.
    antenna->satellite = satellite;
    // The clock has not moved since the failure. Had the failed reload been noted as done, this
    // menu would still be within the second and come out empty.
    EXPECT_EQ(menu(*ant), antenna_items(2));
}

TEST_F(reserva_console, menus_by_kind_and_their_arguments) {
    auto sat = satellite_ui();
    auto ant = antenna_ui();
    struct row {
        DWORD kind;
        HRESULT menu;
        HRESULT command;
    };
    // Kind 1 accepts both calls but adds and runs nothing; 4 to 6 accept the menu and leave the
    // command unimplemented; 2, 3 and 7 are refused by both.
    const row kinds[] = {{1, S_OK, S_OK},
                         {4, S_OK, E_NOTIMPL},
                         {5, S_OK, E_NOTIMPL},
                         {6, S_OK, E_NOTIMPL},
                         {2, E_UNEXPECTED, E_UNEXPECTED},
                         {3, E_UNEXPECTED, E_UNEXPECTED},
                         {7, E_UNEXPECTED, E_UNEXPECTED}};
    for (part* p : {sat.get(), ant.get()}) {
        for (const row& r : kinds) {
            EXPECT_EQ(menu(*p, r.kind, r.menu), std::vector<item>{}) << r.kind;
            // Offset 1 is a real command in kind 0: it would ask to disable CIR on the satellite
            // and set mode 1 on the antenna. The empty lists and boxes at the end show that no
            // other kind ran it.
            EXPECT_EQ(run(*p, 1, r.kind), r.command) << r.kind;
        }
        auto menu2 = p->as<ui::IMenu2>();
        MENUCONTEXT context{0, window.get(), 1, nullptr};
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        EXPECT_EQ(menu2->QueryMenu(nullptr, popup, &position, 0, 10), E_POINTER);
        EXPECT_EQ(menu2->QueryMenu(&context, nullptr, &position, 0, 10), E_POINTER);
        EXPECT_EQ(menu2->QueryMenu(&context, popup, nullptr, 0, 10), E_POINTER);
        EXPECT_EQ(menu2->ExecuteCommand(nullptr, 1), E_POINTER);
        EXPECT_EQ(GetMenuItemCount(popup), 0);
        DestroyMenu(popup);
    }
    EXPECT_TRUE(satellite->removed.empty());
    EXPECT_TRUE(satellite->cir->modes_set.empty());
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(reserva_console, disabling_cir_asks_first_and_then_the_menu_and_the_page_go) {
    auto sat = satellite_ui();
    EXPECT_EQ(menu(*sat), satellite_enabled);
    {
        auto p = properties(*sat);
        UINT count = 0;
        HPROPSHEETPAGE pages[1] = {};
        // Pages can't be had before Revert has loaded the object; further down the same call
        // succeeds once Revert has run.
        EXPECT_EQ(p->GetPages(&count, pages), E_UNEXPECTED);
    }

    ui.box_answers = {IDNO};
    // Answering No is not an error: the command still returns S_OK, and the kept property and
    // unchanged menu are what show the difference.
    EXPECT_EQ(run(*sat, 1), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, disable_question);
    EXPECT_EQ(ui.boxes[0].caption, u"Confirmation");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
    EXPECT_TRUE(satellite->removed.empty());
    EXPECT_EQ(menu(*sat), satellite_enabled);

    ui.box_answers = {IDYES};
    EXPECT_EQ(run(*sat, 1), S_OK);
    ASSERT_EQ(satellite->removed.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(satellite->removed[0], cir_property));
    EXPECT_EQ(menu(*sat), satellite_disabled);
    // "CIR Update" is gone from the commands too: nothing is asked.
    EXPECT_EQ(run(*sat, 2), S_OK);
    // The two boxes are the questions answered No and Yes above.
    EXPECT_EQ(ui.boxes.size(), 2u);
    auto p = properties(*sat);
    EXPECT_EQ(p->Revert(), S_OK);
    UINT count = 0;
    HPROPSHEETPAGE pages[1] = {};
    EXPECT_EQ(p->GetPages(&count, pages), S_OK);
    EXPECT_EQ(count, 0u);

    // Enabling asks nothing and makes the property with its identifier as class.
    EXPECT_EQ(run(*sat, 1), S_OK);
    EXPECT_EQ(ui.boxes.size(), 2u);
    ASSERT_EQ(satellite->created.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(satellite->created[0].first, cir_property));
    EXPECT_TRUE(IsEqualGUID(satellite->created[0].second, cir_property));
    EXPECT_EQ(menu(*sat), satellite_enabled);
}

TEST_F(reserva_console, a_refused_command_shows_the_service_text_under_its_description) {
    satellite->cir.reset();
    auto sat = satellite_ui();
    EXPECT_EQ(menu(*sat), satellite_disabled);
    satellite->create_refusal = u"The satellite is busy.";
    // The command returns S_OK although the creation failed; the failure shows in the box and in
    // the menu that still offers CIR unchecked.
    EXPECT_EQ(run(*sat, 1), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Enable/Disable Commited Information Rate");
    EXPECT_EQ(ui.boxes[0].text, u"The satellite is busy.");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(menu(*sat), satellite_disabled);
    // Without the owner's window the box still shows, owned by none.
    window->answer = E_FAIL;
    EXPECT_EQ(run(*sat, 1), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].owner, nullptr);
    EXPECT_EQ(ui.boxes[1].text, u"The satellite is busy.");
    window->answer = S_OK;

    satellite->create_refusal = nullptr;
    // Makes the property that the rows below reach through satellite->cir, which is empty until
    // here.
    ASSERT_EQ(run(*sat, 1), S_OK);
    // "CIR Update": No asks the planner nothing; Yes recomputes; a refusal shows in a box.
    struct row {
        int answer;
        const char16_t* refusal;
        int recalculated;
    };
    // The counts add up over the rows because the same fake serves them all: 0 after No, 1 after
    // Yes, and 2 after the refused Yes, which is counted too.
    const row answers[] = {{IDNO, nullptr, 0}, {IDYES, nullptr, 1}, {IDYES, u"No bandwidth.", 2}};
    for (const row& r : answers) {
        ui.boxes.clear();
        ui.box_answers = {r.answer};
        satellite->cir->refusal = r.refusal;
        EXPECT_EQ(run(*sat, 2), S_OK);
        EXPECT_EQ(satellite->cir->recalculated, r.recalculated);
        ASSERT_EQ(ui.boxes.size(), r.refusal ? 2u : 1u);
        EXPECT_EQ(ui.boxes[0].text, update_question);
        EXPECT_EQ(ui.boxes[0].caption, u"Confirmation");
        EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        if (r.refusal) {
            EXPECT_EQ(ui.boxes[1].caption, u"Update CIR slot layout");
            EXPECT_EQ(ui.boxes[1].text, r.refusal);
        }
    }
    // Ids that name no entry do nothing.
    ui.boxes.clear();
    EXPECT_EQ(run(*sat, 0), S_OK);
    EXPECT_EQ(run(*sat, 3), S_OK);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(reserva_console, antenna_entries_appear_after_a_reload_finds_the_property_and_a_mode) {
    satellite->cir.reset();
    auto ant = antenna_ui();
    EXPECT_EQ(menu(*ant), std::vector<item>{});
    EXPECT_EQ(run(*ant, 2), S_OK);

    // Enabled on the satellite: the next menu within the second still shows nothing.
    satellite->cir = make_object<fake_cir>();
    satellite->cir->mode = 0;
    // The part already noted a reload that found no property, and the clock has not moved, so the
    // new property is not seen yet.
    EXPECT_EQ(menu(*ant), std::vector<item>{});
    const int calls = antenna->parent_calls;
    clock.advance(1100ms);
    // A mode of 0 (no in-band subnet) keeps the entries hidden and runs nothing.
    EXPECT_EQ(menu(*ant), std::vector<item>{});
    // One more parent call means that the menu reloaded exactly once after the second had passed.
    EXPECT_EQ(antenna->parent_calls, calls + 1);
    EXPECT_EQ(run(*ant, 2), S_OK);
    EXPECT_TRUE(satellite->cir->modes_set.empty());

    satellite->cir->mode = 3;
    clock.advance(1100ms);
    EXPECT_EQ(menu(*ant), antenna_items(3));
    // One read for the reload that found mode 0 and one for the reload that found mode 3; the menu
    // within the second and the command in between read nothing.
    EXPECT_EQ(satellite->cir->mode_reads, 2);
}

TEST_F(reserva_console, antenna_modes_change_through_the_service_and_only_when_different) {
    auto ant = antenna_ui();
    EXPECT_EQ(menu(*ant), antenna_items(2));
    fake_cir& cir = *satellite->cir;

    // The mode in force calls nothing.
    EXPECT_EQ(run(*ant, 2), S_OK);
    EXPECT_TRUE(cir.modes_set.empty());

    struct row {
        UINT offset;
        const char16_t* refusal;
        const char16_t* caption;
        int checked_after;
    };
    // The rows depend on their order, each starting from the mode the one before left: 2 goes to
    // 3, two refusals keep 3, then 1 is accepted and a last refusal keeps 1.
    const row choices[] = {
        {3, nullptr, nullptr, 3},
        {1, u"invalid mode specified", u"Disable CIR", 3},
        {2, u"Antenna must have an assoicated onchannel", u"Enable CIR", 3},
        {1, nullptr, nullptr, 1},
        {3, u"invalid mode specified", u"Enable Priority CIR", 1},
    };
    for (const row& r : choices) {
        ui.boxes.clear();
        cir.refusal = r.refusal;
        const std::size_t before = cir.modes_set.size();
        EXPECT_EQ(run(*ant, r.offset), S_OK) << r.offset;
        ASSERT_EQ(cir.modes_set.size(), before + 1) << r.offset;
        EXPECT_EQ(cir.modes_set.back().first, static_cast<IAntenna*>(antenna.get()));
        EXPECT_EQ(cir.modes_set.back().second, static_cast<LONG>(r.offset));
        if (r.refusal) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].caption, r.caption);
            EXPECT_EQ(ui.boxes[0].text, r.refusal);
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        } else {
            EXPECT_TRUE(ui.boxes.empty());
        }
        cir.refusal = nullptr;
        // The clock stands still through all rows, so the check mark has to be right straight
        // after the command, without waiting for the timed reload.
        EXPECT_EQ(menu(*ant), antenna_items(r.checked_after)) << r.offset;
    }
}

TEST_F(reserva_console, an_antenna_keeps_its_last_mode_after_cir_is_disabled_and_a_new_one_shows_none) {
    auto ant = antenna_ui();
    EXPECT_EQ(menu(*ant), antenna_items(2));
    // This extra reference keeps the fake alive whatever the part holds, so its record can still
    // be read after the satellite lets go of it.
    com_ptr<fake_cir> old = satellite->cir;
    satellite->cir.reset();
    // Moves past the second so that the next menu reloads and finds no property; mode 2 staying
    // checked is thus not just a menu drawn before the reload was due.
    clock.advance(1100ms);
    EXPECT_EQ(menu(*ant), antenna_items(2));
    // The command still reaches the old property, so the part goes on using the object it found
    // earlier.
    EXPECT_EQ(run(*ant, 3), S_OK);
    ASSERT_EQ(old->modes_set.size(), 1u);
    EXPECT_EQ(old->modes_set[0].second, 3);

    auto fresh = antenna_ui();
    EXPECT_EQ(menu(*fresh), std::vector<item>{});
}

TEST_F(reserva_console, the_cir_page_shows_the_figures_and_reads_the_priority_bandwidth) {
    auto sat = satellite_ui();
    fake_cir& cir = *satellite->cir;
    struct row {
        std::u16string typed;
        const char16_t* error; // the pop-up under the field, the sheet kept open
        LONG stored;
    };
    // Fractions of a hertz are cut off, so 1.5Hz stores 1. The limit is the unsigned 32-bit range:
    // 4.294967295GHz just fits and is stored as that bit pattern, while 5GHz is 5000000000 and
    // overflows. In rows with an error, stored is not looked at.
    const row cases[] = {
        {u"512", u"expected a unit specifier", 0},
        {u"1.5KHz", nullptr, 1500},
        {u"1.5Hz", nullptr, 1},
        {u"-1KHz", u"unexpected negative", 0},
        {u"5GHz", u"integer overflow", 0},
        {u"4.294967295GHz", nullptr, static_cast<LONG>(4294967295u)},
        {u"", u"decimal expected", 0},
    };
    for (const row& r : cases) {
        cir.set.clear();
        ui.help.clear();
        auto p = properties(*sat);
        ASSERT_EQ(p->Revert(), S_OK);
        EXPECT_EQ(p->IsDirty(), S_FALSE);
        std::vector<std::u16string> shown;
        HRESULT applied = E_FAIL;
        const bool ok = show(
            p.get(),
            [&](HWND, HWND page) {
                // The texts are read before typing, so they show what Revert loaded and not the
                // row's input.
                for (int id : {guaranteed_field, normal_field, priority_field})
                    shown.push_back(ui.text(page, id));
                ui.type(page, priority_field, r.typed);
            },
            &applied);
        EXPECT_EQ(title, u"CIR");
        EXPECT_EQ(shown, (std::vector<std::u16string>{u"2.5MHz", u"3GHz", u"1KHz"}));
        EXPECT_EQ(ok, r.error == nullptr) << std::string(r.typed.begin(), r.typed.end());
        if (r.error) {
            ASSERT_FALSE(ui.help.empty());
            EXPECT_EQ(ui.help.back().command, static_cast<UINT>(HH_DISPLAY_TEXT_POPUP));
            EXPECT_EQ(ui.help.back().text, r.error);
            // A field that does not parse keeps the sheet from closing by OK, so nothing is
            // applied and the fake needs no resetting for the next row.
            EXPECT_TRUE(cir.set.empty());
            continue;
        }
        EXPECT_EQ(applied, S_OK);
        ASSERT_EQ(cir.set.size(), 1u);
        EXPECT_EQ(cir.set[0].First, 7) << "Fairness goes back unchanged";
        EXPECT_EQ(cir.set[0].Second, r.stored);
        EXPECT_EQ(p->IsDirty(), S_FALSE);
        // The accepted change altered the fake, so its starting values are put back; otherwise the
        // row after 1.5KHz would show that priority and 2.500001MHz instead of the expected texts.
        cir.parameters = {7, 1000};
        cir.results = {2500000, static_cast<LONG>(3000000000u)};
    }
}

TEST_F(reserva_console, apply_reads_the_figures_again_and_a_refusal_keeps_the_object_dirty) {
    auto sat = satellite_ui();
    fake_cir& cir = *satellite->cir;
    auto p = properties(*sat);
    ASSERT_EQ(p->Revert(), S_OK);

    // Leaving the page unedited changes nothing: not dirty, not applied.
    EXPECT_TRUE(show(p.get(), [](HWND, HWND) {}));
    EXPECT_TRUE(cir.set.empty());

    cir.refusal = u"insufficient bandwidth to assign priority region";
    HRESULT applied = S_OK;
    // The sheet closes by OK because 2MHz parses well; the refusal comes later, from the Apply
    // that show() calls, and so appears in applied.
    EXPECT_TRUE(show(
        p.get(), [&](HWND, HWND page) { ui.type(page, priority_field, u"2MHz"); }, &applied));
    EXPECT_EQ(applied, E_FAIL);
    EXPECT_EQ(p->IsDirty(), S_OK);
    // A failed read leaves the flag as it was.
    cir.values_refusal = u"The planner is gone.";
    EXPECT_EQ(p->Revert(), E_FAIL);
    EXPECT_EQ(p->IsDirty(), S_OK);
    cir.values_refusal = nullptr;

    cir.refusal = nullptr;
    const int reads = cir.reads;
    // Nothing is typed again: the 2MHz has survived both the refused Apply and the failed Revert,
    // and this call sends it.
    EXPECT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    EXPECT_EQ(cir.set.back().Second, 2000000);
    // A successful Apply reads the planner's values once more, which is how the page below comes
    // to show the new figures.
    EXPECT_EQ(cir.reads, reads + 1);
    std::vector<std::u16string> shown;
    EXPECT_TRUE(show(p.get(), [&](HWND, HWND page) {
        for (int id : {guaranteed_field, normal_field, priority_field})
            shown.push_back(ui.text(page, id));
    }));
    // The figures moved by a single hertz, although SetParameters was called twice, because the
    // refused call changed nothing.
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"2.500001MHz", u"2.999999999GHz", u"2MHz"}));
}

} // namespace
