// Onchannel.ui's S.A.S. page in the real console: the real server with the subnet, bandwidth, in-band and
// PEL modules, in a network namespace of the test's own (the in-band listener takes its fixed port); a
// managed subnet whose in-band extension has an RT3180 unit's modulator and a block for one satellite, a
// frame opened through IFrame on the subnet. The page's list offers Insert on a right click, Insert opens the
// select-object dialog, browsed by double clicks, and the satellite listed already is refused; a double
// click on the row opens its block; a second satellite inserted through "Modem Extra" is stored by the
// sheet's OK, read back by the test. Every step is checked in the probe's dump and saved as a PNG
// (build/screenshots/onchannel_ui_console_test/<test>/).
// Skipped where no namespace can be made.
#include "inband_console.h"

#include <Onchannel/onchannel.h>
#include <inband/inband_subnet.h>
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <naming/subnet_moniker.h>
#include <subnet/subnet.h>
#include <system/object_service.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using inband_console::first_texts;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;
using krx::qt::testing::point;

// Frees what GetPolicy gave.
void free_policy(IBS_SUBNET_DATA& data) {
    if (data.Modulator)
        data.Modulator->Release();
    for (ULONG i = 0; data.DomainExtras && i < data.DomainExtraCount; ++i) {
        if (data.DomainExtras[i].Provider)
            data.DomainExtras[i].Provider->Release();
        CoTaskMemFree(data.DomainExtras[i].Extra.Data);
    }
    CoTaskMemFree(data.DomainExtras);
    CoTaskMemFree(data.Home.Extra.Data);
    if (data.Home.Modulator)
        data.Home.Modulator->Release();
    if (data.Home.Demodulator)
        data.Home.Demodulator->Release();
    CoTaskMemFree(data.Policy.Extra.Data);
    CoTaskMemFree(data.Policy.Applications);
    for (ULONG i = 0; data.Policy.Distribution && i < data.Policy.DistributionCount; ++i) {
        IBS_DISTRIBUTION_ENTRY& entry = data.Policy.Distribution[i];
        CoTaskMemFree(entry.Name);
        for (ULONG m = 0; entry.Members && m < entry.MemberCount; ++m)
            if (entry.Members[m])
                entry.Members[m]->Release();
        CoTaskMemFree(entry.Members);
    }
    CoTaskMemFree(data.Policy.Distribution);
    data = {};
}

// The S.A.S. page's list, and the select-object dialog's.
const std::string sas_list = "sheet/246";
const std::string objects = "Select Object/1007";

