// The in-band properties of a managed subnet, made through the loaded plug-in's subnet part over fakes:
// Revert reads the extension's record once (every level, what it handed out freed), Apply writes the whole
// copy back in the service's orders, nothing for a subnet without the extension, "Bad pointer" when the
// extension went; the "Policy" page with the fake backend playing the user, its bad input shown under the
// field with nothing written; the home and policy extra blocks edited in "Modem Extra".
#include <panekit/testing/extra_block_fakes.h>

#include "subnet_fakes.h"

#include <panekit/panekit.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <panekit/custom_list_view.h>
#include <panekit/testing/sheet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace onchannel_console_testing;
using panekit::testing::extra_editors;
using panekit::testing::fake_extra_editor;
using panekit::testing::parameter_view_registration;

// Runs the properties object through one cycle: a case struct builds a fake subnet whose extension
// hands out a prepared record, Revert copies it, and show() plays a user on one page and then
// applies. The tests compare the page's controls with that record, and then what the fake
// SetPolicy copied with what was typed. The fake backend is shared state: on_modal, box_answers
// and menu_answers must be filled before the click that needs them, because dialogs, boxes and
// menus are answered from there while the click is handled. Revert has to come before show, and
// replacing give_policy has an effect only before Revert.
constexpr int IDC_REMOTE = 201, IDC_SELECT_REMOTE = 203, IDC_DOWNLINK = 204, IDC_UPLINK = 205,
              IDC_SELECT_DOWNLINK = 206, IDC_FREQUENCY = 209, IDC_BITRATE = 210, IDC_POWER = 212,
              IDC_SELECT_UPLINK = 213, IDC_HOME_EXTRA = 240, IDC_MODEM_LIST = 212;
// The first is the list on the "S.A.S." page, the second the list in the "Select Object" dialog
// that Insert opens from there.
constexpr int IDC_EXTRAS = 246, IDC_SELECT_OBJECTS = 1007;
// Control ids are looked up under one window, so a number may serve two. IDC_DISTRIBUTION is the
// list on the page and also the list of sites in the "Distribution List" dialog; in the same way
// 212 is the power field on "In Band" and the modem list in the chooser.
constexpr int IDC_DISTRIBUTION = 241, IDC_REMOVE_SITE = 231, IDC_DESTINATION = 244, IDC_LIST_NAME = 245;
// IDC_EXTRA, the text of the extra block, is read on both "In Band" and "Policy", while IDC_MODEM
// is the button that edits the policy's block and IDC_HOME_EXTRA the one for the home block.
constexpr int IDC_AUTOMATIC = 215, IDC_SCHEDULED = 216, IDC_APPLICATIONS = 219, IDC_LOAD = 223,
              IDC_EXCESS = 226, IDC_MINIMUM = 227, IDC_MAXIMUM = 229, IDC_MODEM = 239, IDC_EXTRA = 247;

// The static local makes InitPanekit run once in the process, however many cases are built; later
// calls return the first result again, so a failed start shows up in each case and not just the
// first.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Turns UTF-16 into ASCII so that texts compare with plain literals and print readably. A unit of
// 0x80 or above becomes '?', so a surrogate pair gives two of them and different non-ASCII texts
// can compare equal; compare the u16string itself where that matters.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Copies the items bitwise into task memory, which the receiver of the record frees. Nothing is
// deepened: pointers inside the items are copied as they are, so blocks they point to must be task
// memory too and interfaces need an AddRef by the caller. The callers here pass at least one item.
template <class T>
T* task_copy(const std::vector<T>& items) {
    auto* block = static_cast<T*>(CoTaskMemAlloc(items.size() * sizeof(T)));
    std::memcpy(block, items.data(), items.size() * sizeof(T));
    return block;
}

// The extra unit is for the terminator, which string_view does not carry: "own" takes four units.
WCHAR* task_text(std::u16string_view text) {
    auto* block = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    text.copy(block, text.size());
    block[text.size()] = 0;
    return block;
}

// The service's record of a subnet with inherited entries among its own, out of order as a merge may
// leave them, in task memory and with references as GetPolicy hands them out.
void service_record(IBS_SUBNET_DATA& d, IKwsIbModulator* downlink) {
    // GetPolicy clears the record before this fills it, so what is not set here stays null. That
    // goes for the remote modulator (d.Modulator) and the home demodulator, which is why the pages
    // over this record show "N/A" for the extra blocks and an empty remote modulator.
    d.Home.Extra = {2, task_copy<BYTE>({7, 8})};
    d.Home.Power = -1250;
    d.Home.BitRate = 512000;
    d.Home.Frequency = 14300000000;
    d.Home.Modulator = downlink;
    // The record owns a reference of its own, which its reader releases. Without this AddRef that
    // release would take away the reference held by the case's com_ptr.
    downlink->AddRef();
    d.Policy.Extra = {3, task_copy<BYTE>({1, 2, 3})};
    d.Policy.Excess = 64000;
    d.Policy.Minimum = 128000;
    d.Policy.Maximum = 2048000;
    // The levels are 0 for off, 1 for on and 2 for inherited. Load, automatic (EnablePelp) and
    // scheduled have boxes on the "Policy" page; manual is not played there, and its 0 must come
    // back unchanged.
    d.Policy.EnableLoad = 1;
    d.Policy.EnablePelp = 2;
    d.Policy.EnableManual = 0;
    d.Policy.EnableScheduled = 2;
    d.Policy.ApplicationCount = 3;
    // Types 9, 3, 5 are out of order on purpose: the page lists them as they come, while Apply
    // writes 3, 5, 9.
    d.Policy.Applications =
        task_copy<IBS_APPLICATION_POLICY>({{9, 2, 8000, 64000}, {3, 1, 16000, 128000}, {5, 0, 32000, 32000}});
    d.Policy.DistributionCount = 2;
    // The address has its first part in the high byte, so 0xE0000002 is 224.0.0.2. The higher
    // address comes first here, so that both the page's rows and the written lists show the
    // sorting. The fields after the address are name, level, member count and members.
    d.Policy.Distribution = task_copy<IBS_DISTRIBUTION_ENTRY>(
        {{0xE0000002, task_text(u"global"), 2, 0, nullptr}, {0xE0000001, task_text(u"own"), 1, 2, nullptr}});
    // Two members to match the count of 2 in the second entry. The monikers are null, so no site
    // can be bound from them; the "Distribution List" dialog shows such rows as "invalid subnet".
    d.Policy.Distribution[1].Members = task_copy<IMoniker*>({nullptr, nullptr});
    d.DomainExtraCount = 1;
    // The provider is null, so this entry has a block but no domain that could give a name. The
    // test of a domain without a name depends on it.
    d.DomainExtras = task_copy<IBS_DOMAIN_EXTRA>({{nullptr, {1, task_copy<BYTE>({42})}}});
}

// Members are destroyed in reverse order, so the properties go first, while the backend, the
// downlink modulator and the subnet still exist. The give_policy callback captures this, so a case
// must stay where it was built and not be copied or moved.
struct properties_case {
    com_ptr<fake_subnet> subnet = make_object<fake_subnet>();
    com_ptr<fake_modulator> downlink = make_object<fake_modulator>();
    krx::ui::testing::fake_backend ui;
    com_ptr<ui::IObjectProperties> properties;

    explicit properties_case(bool with_extension = true) {
        // The library has to be started before the part and its property pages are made.
        EXPECT_EQ(start_panekit(), S_OK);
        if (with_extension) {
            subnet->extension = make_object<fake_extension>();
            subnet->extension->give_policy = [this](IBS_SUBNET_DATA& d) {
                service_record(d, downlink.get());
            };
        }
        // The part and its creator are locals, so by the time a test uses the properties the case
        // has let go of both; the properties have to live on without them.
        part p(static_cast<IManagedSubnet*>(subnet.get()));
        EXPECT_EQ(p.made, S_OK);
        auto creator = p.as<ui::ICreateObjectProperties>();
        EXPECT_EQ(creator->CreateObjectProperties(nullptr, nullptr, properties.put()), S_OK);
    }

    // Needs an extension in the subnet, since it dereferences the pointer. A test that takes the
    // extension away must keep its own com_ptr to look at the calls afterwards.
    fake_extension& extension() { return *subnet->extension; }

