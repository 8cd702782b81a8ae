// The subnet tree through the manager: creation with adoption, destruction with promotion, look-ups, the
// keys that move with them and the events fired.
#include "subnet_fakes.h"

#include <modulekit/log.h>

namespace subnet_test {
namespace {

const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Subnet";

class subnet_tree : public manager_fixture {
protected:
    subnet_tree() {
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
    }
};

TEST_F(subnet_tree, a_containing_subnet_adopts_and_destroy_promotes) {
    auto events = make_object<event_recorder>();
    events->advise(static_cast<ISubnetManager*>(manager.get()));
    create(ip(10, 1, 0, 0), ip(255, 255, 0, 0));
    create(ip(10, 2, 0, 0), ip(255, 255, 0, 0));
    EXPECT_EQ(events->wait_for(2),
              (std::vector<std::string>{"Inserted 10.1.0.0:255.255.0.0", "Inserted 10.2.0.0:255.255.0.0"}));
    auto big = create(ip(10, 0, 0, 0), ip(255, 0, 0, 0));
    EXPECT_EQ(events->wait_for(5),
              (std::vector<std::string>{"Inserted 10.0.0.0:255.0.0.0", "Inserted 10.1.0.0:255.255.0.0",
                                        "Inserted 10.2.0.0:255.255.0.0", "Removed 10.1.0.0:255.255.0.0",
                                        "Removed 10.2.0.0:255.255.0.0"}));
    EXPECT_EQ(top_level(), (std::vector<std::string>{"10.0.0.0:255.0.0.0"}));
    EXPECT_EQ(registry_sub_keys(module_key), (std::vector<std::u16string>{u"10.0.0.0:255.0.0.0"}));
    EXPECT_EQ(registry_sub_keys(module_key + u"\\10.0.0.0:255.0.0.0\\Subnets"),
              (std::vector<std::u16string>{u"10.1.0.0:255.255.0.0", u"10.2.0.0:255.255.0.0"}));

    // A deeper subnet goes under the deepest covering one.
    create(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    EXPECT_TRUE(registry_key_exists(module_key +
                                    u"\\10.0.0.0:255.0.0.0\\Subnets\\10.1.0.0:255.255.0.0\\Subnets\\10.1.2.0:"
                                    u"255.255.255.0"));

    auto more = make_object<event_recorder>();
    more->advise(static_cast<ISubnetManager*>(manager.get()));
    ASSERT_EQ(big->Destroy(), S_OK);
    EXPECT_EQ(more->wait_for(3),
              (std::vector<std::string>{"Inserted 10.1.0.0:255.255.0.0", "Inserted 10.2.0.0:255.255.0.0",
                                        "Removed 10.0.0.0:255.0.0.0"}));
    EXPECT_EQ(top_level(), (std::vector<std::string>{"10.1.0.0:255.255.0.0", "10.2.0.0:255.255.0.0"}));
    EXPECT_EQ(registry_sub_keys(module_key),
              (std::vector<std::u16string>{u"10.1.0.0:255.255.0.0", u"10.2.0.0:255.255.0.0"}));
    EXPECT_TRUE(registry_key_exists(module_key + u"\\10.1.0.0:255.255.0.0\\Subnets\\10.1.2.0:255.255.255.0"));

    // A subnet out of the tree refuses what would write its key again.
    com_ptr<ISubnetManager> none;
    EXPECT_EQ(big->GetManager(none.put()), E_UNEXPECTED);
    WCHAR name[] = u"gone";
    SUBNETDATA data{name, 0, nullptr};
    EXPECT_EQ(big->WriteData(&data), E_UNEXPECTED);
    com_ptr<IUnknown> extension;
    EXPECT_EQ(big->CreateExtension(CLSID_RecordingExtension, IID_IUnknown, extension.put_void()),
              E_UNEXPECTED);
    EXPECT_EQ(big->DestroyExtension(CLSID_RecordingExtension), E_UNEXPECTED);
    EXPECT_EQ(big->Destroy(), E_UNEXPECTED);
    EXPECT_TRUE(extension_calls().empty());
    EXPECT_FALSE(registry_key_exists(module_key + u"\\10.0.0.0:255.0.0.0"));
}

TEST_F(subnet_tree, look_ups_and_their_failures) {
    auto top = create(ip(10, 0, 0, 0), ip(255, 0, 0, 0));
    create(ip(10, 1, 0, 0), ip(255, 255, 0, 0));
    ROUTE route{ip(10, 1, 9, 0), ip(255, 255, 255, 0)};
    WCHAR name[] = u"";
    SUBNETDATA data{name, 1, &route};
    ASSERT_EQ(top->WriteData(&data), S_OK);

    struct row {
        ULONG host;
        const char* found;
    };
    const row rows[] = {
        {ip(10, 1, 2, 3), "10.1.0.0:255.255.0.0"},
        {ip(10, 1, 9, 3), "10.0.0.0:255.0.0.0"}, // the route of the top-level subnet wins over its child
        {ip(10, 7, 0, 1), "10.0.0.0:255.0.0.0"},
    };
    for (const row& r : rows) {
        com_ptr<IManagedSubnet> found;
        ASSERT_EQ(subnets->QuerySubnet(r.host, found.put()), S_OK);
        EXPECT_EQ(subnet_name(found.get()), r.found);
    }
    com_ptr<IManagedSubnet> found;
    EXPECT_EQ(subnets->QuerySubnet(ip(11, 0, 0, 1), found.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"No subnet found that contains the specified address");
    EXPECT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 255, 0), found.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Subnet does not exist");
    EXPECT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 0, 0), found.put()), S_OK);
    EXPECT_EQ(subnet_name(found.get()), "10.1.0.0:255.255.0.0");

