// A site's properties object and its General page over a fake site, the fake backend playing the user of
// the sheet: what Revert reads and the page shows, what typed fields store, a field refused under itself,
// the exact position kept through a rename, and Apply's dynamic position property.
#include "network_fakes.h"

#include <panekit/testing/sheet.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/htmlhelp.h>
#include <win/prsht.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace network_testing;

constexpr int IDC_SITE_NAME = 201, IDC_SITE_LATITUDE = 202, IDC_SITE_LONGITUDE = 203, IDC_SITE_DYNAMIC = 204,
              IDC_SITE_GPS_NAME = 205, IDC_SITE_GPS_CHOOSE = 206, IDC_SITE_HEADING = 207;

class network_console_site_page : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin().module, nullptr) << KRX_NETWORK_CONSOLE;
        site->name = u"Hub";
        site_part = std::make_unique<part>(plugin(), CLSID_Site, static_cast<ISite*>(site.get()));
        ASSERT_EQ(site_part->made, S_OK);
    }

    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> made;
        EXPECT_EQ(site_part->as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr,
                                                                                       made.put()),
                  S_OK);
        if (made) {
            EXPECT_EQ(made->Revert(), S_OK);
        }
        return made;
    }

    // The page of p in a sheet with the user's part played by play; Apply as the host does when the sheet
    // closed by OK with a change. False when it did not close by OK.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play,
              HRESULT* applied = nullptr) {
        return panekit::testing::run_sheet(ui, p, play, {.caption = u"Hub Properties"}, applied);
    }

    std::vector<std::u16string> fields(HWND page) {
        std::vector<std::u16string> all;
        for (int id :
             {IDC_SITE_NAME, IDC_SITE_LATITUDE, IDC_SITE_LONGITUDE, IDC_SITE_HEADING, IDC_SITE_GPS_NAME})
            all.push_back(ui.text(page, id));
        return all;
    }
    bool source_enabled(HWND page) {
        const bool name = ui.enabled(GetDlgItem(page, IDC_SITE_GPS_NAME));
        EXPECT_EQ(ui.enabled(GetDlgItem(page, IDC_SITE_GPS_CHOOSE)), name);
        return name;
    }

    krx::ui::testing::fake_backend ui;
    com_ptr<fake_site> site = make_object<fake_site>();
    std::unique_ptr<part> site_part;
};

TEST_F(network_console_site_page, the_page_shows_what_revert_read) {
    {
        // No position, no dynamic position.
        auto p = properties();
        EXPECT_EQ(p->IsDirty(), S_FALSE);
        HPROPSHEETPAGE none[1] = {};
        UINT room = 0;
        EXPECT_EQ(p->GetPages(&room, none), E_UNEXPECTED);
        EXPECT_TRUE(show(p.get(), [&](HWND page) {
            EXPECT_EQ(ui.text(page), u"General");
            EXPECT_EQ(fields(page), (std::vector<std::u16string>{u"Hub", u"0.0°N", u"0.0°E", u"0.0°", u""}));
            EXPECT_EQ(ui.check(page, IDC_SITE_DYNAMIC), static_cast<UINT>(BST_UNCHECKED));
            EXPECT_FALSE(source_enabled(page));
        }));
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling the page changes nothing";
    }
    // Placed in the south-west, dynamic with a source that has no UI to name it.
    site->place(-12'500'000, -7'049'999, -3'000'000);
    site->dynamic = make_object<fake_dynamic_position>();
    site->dynamic->source = make_object<fake_gps>();
    auto p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) {
        EXPECT_EQ(fields(page),
                  (std::vector<std::u16string>{u"Hub", u"12.5°S", u"7.0°W", u"-3.0°", u"unknown"}));
        EXPECT_EQ(ui.check(page, IDC_SITE_DYNAMIC), static_cast<UINT>(BST_CHECKED));
        EXPECT_TRUE(source_enabled(page));
        ui.click(page, IDC_SITE_DYNAMIC);
        EXPECT_FALSE(source_enabled(page));
        ui.click(page, IDC_SITE_DYNAMIC);
        EXPECT_TRUE(source_enabled(page));
    }));
    // A refused name read fails the revert with the service's text.
    site->name_answer = E_ACCESSDENIED;
    EXPECT_EQ(p->Revert(), E_ACCESSDENIED);
}