    // Shows the pages with play acting on the one titled so, then applies when the sheet closed by OK, as
    // the host.
    HRESULT show(const std::function<void(HWND page)>& play, const char* title = "Policy") {
        // The sheet is told not to apply by itself (.apply = false), so that the result of Apply
        // can be returned to the test from here. ok is false when the play closed the sheet by
        // Cancel.
        const bool ok = panekit::testing::run_sheet(
            ui, properties.get(),
            [&](HWND sheet) {
                // The titles are gathered from the sheet itself, so a page that is missing,
                // renamed or moved fails in each test that shows the sheet. index stays -1 when
                // the wanted title is not found.
                std::vector<std::string> titles;
                int index = -1;
                for (int i = 0; i < krx::ui::page_count(sheet); ++i) {
                    titles.push_back(narrow(krx::ui::page_title(sheet, i)));
                    if (titles.back() == title)
                        index = i;
                }
                EXPECT_EQ(titles,
                          (std::vector<std::string>{"In Band", "Policy", "Distribution Lists", "S.A.S."}));
                // ASSERT leaves just this lambda: the play is skipped, but show() goes on to its
                // end and still returns a result.
                ASSERT_GE(index, 0);
                EXPECT_TRUE(krx::ui::select_page(sheet, index));
                play(krx::ui::sheet_page(sheet, index));
            },
            {.caption = u"Properties", .pages = 4, .whole_sheet = true, .apply = false});
        // S_FALSE stands for a cancelled sheet, where Apply is not called. After OK it is called
        // even if nothing was changed, and as Apply writes the whole copy, tests expect one
        // written record also where the edit was refused.
        return ok ? properties->Apply() : S_FALSE;
    }
};

// GetErrorInfo hands over the thread's error object and clears it, so a second call gives "" until
// another error is set. Call this directly after the failing call, before something else on the
// thread replaces the error.
std::string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string out = text ? narrow(text) : "";
    // SysFreeString accepts null, so a description that was not given needs no check.
    SysFreeString(text);
    return out;
}