class sas_console : public inband_console::fixture {
protected:
    void SetUp() override {
        inband_console::fixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        krx::testing::program_result first;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            first = krx::testing::run_program("pel_manager_client",
                                              {"ryn:\\\\localhost", "write", "1", "LocalAddress=127.0.0.1"},
                                              {}, environment());
            return first.exit_code == 0;
        })) << first.err;
    }

    template <class T>
    com_ptr<T> service(REFCLSID id, REFIID iid) {
        com_ptr<IUnknown> root;
        std::string step;
        com_ptr<T> found;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", root, &step)) ||
                FAILED(root->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(services->QueryService(id, iid, found.put_void()));
        })) << step;
        return found;
    }

    // A satellite with a transponder and an antenna, made by bandwidth_client: a frequency domain.
    com_ptr<IKwsSlotProvider> make_satellite(const std::string& name) {
        const auto made = krx::testing::run_program(
            "bandwidth_client", {"ryn:\\\\localhost", "segment", name}, {}, environment());
        EXPECT_EQ(made.exit_code, 0) << made.err << server().err();
        const std::size_t at = made.out.find("satellite ");
        if (at == std::string::npos)
            return {};
        const std::string moniker = made.out.substr(at + 10, made.out.find('\n', at) - at - 10);
        com_ptr<IKwsSlotProvider> satellite;
        std::string step;
        EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\" + krx::platform::to_utf16(moniker),
                                          satellite, &step),
                  S_OK)
            << step << " " << moniker;
        return satellite;
    }

    // The RT3180 unit at 127.0.0.2, as "Create Modem Router" makes it, and its modulator.
    com_ptr<IKwsIbModulator> make_modulator() {
        auto manager = service<IManagerX>(CLSID_PelManager, IID_IManagerX);
        if (!manager)
            return {};
        std::u16string name = u"Remote 2";
        RT3180_DATA data{name.data(), 0, 1, 0x7F000002, 0xFFFFFF00, 0, 90000};
        com_ptr<IRT3180Unit> made;
        EXPECT_EQ(manager->CreateRT3180(&data, made.put()), S_OK);
        com_ptr<IKwsIbModulator> modulator;
        std::string step;
        EXPECT_EQ(krx::testing::bind_name(u"ryn:\\\\localhost\\pel:rt3180-127.0.0.2,1,0", modulator, &step),
                  S_OK)
            << step;
        return modulator;
    }

    // The managed subnet 10.9.0.0/16 with its in-band extension: the modulator, and the satellite's block.
    com_ptr<IManagedSubnet> make_subnet(IKwsIbModulator* modulator, IKwsSlotProvider* domain) {
        auto manager = service<ISubnetManager>(CLSID_SubnetManager, IID_ISubnetManager);
        if (!manager)
            return {};
        SUBNETINIT init{};
        init.Address = {0x0A090000, 0xFFFF0000};
        com_ptr<IManagedSubnet> subnet;
        EXPECT_EQ(manager->CreateSubnet(&init, subnet.put()), S_OK);
        com_ptr<IOnchannelSubnet> inband;
        if (!subnet ||
            FAILED(subnet->CreateExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, inband.put_void()))) {
            ADD_FAILURE() << "CreateExtension";
            return {};
        }
        IBS_SUBNET_DATA data{};
        EXPECT_EQ(inband->GetPolicy(&data), S_OK);
        // Kept by this test: what GetPolicy gave is freed below with the test's own pointers put back.
        IKwsIbModulator* given = data.Modulator;
        const ULONG given_count = data.DomainExtraCount;
        IBS_DOMAIN_EXTRA* given_extras = data.DomainExtras;
        // An RT3180 carrier's block: ':', modulation 1, code rate 1, FEC type 1.
        BYTE block[4] = {':', 1, 1, 1};
        IBS_DOMAIN_EXTRA extra{domain, KWS_EXTRA{sizeof block, block}};
        data.Modulator = modulator;
        data.DomainExtraCount = 1;
        data.DomainExtras = &extra;
        EXPECT_EQ(inband->SetPolicy(&data), S_OK);
        data.Modulator = given;
        data.DomainExtraCount = given_count;
        data.DomainExtras = given_extras;
        free_policy(data);
        return subnet;
    }

    // A double click on the row of the list named, at its text.
    bool double_click_row(const std::string& list, const std::string& row) {
        const widget_node* shown = probe().last_dump().find(list);
        if (!shown)
            return false;
        for (const auto& r : shown->rows)
            if (!r.texts.empty() && r.texts[0] == row) {
                click_options twice;
                twice.double_click = true;
                twice.at = point{r.geometry.x - shown->geometry().x + 20,
                                 r.geometry.y - shown->geometry().y + r.geometry.height / 2};
                return probe().click(list, twice).ok;
            }
        ADD_FAILURE() << "no row " << row << " in " << list;
        return false;
    }
};