TEST_F(network_console_site_page, a_rename_keeps_the_exact_position_and_typed_fields_store_theirs) {
    site->place(12'345'678, -98'765'432, 1'234'567);
    {
        auto p = properties();
        EXPECT_TRUE(show(p.get(), [&](HWND page) { ui.type(page, IDC_SITE_NAME, u"Hub East"); }));
        EXPECT_EQ(site->names_set, std::vector<std::u16string>{u"Hub East"});
        EXPECT_EQ(site->values(), (std::vector<LONG>{12'345'678, -98'765'432, 1'234'567}));
        EXPECT_EQ(site->dynamic_creations + site->dynamic_removals, 0);
    }
    const struct {
        int field;
        std::u16string text;
        std::vector<LONG> stored;
    } cases[] = {
        {IDC_SITE_LATITUDE, u"12.5°S", {-12'500'000, -98'765'432, 1'234'567}},
        {IDC_SITE_LATITUDE, u"45 s", {-45'000'000, -98'765'432, 1'234'567}},
        {IDC_SITE_LONGITUDE, u"10.04E", {12'345'678, 10'040'000, 1'234'567}},
        {IDC_SITE_HEADING, u"270.5", {12'345'678, -98'765'432, 270'500'000}},
        {IDC_SITE_HEADING, u"north", {12'345'678, -98'765'432, 0}},
    };
    for (const auto& c : cases) {
        site->place(12'345'678, -98'765'432, 1'234'567);
        auto p = properties();
        EXPECT_TRUE(show(p.get(), [&](HWND page) { ui.type(page, c.field, c.text); }));
        EXPECT_EQ(site->values(), c.stored) << c.field;
    }
    // Shown again as the page gives it.
    site->place(0, 10'040'000, 0);
    auto p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) { EXPECT_EQ(ui.text(page, IDC_SITE_LONGITUDE), u"10.0°E"); }));
}

TEST_F(network_console_site_page, a_field_that_does_not_read_keeps_the_user_on_the_page_under_it) {
    site->place(1'000'000, 2'000'000, 0);
    const struct {
        int field;
        std::u16string text, error;
    } cases[] = {
        {IDC_SITE_LATITUDE, u"45", u"must specify north or south"},
        {IDC_SITE_LONGITUDE, u"10.0", u"must specifify east or west"},
        {IDC_SITE_LONGITUDE, u"3000E", u"integer overflow"},
        {IDC_SITE_HEADING, u"1e12", u"integer overflow"},
    };
    for (const auto& c : cases) {
        auto p = properties();
        ui.help.clear();
        EXPECT_FALSE(show(p.get(), [&](HWND page) {
            ui.type(page, c.field, c.text);
            EXPECT_FALSE(krx::ui::press_button(GetParent(page), PSBTN_OK));
            ASSERT_FALSE(ui.help.empty());
            const auto& shown = ui.help.back();
            RECT rect{};
            GetWindowRect(GetDlgItem(page, c.field), &rect);
            EXPECT_EQ(shown.command, static_cast<UINT>(HH_DISPLAY_TEXT_POPUP));
            EXPECT_EQ(shown.text, c.error);
            EXPECT_EQ(shown.popup.pt.x, (rect.left + rect.right) / 2);
            EXPECT_EQ(shown.popup.pt.y, rect.bottom + 4);
            EXPECT_EQ(ui.focus(), GetDlgItem(page, c.field));
        })) << c.field;
        EXPECT_EQ(site->position_writes, 0) << "nothing written before Apply";
    }
}

TEST_F(network_console_site_page, apply_creates_keeps_or_removes_the_dynamic_position) {
    // Checking "Dynamic" creates the property with the held source (none yet).
    auto p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) { ui.click(page, IDC_SITE_DYNAMIC); }));
    EXPECT_EQ(site->dynamic_creations, 1);
    ASSERT_TRUE(site->dynamic);
    EXPECT_EQ(site->dynamic->sets, 1);
    EXPECT_EQ(site->position_writes, 1) << "the position is written with it";

    // Applied again with "Dynamic" still checked: kept, its source set again.
    auto held = site->dynamic;
    held->source = make_object<fake_gps>();
    IGpsSource* source = held->source.get();
    p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) { ui.type(page, IDC_SITE_NAME, u"Mobile"); }));
    EXPECT_EQ(site->dynamic_creations, 1);
    EXPECT_EQ(site->dynamic.get(), held.get());
    EXPECT_EQ(held->sets, 2);
    EXPECT_EQ(held->source.get(), source);

    // Unchecked: removed.
    p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) { ui.click(page, IDC_SITE_DYNAMIC); }));
    EXPECT_EQ(site->dynamic_removals, 1);
    EXPECT_FALSE(site->dynamic);

    // A refused source ends the apply there: name and position stay written.
    site->dynamic = make_object<fake_dynamic_position>();
    site->dynamic->set_answer = E_INVALIDARG;
    p = properties();
    HRESULT applied = S_OK;
    EXPECT_TRUE(show(
        p.get(), [&](HWND page) { ui.type(page, IDC_SITE_LATITUDE, u"1N"); }, &applied));
    EXPECT_EQ(applied, E_INVALIDARG);
    EXPECT_EQ(site->values()[0], 1'000'000);
    EXPECT_EQ(site->names_set.back(), u"Mobile");
    EXPECT_EQ(p->IsDirty(), S_OK) << "a failed apply leaves the copy dirty";
}

} // namespace