TEST(onchannel_console_properties, revert_reads_every_level_once_and_apply_writes_it_back_whole) {
    properties_case c;
    ASSERT_TRUE(c.properties);
    // AddRef followed by Release leaves the count as it was and returns it, which reads the number
    // of references. It is taken before Revert, when the properties hold no reference to this
    // modulator yet.
    const ULONG downlink_refs = (c.downlink->AddRef(), c.downlink->Release());
    ASSERT_EQ(c.properties->Revert(), S_OK);
    // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so
    // compare the value; SUCCEEDED would be true for either.
    EXPECT_EQ(c.properties->IsDirty(), S_FALSE);
    EXPECT_EQ(c.extension().calls, std::vector<std::string>{"GetPolicy"});

    // Unchanged, Apply still writes the whole copy: applications by type, lists by address, inherited
    // entries kept.
    ASSERT_EQ(c.properties->Apply(), S_OK);
    EXPECT_EQ(c.properties->IsDirty(), S_FALSE);
    // One GetPolicy for the whole cycle: Apply works from the copy and does not read the extension
    // again.
    EXPECT_EQ(c.extension().calls, (std::vector<std::string>{"GetPolicy", "SetPolicy"}));
    ASSERT_EQ(c.extension().written.size(), 1u);
    const written_data& home = c.extension().written[0];
    EXPECT_EQ(home.home_extra, (std::vector<BYTE>{7, 8}));
    EXPECT_EQ(home.policy_extra, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(home.power, -1250);
    EXPECT_EQ(home.bit_rate, 512000);
    EXPECT_EQ(home.frequency, 14300000000);
    // This field is the record's remote modulator, which service_record leaves null. The hub's
    // modulator, taken from Home.Modulator, is checked further down as downlink_modulator.
    EXPECT_EQ(home.modulator, nullptr);
    // The order is load, pelp, manual, scheduled, as the fake's SetPolicy lays them out; the two
    // values of 2 show that inherited levels are written as inherited and not resolved.
    EXPECT_EQ(std::vector<LONG>(home.enables, home.enables + 4), (std::vector<LONG>{1, 2, 0, 2}));
    const written_policy& w = c.extension().written_policies.at(0);
    EXPECT_EQ(w.excess, 64000);
    EXPECT_EQ(w.minimum, 128000);
    EXPECT_EQ(w.maximum, 2048000);
    EXPECT_EQ(w.applications, (std::vector<std::vector<LONG>>{
                                  {3, 1, 16000, 128000}, {5, 0, 32000, 32000}, {9, 2, 8000, 64000}}));
    using list = std::tuple<ULONG, std::u16string, LONG, ULONG>;
    // The last number is the count of sites: "own" keeps its two members although both are null
    // monikers.
    EXPECT_EQ(w.lists, (std::vector<list>{{0xE0000001, u"own", 1, 2}, {0xE0000002, u"global", 2, 0}}));
    EXPECT_EQ(w.domain_extras, std::vector<std::vector<BYTE>>{{42}});
    EXPECT_EQ(w.downlink_modulator, static_cast<IKwsIbModulator*>(c.downlink.get()));

    // The copy holds one reference of its own; the record's was released.
    EXPECT_EQ((c.downlink->AddRef(), c.downlink->Release()), downlink_refs + 1);
    c.properties.reset();
    // Back at the first count, so neither the copy nor the record passed to SetPolicy has left a
    // reference behind.
    EXPECT_EQ((c.downlink->AddRef(), c.downlink->Release()), downlink_refs);
}

TEST(onchannel_console_properties, a_subnet_without_the_extension_gets_no_pages_and_no_write) {
    properties_case c(false);
    ASSERT_EQ(c.properties->Revert(), S_OK);
    HPROPSHEETPAGE pages[4] = {};
    // The count goes in as the room in the array and comes back as the number of pages made. With
    // room for four, the 0 comes from the subnet having no extension and not from a lack of space.
    UINT count = 4;
    EXPECT_EQ(c.properties->GetPages(&count, pages), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(c.properties->Apply(), S_OK);
    // An extension that appears after Revert is not written to: there is no copy that belongs to
    // it, and an Apply now would overwrite its policy with an empty one. The empty call list also
    // shows that Apply does not read it late.
    c.subnet->extension = make_object<fake_extension>();
    EXPECT_EQ(c.properties->Apply(), S_OK);
    EXPECT_TRUE(c.extension().calls.empty()) << "no write for a sheet read without the extension";
}

TEST(onchannel_console_properties, apply_fails_without_writing_when_the_extension_went_or_refuses) {
    {
        properties_case c;
        ASSERT_EQ(c.properties->Revert(), S_OK);
        // Keeps the extension alive after the subnet has dropped it, so that its calls can be
        // read. The object could still be called, so E_POINTER shows that Apply looks the
        // extension up through the subnet again.
        com_ptr<fake_extension> gone = c.subnet->extension;
        c.subnet->extension.reset();
        EXPECT_EQ(c.properties->Apply(), E_POINTER);
        EXPECT_EQ(gone->calls, std::vector<std::string>{"GetPolicy"});
    }
    {
        properties_case c;
        ASSERT_EQ(c.properties->Revert(), S_OK);
        HPROPSHEETPAGE pages[1] = {};
        // No room for the four pages: the call has to fail as a whole and not hand out a part of
        // them.
        UINT small = 0;
        EXPECT_EQ(c.properties->GetPages(&small, pages), E_UNEXPECTED);
        // With a refusal set, the fake's SetPolicy answers before it copies anything, so
        // written_policies stays empty although the call was made. The text travels in the
        // thread's error object and must still be there after Apply has returned.
        c.extension().policy_refusal = u"Application type cannot be zero.";
        EXPECT_EQ(c.properties->Apply(), E_FAIL);
        EXPECT_EQ(error_text(), "Application type cannot be zero.");
        EXPECT_TRUE(c.extension().written_policies.empty());
    }
}

TEST(onchannel_console_properties, the_policy_page_shows_the_copy_and_steps_its_boxes_through_inherit) {
    properties_case c;
    ASSERT_EQ(c.properties->Revert(), S_OK);
    const HRESULT applied = c.show([&](HWND page) {
        // Rates are shown in steps of 1000 with the largest unit that fits: 128000 is 128Kbps and
        // 2048000 is 2.048Mbps.
        EXPECT_EQ(narrow(c.ui.text(page, IDC_MINIMUM)), "128Kbps");
        EXPECT_EQ(narrow(c.ui.text(page, IDC_MAXIMUM)), "2.048Mbps");
        EXPECT_EQ(narrow(c.ui.text(page, IDC_EXCESS)), "64Kbps");
        EXPECT_EQ(c.ui.check(page, IDC_LOAD), 1u);
        EXPECT_EQ(c.ui.check(page, IDC_AUTOMATIC), 2u) << "Inherit shown greyed";
        EXPECT_EQ(c.ui.check(page, IDC_SCHEDULED), 2u);
        EXPECT_EQ(narrow(c.ui.text(page, IDC_EXTRA)), "N/A") << "no remote modulator";
        EXPECT_TRUE(c.ui.enabled(GetDlgItem(page, IDC_MODEM)));
        EXPECT_EQ(c.ui.columns(page, IDC_APPLICATIONS),
                  (std::vector<std::u16string>{u"Type", u"Minimum", u"Maximum"}));
        // The rows stand in the record's order, 9, 3, 5; sorting by type happens when the copy is
        // written.
        EXPECT_EQ(c.ui.rows(page, IDC_APPLICATIONS),
                  (std::vector<std::vector<std::u16string>>{{u"9", u"8Kbps", u"64Kbps"},
                                                            {u"3", u"16Kbps", u"128Kbps"},
                                                            {u"5", u"32Kbps", u"32Kbps"}}));
        // The state image is the level plus one: row 0 has type 9 at level 2 and shows image 3,
        // row 2 has type 5 at level 0 and shows image 1.
        EXPECT_EQ(c.ui.state_image(page, IDC_APPLICATIONS, 0), 3u);
        EXPECT_EQ(c.ui.state_image(page, IDC_APPLICATIONS, 2), 1u);
        // Filling the controls can itself raise change notifications, so this must be checked
        // before the first click.
        EXPECT_EQ(c.properties->IsDirty(), S_FALSE) << "loading marks nothing";
        // Load: 1 -> 2; Automatic: 2 -> 0 -> 1; Scheduled: three clicks come back to 2.
        c.ui.click(page, IDC_LOAD);
        c.ui.click(page, IDC_AUTOMATIC);
        EXPECT_EQ(c.ui.check(page, IDC_AUTOMATIC), 0u);
        c.ui.click(page, IDC_AUTOMATIC);
        for (int i = 0; i < 3; ++i)
            c.ui.click(page, IDC_SCHEDULED);
        EXPECT_EQ(c.ui.check(page, IDC_LOAD), 2u);
        EXPECT_EQ(c.ui.check(page, IDC_AUTOMATIC), 1u);
        EXPECT_EQ(c.ui.check(page, IDC_SCHEDULED), 2u);
        EXPECT_EQ(c.properties->IsDirty(), S_OK);
        c.ui.type(page, IDC_EXCESS, u"1Mbps");
    });
    EXPECT_EQ(applied, S_OK);
    ASSERT_EQ(c.extension().written.size(), 1u);
    const written_data& w = c.extension().written[0];
    // Load went from 1 to 2, automatic from 2 through 0 to 1, and scheduled made the full round 2,
    // 0, 1, 2. Manual is still the record's 0.
    EXPECT_EQ(std::vector<LONG>(w.enables, w.enables + 4), (std::vector<LONG>{2, 1, 0, 2}))
        << "manual passed through";
    EXPECT_EQ(c.extension().written_policies[0].excess, 1000000);
    EXPECT_EQ(c.extension().written_policies[0].applications.size(), 3u);
}

TEST(onchannel_console_properties, bad_policy_input_is_shown_under_its_field_and_nothing_is_written) {
    // The field typed into and the field that shows the message are kept apart, because a check
    // across two fields reports at the second one.
    struct bad_input {
        int field;
        std::u16string typed;
        int shown_at;
        std::string shown;
    };
    // A rate needs a unit directly after its number and must fit a LONG: 5Gbps is 5000000000,
    // above 2147483647. In the last case each field is good by itself, but 4000000 is above the
    // maximum of 2048000, so the message comes up at the maximum although the minimum was typed.
    const bad_input cases[] = {
        {IDC_MINIMUM, u"128", IDC_MINIMUM, "expected a unit specifier"},
        {IDC_MAXIMUM, u"5Gbps", IDC_MAXIMUM, "integer overflow"},
        {IDC_EXCESS, u"", IDC_EXCESS, "decimal expected"},
        {IDC_EXCESS, u"64Kbps x", IDC_EXCESS, "unexpected text after the bit rate"},
        {IDC_MINIMUM, u"4Mbps", IDC_MAXIMUM, "Site minimum must be smaller or equal to site maximum."},
    };
    for (const bad_input& b : cases) {
        SCOPED_TRACE(narrow(b.typed));
        properties_case c;
        ASSERT_EQ(c.properties->Revert(), S_OK);
        bool kept = false;
        std::string popup;
        HWND focus = nullptr, expected_focus = nullptr;
        c.show([&](HWND page) {
            // A good change beside the bad one. If the page stored some fields before it checked
            // the others, that would be a partly taken edit; nothing of it may reach the
            // extension.
            c.ui.click(page, IDC_LOAD);
            c.ui.type(page, b.field, b.typed);
            HWND sheet = GetParent(page);
            // press_button tells whether the sheet closed; a refused OK leaves it open. The popup
            // and the focus have to be read now, while the windows still exist.
            kept = !krx::ui::press_button(sheet, PSBTN_OK);
            popup = c.ui.help.empty() ? "" : narrow(c.ui.help.back().text);
            focus = c.ui.focus();
            expected_focus = GetDlgItem(page, b.shown_at);
            // The refused OK left the sheet running, so the play has to end it. Cancel makes
            // show() return S_FALSE without an Apply, so GetPolicy remains the one call.
            krx::ui::press_button(sheet, PSBTN_CANCEL);
        });
        EXPECT_TRUE(kept) << "the page keeps its tab";
        EXPECT_EQ(popup, b.shown);
        EXPECT_EQ(focus, expected_focus);
        EXPECT_EQ(c.extension().calls, std::vector<std::string>{"GetPolicy"}) << "nothing written";
    }
}

// The "In Band" page over the same record, with a unit whose modulator is linked to its RF chain.
struct in_band_case : properties_case {
    // The lists and the site set in the constructor are raw pointers that are not counted. These
    // members keep the objects alive, so an object added to the tree needs an owner that lasts as
    // long as the case.
    com_ptr<fake_unit> unit = make_object<fake_unit>();
    com_ptr<fake_modulator> remote = make_object<fake_modulator>();
    com_ptr<fake_chain> chain = make_object<fake_chain>();
    com_ptr<fake_demodulator> hub = make_object<fake_demodulator>();

    in_band_case() {
        downlink->name = u"Hub modulator";
        remote->name = u"Remote A";
        hub->name = u"Hub 1";
        // Without a site the modulator answers S_OK with a null site, and the way to the
        // up-converter, the satellite and the carrier ends there.
        remote->site = static_cast<IKwsModemSite*>(chain.get());
        unit->modulators = {static_cast<IKwsIbModulator*>(remote.get())};
        subnet->nodes = {static_cast<IKwsUnit*>(unit.get())};
        chain->demodulators = {static_cast<IKwsDemodulator*>(hub.get())};
        // The base constructor has made the properties but not read them. Each test over this case
        // therefore starts with the record copied and one GetPolicy in the list of calls.
        EXPECT_EQ(properties->Revert(), S_OK);
    }
};

TEST(onchannel_console_properties, the_in_band_page_shows_the_home_state_and_reads_it_back) {
    in_band_case c;
    EXPECT_EQ(c.show(
                  [&](HWND page) {
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_FREQUENCY)), "14.3GHz");
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_BITRATE)), "512Kbps");
                      // Power is held in hundredths of a dBm: -1250 is -12.5dBm.
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_POWER)), "-12.5dBm");
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_EXTRA)), "N/A") << "no remote modulator";
                      // The button depends on there being a block. The two bytes can be neither
                      // named nor shown as text without a remote modulator, hence "N/A" beside an
                      // enabled button.
                      EXPECT_TRUE(c.ui.enabled(GetDlgItem(page, IDC_HOME_EXTRA))) << "a home block";
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_REMOTE)), "");
                      EXPECT_EQ(narrow(c.ui.text(page, IDC_DOWNLINK)), "Hub modulator");
                      // Without a remote modulator the hub modems are not chosen.
                      c.ui.click(page, IDC_SELECT_DOWNLINK);
                      // on_modal is not set here: both clicks must end in a message box, and no
                      // chooser may open.
                      c.ui.click(page, IDC_SELECT_UPLINK);
                      ASSERT_EQ(c.ui.boxes.size(), 2u);
                      EXPECT_EQ(narrow(c.ui.boxes[0].caption), "Select OutBound Modulator");
                      EXPECT_EQ(
                          narrow(c.ui.boxes[0].text),
                          "You must select a remote modulator before you can select a outbound modulator.");
                      EXPECT_EQ(narrow(c.ui.boxes[1].caption), "Select InBound Demodulator");
                      EXPECT_EQ(c.properties->IsDirty(), S_FALSE);
                      // Input is looser than what is shown: "1.5mb" is taken as 1500000, and a
                      // power without its unit as dBm, so -3.5 becomes -350.
                      c.ui.type(page, IDC_BITRATE, u"1.5mb");
                      c.ui.type(page, IDC_POWER, u"-3.5");
                      c.ui.type(page, IDC_FREQUENCY, u"12.5GHz");
                  },
                  "In Band"),
              S_OK);
    ASSERT_EQ(c.extension().written.size(), 1u);
    EXPECT_EQ(c.extension().written[0].bit_rate, 1500000);
    EXPECT_EQ(c.extension().written[0].power, -350);
    EXPECT_EQ(c.extension().written[0].frequency, 12500000000);
}