// The page lists the satellite with its block as pelc writes it; a right click below the rows offers Insert
// alone. Insert's dialog lists the server's services; cancelled, it leaves the list and the page as they
// were; browsed by double clicks down to the satellite, its choice is refused under "Insert Failed!". A
// double click on the row opens its block in "Modem Extra", and Cancel there changes nothing. Insert of a
// second satellite confirmed in "Modem Extra" lists it, and the sheet's OK stores both blocks.
TEST_F(sas_console, insert_refuses_a_listed_domain_and_stores_a_new_one) {
    com_ptr<IKwsSlotProvider> satellite = make_satellite("Segment bird");
    ASSERT_TRUE(satellite);
    com_ptr<IKwsSlotProvider> second = make_satellite("Second bird");
    ASSERT_TRUE(second);
    com_ptr<IKwsIbModulator> modulator = make_modulator();
    ASSERT_TRUE(modulator);
    com_ptr<IManagedSubnet> subnet = make_subnet(modulator.get(), satellite.get());
    ASSERT_TRUE(subnet);
    ASSERT_TRUE(frame_on(subnet.get()));
    std::string node;
    ASSERT_TRUE(wait_for(
        [&](const widget_tree& t) {
            const auto tree = first_texts(t.find("frame/tree/tree-view"));
            if (tree.size() != 1)
                return false;
            node = tree[0];
            return true;
        },
        "the subnet's node"));
    save("opened");

    ASSERT_TRUE(open_menu_with("frame/top-bar", {.button = mouse_button::right, .item = node}, "Properties"));
    ASSERT_TRUE(probe().choose("Properties"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.find("sheet/tabs") != nullptr; }, "the sheet"));
    // To the last page, a page at a time.
    for (int page = 0; page < 8 && probe().last_dump().find("sheet/tabs")->text() != "S.A.S."; ++page) {
        const std::string before = probe().last_dump().find("sheet/tabs")->text();
        ASSERT_TRUE(probe().key("sheet/tabs", "Ctrl+Tab"));
        ASSERT_TRUE(wait_for([&](const widget_tree& t) { return t.find("sheet/tabs")->text() != before; },
                             "the next page"));
    }
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find(sas_list);
            return t.find("sheet/tabs")->text() == "S.A.S." && list && list->visible() &&
                   list->rows.size() == 1;
        },
        "the S.A.S. page with its row"));
    const auto& row = probe().last_dump().find(sas_list)->rows[0];
    ASSERT_EQ(row.texts.size(), 2u);
    EXPECT_EQ(row.texts[0], "Segment bird");
    EXPECT_NE(row.texts[1], "N/A") << "the block as the modulator's UI writes it";
    const std::string settings = row.texts[1];
    save("sas-page", "sheet");

    // Below the rows: Insert alone.
    click_options below;
    below.button = mouse_button::right;
    {
        const auto* list = probe().last_dump().find(sas_list);
        below.at = point{40, list->geometry().height - 10};
    }
    ASSERT_TRUE(probe().click(sas_list, below));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the list's menu"));
    {
        std::vector<std::string> entries;
        for (const auto& entry : popup(probe().last_dump())->entries)
            entries.push_back(entry.separator ? "-" : entry.text);
        EXPECT_EQ(entries, std::vector<std::string>{"Insert"});
    }
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Insert"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* list = t.find(objects);
            return list && list->visible() && !list->rows.empty();
        },
        "the select-object dialog with the server's services"));
    EXPECT_EQ(probe().last_dump().find("Select Object/1010")->text(), "Frequency Domain");
    save("select", "Select Object");

    // Cancelled: no failure, nothing added.
    ASSERT_TRUE(probe().click("Select Object/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Select Object"); }, "the dialog closed"));
    auto unchanged = [&](const widget_tree& t) {
        EXPECT_EQ(t.window("Insert Failed!"), nullptr);
        ASSERT_EQ(t.find(sas_list)->rows.size(), 1u);
        EXPECT_EQ(t.find(sas_list)->rows[0].texts, (std::vector<std::string>{"Segment bird", settings}));
        EXPECT_FALSE(t.find("sheet/apply")->enabled()) << "nothing changed";
    };
    unchanged(probe().last_dump());

    // Insert from the menu below the rows, to the select-object dialog with the server's services.
    auto insert_from_menu = [&](const char* what) {
        ASSERT_TRUE(probe().click(sas_list, below));
        ASSERT_TRUE(wait_for([](const widget_tree& t) { return popup(t) != nullptr; }, "the list's menu"));
        ASSERT_TRUE(probe().choose("Insert"));
        ASSERT_TRUE(wait_for(
            [](const widget_tree& t) {
                const auto* list = t.find(objects);
                return list && list->visible() && !list->rows.empty();
            },
            what));
    };
    // Down to both satellites by a double click on the bandwidth service.
    auto open_bandwidth_service = [&] {
        const auto rows = first_texts(probe().last_dump().find(objects));
        ASSERT_TRUE(double_click_row(objects, "Tarnwick Bandwidth Management Service"))
            << probe().last_dump().text;
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto now = first_texts(t.find(objects));
                return now != rows && std::find(now.begin(), now.end(), "Segment bird") != now.end() &&
                       std::find(now.begin(), now.end(), "Second bird") != now.end();
            },
            "the satellites under the bandwidth service"));
    };

    // Again, down the containers by double clicks to the satellite, chosen by one more: refused.
    ASSERT_NO_FATAL_FAILURE(insert_from_menu("the select-object dialog again"));
    ASSERT_NO_FATAL_FAILURE(open_bandwidth_service());
    EXPECT_EQ(probe().last_dump().find("Select Object/1013")->text(), "") << "nothing chosen by opening";
    save("domains", "Select Object");
    ASSERT_TRUE(double_click_row(objects, "Segment bird"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("Insert Failed!") != nullptr; }, "the refusal"));
    EXPECT_EQ(probe().last_dump().find("Insert Failed!/qt_msgbox_label")->text(),
              "The selected frequency domain is already in the list!");
    EXPECT_EQ(probe().last_dump().window("Select Object"), nullptr) << "the choice made";
    save("refused", "Insert Failed!");
    ASSERT_TRUE(probe().click("Insert Failed!/1"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("Insert Failed!"); }, "the box closed"));
    unchanged(probe().last_dump());
    save("after", "sheet");

    // A double click on the row opens its block in "Modem Extra".
    ASSERT_TRUE(double_click_row(sas_list, "Segment bird"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Modem Extra") != nullptr; },
                         "the row's block in Modem Extra"));
    save("modem-extra", "Modem Extra");
    ASSERT_TRUE(probe().click("Modem Extra/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("Modem Extra"); }, "Modem Extra closed"));
    unchanged(probe().last_dump());

    // The second satellite, not listed yet: its block opens in "Modem Extra" from the modulator's default,
    // and OK there lists it.
    ASSERT_NO_FATAL_FAILURE(insert_from_menu("the select-object dialog a third time"));
    ASSERT_NO_FATAL_FAILURE(open_bandwidth_service());
    ASSERT_TRUE(double_click_row(objects, "Second bird"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return t.window("Modem Extra") != nullptr; },
                         "the new block in Modem Extra"));
    EXPECT_EQ(probe().last_dump().window("Insert Failed!"), nullptr);
    save("new-modem-extra", "Modem Extra");
    ASSERT_TRUE(probe().click("Modem Extra/1"));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) { return !t.window("Modem Extra") && t.find(sas_list)->rows.size() == 2; },
        "the new row"));
    std::string added;
    {
        const widget_tree& t = probe().last_dump();
        EXPECT_EQ(t.window("Insert Failed!"), nullptr);
        EXPECT_EQ(first_texts(t.find(sas_list)), (std::vector<std::string>{"Segment bird", "Second bird"}));
        const auto& new_row = t.find(sas_list)->rows[1];
        ASSERT_EQ(new_row.texts.size(), 2u);
        added = new_row.texts[1];
        EXPECT_NE(added, "N/A") << "the default block as the modulator's UI writes it";
        EXPECT_EQ(t.find(sas_list)->rows[0].texts[1], settings);
        EXPECT_TRUE(t.find("sheet/apply")->enabled());
    }
    save("inserted", "sheet");
    ASSERT_TRUE(probe().click("sheet/ok"));
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("sheet"); }, "the sheet closed by OK"));

    // The server holds both blocks: the first as it was, the new one from the modulator's default.
    com_ptr<IOnchannelSubnet> inband;
    ASSERT_EQ(subnet->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, inband.put_void()), S_OK);
    IBS_SUBNET_DATA stored{};
    ASSERT_EQ(inband->GetPolicy(&stored), S_OK);
    auto identity = [](IUnknown* object) {
        com_ptr<IUnknown> unknown;
        if (object)
            object->QueryInterface(IID_IUnknown, unknown.put_void());
        return unknown.get();
    };
    std::vector<std::vector<BYTE>> first, inserted;
    for (ULONG i = 0; stored.DomainExtras && i < stored.DomainExtraCount; ++i) {
        const IBS_DOMAIN_EXTRA& extra = stored.DomainExtras[i];
        std::vector<BYTE> block(extra.Extra.Data, extra.Extra.Data + extra.Extra.Size);
        if (identity(extra.Provider) == identity(satellite.get()))
            first.push_back(block);
        else if (identity(extra.Provider) == identity(second.get()))
            inserted.push_back(block);
    }
    EXPECT_EQ(stored.DomainExtraCount, 2u);
    free_policy(stored);
    EXPECT_EQ(first, (std::vector<std::vector<BYTE>>{{':', 1, 1, 1}}));
    ASSERT_EQ(inserted.size(), 1u);
    ASSERT_FALSE(inserted[0].empty());
    EXPECT_EQ(inserted[0][0], ':') << "an RT3180 carrier's block";
}

} // namespace