    SUBNETINIT init{};
    init.Address = {ip(10, 1, 0, 0), ip(255, 255, 0, 0)};
    EXPECT_EQ(subnets->CreateSubnet(&init, found.put()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Subnet already exists");
    EXPECT_EQ(subnets->CreateSubnet(&init, nullptr), E_POINTER);
    EXPECT_EQ(subnets->FindSubnet(ip(10, 1, 0, 0), ip(255, 255, 0, 0), nullptr), E_POINTER);
    EXPECT_EQ(subnets->QuerySubnet(ip(10, 1, 0, 0), nullptr), E_POINTER);
}

TEST_F(subnet_tree, write_data_stores_and_logs_and_refuses_null_input) {
    auto subnet = create(ip(192, 168, 5, 0), ip(255, 255, 255, 0));
    const std::u16string key = module_key + u"\\192.168.5.0:255.255.255.0";
    ROUTE routes[] = {{ip(172, 16, 0, 0), ip(255, 240, 0, 0)}, {ip(10, 9, 0, 0), ip(255, 255, 0, 0)}};
    WCHAR name[] = u"Site A";
    SUBNETDATA data{name, 2, routes};
    ASSERT_EQ(subnet->WriteData(&data), S_OK);
    EXPECT_EQ(registry_text(key, u"Name"), u"Site A");
    EXPECT_EQ(registry_text(key + u"\\External", u"Route 1"), u"172.16.0.0:255.240.0.0");
    EXPECT_EQ(registry_text(key + u"\\External", u"Route 2"), u"10.9.0.0:255.255.0.0");
    ASSERT_FALSE(log->events.empty());
    EXPECT_EQ(log->events.back().kind, subnet::EVENT_SubnetPropertiesChanged);
    const std::vector<BYTE> payload = {0x00, 0x05, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x02,
                                       0x00, 0x00, 0x00, 0x06, 0x00, 'S',  0,    'i',  0,
                                       't',  0,    'e',  0,    ' ',  0,    'A',  0};
    EXPECT_EQ(log->events.back().data, payload);

    SUBNETDATA read{};
    ASSERT_EQ(subnet->ReadData(&read), S_OK);
    EXPECT_EQ(std::u16string(read.Name), u"Site A");
    ASSERT_EQ(read.Count, 2u);
    EXPECT_EQ(read.Routes[1].Addr, ip(10, 9, 0, 0));
    CoTaskMemFree(read.Name);
    CoTaskMemFree(read.Routes);

    SUBNETDATA none{name, 0, nullptr};
    ASSERT_EQ(subnet->WriteData(&none), S_OK);
    EXPECT_FALSE(registry_key_exists(key + u"\\External"));

    SUBNETDATA no_name{nullptr, 0, nullptr};
    EXPECT_EQ(subnet->WriteData(&no_name), E_POINTER);
    SUBNETDATA no_routes{name, 3, nullptr};
    EXPECT_EQ(subnet->WriteData(&no_routes), E_POINTER);
    EXPECT_EQ(subnet->WriteData(nullptr), E_POINTER);

    // A name too long for the event is stored, and the call then fails.
    std::u16string long_name(506, u'x');
    SUBNETDATA too_long{long_name.data(), 0, nullptr};
    EXPECT_EQ(subnet->WriteData(&too_long), DISP_E_EXCEPTION);
    EXPECT_EQ(registry_text(key, u"Name"), long_name);
}

TEST_F(subnet_tree, a_new_subnet_created_with_a_name_has_none) {
    WCHAR name[] = u"ignored";
    SUBNETINIT init{{ip(10, 5, 0, 0), ip(255, 255, 0, 0)}, name, 0, nullptr};
    com_ptr<IManagedSubnet> created;
    ASSERT_EQ(subnets->CreateSubnet(&init, created.put()), S_OK);
    EXPECT_EQ(registry_text(module_key + u"\\10.5.0.0:255.255.0.0", u"Name"), u"");
    EXPECT_FALSE(registry_key_exists(module_key + u"\\10.5.0.0:255.255.0.0\\External"));
}

TEST_F(subnet_tree, only_one_manager_per_process) {
    CComObject<subnet::CSubnetManager>* second = nullptr;
    EXPECT_EQ(CComObject<subnet::CSubnetManager>::CreateInstance(&second), E_UNEXPECTED);
    EXPECT_EQ(subnet::CSubnetManager::instance(), manager.get());
}

TEST_F(subnet_tree, the_manager_answers_for_its_class_information) {
    com_ptr<IProvideClassInfo> info;
    ASSERT_EQ(manager->QueryInterface(IID_IProvideClassInfo, info.put_void()), S_OK);
    // No type library is registered: the loader's answer, no type info.
    int placeholder = 0;
    ITypeInfo* type_info = reinterpret_cast<ITypeInfo*>(&placeholder);
    EXPECT_EQ(info->GetClassInfo(&type_info), type_library_not_registered);
    EXPECT_EQ(type_info, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
    com_ptr<ISubnetManager> same;
    EXPECT_EQ(info->QueryInterface(IID_ISubnetManager, same.put_void()), S_OK);
    EXPECT_EQ(same.get(), subnets.get());
}

} // namespace
} // namespace subnet_test