TEST(onchannel_console_properties, bad_home_state_input_is_shown_under_its_field_and_nothing_is_written) {
    // The bit rate is a LONG, which 3Tbps exceeds. Power is a SHORT in hundredths, so 400dBm would
    // be 40000, above 32767. "14.3 GHz" fails on the blank, because the unit must follow the
    // number directly, and "dBm" has no number at all.
    const struct {
        int field;
        std::u16string typed;
        std::string shown;
    } cases[] = {
        {IDC_BITRATE, u"10", "expected a unit specifier"},
        {IDC_BITRATE, u"3Tbps", "integer overflow"},
        {IDC_FREQUENCY, u"14.3 GHz", "expected a unit specifier"},
        {IDC_POWER, u"400dBm", "integer overflow"},
        {IDC_POWER, u"dBm", "decimal expected"},
    };
    for (const auto& b : cases) {
        SCOPED_TRACE(narrow(b.typed));
        in_band_case c;
        bool kept = false;
        std::string popup;
        HWND focus = nullptr, expected = nullptr;
        c.show(
            [&](HWND page) {
                c.ui.type(page, b.field, b.typed);
                HWND sheet = GetParent(page);
                // Each case types one bad value into an otherwise good page, so the message and
                // the focus can come from that field alone.
                kept = !krx::ui::press_button(sheet, PSBTN_OK);
                popup = c.ui.help.empty() ? "" : narrow(c.ui.help.back().text);
                focus = c.ui.focus();
                expected = GetDlgItem(page, b.field);
                krx::ui::press_button(sheet, PSBTN_CANCEL);
            },
            "In Band");
        EXPECT_TRUE(kept);
        EXPECT_EQ(popup, b.shown);
        EXPECT_EQ(focus, expected);
        EXPECT_EQ(c.extension().calls, std::vector<std::string>{"GetPolicy"});
    }
}

TEST(onchannel_console_properties, a_remote_modulator_chosen_updates_the_home_state_on_request) {
    // The question is answered with Yes and then with No. The chosen modulator is written both
    // times; the answer decides whether the home state follows it.
    for (const bool update : {true, false}) {
        SCOPED_TRACE(update ? "updated" : "not updated");
        in_band_case c;
        std::vector<std::vector<std::u16string>> listed;
        // Plays the modem chooser: notes what it offers, takes the first row and confirms. It runs
        // inside the click on IDC_SELECT_REMOTE, so the page is up to date when that click
        // returns.
        c.ui.on_modal = [&](HWND dialog) {
            listed = c.ui.rows(dialog, IDC_MODEM_LIST);
            c.ui.choose(dialog, IDC_MODEM_LIST, 0);
            c.ui.click(dialog, IDOK);
        };
        c.ui.box_answers.push_back(update ? IDYES : IDNO);
        EXPECT_EQ(c.show(
                      [&](HWND page) {
                          c.ui.click(page, IDC_SELECT_REMOTE);
                          EXPECT_EQ(narrow(c.ui.text(page, IDC_REMOTE)), "Remote A");
                          ASSERT_EQ(c.ui.boxes.size(), 1u);
                          EXPECT_EQ(narrow(c.ui.boxes[0].caption), "Automatic Update");
                          if (update) {
                              // The modulator's IF of 70000000 plus the 13050000000 that the fake
                              // site adds is 13120000000.
                              EXPECT_EQ(narrow(c.ui.text(page, IDC_FREQUENCY)), "13.12GHz");
                              // The uplink is found by going up from the modulator's site to the
                              // carrier at that frequency and taking its demodulators. The chain
                              // has a single one, so there is nothing to ask.
                              EXPECT_EQ(narrow(c.ui.text(page, IDC_UPLINK)), "Hub 1")
                                  << "the one demodulator";
                              EXPECT_EQ(narrow(c.ui.text(page, IDC_EXTRA)), "type 3, 4 bytes");
                          } else {
                              EXPECT_EQ(narrow(c.ui.text(page, IDC_FREQUENCY)), "14.3GHz");
                          }
                      },
                      "In Band"),
                  S_OK);
        EXPECT_EQ(listed, (std::vector<std::vector<std::u16string>>{{u"Remote A"}}));
        ASSERT_EQ(c.extension().written.size(), 1u);
        const written_data& w = c.extension().written[0];
        EXPECT_EQ(w.modulator, static_cast<IKwsIbModulator*>(c.remote.get()));
        if (update) {
            EXPECT_EQ(w.frequency, 13120000000);
            // Bit rate and power are the same in the record and in the modulator's state; it is
            // the frequency and the blocks that tell an updated home state from the old one.
            EXPECT_EQ(w.bit_rate, 512000);
            EXPECT_EQ(w.power, -1250);
            EXPECT_EQ(w.home_extra, (std::vector<BYTE>{3, 1, 2, 0}));
            // The policy's block is replaced too, not just the home block: both are written and
            // edited by the remote modulator's device UI, and the old bytes belonged to no
            // modulator.
            EXPECT_EQ(w.policy_extra, (std::vector<BYTE>{3, 1, 2, 0}));
            EXPECT_EQ(w.uplink_demodulator, static_cast<IKwsDemodulator*>(c.hub.get()));
        } else {
            EXPECT_EQ(w.frequency, 14300000000);
            EXPECT_EQ(w.home_extra, (std::vector<BYTE>{7, 8}));
        }
    }
}

// A chooser's failure shows in a box with its text; no dialog opens and nothing changes.
TEST(onchannel_console_properties, a_hub_modem_chooser_failure_shows_its_text_and_changes_nothing) {
    in_band_case c;
    // The remote modulator is still listed and can be chosen, but its site is null, so the search
    // for the hub's modulators stops at the first step.
    c.remote->site = nullptr;
    int dialogs = 0;
    c.ui.on_modal = [&](HWND dialog) {
        // Plays the remote modulator's chooser. A second dialog would be counted and fail the
        // check of dialogs further down.
        if (++dialogs == 1) {
            c.ui.choose(dialog, IDC_MODEM_LIST, 0);
            c.ui.click(dialog, IDOK);
        }
    };
    c.ui.box_answers.push_back(IDNO);
    c.show(
        [&](HWND page) {
            c.ui.click(page, IDC_SELECT_REMOTE);
            c.ui.click(page, IDC_SELECT_DOWNLINK);
            // The first box is the "Automatic Update" question, answered with No; the second is
            // the failure.
            ASSERT_EQ(c.ui.boxes.size(), 2u);
            EXPECT_EQ(narrow(c.ui.boxes[1].caption), "Select OutBound Modulator");
            EXPECT_EQ(narrow(c.ui.boxes[1].text), "Modulator not linked to up-converter");
            EXPECT_EQ(narrow(c.ui.text(page, IDC_DOWNLINK)), "Hub modulator");
        },
        "In Band");
    EXPECT_EQ(dialogs, 1) << "only the remote modulator's";
    // The failure does not block the sheet: OK still writes, with the downlink modulator as it was
    // read.
    ASSERT_EQ(c.extension().written_policies.size(), 1u);
    EXPECT_EQ(c.extension().written_policies[0].downlink_modulator,
              static_cast<IKwsIbModulator*>(c.downlink.get()));
}

// The toolkit's text editor as a test plays it.
class typed_editor final : public panekit::cell_editor {
public:
    // The list hands over the cell's text when editing starts, which overwrites typed. A test must
    // therefore set typed after the click that opens the editor, not before.
    void begin(HWND, int, int, std::u16string_view text) override { typed = text; }
    // The list reads the new cell text from here when the edit is confirmed; the length limit it
    // passes is ignored.
    std::u16string text(std::size_t) const override { return typed; }
    void end() override {}
    std::u16string typed;
};

