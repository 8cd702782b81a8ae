// subnet-console in the real console: the real server with the subnet service, two subnets declared over
// the proxy (one named), and a frame opened on the subnet manager through IFrame; its view lists them as
// the plug-in names them, the manager's menu offers its two commands and "Declare Subnet" opens "New
// Subnet", cancelled. Every step checked in the probe's dump and saved as a PNG
// (build/screenshots/subnet_ui_console_test/<test>/).
#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarnview_testing;
using krx::com::com_ptr;
using krx::qt::testing::click_options;
using krx::qt::testing::mouse_button;

class subnets_console : public console_harness {
protected:
    std::vector<std::string> services() const override { return {"Tallog", "Subnet", "UiTestTree"}; }
    void SetUp() override {
        console_harness::SetUp();
        if (HasFatalFailure())
            return;
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/subnet_ui.list";
        std::ofstream(list) << "subnet-console.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
    }

    com_ptr<ISubnetManager> manager() {
        com_ptr<ISubnetManager> found;
        std::string step;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IObjectService> service;
            com_ptr<IServiceProvider> services;
            if (FAILED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) ||
                FAILED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
                return false;
            step = "QueryService";
            return SUCCEEDED(
                services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, found.put_void()));
        })) << step;
        return found;
    }
};

TEST_F(subnets_console, the_tree_names_the_subnets_and_the_managers_menu_opens_new_subnet) {
    com_ptr<ISubnetManager> subnets = manager();
    ASSERT_TRUE(subnets);
    for (ULONG address : {0x0A010200u, 0xC0A80000u}) {
        SUBNETINIT init{};
        init.Address = {address, address == 0x0A010200u ? 0xFFFFFF00u : 0xFFFF0000u};
        com_ptr<IManagedSubnet> made;
        ASSERT_EQ(subnets->CreateSubnet(&init, made.put()), S_OK) << krx::testing::error_description();
        if (address == 0xC0A80000u) {
            std::u16string name = u"Harbour";
            SUBNETDATA data{name.data(), 0, nullptr};
            ASSERT_EQ(made->WriteData(&data), S_OK);
        }
    }
    com_ptr<IFrame> frame = create_frame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Open(subnets.get()), S_OK);
    ASSERT_EQ(frame->ShowTree(TRUE), S_OK);
    ASSERT_EQ(frame->Show(TRUE), S_OK);
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const widget_node* tree = t.find("frame/tree/tree-view");
            const widget_node* list = t.find("frame/view/list-view");
            return tree && tree->row("Subnet Manager") && list && list->row("10.1.2.0/24") &&
                   list->row("Harbour");
        },
        "the manager in the tree, its two subnets in the view"));
    save("tree");

    click_options right;
    right.button = mouse_button::right;
    right.item = "Subnet Manager";
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, "Declare Subnet"));
    std::vector<std::string> entries;
    for (const auto& entry : popup(probe().last_dump())->entries)
        entries.push_back(entry.separator ? "-" : entry.text);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Populate Subnets"), entries.end());
    save("menu", "popup");
    ASSERT_TRUE(probe().choose("Declare Subnet"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("New Subnet") && t.find("New Subnet/201"); },
                 "New Subnet"));
    save("new-subnet", "New Subnet");
    ASSERT_TRUE(probe().click("New Subnet/2"));
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return !t.window("New Subnet"); }, "New Subnet cancelled"));
    com_ptr<IManagedSubnet> none;
    EXPECT_NE(subnets->FindSubnet(0, 0, none.put()), S_OK) << "cancelled: nothing declared";
}

} // namespace