TEST(onchannel_console_properties, distribution_lists_are_edited_in_place_with_their_refusals) {
    const struct {
        int row, column;
        std::u16string typed;
        std::string popup;              // empty: taken
        std::vector<std::string> first; // row 0 afterwards
        bool changed;
        std::vector<std::tuple<ULONG, std::u16string, LONG, ULONG>> written;
    } cases[] = {
        {0, 0, u"224.0.0.2", "address already in use", {"224.0.0.1", "own"}, false, {}},
        {0, 0, u"224.0.0.1", "", {"224.0.0.1", "own"}, false, {}},
        {0, 0, u"10.1.2", "expected '.'", {"224.0.0.1", "own"}, false, {}},
        {0, 0, u"10.300.0.1", "integer overflow", {"224.0.0.1", "own"}, false, {}},
        {0, 0, u"-10.0.0.1", "unexpected '-'", {"224.0.0.1", "own"}, false, {}},
        {0, 1, u"own", "", {"224.0.0.1", "own"}, false, {}},
        {0,
         0,
         u"+239.1.2.3 and more",
         "",
         {"+239.1.2.3 and more", "own"},
         true,
         {{0xE0000002, u"global", 2, 0}, {0xEF010203, u"own", 1, 2}}},
        {1, 1, u"", "", {"224.0.0.1", "own"}, true, {{0xE0000001, u"own", 1, 2}, {0xE0000002, u"", 2, 0}}},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(narrow(e.typed));
        properties_case c;
        ASSERT_EQ(c.properties->Revert(), S_OK);
        c.show(
            [&](HWND page) {
                EXPECT_EQ(c.ui.rows(page, IDC_DISTRIBUTION),
                          (std::vector<std::vector<std::u16string>>{{u"224.0.0.1", u"own"},
                                                                    {u"224.0.0.2", u"global"}}))
                    << "in address order";
                EXPECT_EQ(c.ui.state_image(page, IDC_DISTRIBUTION, 1), 3u) << "inherited";
                // A second control object attached to the page's list, so that the edit can be
                // driven cell by cell with the test's own editor in place of a window.
                CCustomListViewCtrl list;
                typed_editor editor;
                list.Attach(page, IDC_DISTRIBUTION);
                list.set_editors(&editor, nullptr);
                c.ui.choose(page, IDC_DISTRIBUTION, e.row);
                // Opens the editor on the cell. It must have started before typed is set, or the
                // text would be lost when editing begins.
                ASSERT_TRUE(list.click(e.row, e.column));
                editor.typed = e.typed;
                // Enter confirms the edit, and this is where the address is checked; a refusal
                // shows its popup and puts the old text back.
                list.key_down(CCustomListViewCtrl::key::enter);
                EXPECT_EQ(c.ui.help.empty() ? "" : narrow(c.ui.help.back().text), e.popup);
                const auto rows = c.ui.rows(page, IDC_DISTRIBUTION);
                EXPECT_EQ(narrow(rows.at(0).at(0)), e.first.at(0));
                EXPECT_EQ(narrow(rows.at(0).at(1)), e.first.at(1));
                EXPECT_EQ(c.properties->IsDirty(), e.changed ? S_OK : S_FALSE);
            },
            "Distribution Lists");
        // The sheet applies on OK as the test's host does; an unchanged copy writes the lists as read.
        using list = std::tuple<ULONG, std::u16string, LONG, ULONG>;
        const std::vector<list> read = {{0xE0000001, u"own", 1, 2}, {0xE0000002, u"global", 2, 0}};
        // A refused edit leaves the page in order, so OK goes through and one record is written in
        // each case.
        ASSERT_EQ(c.extension().written_policies.size(), 1u);
        EXPECT_EQ(c.extension().written_policies[0].lists, e.changed ? e.written : read);
    }
}

TEST(onchannel_console_properties, distribution_levels_step_through_inherit_and_a_list_is_removed) {
    properties_case c;
    ASSERT_EQ(c.properties->Revert(), S_OK);
    std::vector<UINT> images;
    c.show(
        [&](HWND page) {
            for (int i = 0; i < 3; ++i) {
                // Row 1 is "global" at level 2. Three clicks take it to 0, 1 and 2, which gives
                // the images 1, 2 and 3.
                c.ui.click_box(page, IDC_DISTRIBUTION, 1);
                images.push_back(c.ui.state_image(page, IDC_DISTRIBUTION, 1));
            }
            // A fourth click leaves the level at 0, so that the written value differs from the one
            // read.
            c.ui.click_box(page, IDC_DISTRIBUTION, 1);
            // Answers for the menu are its command numbers: 1 is Insert, 2 Modify, 3 Remove. It
            // must be queued before the message is sent, because SendMessageW returns after the
            // menu has been answered and the command carried out.
            c.ui.menu_answers.push_back(3);
            NMITEMACTIVATE click{};
            click.hdr = NMHDR{GetDlgItem(page, IDC_DISTRIBUTION), IDC_DISTRIBUTION, NM_RCLICK};
            click.iItem = 0;
            SendMessageW(page, WM_NOTIFY, IDC_DISTRIBUTION, reinterpret_cast<LPARAM>(&click));
            EXPECT_EQ(c.ui.rows(page, IDC_DISTRIBUTION).size(), 1u);
        },
        "Distribution Lists");
    EXPECT_EQ(images, (std::vector<UINT>{1, 2, 3}));
    ASSERT_EQ(c.extension().written_policies.size(), 1u);
    using list = std::tuple<ULONG, std::u16string, LONG, ULONG>;
    // "own" was removed from row 0; "global" keeps its address and name and carries the level 0
    // from the clicks.
    EXPECT_EQ(c.extension().written_policies[0].lists, (std::vector<list>{{0xE0000002, u"global", 0, 0}}));
}

// Insert and Modify through "Distribution List", with the subnet service's manager from the subnet.
TEST(onchannel_console_properties, distribution_lists_inserted_and_modified_in_their_dialog) {
    // Sends the notification the list view sends for a right click. Row -1 means a click beside
    // the rows, where the menu offers just Insert.
    const auto right_click = [](HWND page, int row) {
        NMITEMACTIVATE click{};
        click.hdr = NMHDR{GetDlgItem(page, IDC_DISTRIBUTION), IDC_DISTRIBUTION, NM_RCLICK};
        click.iItem = row;
        SendMessageW(page, WM_NOTIFY, IDC_DISTRIBUTION, reinterpret_cast<LPARAM>(&click));
    };
    properties_case c;
    com_ptr<fake_subnet_manager> manager = make_object<fake_subnet_manager>();
    ASSERT_EQ(c.properties->Revert(), S_OK);
    std::vector<std::string> seen;
    c.show(
        [&](HWND page) {
            // Without the subnet service's manager nothing opens.
            c.ui.menu_answers.push_back(1);
            right_click(page, -1);
            // The subnet answers GetManager with E_NOTIMPL as long as no manager is set, and the
            // dialog needs one as the root for choosing sites.
            ASSERT_EQ(c.ui.boxes.size(), 1u);
            EXPECT_EQ(narrow(c.ui.boxes[0].caption), "Insert Failed!");
            EXPECT_EQ(c.ui.menus.at(0).items, std::vector<std::u16string>{u"Insert"});
            // Set while the sheet is open: the manager is asked for at each command and not kept
            // from Revert.
            c.subnet->manager = manager.get();

            // A destination already listed adds nothing.
            c.ui.on_modal = [&](HWND dialog) {
                seen.push_back(narrow(c.ui.text(dialog)));
                EXPECT_TRUE(c.ui.enabled(GetDlgItem(dialog, IDC_DESTINATION)));
                c.ui.type(dialog, IDC_DESTINATION, u"224.0.0.2");
                c.ui.click(dialog, IDOK);
            };
            c.ui.menu_answers.push_back(1);
            right_click(page, -1);
            // The count includes the box from the first attempt. The address is checked against
            // the page's rows after the dialog was confirmed, and the two rows stay as they were.
            ASSERT_EQ(c.ui.boxes.size(), 2u);
            EXPECT_EQ(narrow(c.ui.boxes[1].text), "address already in use");
            EXPECT_EQ(c.ui.rows(page, IDC_DISTRIBUTION).size(), 2u);

            c.ui.on_modal = [&](HWND dialog) {
                c.ui.type(dialog, IDC_DESTINATION, u"224.0.0.0");
                c.ui.type(dialog, IDC_LIST_NAME, u"first");
                c.ui.click(dialog, IDOK);
            };
            c.ui.menu_answers.push_back(1);
            right_click(page, -1);
            EXPECT_EQ(c.ui.rows(page, IDC_DISTRIBUTION),
                      (std::vector<std::vector<std::u16string>>{
                          {u"224.0.0.0", u"first"}, {u"224.0.0.1", u"own"}, {u"224.0.0.2", u"global"}}));

            // Modify: the destination kept, the sites that do not bind named so; one removed.
            std::vector<std::vector<std::u16string>> sites;
            // The new list has moved "own" to row 1, which is the row clicked below. Its address
            // cannot be changed here, as the disabled field shows; that is done in the cell on the
            // page.
            c.ui.on_modal = [&](HWND dialog) {
                EXPECT_FALSE(c.ui.enabled(GetDlgItem(dialog, IDC_DESTINATION)));
                EXPECT_EQ(narrow(c.ui.text(dialog, IDC_LIST_NAME)), "own");
                sites = c.ui.rows(dialog, IDC_DISTRIBUTION);
                c.ui.choose(dialog, IDC_DISTRIBUTION, 0);
                c.ui.click(dialog, IDC_REMOVE_SITE);
                c.ui.type(dialog, IDC_LIST_NAME, u"renamed");
                c.ui.click(dialog, IDOK);
            };
            c.ui.menu_answers.push_back(2);
            right_click(page, 1);
            EXPECT_EQ(sites,
                      (std::vector<std::vector<std::u16string>>{{u"invalid subnet"}, {u"invalid subnet"}}));
            EXPECT_EQ(c.ui.rows(page, IDC_DISTRIBUTION).at(1),
                      (std::vector<std::u16string>{u"224.0.0.1", u"renamed"}));
        },
        "Distribution Lists");
    EXPECT_EQ(seen, std::vector<std::string>{"Distribution List"});
    using list = std::tuple<ULONG, std::u16string, LONG, ULONG>;
    ASSERT_EQ(c.extension().written_policies.size(), 1u);
    // The inserted list comes out with level 0 and no sites. "renamed" keeps level 1 and has one
    // of its two members left.
    EXPECT_EQ(c.extension().written_policies[0].lists, (std::vector<list>{{0xE0000000, u"first", 0, 0},
                                                                          {0xE0000001, u"renamed", 1, 1},
                                                                          {0xE0000002, u"global", 2, 0}}));
    // The subnet holds the manager as an uncounted pointer, and manager is destroyed before c.
    // Cleared here, the pointer does not outlive its object while the properties are released.
    c.subnet->manager = nullptr;
}

// The per-domain extra blocks: named by their domain, written by the remote modulator's device UI; a
// removed row leaves the copy when the page is left.
TEST(onchannel_console_properties, the_sas_page_lists_the_domains_extra_blocks) {
    for (const bool with_modulator : {false, true}) {
        SCOPED_TRACE(with_modulator ? "with a remote modulator" : "without");
        properties_case c;
        com_ptr<fake_domain> first = make_object<fake_domain>(), second = make_object<fake_domain>();
        first->name = u"Galaxy 19";
        second->name = u"Telstar 14";
        com_ptr<fake_modulator> remote = make_object<fake_modulator>();
        // Replaces the standard record, so everything but the entries set here is null or zero.
        // The callback captures locals by reference, which holds because Revert below is what
        // calls it.
        c.extension().give_policy = [&](IBS_SUBNET_DATA& d) {
            d.DomainExtraCount = 2;
            d.DomainExtras =
                task_copy<IBS_DOMAIN_EXTRA>({{first.get(), {4, task_copy<BYTE>({5, 0, 0, 0})}},
                                             {second.get(), {4, task_copy<BYTE>({6, 0, 0, 0})}}});
            // The record's references to the domains, released by its reader just as the blocks
            // are freed.
            first->AddRef();
            second->AddRef();
            if (with_modulator) {
                d.Modulator = remote.get();
                remote->AddRef();
            }
        };
        ASSERT_EQ(c.properties->Revert(), S_OK);
        c.show(
            [&](HWND page) {
                const std::vector<std::vector<std::u16string>> shown =
                    with_modulator
                        ? std::vector<std::vector<std::u16string>>{{u"Galaxy 19", u"type 5, 4 bytes"},
                                                                   {u"Telstar 14", u"type 6, 4 bytes"}}
                        : std::vector<std::vector<std::u16string>>{{u"Galaxy 19", u"N/A"},
                                                                   {u"Telstar 14", u"N/A"}};
                // The name comes from the domain and the text from the remote modulator's device
                // UI, which writes the first byte as the type: {5, 0, 0, 0} becomes "type 5, 4
                // bytes". Without a modulator the names are still there, but the blocks cannot be
                // read.
                EXPECT_EQ(c.ui.rows(page, IDC_EXTRAS), shown);
                c.ui.menu_answers.push_back(3);
                NMITEMACTIVATE click{};
                click.hdr = NMHDR{GetDlgItem(page, IDC_EXTRAS), IDC_EXTRAS, NM_RCLICK};
                click.iItem = 0;
                SendMessageW(page, WM_NOTIFY, IDC_EXTRAS, reinterpret_cast<LPARAM>(&click));
                EXPECT_EQ(c.ui.rows(page, IDC_EXTRAS).size(), 1u);
            },
            "S.A.S.");
        ASSERT_EQ(c.extension().written_policies.size(), 1u);
        // Removing needs no modulator: the second block is written in both runs, and the removed
        // row's block is gone.
        EXPECT_EQ(c.extension().written_policies[0].domain_extras,
                  (std::vector<std::vector<BYTE>>{{6, 0, 0, 0}}));
    }
}

// A domain that cannot be named stops the fill with its error under the list; the entries are kept.
TEST(onchannel_console_properties, a_domain_without_a_name_keeps_every_entry) {
    properties_case c;
    ASSERT_EQ(c.properties->Revert(), S_OK);
    std::string popup;
    c.show(
        [&](HWND page) {
            // The list is filled when the page is selected, so the error is already there when the
            // play begins.
            popup = c.ui.help.empty() ? "" : narrow(c.ui.help.back().text);
            EXPECT_TRUE(c.ui.rows(page, IDC_EXTRAS).empty());
        },
        "S.A.S.");
    EXPECT_FALSE(popup.empty());
    ASSERT_EQ(c.extension().written_policies.size(), 1u);
    // The list on the page is empty, yet the block is written back. Taking the empty list for the
    // entries when the page is left would delete the subnet's settings after a mere failure to
    // show them.
    EXPECT_EQ(c.extension().written_policies[0].domain_extras, std::vector<std::vector<BYTE>>{{42}});
}

} // namespace

namespace {

// A subnet whose remote modulator writes and edits 4-byte blocks, its home and policy blocks among them,
// with the parameter view registered in the process.
struct extra_case : properties_case {
    // The registration lasts as long as the case, so a sheet must be shown and closed within the
    // case's lifetime.
    parameter_view_registration view;
    com_ptr<fake_modulator> remote = make_object<fake_modulator>();
    extra_editors editors;

    extra_case() {
        // Routes the modulator's editors through the case, so that a test can reach the editor
        // made for a dialog in editors.made.
        remote->make_editor = [this](BYTE* block, ULONG size, IUnknown** editor) {
            return editors.make(block, size, editor);
        };
        // Takes the place of the callback set by the base constructor, and must do so before the
        // Revert below, which is the one time it is called.
        extension().give_policy = [this](IBS_SUBNET_DATA& d) {
            service_record(d, downlink.get());
            d.Modulator = remote.get();
            remote->AddRef();
            // service_record has already put blocks of two and three bytes here. They are freed
            // before being replaced, since the fake modulator handles blocks of four bytes and
            // refuses other sizes.
            CoTaskMemFree(d.Home.Extra.Data);
            d.Home.Extra = {4, task_copy<BYTE>({3, 1, 2, 0})};
            CoTaskMemFree(d.Policy.Extra.Data);
            d.Policy.Extra = {4, task_copy<BYTE>({4, 0, 0, 0})};
        };
        EXPECT_EQ(properties->Revert(), S_OK);
    }
};

} // namespace

// Runs six plays on each of two pages. The pointer to member picks which written block belongs to
// the page, so that one body checks both the home and the policy block.
TEST(onchannel_console_properties, the_home_and_policy_blocks_are_edited_in_the_modem_extra_dialog) {
    struct page_case {
        const char* title;
        int button;
        std::vector<BYTE> written_data::*block;
        std::vector<BYTE> stored;
        std::string shown;
    };
    const page_case pages[] = {
        {"In Band", IDC_HOME_EXTRA, &written_data::home_extra, {3, 1, 2, 0}, "type 3, 4 bytes"},
        {"Policy", IDC_MODEM, &written_data::policy_extra, {4, 0, 0, 0}, "type 4, 4 bytes"},
    };
    enum class play { ok, cancel, refused_apply, no_view, no_editor, no_extra_ui };
    struct edit_case {
        const char* name;
        play how;
        bool edited;
        const char* box; // the box shown, if any
        std::vector<std::string> view_calls;
    };
    // The view must be given its configuration before it is created, and must let go of it before
    // it is destroyed. The same calls are expected after OK, Cancel and a refused Apply, so
    // cleaning up does not depend on how the dialog ended.
    const std::vector<std::string> whole_view = {"SetConfiguration", "Create", "SetColumnWidths 112 112",
                                                 "SetConfiguration(null)", "Destroy"};
    const edit_case cases[] = {
        {"OK stores the block", play::ok, true, nullptr, whole_view},
        {"Cancel leaves it", play::cancel, false, nullptr, whole_view},
        {"a refused Apply keeps the dialog", play::refused_apply, false, "Apply Failed!", whole_view},
        {"no view: the dialog ends", play::no_view, false, "Edit advanced failed", {}},
        {"no editor: no dialog", play::no_editor, false, "Edit Advanced Failed!", {}},
        {"no extra UI: no dialog", play::no_extra_ui, false, "Edit Advanced Failed!", {}},
    };
    for (const page_case& p : pages)
        for (const edit_case& e : cases) {
            SCOPED_TRACE(std::string(p.title) + ": " + e.name);
            extra_case c;
            // Makes the view's creation fail as an unregistered class would; the editor is there,
            // but nothing can show it.
            if (e.how == play::no_view)
                c.view.views->refusal = REGDB_E_CLASSNOTREG;
            if (e.how == play::no_editor)
                c.editors.answer = E_NOTIMPL;
            int shown = 0;
            bool kept_after_refusal = false;
            c.ui.on_modal = [&](HWND dialog) {
                ASSERT_EQ(narrow(c.ui.text(dialog)), "Modem Extra");
                ++shown;
                ASSERT_EQ(c.editors.made.size(), 1u);
                fake_extra_editor& editor = *c.editors.made[0];
                // The editor gets its own view of the stored bytes before typed is set; a wrong
                // page's block would show up here as type 3 in place of 4, or the other way round.
                EXPECT_EQ(std::vector<BYTE>(editor.block, editor.block + editor.size), p.stored)
                    << "the editor over the block";
                editor.typed = {5, 6, 7, 8};
                if (e.how == play::refused_apply) {
                    editor.apply_answer = E_INVALIDARG;
                    // The refused Apply must leave the dialog in the list of open ones. The Cancel
                    // after it is needed to end the dialog, and must not try to apply again:
                    // applies stays at 1.
                    c.ui.click(dialog, IDOK);
                    const std::vector<HWND> open = c.ui.dialogs();
                    kept_after_refusal = std::find(open.begin(), open.end(), dialog) != open.end();
                    c.ui.click(dialog, IDCANCEL);
                    return;
                }
                c.ui.click(dialog, e.how == play::ok ? IDOK : IDCANCEL);
            };
            // Switched off before the sheet is shown, so the page cannot write the block as text
            // either; the checks of the text are left out for this play.
            if (e.how == play::no_extra_ui)
                c.remote->offers_extra_ui = false;
            std::string text_after;
            HRESULT dirty = S_FALSE;
            EXPECT_EQ(c.show(
                          [&](HWND page) {
                              EXPECT_TRUE(c.ui.enabled(GetDlgItem(page, p.button)));
                              if (e.how != play::no_extra_ui) {
                                  EXPECT_EQ(narrow(c.ui.text(page, IDC_EXTRA)), p.shown);
                              }
                              c.ui.click(page, p.button);
                              text_after = narrow(c.ui.text(page, IDC_EXTRA));
                              dirty = c.properties->IsDirty();
                          },
                          p.title),
                      S_OK);
            // A dialog whose view cannot be made ends before the operator sees it.
            const bool opens = e.how == play::ok || e.how == play::cancel || e.how == play::refused_apply;
            EXPECT_EQ(shown, opens ? 1 : 0);
            ASSERT_EQ(c.extension().written.size(), 1u);
            // The edited bytes differ from both stored blocks, so a block that was stored in spite
            // of Cancel or a failure would be seen. After OK the text follows the first byte:
            // "type 5, 4 bytes".
            const std::vector<BYTE> expected = e.edited ? std::vector<BYTE>{5, 6, 7, 8} : p.stored;
            EXPECT_EQ(c.extension().written[0].*p.block, expected);
            if (e.how != play::no_extra_ui) {
                EXPECT_EQ(text_after, e.edited ? "type 5, 4 bytes" : p.shown);
            }
            // A dialog that was opened and left without a stored block does not mark the sheet as
            // changed.
            EXPECT_EQ(dirty, e.edited ? S_OK : S_FALSE);
            EXPECT_EQ(c.view.views->calls, e.view_calls);
            if (e.how == play::refused_apply) {
                EXPECT_TRUE(kept_after_refusal) << "the dialog stays for another try";
                EXPECT_EQ(c.editors.made[0]->applies, 1);
            }
            if (e.box) {
                ASSERT_EQ(c.ui.boxes.size(), 1u);
                EXPECT_EQ(narrow(c.ui.boxes[0].caption), e.box);
            } else {
                EXPECT_TRUE(c.ui.boxes.empty());
            }
        }
}

TEST(onchannel_console_properties, the_modem_extra_dialog_places_the_view_over_its_frame) {
    extra_case c;
    HWND dialog_seen = nullptr;
    c.ui.on_modal = [&](HWND dialog) {
        dialog_seen = dialog;
        c.ui.click(dialog, IDCANCEL);
    };
    c.show([&](HWND page) { c.ui.click(page, IDC_HOME_EXTRA); }, "In Band");
    // Makes sure that the dialog did open; without it the area would hold no placement to check.
    ASSERT_TRUE(dialog_seen);
    // Frame 228 at (7, 7) sized 155 x 90 dialog units, two pixels each, in the dialog's coordinates.
    const RECT& area = c.view.views->area;
    // The right and bottom edges are position plus size, doubled: (7 + 155) * 2 is 324 and (7 +
    // 90) * 2 is 194.
    EXPECT_EQ(std::vector<LONG>({area.left, area.top, area.right, area.bottom}),
              (std::vector<LONG>{14, 14, 324, 194}));
}

// A row's block edited in "Modem Extra", by a double click or the menu's "Modify": the row's text and
// the written entry follow OK only.
TEST(onchannel_console_properties, the_sas_page_modifies_a_domains_block_in_the_modem_extra_dialog) {
    enum class play { ok, cancel };
    const struct {
        const char* name;
        UINT code;
        play how;
        bool with_modulator;
        bool edited;
        const char* box;
    } cases[] = {
        {"double click, OK", NM_DBLCLK, play::ok, true, true, nullptr},
        {"Modify, OK", NM_RCLICK, play::ok, true, true, nullptr},
        {"double click, Cancel", NM_DBLCLK, play::cancel, true, false, nullptr},
        {"no remote modulator", NM_DBLCLK, play::ok, false, false, "Operation Failed"},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        properties_case c;
        parameter_view_registration view;
        extra_editors editors;
        com_ptr<fake_domain> first = make_object<fake_domain>(), second = make_object<fake_domain>();
        first->name = u"Galaxy 19";
        second->name = u"Telstar 14";
        com_ptr<fake_modulator> remote = make_object<fake_modulator>();
        remote->make_editor = [&](BYTE* block, ULONG size, IUnknown** editor) {
            return editors.make(block, size, editor);
        };
        c.extension().give_policy = [&](IBS_SUBNET_DATA& d) {
            d.DomainExtraCount = 2;
            d.DomainExtras =
                task_copy<IBS_DOMAIN_EXTRA>({{first.get(), {4, task_copy<BYTE>({5, 0, 0, 0})}},
                                             {second.get(), {4, task_copy<BYTE>({6, 0, 0, 0})}}});
            first->AddRef();
            second->AddRef();
            if (e.with_modulator) {
                d.Modulator = remote.get();
                remote->AddRef();
            }
        };
        ASSERT_EQ(c.properties->Revert(), S_OK);
        std::vector<BYTE> editing;
        c.ui.on_modal = [&](HWND dialog) {
            ASSERT_EQ(narrow(c.ui.text(dialog)), "Modem Extra");
            ASSERT_EQ(editors.made.size(), 1u);
            fake_extra_editor& editor = *editors.made[0];
            editing.assign(editor.block, editor.block + editor.size);
            editor.typed = {7, 0, 0, 0};
            c.ui.click(dialog, e.how == play::ok ? IDOK : IDCANCEL);
        };
        std::vector<std::u16string> menu;
        std::vector<std::vector<std::u16string>> rows;
        HRESULT dirty = S_FALSE;
        c.show(
            [&](HWND page) {
                // A double click edits at once and shows no menu, so an answer is queued for the
                // right click only; 2 is Modify.
                if (e.code == NM_RCLICK)
                    c.ui.menu_answers.push_back(2);
                NMITEMACTIVATE click{};
                click.hdr = NMHDR{GetDlgItem(page, IDC_EXTRAS), IDC_EXTRAS, e.code};
                // The second row, so that an edit that went to the first entry by mistake would be
                // noticed.
                click.iItem = 1;
                SendMessageW(page, WM_NOTIFY, IDC_EXTRAS, reinterpret_cast<LPARAM>(&click));
                if (!c.ui.menus.empty())
                    menu = c.ui.menus[0].items;
                rows = c.ui.rows(page, IDC_EXTRAS);
                dirty = c.properties->IsDirty();
            },
            "S.A.S.");
        if (e.code == NM_RCLICK) {
            // On a row the menu offers all three commands, unlike a click beside the rows.
            EXPECT_EQ(menu, (std::vector<std::u16string>{u"Insert", u"Modify", u"Remove"}));
        }
        // Without a modulator no editor is made and the text stays "N/A", so there is no edited
        // block or row text to compare.
        if (e.with_modulator) {
            EXPECT_EQ(editing, (std::vector<BYTE>{6, 0, 0, 0})) << "the clicked row's block";
            EXPECT_EQ(rows[1][1], e.edited ? u"type 7, 4 bytes" : u"type 6, 4 bytes");
        }
        EXPECT_EQ(dirty, e.edited ? S_OK : S_FALSE);
        ASSERT_EQ(c.extension().written_policies.size(), 1u);
        // The first entry stays {5, 0, 0, 0} in each case; the second starts with 7 after OK and
        // with 6 otherwise.
        const std::vector<std::vector<BYTE>> written = {{5, 0, 0, 0},
                                                        {e.edited ? BYTE{7} : BYTE{6}, 0, 0, 0}};
        EXPECT_EQ(c.extension().written_policies[0].domain_extras, written);
        if (e.box) {
            ASSERT_EQ(c.ui.boxes.size(), 1u);
            EXPECT_EQ(narrow(c.ui.boxes[0].caption), e.box);
        } else {
            EXPECT_TRUE(c.ui.boxes.empty());
        }
    }
}

// Insert, from a right click below the rows: the frequency domain chosen below the server's root object
// (what is not a domain not offered), its block started from the modulator's default in "Modem Extra"; a
// new row only when both were confirmed, a domain listed already refused before its settings are asked.
TEST(onchannel_console_properties, the_sas_page_inserts_a_chosen_domain_with_its_default_block) {
    // Each case names the dialogs expected in order, which shows how far Insert got before it
    // stopped. The last case has no box text although a box is expected; there the caption alone
    // is checked.
    const struct {
        const char* name;
        bool with_modulator, with_root;
        const char16_t* pick; // null: the choice cancelled
        bool settings_ok;
        std::vector<std::string> dialogs;
        const char16_t* box; // under "Insert Failed!"
    } cases[] = {
        {"a new domain, confirmed",
         true,
         true,
         u"Telstar 14",
         true,
         {"Select Object", "Modem Extra"},
         nullptr},
        {"the choice cancelled", true, true, nullptr, true, {"Select Object"}, nullptr},
        {"the settings cancelled",
         true,
         true,
         u"Telstar 14",
         false,
         {"Select Object", "Modem Extra"},
         nullptr},
        {"a domain listed already",
         true,
         true,
         u"Galaxy 19",
         true,
         {"Select Object"},
         u"The selected frequency domain is already in the list!"},
        {"no remote modulator", false, true, u"Telstar 14", true, {}, u"Bad pointer"},
        {"a subnet without the server's services", true, false, u"Telstar 14", true, {}, nullptr},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        properties_case c;
        parameter_view_registration view;
        extra_editors editors;
        com_ptr<fake_domain> listed = make_object<fake_domain>(), other = make_object<fake_domain>();
        listed->name = u"Galaxy 19";
        other->name = u"Telstar 14";
        com_ptr<fake_modulator> remote = make_object<fake_modulator>();
        // The modulator has a name and lies below the root like the domains, but it is no slot
        // provider, so the choice must leave it out.
        remote->name = u"Modem";
        remote->make_editor = [&](BYTE* block, ULONG size, IUnknown** editor) {
            return editors.make(block, size, editor);
        };
        com_ptr<fake_root> root = make_object<fake_root>();
        root->name = u"Server";
        root->children = {static_cast<IKwsSlotProvider*>(listed.get()),
                          static_cast<IKwsSlotProvider*>(other.get()),
                          static_cast<IKwsIbModulator*>(remote.get())};
        // The subnet offers its services only when it has a root. Without one the query for them
        // fails, and there is nothing to choose from.
        if (e.with_root)
            c.subnet->root = static_cast<ui::INode2*>(root.get());
        c.extension().give_policy = [&](IBS_SUBNET_DATA& d) {
            d.DomainExtraCount = 1;
            d.DomainExtras =
                task_copy<IBS_DOMAIN_EXTRA>({{listed.get(), {4, task_copy<BYTE>({5, 0, 0, 0})}}});
            listed->AddRef();
            if (e.with_modulator) {
                d.Modulator = remote.get();
                remote->AddRef();
            }
        };
        ASSERT_EQ(c.properties->Revert(), S_OK);
        std::vector<std::string> dialogs;
        std::vector<std::u16string> offered;
        std::vector<BYTE> started;
        // Plays both dialogs, told apart by their caption: the choice of the domain comes first,
        // then the settings of its block.
        c.ui.on_modal = [&](HWND dialog) {
            dialogs.push_back(narrow(c.ui.text(dialog)));
            if (dialogs.back() == "Select Object") {
                for (const auto& row : c.ui.rows(dialog, IDC_SELECT_OBJECTS))
                    offered.push_back(row.empty() ? u"" : row[0]);
                const auto at = std::find(offered.begin(), offered.end(), e.pick ? e.pick : u"");
                // A name that is not offered also cancels, so that a failing test does not go on
                // to choose a row that does not exist. pick is tested first because null has no
                // text to look for.
                if (!e.pick || at == offered.end()) {
                    c.ui.click(dialog, IDCANCEL);
                    return;
                }
                c.ui.choose(dialog, IDC_SELECT_OBJECTS, static_cast<int>(at - offered.begin()));
                c.ui.click(dialog, IDOK);
            } else {
                ASSERT_EQ(editors.made.size(), 1u);
                fake_extra_editor& editor = *editors.made[0];
                // Taken before typed is set: these are the bytes the editor starts with, which
                // must come from the modulator's GetDefaultExtra, where the first byte is 9.
                started.assign(editor.block, editor.block + editor.size);
                editor.typed = {7, 0, 0, 0};
                c.ui.click(dialog, e.settings_ok ? IDOK : IDCANCEL);
            }
        };
        std::vector<std::u16string> menu;
        std::vector<std::vector<std::u16string>> rows;
        HRESULT dirty = S_FALSE;
        c.show(
            [&](HWND page) {
                c.ui.menu_answers.push_back(1);
                NMITEMACTIVATE click{};
                click.hdr = NMHDR{GetDlgItem(page, IDC_EXTRAS), IDC_EXTRAS, NM_RCLICK};
                // A click beside the rows, which is enough for Insert, as it needs no row.
                click.iItem = -1;
                SendMessageW(page, WM_NOTIFY, IDC_EXTRAS, reinterpret_cast<LPARAM>(&click));
                if (!c.ui.menus.empty())
                    menu = c.ui.menus[0].items;
                rows = c.ui.rows(page, IDC_EXTRAS);
                dirty = c.properties->IsDirty();
            },
            "S.A.S.");
        EXPECT_EQ(menu, std::vector<std::u16string>{u"Insert"});
        EXPECT_EQ(dialogs, e.dialogs);
        if (!e.dialogs.empty()) {
            EXPECT_EQ(offered, (std::vector<std::u16string>{u"Galaxy 19", u"Telstar 14"}));
        }
        if (e.dialogs.size() == 2) {
            EXPECT_EQ(started, (std::vector<BYTE>{9, 0, 0, 0})) << "the modulator's default block";
        }
        // Two dialogs mean that the domain was accepted; the row and the entry appear only if the
        // second one was confirmed too. Cancelling there must leave neither behind.
        const bool added = e.dialogs.size() == 2 && e.settings_ok;
        const std::u16string listed_text = e.with_modulator ? u"type 5, 4 bytes" : u"N/A";
        std::vector<std::vector<std::u16string>> shown = {{u"Galaxy 19", listed_text}};
        std::vector<std::vector<BYTE>> blocks = {{5, 0, 0, 0}};
        std::vector<IKwsSlotProvider*> domains = {listed.get()};
        if (added) {
            // The new row goes to the end, and its text comes from the edited block, type 7, and
            // not from the default it started with.
            shown.push_back({u"Telstar 14", u"type 7, 4 bytes"});
            blocks.push_back({7, 0, 0, 0});
            domains.push_back(other.get());
        }
        EXPECT_EQ(rows, shown);
        EXPECT_EQ(dirty, added ? S_OK : S_FALSE);
        // OK writes the record also after a failed Insert, then with the one entry that was read.
        ASSERT_EQ(c.extension().written_policies.size(), 1u);
        EXPECT_EQ(c.extension().written_policies[0].domain_extras, blocks);
        // Compares the providers themselves, which shows that the block was stored with the chosen
        // domain and not merely shown under its name.
        EXPECT_EQ(c.extension().written_policies[0].domains, domains);
        if (e.box || !e.with_root) {
            ASSERT_EQ(c.ui.boxes.size(), 1u);
            EXPECT_EQ(narrow(c.ui.boxes[0].caption), "Insert Failed!");
            if (e.box) {
                EXPECT_EQ(c.ui.boxes[0].text, e.box);
            }
        } else {
            EXPECT_TRUE(c.ui.boxes.empty());
        }
    }
}
