// The node object on a real model, with the event log service in this process and unitsim on loopback
// addresses 127.0.19.x for the unit's side: its default name, the bytes of its unit commands and their
// records, deletion, access with a read-only descriptor, and the configuration backup through its
// configuration faces.
#include "tallog_fixture.h"
#include "transfer_fixture.h"

#include <activity_record.h>
#include <xolm_node.h>

#include <xolm/core/change_record.h>
#include <xolm/core/device.h>
#include <xolm/core/device_records.h>
#include <xolm/core/event.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/poller.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>
#include <xolm/core/unit_records.h>
#include <xolm/unit/buffer_pool.h>

#include <modulekit/log.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <krx/platform/caller.h>
#include <krx/platform/test_clock.h>
#include <naming/pel_moniker.h>
#include <win/atlenum.h>
#include <win/objbase.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <system/testing/ip_model_notimpl.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <xolm/xolm.h>
#include <krx/testing/ole_notimpl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tallog_test;
using krx::modulekit::testing::error_description;
using bytes = std::vector<BYTE>;
using pel::CXolm;
using tarnwick::node_key;
using transfer_test::simulator;
using transfer_test::unit_address;
using node_list = tarnwick::global_list<tarnwick::node::object, tarnwick::node::traits>;

constexpr DWORD long_wait = 60000;
// SetUp gives this number to apply_networks before a test makes a node, and node() passes the same
// number to create, so the two uses must stay in step.
constexpr std::uint8_t network = 7;

// The properties-saved record's kind.
constexpr GUID properties_saved = KIND_UnitSettingsSaved;

// Low byte first, whatever the host's own order, because the tests compare record data byte for
// byte: u32(600), which is 0x258, gives 58 02 00 00.
bytes u32(std::uint32_t value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

// Appends the parts in the order given, with no padding or length between them, so three u32
// values make 12 bytes.
bytes joined(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A subnet that holds the node's interface; nothing else is asked of it.
class stand_in_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IIpSubnet> {
public:
    BEGIN_COM_MAP(stand_in_subnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    END_COM_MAP()
    HRESULT FindPath(IIpGateway*, ULONG, IEnumUnknown**) override { return E_FAIL; }
};

// A self-relative descriptor owned by the process's user whose DACL gives that user the rights given.
// A self-relative descriptor whose DACL grants the process's user the rights; owned by that user, else by
// another user (an owner is granted READ_CONTROL and WRITE_DAC whatever the DACL says).
bytes descriptor_granting(ACCESS_MASK rights, bool owned = true) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // GetTokenInformation puts the TOKEN_USER and the SID it points to into this one buffer. The
    // token can therefore be closed at once, but the buffer must stay in scope as long as sid is
    // used.
    BYTE user[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    alignas(ACL) BYTE acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    EXPECT_TRUE(InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION));
    // This is the DACL's one entry. A DACL that is present refuses whatever it does not grant, so
    // a right missing from the mask is a right denied, apart from what ownership brings.
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, rights, sid));
    SECURITY_DESCRIPTOR absolute{};
    EXPECT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    // Another user: the last sub-authority (the user's number) one higher.
    bytes other(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    // A SID ends in a 32-bit number stored low byte first, so size() - 4 is that number's lowest
    // byte. Flipping its lowest bit turns 1000 into 1001 and 1001 into 1000: the SID keeps its
    // length and form but no longer equals the user's.
    other[other.size() - 4] ^= 1;
    PSID owner = owned ? sid : static_cast<PSID>(other.data());
    // The absolute descriptor stores pointers, not copies. The SIDs and the ACL must live until
    // MakeSelfRelativeSD has gathered them into one block below.
    EXPECT_TRUE(SetSecurityDescriptorOwner(&absolute, owner, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorGroup(&absolute, owner, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE));
    DWORD length = 0;
    // Called without a buffer, this is expected to fail and to leave the needed size in length,
    // which is why its result is not checked. The second call does the copying and is checked.
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    bytes relative(length);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &length));
    return relative;
}

// The owner is left at its default, the process's user. That user may therefore still read the
// descriptor and change its DACL through ownership, although the DACL itself grants nothing but
// the read right.
bytes read_only_descriptor() {
    return descriptor_granting(pel::xolm_read_right);
}

class xolm_test : public service_fixture {
protected:
    // The base set-up comes first because m_service, the event log handed to the provider here,
    // belongs to it. The log is attached before the model gets its networks, so a record made from
    // then on finds the service in this process.
    void SetUp() override {
        service_fixture::SetUp();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        m_monikers = make_object<CPelMoniker::CFactory>();
        // Registers the moniker's class for this process, so that creating it by CLSID reaches
        // m_monikers. The cookie is kept because TearDown needs it to revoke the registration.
        ASSERT_EQ(CoRegisterClassObject(CLSID_PelMoniker, static_cast<IParseDisplayName*>(m_monikers.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_moniker_cookie),
                  S_OK);
        // These two settings bound how long a command to a unit that does not answer is tried,
        // which the test with a silent unit depends on to end.
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(1000);
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::timer::start_thread();
        {
            // The guard ends with its block, so the wait that follows runs without the model lock.
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{network, 0}});
        }
        // Waits for the queue to empty, so that a record still pending from the set-up cannot
        // raise the instance counter after a test has taken its base from last_instance().
        ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    }
    // Takes things down from the outside in: first the components, then their nodes, then the
    // networks the nodes lie on. The queue is drained while the buffer pool and the log are still
    // there for what is left in it, and the base fixture with the service goes last.
    void TearDown() override {
        for (CXolm* component : m_components)
            component->GetUnknown()->Release();
        {
            tarnwick::model_guard lock;
            // A test may have deleted its node through Destroy, so the key is looked up with find,
            // which can give null, and a node already gone is passed over.
            for (node_key key : m_nodes) {
                if (auto* node = node_list::find(key))
                    node->remove();
            }
            tarnwick::transponder::object::apply_networks({});
        }
        tarnwick::timer::stop_thread();
        EXPECT_TRUE(tarnwick::wait_for_drained(long_wait));
        tarnwick::mcm::buffer_pool::uninitialise();
        CoRevokeClassObject(m_moniker_cookie);
        krx::log::detach();
        service_fixture::TearDown();
    }

    // A node of the model at the address and its component.
    CXolm* node(node_key key, const std::u16string& name = {}) {
        {
            // The lock covers making and naming the model's node and is released before the
            // component is created. With an empty name set_name is not called at all, which leaves
            // the node to its default name.
            tarnwick::model_guard lock;
            tarnwick::node::object* made = tarnwick::node::object::create(key, network);
            if (!name.empty())
                made->set_name(name);
        }
        m_nodes.push_back(key);
        CXolm* component = nullptr;
        // The reference that create hands over is kept in m_components and released in TearDown. A
        // test gets a borrowed pointer: it must not release it, and may go on using it after
        // Destroy has taken the node out of the model.
        pel::xolm_components::create(key, &component);
        m_components.push_back(component);
        return component;
    }
    // Reads the store's counter under the service's own object lock. Tests take it as a base
    // before they act and then expect their records at base + 1, base + 2 and so on, so an action
    // that logs nothing leaves it unchanged.
    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
    bool exists(node_key key) {
        tarnwick::model_guard lock;
        return node_list::find(key) != nullptr;
    }
    // Name points at the caller's string and must not be freed with CoTaskMemFree, unlike the name
    // that ReadData returns. The lockout and the 600 are fixed, so two results differ in nothing
    // but name and heartbeat, and the members not set here are zero.
    XOLMDATA data(const WCHAR* name, LONG heartbeat) {
        XOLMDATA written{};
        written.Name = const_cast<WCHAR*>(name);
        written.FrontPanelLockout = 1;
        written.UnlockAlarmMask = 0;
        written.EnableHeartbeat = heartbeat;
        written.AutoHomeStateTimeout = 600;
        return written;
    }

    com_ptr<CPelMoniker::CFactory> m_monikers;
    DWORD m_moniker_cookie = 0;
    // Holds one reference for each entry, released in TearDown.
    std::vector<CXolm*> m_components;
    // Keys rather than pointers, since a node may be deleted before TearDown comes to it.
    std::vector<node_key> m_nodes;
};

TEST_F(xolm_test, an_unnamed_node_reads_as_its_type_and_address) {
    CXolm* unnamed = node({'4', 0x0A010203});
    CXolm* named = node({'5', 0x0A010204}, u"Hub-B");
    const struct {
        CXolm* object;
        // The default name is the type's name, a dash and the address from its high byte down:
        // 0x0A010203 splits into 0A, 01, 02, 03 and reads as 10.1.2.3. A node that has been named
        // gives that name alone.
        std::u16string name;
    } cases[] = {{unnamed, u"qx410l-10.1.2.3"}, {named, u"Hub-B"}};
    for (const auto& c : cases) {
        XOLMDATA read{};
        ASSERT_EQ(c.object->ReadData(&read), S_OK);
        EXPECT_EQ(std::u16string(read.Name), c.name);
        EXPECT_EQ(static_cast<ULONG>(read.Address), c.object->key().address);
        // ReadData leaves three allocations to its caller: the name and the items of the two
        // lists. CoTaskMemFree accepts null, so an empty list needs no check of its own.
        CoTaskMemFree(read.Name);
        CoTaskMemFree(read.Routes.Items);
        CoTaskMemFree(read.QosRules.Items);
    }
}

TEST_F(xolm_test, write_data_sends_the_heartbeat_command_only_when_the_flag_changes_and_logs_each_write) {
    simulator unit(unit_address(101));
    CXolm* hub = node({'4', unit.address()});
    const std::string heartbeat_on = "0043011b000104";
    const std::string reset_marker = "00430109000107";

    // The base is taken before the first write, so the two writes and the reset below account for
    // the three records expected later.
    const ULONG before = last_instance();
    XOLMDATA first = data(u"Hub-A", 1);
    ASSERT_EQ(hub->WriteData(&first), S_OK);
    EXPECT_EQ(unit.count_ending(heartbeat_on, 1), 1u);
    XOLMDATA again = data(u"Hub-A", 1);
    ASSERT_EQ(hub->WriteData(&again), S_OK);
    // A blind reset after the second write marks the point by which its command would have come.
    ASSERT_EQ(hub->Reset(1, 7), S_OK);
    ASSERT_EQ(unit.count_ending(reset_marker, 1), 1u);
    // With a wait of zero this asks for the count as it stands. The reset marker has already
    // arrived, so a heartbeat command from the second write would be among the commands by now,
    // and the count must still be 1.
    EXPECT_EQ(unit.count_ending(heartbeat_on, 2, std::chrono::milliseconds(0)), 1u);

    {
        tarnwick::model_guard lock;
        const auto& stored = *node_list::get(hub->key());
        EXPECT_EQ(stored.name(), u"Hub-A");
        EXPECT_TRUE(stored.heartbeat_enabled());
        EXPECT_TRUE(stored.front_panel_lockout());
        EXPECT_EQ(stored.auto_home_state_timeout(), 600u);
    }
    // The numbers match what data() sets, in its order: lockout 1, mask 0, heartbeat 1 and
    // time-out 600. Two zero bytes follow, which makes 18 bytes in all.
    const bytes saved = joined({u32(1), u32(0), u32(1), u32(600), {0, 0}});
    ASSERT_EQ(last_instance(), before + 3);
    // Records before + 1 and before + 2 belong to the writes and before + 3 to the reset. The
    // second write changes nothing and is logged all the same, and the first record already bears
    // the name which that write gave the node.
    for (ULONG i = 1; i <= 2; ++i) {
        const event_copy event = get(before + i);
        EXPECT_TRUE(IsEqualGUID(event.kind, properties_saved)) << i;
        EXPECT_EQ(event.data, saved) << i;
        EXPECT_EQ(event.source, u"Hub-A") << i;
    }
}

TEST_F(xolm_test, reset_and_save_to_flash_send_their_commands_and_log_their_arguments) {
    simulator unit(unit_address(102));
    CXolm* hub = node({'4', unit.address()}, u"Hub-R");
    const ULONG before = last_instance();
    // The command carries the arguments as called, while the record turns them round. Reset(1, 3)
    // ends in 01 03 on the wire, but its record holds 3, then 1, then a zero.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
        std::string sent;
        GUID kind;
        bytes data;
    } cases[] = {
        {"blind reset", [&] { return hub->Reset(1, 3); }, "00430109000103", pel::activity::unit_reset.kind,
         joined({u32(3), u32(1), u32(0)})},
        {"exchanged reset", [&] { return hub->Reset(0, 2); }, "00430109000102",
         pel::activity::unit_reset.kind, joined({u32(2), u32(0), u32(0)})},
        {"save to flash", [&] { return hub->SaveEEPROM(1); }, "0043010a0000",
         pel::activity::save_to_flash.kind, joined({u32(1), u32(0)})},
    };
    ULONG instance = before;
    for (const auto& c : cases) {
        ASSERT_EQ(c.call(), S_OK) << c.name;
        EXPECT_EQ(unit.count_ending(c.sent, 1), 1u) << c.name;
        // Each call must add exactly one record. This is an assertion that ends the test, since
        // after one record too many or too few the later cases would be compared with records of
        // other calls.
        ASSERT_EQ(last_instance(), ++instance) << c.name;
        const event_copy event = get(instance);
        EXPECT_TRUE(IsEqualGUID(event.kind, c.kind)) << c.name;
        EXPECT_EQ(event.data, c.data) << c.name;
        EXPECT_EQ(event.source, u"Hub-R") << c.name;
    }
}

// A unit record goes to the log before the apply returns, named by the node as it was named when the
// record was made and with the client whose call made it: the unit's own name read afterwards (as a
// registration reads it) changes neither.
TEST_F(xolm_test, a_unit_record_is_named_by_the_node_when_it_is_made) {
    using namespace tarnwick::parameters;
    const node_key key{'4', 0x0A010208};
    node(key, u"hub");
    QX410L::unit received;
    // Marks one item of the unit's status as present, which is the change that apply_unit_status
    // finds and that makes the one record expected below.
    set_present(received, {qx410_unit_section::unit_status, 5}, true);
    const ULONG before = last_instance();
    const std::uint32_t groups[] = {1234};
    {
        tarnwick::model_guard lock;
        // The caller is set on this thread for the apply alone and cleared straight after it. The
        // record's sid can be filled in only if the caller was taken while the record was being
        // made.
        krx::platform::set_thread_caller(1234, groups);
        node_list::get(key)->apply_unit_status(received.bytes, sizeof received.bytes);
        krx::platform::clear_thread_caller();
        // The rename happens under the same lock and before the queue is drained. A record that
        // looked up the node's name late would show QX410L instead of hub.
        node_list::get(key)->set_name(u"QX410L");
    }
    ASSERT_TRUE(tarnwick::wait_for_drained(long_wait));
    ASSERT_EQ(last_instance(), before + 1);
    const event_copy event = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(event.kind, tarnwick::change_record::event_kind));
    EXPECT_EQ(event.source, u"hub");
    EXPECT_FALSE(event.sid.empty());
}

TEST_F(xolm_test, a_node_in_a_subnet_is_not_deleted) {
    const node_key key{'4', 0x0A010205};
    CXolm* hub = node(key, u"Hub-D");
    auto subnet = make_object<stand_in_subnet>();
    ASSERT_EQ(hub->SetSubnet(subnet.get()), S_OK);
    // Taken after SetSubnet, so that joining the subnet cannot count. The refused Destroy must
    // then leave the counter exactly here.
    const ULONG before = last_instance();
    EXPECT_TRUE(FAILED(hub->Destroy()));
    EXPECT_TRUE(exists(key));
    EXPECT_EQ(last_instance(), before);

    ASSERT_EQ(hub->SetSubnet(nullptr), S_OK);
    EXPECT_EQ(hub->Destroy(), S_OK);
    EXPECT_FALSE(exists(key));
    ASSERT_EQ(last_instance(), before + 1);
    const event_copy event = get(before + 1);
    EXPECT_TRUE(IsEqualGUID(event.kind, pel::activity::unit_deleted.kind));
    // The nine bytes are the type '4', the address 0x0A010205 low byte first as 05 02 01 0A, and
    // four zero bytes.
    EXPECT_EQ(event.data, (bytes{'4', 0x05, 0x02, 0x01, 0x0A, 0, 0, 0, 0}));
    // The node has left the model by the time this is read, yet its record still carries its name.
    EXPECT_EQ(event.source, u"Hub-D");
}

TEST_F(xolm_test, a_read_only_descriptor_lets_reads_through_and_refuses_every_write) {
    const node_key key{'4', 0x0A010206};
    CXolm* hub = node(key, u"Hub-S");
    hub->set_security(read_only_descriptor());

    XOLMDATA read{};
    ASSERT_EQ(hub->ReadData(&read), S_OK);
    CoTaskMemFree(read.Name);
    CoTaskMemFree(read.Routes.Items);
    CoTaskMemFree(read.QosRules.Items);

    XOLMDATA written = data(u"Renamed", 0);
    BYTE block[4] = {};
    com_ptr<IUnitConfig> config;
    // The access check must come before anything else in these calls. LoadConfiguration gets a
    // null stream, and RenameConfiguration a configuration that was never created, yet both have
    // to answer E_ACCESSDENIED rather than complain about the argument.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } writes[] = {
        {"WriteData", [&] { return hub->WriteData(&written); }},
        {"Reset", [&] { return hub->Reset(1, 1); }},
        {"SaveEEPROM", [&] { return hub->SaveEEPROM(1); }},
        {"ForceRegistration", [&] { return hub->ForceRegistration(); }},
        {"Destroy", [&] { return hub->Destroy(); }},
        {"WriteDeviceParameters", [&] { return hub->WriteDeviceParameters(block, sizeof block); }},
        {"CreateConfiguration", [&] { return hub->CreateConfiguration(u"a", config.put()); }},
        {"RenameConfiguration", [&] { return hub->RenameConfiguration(u"a", u"b"); }},
        {"DeleteConfiguration", [&] { return hub->DeleteConfiguration(u"a"); }},
        {"LoadConfiguration", [&] { return hub->LoadConfiguration(nullptr); }},
        {"Replace", [&] { return hub->Replace(static_cast<IRedundantDevice*>(hub)); }},
        {"ReleaseBinding", [&] { return hub->ReleaseBinding(); }},
    };
    for (const auto& w : writes)
        EXPECT_EQ(w.call(), E_ACCESSDENIED) << w.name;
    // The refused calls must also have had no effect: after Destroy the node is still in the
    // model, and after WriteData it is not called Renamed.
    EXPECT_TRUE(exists(key));
    tarnwick::model_guard lock;
    EXPECT_EQ(node_list::get(key)->name(), u"Hub-S");
}

// The parts of a node's descriptor through its ISecureObject2, read with the size the first call names.
bytes node_security(ISecureObject2* node, SECURITY_INFORMATION info, HRESULT* hr) {
    // The first call passes a real pointer with a length of 0, so it can do no more than report
    // the size in needed.
    ULONG needed = 0;
    BYTE none[1] = {};
    *hr = node->GetSecurity(info, none, 0, &needed);
    // Any other answer, such as E_ACCESSDENIED, goes back through hr with an empty result. A
    // caller that expects a refusal therefore looks at hr, not at the bytes.
    if (*hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER))
        return {};
    bytes read(needed);
    *hr = node->GetSecurity(info, read.data(), needed, &needed);
    return read;
}

TEST_F(xolm_test, an_unguarded_node_reads_as_a_descriptor_without_parts_and_takes_the_first_one_whole) {
    CXolm* hub = node({'4', 0x0A010207}, u"Hub-U");
    com_ptr<ISecureObject2> secure;
    ASSERT_EQ(hub->QueryInterface(IID_ISecureObject2, secure.put_void()), S_OK);
    constexpr SECURITY_INFORMATION all = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                         DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;
    HRESULT hr = E_FAIL;
    const bytes empty = node_security(secure.get(), all, &hr);
    ASSERT_EQ(hr, S_OK);
    // A descriptor without parts is just its fixed header, with no owner, group or ACL behind it.
    ASSERT_EQ(empty.size(), sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    // Preset to TRUE, so the check below passes only if GetSecurityDescriptorDacl really reported
    // that there is no DACL.
    BOOL present = TRUE, defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(const_cast<BYTE*>(empty.data()), &present, &acl, &defaulted));
    EXPECT_FALSE(present);

    // The node's descriptor is the one given (read-only here), and its checks follow it at once.
    const bytes read_only = read_only_descriptor();
    // Until now the node had no descriptor and nothing to refuse this call. From here on its own
    // checks apply, as the denied WriteData below shows.
    ASSERT_EQ(secure->SetSecurity(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  const_cast<BYTE*>(read_only.data()), static_cast<ULONG>(read_only.size()),
                                  0),
              S_OK);
    XOLMDATA written = data(u"Renamed", 0);
    EXPECT_EQ(hub->WriteData(&written), E_ACCESSDENIED);
    // Its owner reads it back.
    bytes expected(512);
    DWORD length = 0;
    // Cuts the DACL part out of the descriptor that was given, in the form in which a query for
    // that part returns it. The buffer is larger than needed and is shrunk to the reported length,
    // so that the vectors compare equal byte for byte.
    ASSERT_TRUE(GetPrivateObjectSecurity(const_cast<BYTE*>(read_only.data()), DACL_SECURITY_INFORMATION,
                                         expected.data(), static_cast<DWORD>(expected.size()), &length));
    expected.resize(length);
    // The DACL does not grant READ_CONTROL. The read succeeds because the descriptor names the
    // process's user as owner, and an owner has that right in any case.
    EXPECT_EQ(node_security(secure.get(), DACL_SECURITY_INFORMATION, &hr), expected);
    EXPECT_EQ(hr, S_OK);
    // Only SetSecurity changes a node's descriptor.
    EXPECT_EQ(secure->ReplaceSecurity(0, all, const_cast<BYTE*>(read_only.data()),
                                      static_cast<ULONG>(read_only.size())),
              E_UNEXPECTED);
}

// Each right of the node's descriptor opens its own part of ISecureObject2 and no other.
TEST_F(xolm_test, the_security_calls_of_a_node_check_their_own_rights) {
    constexpr HRESULT denied = E_ACCESSDENIED;
    const struct {
        const char* name;
        ACCESS_MASK granted;
        HRESULT read, dacl, owner;
    } cases[] = {
        {"READ_CONTROL", READ_CONTROL, S_OK, denied, denied},
        {"WRITE_DAC", WRITE_DAC, denied, S_OK, denied},
        {"WRITE_OWNER", WRITE_OWNER, denied, denied, S_OK},
        {"GENERIC_ALL", pel::xolm_mapping.GenericAll, S_OK, S_OK, S_OK},
        {"read right", pel::xolm_read_right, denied, denied, denied},
    };
    std::uint32_t address = 0x0A010210;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A node of its own for each case, because an accepted SetSecurity changes the descriptor
        // that the next case would start from.
        CXolm* hub = node({'4', address++});
        // Owned by another user on purpose. Were the process's user the owner, it would hold
        // READ_CONTROL and WRITE_DAC whatever the DACL says, and the cases expecting a refusal
        // there would see S_OK.
        hub->set_security(descriptor_granting(c.granted, false));
        com_ptr<ISecureObject2> secure;
        ASSERT_EQ(hub->QueryInterface(IID_ISecureObject2, secure.put_void()), S_OK);
        HRESULT hr = E_FAIL;
        const bytes dacl = node_security(secure.get(), DACL_SECURITY_INFORMATION, &hr);
        EXPECT_EQ(hr, c.read);
        // Grants the same rights as the descriptor in place, so a DACL accepted by the first call
        // below does not alter what the second may do. It is owned by the process's user, which is
        // the owner the second call tries to set.
        bytes change = descriptor_granting(c.granted);
        BYTE* given = change.data();
        const auto length = static_cast<ULONG>(change.size());
        EXPECT_EQ(secure->SetSecurity(DACL_SECURITY_INFORMATION, given, length, 0), c.dacl);
        // The owner is changed last. Once the process's user owned the node it would hold
        // WRITE_DAC by ownership, and the DACL result would no longer show the right that was
        // granted.
        EXPECT_EQ(secure->SetSecurity(OWNER_SECURITY_INFORMATION, given, length, 0), c.owner);
    }
}

TEST_F(xolm_test, a_node_refuses_a_security_change_it_cannot_read) {
    CXolm* hub = node({'4', 0x0A010220});
    com_ptr<ISecureObject2> secure;
    ASSERT_EQ(hub->QueryInterface(IID_ISecureObject2, secure.put_void()), S_OK);
    bytes good = descriptor_granting(pel::xolm_mapping.GenericAll);
    // Eight bytes end inside the descriptor's fixed header, so the length alone has to be enough
    // for a refusal.
    bytes cut(good.begin(), good.begin() + 8);
    bytes absolute = good;
    // Clears the flag and leaves the rest as it was. Without it the header's fields would stand
    // for pointers instead of offsets into the block, and the node has to refuse such a
    // descriptor.
    reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(absolute.data())->Control &= ~SE_SELF_RELATIVE;
    constexpr HRESULT invalid = HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR);
    const struct {
        const char* name;
        BYTE* descriptor;
        ULONG length;
        ULONG reserved;
        HRESULT expected;
    } cases[] = {
        {"none", nullptr, 0, 0, E_POINTER},
        {"shorter than a header", cut.data(), static_cast<ULONG>(cut.size()), 0, invalid},
        {"not self-relative", absolute.data(), static_cast<ULONG>(absolute.size()), 0, invalid},
        {"reserved set", good.data(), static_cast<ULONG>(good.size()), 1, E_UNEXPECTED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(secure->SetSecurity(DACL_SECURITY_INFORMATION, c.descriptor, c.length, c.reserved),
                  c.expected)
            << c.name;
    // Nothing was taken: the node is still unguarded.
    HRESULT hr = E_FAIL;
    // A reply of just the header's size means there is no DACL. One taken from any of the four
    // calls would make it longer.
    EXPECT_EQ(node_security(secure.get(), DACL_SECURITY_INFORMATION, &hr).size(),
              sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    EXPECT_EQ(hr, S_OK);
}

// A device object of a given type; IDeviceX has no calls yet, so any table answers it.
class stand_in_device : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(stand_in_device)
    COM_INTERFACE_ENTRY_IID(IID_IDeviceX, IPersist)
    END_COM_MAP()
    std::uint8_t type = 0;
};

// A modulator or demodulator of a node's slot: a device that answers its switching face.
template <class Face>
class stand_in_modem : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IPersist>,
                       public krx::testing::notimpl<Face> {};

// The switching face is a base beside IPersist, so its pointer differs from the object's IUnknown.
// Tests therefore go through identity() before they compare a modem with the device it came from.
class stand_in_modulator : public stand_in_modem<IKwsModulator> {
public:
    BEGIN_COM_MAP(stand_in_modulator)
    COM_INTERFACE_ENTRY_IID(IID_IDeviceX, IPersist)
    COM_INTERFACE_ENTRY(IKwsModulator)
    END_COM_MAP()
};

class stand_in_demodulator : public stand_in_modem<IKwsDemodulator> {
public:
    BEGIN_COM_MAP(stand_in_demodulator)
    COM_INTERFACE_ENTRY_IID(IID_IDeviceX, IPersist)
    COM_INTERFACE_ENTRY(IKwsDemodulator)
    END_COM_MAP()
};

// Any other object of a path: a site, a remote demodulator, a hop of a subnet.
class plain_object : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(plain_object)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

com_ptr<IEnumUnknown> enumerator_of(const std::vector<IUnknown*>& items) {
    com_ptr<IEnumUnknown> made;
    EXPECT_EQ(krx::com::create_enumerator(items, made.put()), S_OK);
    return made;
}

// Runs the enumerator to its end, so a second look needs a fresh one. The pointers returned hold
// no reference: they serve for comparison while something else keeps the objects alive.
std::vector<IUnknown*> identities(IEnumUnknown* enumerator) {
    std::vector<IUnknown*> out;
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        if (enumerator->Next(1, item.put(), &fetched) != S_OK)
            return out;
        com_ptr<IUnknown> identity;
        // COM promises one fixed pointer per object only for IUnknown, so items are compared by
        // that and not by the face the enumerator hands out.
        EXPECT_EQ(item->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        out.push_back(identity.get());
    }
}

// A subnet that knows one destination, reached through one hop, when its caller excludes the gateway given.
class routing_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IIpSubnet> {
public:
    BEGIN_COM_MAP(routing_subnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    END_COM_MAP()
    HRESULT FindPath(IIpGateway* exclude, ULONG destination, IEnumUnknown** out) override {
        // Noted before the destination is checked, so it is known for failed searches too. The
        // pointer is not counted and serves for comparison alone.
        excluded = exclude;
        if (destination != known)
            return E_FAIL;
        *out = enumerator_of({hop}).detach();
        return S_OK;
    }
    ULONG known = 0;
    // Not counted: the test that sets it has to keep the hop alive itself.
    IUnknown* hop = nullptr;
    IIpGateway* excluded = nullptr;
};

// A remote unit with one IP interface in a subnet.
class remote_gateway : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IIpGateway>,
                       public krx::testing::notimpl<IIpInterface> {
public:
    BEGIN_COM_MAP(remote_gateway)
    COM_INTERFACE_ENTRY(IIpGateway)
    COM_INTERFACE_ENTRY(IIpInterface)
    END_COM_MAP()
    HRESULT EnumInterfaces(IEnumUnknown** out) override {
        *out = enumerator_of({static_cast<IIpInterface*>(this)}).detach();
        return S_OK;
    }
    // A gateway whose subnet was never set answers S_OK with a null pointer, and that is how the
    // unit called lost in the path test lies in no subnet. Otherwise the temporary com_ptr adds
    // the reference that the caller takes over.
    HRESULT GetSubnet(IIpSubnet** out) override {
        *out = com_ptr<IIpSubnet>(subnet).detach();
        return S_OK;
    }
    com_ptr<IIpSubnet> subnet;
};

// The device objects of the nodes, and the links of their modulators.
class stand_in_factory : public pel::device_factory {
public:
    com_ptr<IUnknown> create(CXolm&, std::uint8_t, std::uint8_t device_type) override {
        if (tarnwick::device::is_modulator_type(device_type))
            return com_ptr<IUnknown>(make_object<stand_in_modulator>()->GetUnknown());
        if (tarnwick::device::is_demodulator_type(device_type))
            return com_ptr<IUnknown>(make_object<stand_in_demodulator>()->GetUnknown());
        auto made = make_object<stand_in_device>();
        made->type = device_type;
        return com_ptr<IUnknown>(made->GetUnknown());
    }
    std::vector<link> links(IUnknown*) override { return modulator_links; }
    // Given out for whichever modulator is asked about, so a test fills it once for the whole
    // node.
    std::vector<link> modulator_links;
};

class xolm_device_test : public xolm_test {
protected:
    void SetUp() override {
        xolm_test::SetUp();
        pel::set_device_factory(&m_factory);
    }
    void TearDown() override {
        // The base releases the components first. The factory stays installed until then, since a
        // component that is still alive may turn to it.
        xolm_test::TearDown();
        pel::set_device_factory(nullptr);
    }
    stand_in_factory m_factory;
};

TEST_F(xolm_device_test, lookups_reach_address_21_and_enumerations_stop_at_20) {
    // A QX410L has its modulator at 1 and its demodulator at 2; the test adds one at 21.
    CXolm* hub = node({'4', 0x0A010207});
    // The third device sits one past the last address that the enumerations cover. GetDevice must
    // find it, while EnumDevices and ContainedCount go on showing 2.
    hub->create_device(21, 205);
    const struct {
        BYTE address;
        HRESULT result;
    } lookups[] = {{1, S_OK}, {2, S_OK}, {21, S_OK}, {0, E_INVALIDARG}, {22, E_INVALIDARG}};
    for (const auto& l : lookups) {
        com_ptr<IUnknown> device;
        EXPECT_EQ(hub->GetDevice(l.address, device.put()), l.result) << int(l.address);
    }
    com_ptr<IEnumUnknown> listed;
    ASSERT_EQ(hub->EnumDevices(listed.put()), S_OK);
    EXPECT_EQ(identities(listed.get()).size(), 2u);
    LONG count = 0;
    ASSERT_EQ(hub->ContainedCount(&count), S_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(xolm_device_test, find_path_goes_through_the_first_remote_unit_whose_subnet_knows_the_destination) {
    auto site = make_object<plain_object>();
    auto demodulator = make_object<plain_object>();
    auto hop = make_object<plain_object>();
    auto lost = make_object<remote_gateway>();
    auto found = make_object<remote_gateway>();
    auto subnet = make_object<routing_subnet>();
    subnet->known = 0x0A090001;
    subnet->hop = hop->GetUnknown();
    found->subnet = static_cast<IIpSubnet*>(subnet.get());
    // The first remote unit lies in no subnet and is skipped.
    m_factory.modulator_links = {
        {site->GetUnknown(), demodulator->GetUnknown(), static_cast<IIpGateway*>(lost.get())},
        {site->GetUnknown(), demodulator->GetUnknown(), static_cast<IIpGateway*>(found.get())},
    };
    CXolm* hub = node({'4', 0x0A010208});

    com_ptr<IEnumUnknown> path;
    ASSERT_EQ(hub->FindPath(nullptr, 0x0A090001, path.put()), S_OK);
    // The order is the whole route: the node itself, the site, the demodulator and the remote unit
    // of the link that was taken, then the hops from that unit's subnet.
    EXPECT_EQ(identities(path.get()),
              (std::vector<IUnknown*>{hub->GetUnknown(), site->GetUnknown(), demodulator->GetUnknown(),
                                      found->GetUnknown(), hop->GetUnknown()}));
    // The subnet is asked with the remote unit as the gateway to exclude, not with the null that
    // the test passed to the node. The search thus does not lead back through the unit it came
    // from.
    EXPECT_EQ(subnet->excluded, static_cast<IIpGateway*>(found.get()));
    // One address higher is unknown to the subnet, and with no other link to try the search as a
    // whole fails.
    EXPECT_EQ(hub->FindPath(nullptr, 0x0A090002, path.put()), E_FAIL);
}

// The node's identity behind a face of it.
IUnknown* identity(IUnknown* face) {
    com_ptr<IUnknown> unknown;
    EXPECT_EQ(face->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    return unknown.get();
}

TEST_F(xolm_device_test, every_node_is_a_switchable_unit_and_qx410_nodes_are_their_own_serial_interface) {
    std::uint32_t address = 0x0A010300;
    for (const std::uint8_t type : {'4', '5', '6', '7', '8', '9'}) {
        // Types '4' and '5' give themselves as their one serial interface. The others answer the
        // same QueryInterface, but the calls behind that face refuse.
        const bool serial = type == '4' || type == '5';
        CXolm* node_object = node({type, ++address});
        IUnknown* self = node_object->GetUnknown();
        com_ptr<IKwsUnit> unit;
        com_ptr<IKwsObUnit> ob_unit;
        com_ptr<IKwsSerialInterface> serial_face;
        ASSERT_EQ(self->QueryInterface(IID_IKwsUnit, unit.put_void()), S_OK) << type;
        ASSERT_EQ(self->QueryInterface(IID_IKwsObUnit, ob_unit.put_void()), S_OK) << type;
        ASSERT_EQ(self->QueryInterface(IID_IKwsSerialInterface, serial_face.put_void()), S_OK) << type;
        // IKwsUnit is the first part of IKwsObUnit's table.
        EXPECT_EQ(static_cast<IKwsUnit*>(ob_unit.get()), unit.get()) << type;
        EXPECT_EQ(identity(ob_unit.get()), self) << type;
        EXPECT_EQ(identity(serial_face.get()), self) << type;

        com_ptr<IKwsObUnit> back;
        ASSERT_EQ(serial_face->GetKwsObUnit(back.put()), S_OK) << type;
        EXPECT_EQ(back.get(), ob_unit.get()) << type;
        // No manager runs in this process.
        com_ptr<IKwsModule> module;
        EXPECT_EQ(unit->GetKwsModule(module.put()), E_UNEXPECTED) << type;

        const struct {
            // On a serial type index 0 is the one in range, and 1 and -1 are bad arguments. On the
            // other types the index does not matter, since there is no interface to choose.
            LONG index;
            HRESULT result;
        } lookups[] = {{0, serial ? S_OK : E_UNEXPECTED},
                       {1, serial ? E_INVALIDARG : E_UNEXPECTED},
                       {-1, serial ? E_INVALIDARG : E_UNEXPECTED}};
        for (const auto& l : lookups) {
            com_ptr<IKwsSerialInterface> found;
            EXPECT_EQ(ob_unit->GetSerialInterface(l.index, found.put()), l.result) << type << l.index;
            // A failed lookup must also leave the out pointer null.
            EXPECT_EQ(found.get(), l.result == S_OK ? serial_face.get() : nullptr) << type << l.index;
        }
        com_ptr<IEnumUnknown> listed;
        // Having no serial interface is an error for GetSerialInterface but not here: the
        // enumeration succeeds and is empty.
        ASSERT_EQ(ob_unit->EnumSerialInterfaces(listed.put()), S_OK) << type;
        EXPECT_EQ(identities(listed.get()), serial ? std::vector<IUnknown*>{self} : std::vector<IUnknown*>{})
            << type;
        if (serial) {
            // A new enumerator is needed because identities() has read the last one to its end.
            ASSERT_EQ(ob_unit->EnumSerialInterfaces(listed.put()), S_OK);
            com_ptr<IUnknown> element;
            ASSERT_EQ(listed->Next(1, element.put(), nullptr), S_OK);
            com_ptr<IKwsSerialInterface> element_face;
            EXPECT_EQ(element->QueryInterface(IID_IKwsSerialInterface, element_face.put_void()), S_OK);
            EXPECT_EQ(element_face.get(), serial_face.get());
        } else {
            // Although these types hand out the serial face, it leads to no modem, and both calls
            // have to say so with the same code as GetSerialInterface.
            com_ptr<IKwsModulator> modulator;
            com_ptr<IKwsDemodulator> demodulator;
            EXPECT_EQ(serial_face->GetModulator(modulator.put()), E_UNEXPECTED) << type;
            EXPECT_EQ(serial_face->GetDemodulator(demodulator.put()), E_UNEXPECTED) << type;
        }
    }
}

TEST_F(xolm_device_test,
       modems_are_enumerated_up_to_address_20_and_found_over_the_serial_interface_up_to_21) {
    // A QX410L has its modulator at 1 and its demodulator at 2.
    CXolm* hub = node({'4', 0x0A010310});
    // Plain pointers without a reference. The node holds the devices until create_device replaces
    // them, and both are compared before that happens.
    IUnknown* modulator_at_1 = hub->device(1).get();
    IUnknown* demodulator_at_2 = hub->device(2).get();
    const auto modulators = [&] {
        com_ptr<IEnumUnknown> listed;
        EXPECT_EQ(hub->EnumModulators(listed.put()), S_OK);
        return listed ? identities(listed.get()) : std::vector<IUnknown*>{};
    };
    const auto demodulators = [&] {
        com_ptr<IEnumUnknown> listed;
        EXPECT_EQ(hub->EnumDemodulators(listed.put()), S_OK);
        return listed ? identities(listed.get()) : std::vector<IUnknown*>{};
    };
    // Gives the modulator's identity, or null if none was found, and leaves the call's result in
    // hr. The identity is needed because the IKwsModulator pointer is not the one that device()
    // returns.
    const auto modulator = [&](HRESULT& hr) {
        com_ptr<IKwsModulator> found;
        hr = hub->GetModulator(found.put());
        return found ? identity(found.get()) : nullptr;
    };
    const auto demodulator = [&](HRESULT& hr) {
        com_ptr<IKwsDemodulator> found;
        hr = hub->GetDemodulator(found.put());
        return found ? identity(found.get()) : nullptr;
    };
    HRESULT hr = E_FAIL;
    EXPECT_EQ(modulators(), std::vector<IUnknown*>{modulator_at_1});
    EXPECT_EQ(demodulators(), std::vector<IUnknown*>{demodulator_at_2});
    EXPECT_EQ(modulator(hr), modulator_at_1);
    EXPECT_EQ(demodulator(hr), demodulator_at_2);

    // The only modulator at 21: not listed, but found.
    hub->create_device(1, 0);
    hub->create_device(21, 200);
    EXPECT_EQ(modulators(), std::vector<IUnknown*>{});
    EXPECT_EQ(modulator(hr), hub->device(21).get());
    EXPECT_EQ(hr, S_OK);

    // The only demodulator at 21, no modulator left.
    hub->create_device(2, 0);
    // Address 21 changes from a modulator to a demodulator, so the same step supplies the last
    // demodulator and removes the last modulator.
    hub->create_device(21, 207);
    EXPECT_EQ(demodulators(), std::vector<IUnknown*>{});
    EXPECT_EQ(demodulator(hr), hub->device(21).get());
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(modulator(hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
    // The text belongs to the call that failed last, so it is read before another call is made.
    EXPECT_EQ(error_description(), u"modulator not found");

    hub->create_device(21, 0);
    EXPECT_EQ(demodulator(hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(error_description(), u"demodulator not found");
}

TEST_F(xolm_device_test, the_unit_faces_refuse_null_outs_and_check_the_read_right) {
    CXolm* hub = node({'5', 0x0A010320});
    com_ptr<IKwsSerialInterface> serial;
    com_ptr<IEnumUnknown> listed;
    com_ptr<IKwsModulator> modulator;
    com_ptr<IKwsDemodulator> demodulator;
    com_ptr<IKwsObUnit> unit;
    com_ptr<IKwsModule> module;
    // The last member says whether the call needs the read right. The two that hand out the module
    // and the unit do not check it.
    const struct {
        const char* name;
        std::function<HRESULT()> null_out;
        std::function<HRESULT()> call;
        bool read;
    } calls[] = {
        {"GetKwsModule", [&] { return hub->GetKwsModule(nullptr); },
         [&] { return hub->GetKwsModule(module.put()); }, false},
        {"EnumModulators", [&] { return hub->EnumModulators(nullptr); },
         [&] { return hub->EnumModulators(listed.put()); }, true},
        {"EnumDemodulators", [&] { return hub->EnumDemodulators(nullptr); },
         [&] { return hub->EnumDemodulators(listed.put()); }, true},
        {"GetSerialInterface", [&] { return hub->GetSerialInterface(0, nullptr); },
         [&] { return hub->GetSerialInterface(0, serial.put()); }, true},
        {"EnumSerialInterfaces", [&] { return hub->EnumSerialInterfaces(nullptr); },
         [&] { return hub->EnumSerialInterfaces(listed.put()); }, true},
        {"GetKwsObUnit", [&] { return hub->GetKwsObUnit(nullptr); },
         [&] { return hub->GetKwsObUnit(unit.put()); }, false},
        {"GetModulator", [&] { return hub->GetModulator(nullptr); },
         [&] { return hub->GetModulator(modulator.put()); }, true},
        {"GetDemodulator", [&] { return hub->GetDemodulator(nullptr); },
         [&] { return hub->GetDemodulator(demodulator.put()); }, true},
    };
    // Done while the node has no descriptor, so an E_POINTER here comes from the null argument and
    // cannot be hidden by a refusal.
    for (const auto& c : calls)
        EXPECT_EQ(c.null_out(), E_POINTER) << c.name;
    // Every right but reading.
    hub->set_security(descriptor_granting(pel::xolm_mapping.GenericAll & ~pel::xolm_read_right));
    // A call that does not check the right need not succeed either: GetKwsModule fails because no
    // manager runs. So the test asks merely that the answer is not E_ACCESSDENIED.
    for (const auto& c : calls) {
        const HRESULT hr = c.call();
        if (c.read)
            EXPECT_EQ(hr, E_ACCESSDENIED) << c.name;
        else
            EXPECT_NE(hr, E_ACCESSDENIED) << c.name;
    }
    // Shows that GetKwsObUnit not only escaped the refusal but gave the node's own face under the
    // restricted descriptor.
    EXPECT_EQ(unit.get(), static_cast<IKwsObUnit*>(hub));
}

TEST_F(xolm_test, compatible_with_node_objects_of_the_same_unit_type_only) {
    CXolm* first = node({'4', 0x0A010209});
    CXolm* same_type = node({'4', 0x0A01020A});
    CXolm* other_type = node({'5', 0x0A01020B});
    // S_FALSE is a success code, so SUCCEEDED would take an incompatible pair for a compatible
    // one. The exact value is compared, and null counts as incompatible rather than as an error.
    const struct {
        const char* name;
        IRedundantDevice* other;
        HRESULT result;
    } cases[] = {
        {"itself", first, S_OK},
        {"same type", same_type, S_OK},
        {"other type", other_type, S_FALSE},
        {"null", nullptr, S_FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first->IsCompatible(c.other), c.result) << c.name;

    com_ptr<IMoniker> once;
    com_ptr<IMoniker> twice;
    // GetMoniker exists on two of the node's faces, and the cast chooses which is meant. The first
    // face must return the very same moniker object each time, while the one from IRedundantDevice
    // must not compare equal to it.
    ASSERT_EQ(static_cast<IMonikerSource*>(first)->GetMoniker(once.put()), S_OK);
    ASSERT_EQ(static_cast<IMonikerSource*>(first)->GetMoniker(twice.put()), S_OK);
    EXPECT_EQ(once.get(), twice.get());
    com_ptr<IMoniker> mac;
    ASSERT_EQ(static_cast<IRedundantDevice*>(first)->GetMoniker(mac.put()), S_OK);
    EXPECT_NE(mac->IsEqual(once.get()), S_OK);
    // Preset to 9, so that the zero below must have been written by GetStatus.
    ULONG status = 9;
    EXPECT_EQ(first->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 0u);
}

// The manager as the model sees it: the nodes whose registration was started.
class recording_manager : public tarnwick::manager {
public:
    void start_registration(node_key node) override { started.push_back(node); }
    std::vector<node_key> started;
};

TEST_F(xolm_test, replace_takes_the_spare_out_of_contact_and_has_the_failed_unit_register_again) {
    recording_manager manager;
    // The model keeps a plain pointer to this local object, so it is taken out again before the
    // test ends.
    tarnwick::set_manager(&manager);
    const node_key failed_key{'4', 0x0A01020C};
    const node_key spare_key{'4', 0x0A01020D};
    CXolm* failed = node(failed_key, u"Hub-X");
    CXolm* spare = node(spare_key, u"Hub-Y");
    {
        tarnwick::model_guard lock;
        // The spare has to be in contact first, or finding it offline afterwards would prove
        // nothing.
        node_list::get(spare_key)->mark_online();
    }
    const ULONG before = last_instance();
    // Called on the spare with the failed unit as its argument. The spare goes offline, and it is
    // the failed unit's key that reaches the manager.
    EXPECT_EQ(spare->Replace(failed), S_OK);
    tarnwick::set_manager(nullptr);
    // The spare's status change is logged from the event queue.
    EXPECT_TRUE(tarnwick::wait_for_drained(60000));

    {
        tarnwick::model_guard lock;
        EXPECT_FALSE(node_list::get(spare_key)->online());
    }
    EXPECT_EQ(manager.started, std::vector<node_key>{failed_key});
    // The spare going out of contact logs its status change too; the registration is logged once.
    std::vector<event_copy> forced;
    // Searches by kind instead of by position, because the spare's status change is logged as well
    // and its place among the records is not fixed here.
    for (ULONG instance = before + 1; instance <= last_instance(); ++instance) {
        event_copy event = get(instance);
        if (IsEqualGUID(event.kind, pel::activity::force_registration.kind))
            forced.push_back(std::move(event));
    }
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ(forced[0].data, u32(0));
    EXPECT_EQ(forced[0].source, u"Hub-X");
    EXPECT_EQ(spare->Replace(nullptr), E_POINTER);
}

class xolm_configuration_test : public xolm_test {
protected:
    void SetUp() override {
        xolm_test::SetUp();
        tarnwick::settings::set_tx_flowcast_datarate(8192);
        tarnwick::settings::set_rx_flowcast_datarate(8192);
    }
};

TEST_F(xolm_configuration_test, a_configuration_backed_up_from_one_unit_is_written_to_another) {
    simulator failed(unit_address(103));
    simulator spare(unit_address(104));
    // A writable array and not a pointer to a literal, since mkstemp replaces the six X characters
    // in place.
    char path[] = "/tmp/xolm_node_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const bytes raw(3000, 0x5A);
    ASSERT_EQ(::write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    ::close(fd);
    // The file is removed as soon as the command has been answered, so the simulator must have
    // taken in its content by then.
    ASSERT_TRUE(failed.command("offer", std::string("config-active ") + path));
    std::remove(path);
    ASSERT_TRUE(failed.command("version", "4.5"));
    ASSERT_TRUE(spare.command("version", "4.5"));

    CXolm* source = node({'4', failed.address()}, u"Hub-F");
    CXolm* target = node({'4', spare.address()}, u"Hub-S");
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(source->SaveConfiguration(stream.get()), S_OK);

    // The backup holds what the unit sent.
    LARGE_INTEGER start{};
    // Saving leaves the stream positioned behind what it wrote, and Load reads from the current
    // position. The same rewind is needed again before LoadConfiguration, because Load has moved
    // on to the end.
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    // Loads the backup into a separate configuration object. The stream can thus be checked on its
    // own before the target unit is involved, and the copy supplies the image expected at the
    // spare.
    auto copy = CUnitConfig::create(std::make_shared<transfer_test::test_unit>('4', failed.address()), u"");
    com_ptr<IPersistStream> persist;
    ASSERT_EQ(copy->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    ASSERT_EQ(persist->Load(stream.get()), S_OK);
    ASSERT_EQ(copy->data().files.size(), 1u);
    EXPECT_EQ(copy->data().files[0].data, raw);

    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(target->LoadConfiguration(stream.get()), S_OK);
    EXPECT_EQ(spare.stored("config-both"), transfer_test::image_of(*copy));
}

// Waits for the task through its sink; the transfer's result.
HRESULT finish(const com_ptr<transfer_test::recording_sink>& sink, const com_ptr<ITask2>& task) {
    // The sink reports completion first, then the task is waited for, and the result is the one
    // the sink recorded. A transfer call's own S_OK means just that it was started.
    EXPECT_TRUE(sink->wait_complete());
    EXPECT_EQ(task->Wait(60000), S_OK);
    return sink->result();
}

TEST_F(xolm_configuration_test, a_stored_configuration_is_read_from_the_unit_kept_and_written_back) {
    const char* scratch = std::getenv("KRX_ROOT");
    ASSERT_TRUE(scratch);
    const std::string root = std::string(scratch) + "/";
    const std::u16string install(root.begin(), root.end());
    {
        krx::registry::_key key;
        key.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        // The length of a REG_SZ value is given in bytes and includes the closing null: a path of
        // 7 characters needs 2 * (7 + 1) = 16.
        ASSERT_EQ(RegSetValueExW(key, krx::registry::install_path_value, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(install.c_str()),
                                 static_cast<DWORD>(2 * (install.size() + 1))),
                  ERROR_SUCCESS);
    }
    simulator unit(unit_address(107));
    char path[] = "/tmp/xolm_node_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const bytes raw(2000, 0xA5);
    ASSERT_EQ(::write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    ::close(fd);
    ASSERT_TRUE(unit.command("offer", std::string("config-active ") + path));
    std::remove(path);
    ASSERT_TRUE(unit.command("version", "4.5"));
    CXolm* hub = node({'4', unit.address()}, u"Hub-G");

    {
        // The block releases the created configuration before it is opened again, so what
        // OpenConfiguration returns does not lean on the object that did the reading.
        com_ptr<IUnitConfig> created;
        ASSERT_EQ(hub->CreateConfiguration(u"golden", created.put()), S_OK);
        auto sink = make_object<transfer_test::recording_sink>();
        com_ptr<ITask2> task;
        ASSERT_EQ(created->ReadFromUnit(sink.get(), task.put()), S_OK);
        ASSERT_EQ(finish(sink, task), S_OK);
    }
    // Opened again from its file, it holds what the unit sent and goes back to the unit whole.
    com_ptr<IUnitConfig> reopened;
    ASSERT_EQ(hub->OpenConfiguration(u"golden", reopened.put()), S_OK);
    // The cast from interface to class works because the object lives in this process and no proxy
    // stands between. It gives access to the data that the interface does not show.
    auto* stored = static_cast<CUnitConfig*>(reopened.get());
    ASSERT_EQ(stored->data().files.size(), 1u);
    EXPECT_EQ(stored->data().files[0].data, raw);
    com_ptr<IUnitConfigEx> extended;
    ASSERT_EQ(reopened->QueryInterface(IID_IUnitConfigEx, extended.put_void()), S_OK);
    auto sink = make_object<transfer_test::recording_sink>();
    com_ptr<ITask2> task;
    ASSERT_EQ(extended->WriteToUnitEx(3, sink.get(), task.put()), S_OK);
    ASSERT_EQ(finish(sink, task), S_OK);
    EXPECT_EQ(unit.stored("config-both"), transfer_test::image_of(*stored));
}

TEST_F(xolm_configuration_test, the_backup_of_a_silent_unit_fails_and_the_stream_stays_empty) {
    simulator unit(unit_address(105));
    ASSERT_TRUE(unit.command("mode", "silent"));
    CXolm* hub = node({'4', unit.address()}, u"Hub-Q");
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // The simulator does not answer, so the backup has to give up after its retries and report it
    // instead of waiting on.
    EXPECT_TRUE(FAILED(hub->SaveConfiguration(stream.get())));
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The stream must not hold even a header, which could later be taken for a usable backup.
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
}

// The QX410L records as the poller asks for them, each reply item counted.
class counting_codec final : public tarnwick::poller::unit_codec {
public:
    std::size_t unit_record_size() const override { return sizeof(tarnwick::parameters::QX410L::unit); }
    std::size_t device_record_size(std::uint8_t type) const override {
        // 202 gives the modulator's record size, and any other type the demodulator's.
        return type == 202 ? sizeof(tarnwick::parameters::QX410L::modulator)
                           : sizeof(tarnwick::parameters::QX410L::demodulator);
    }
    // Counts the item and leaves the output record as it was. The poll test looks at how many
    // replies come, not at what they say.
    void decode_unit(std::span<const std::uint8_t>, std::span<std::uint8_t>) override { count(); }
    void decode_device(std::uint8_t, std::span<const std::uint8_t>, std::span<std::uint8_t>) override {
        count();
    }
    void write_parameters(tarnwick::mcm::datagram&, std::span<const std::uint8_t>, bool) override {}

    std::size_t items() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_items;
    }
    // The count is the total since the codec was made, not the items still to come, so callers
    // pass a base plus what they expect. It gives false if that total is not reached within 60
    // seconds.
    bool wait_items(std::size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_grown.wait_for(hold, std::chrono::seconds(60), [&] { return m_items >= count; });
    }

private:
    void count() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_items;
        }
        // Notified after the lock is released, so a waiter that wakes does not run straight into
        // it.
        m_grown.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_grown;
    std::size_t m_items = 0;
};

// The reply items of one poll of a QX410L node: 8 for the unit, 5 for each of its two devices.
constexpr std::size_t cycle_items = 18;

class xolm_poll_test : public xolm_test {
protected:
    void SetUp() override {
        xolm_test::SetUp();
        // Lies between two and three poll cycles of 30 seconds: a subscription is still good at 60
        // seconds and has run out at 90.
        tarnwick::settings::set_disconnect_timeout(65000);
        tarnwick::poller::set_codec('4', &m_codec);
    }
    // The poller stops first, so that nothing polls while the rest is taken apart. Unsubscribing
    // needs the components' keys and so has to come before the base releases them, and the codec
    // is withdrawn before m_codec, a member of this fixture, goes away.
    void TearDown() override {
        {
            tarnwick::model_guard lock;
            tarnwick::poller::stop();
        }
        for (CXolm* component : m_components)
            tarnwick::poller::unsubscribe(component->key());
        tarnwick::poller::set_codec('4', nullptr);
        tarnwick::settings::set_disconnect_timeout(m_disconnect);
        xolm_test::TearDown();
    }
    // Moving the clock does not by itself rouse a timer thread that is asleep. The wake makes it
    // look at the new time.
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        tarnwick::timer::wake();
    }
    // Looks up to 1200 times at 50 millisecond intervals, a minute of real time, because the
    // subscription is dropped on another thread and not within advance().
    bool subscribed_within(node_key key, bool wanted) {
        for (int i = 0; i < 1200; ++i) {
            if (tarnwick::poller::subscribed(key) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    krx::platform::test_clock m_clock;
    counting_codec m_codec;
    // Initialised when the fixture object is built, before SetUp changes the setting, so it holds
    // the value that TearDown puts back.
    std::uint32_t m_disconnect = tarnwick::settings::disconnect_timeout();
};

TEST_F(xolm_poll_test, a_connected_node_is_polled_each_cycle_until_its_subscription_runs_out) {
    simulator unit(unit_address(106));
    ASSERT_TRUE(unit.command("item", "8 0102"));
    CXolm* hub = node({'4', unit.address()});
    tarnwick::poller::start();
    ASSERT_EQ(hub->Connect(), S_OK);
    // Reaching 18 items means that one whole cycle has been answered: 8 for the unit and 5 for
    // each of its two devices.
    ASSERT_TRUE(m_codec.wait_items(cycle_items));
    XOLMSTATUS status{};
    ASSERT_EQ(hub->ReadStatus(&status), S_OK);
    EXPECT_EQ(status.Polling.Enabled, 1);
    CoTaskMemFree(status.PartNumber);
    CoTaskMemFree(status.Data.Name);
    CoTaskMemFree(status.Data.Routes.Items);
    CoTaskMemFree(status.Data.QosRules.Items);

    // The first cycle may poll twice when the subscription wakes a thread that is just starting; the
    // count after it settles is the base.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t first = m_codec.items();

    // Cycles at 30 and 60 s; at 90 s the subscription is older than the 65 s time-out and goes unpolled.
    advance(std::chrono::seconds(30));
    // The real wait for the cycle's replies comes before the clock moves again, so that each step
    // of 30 seconds gets a poll of its own.
    ASSERT_TRUE(m_codec.wait_items(first + cycle_items));
    advance(std::chrono::seconds(30));
    ASSERT_TRUE(m_codec.wait_items(first + 2 * cycle_items));
    advance(std::chrono::seconds(30));
    EXPECT_TRUE(subscribed_within(hub->key(), false));
    advance(std::chrono::seconds(30));
    // There is nothing to wait for when no poll should come. A stretch of real time gives a wrong
    // one the chance to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(m_codec.items(), first + 2 * cycle_items);

    // Connecting again after the time-out subscribes the node anew, and Disconnect ends that at
    // once, so no waiting is needed for the check that follows it.
    ASSERT_EQ(hub->Connect(), S_OK);
    EXPECT_TRUE(tarnwick::poller::subscribed(hub->key()));
    ASSERT_EQ(hub->Disconnect(), S_OK);
    EXPECT_FALSE(tarnwick::poller::subscribed(hub->key()));
}

// An activity sink that answers Connected and Disconnected with a read of the node from another thread, as
// a client in another process does, and notes whether the read came back within a generous minute. The
// events are queued: its calls come one after the other on pool threads.
class calling_back_sink : public CComObjectRootEx<CComMultiThreadModel>, public IXolmActivityEvents {
public:
    BEGIN_COM_MAP(calling_back_sink)
    COM_INTERFACE_ENTRY(IXolmActivityEvents)
    END_COM_MAP()

    HRESULT Polled(LONG) override { return S_OK; }
    HRESULT Connected() override { return call_back("Connected"); }
    HRESULT Disconnected() override { return call_back("Disconnected"); }
    HRESULT AlarmStateChanged(BYTE) override { return S_OK; }

    CXolm* node = nullptr;
    // Filled on pool threads one call at a time, and read by the test after the queue has drained.
    std::vector<std::string> answers;

private:
    HRESULT call_back(const std::string& event) {
        // Shared between this call and the detached thread. If the wait below gives up, the thread
        // may still set its value later, when this call has already returned.
        auto read = std::make_shared<std::promise<HRESULT>>();
        std::future<HRESULT> answer = read->get_future();
        // The read must come from another thread, since the calling thread might get through a
        // lock that it already holds itself. The captured com_ptr keeps the node alive for as long
        // as the read takes.
        std::thread([target = com_ptr<IXolmX>(static_cast<IXolmX*>(node)), read] {
            XOLMDATA d{};
            const HRESULT hr = target->ReadData(&d);
            if (SUCCEEDED(hr)) {
                CoTaskMemFree(d.Name);
                CoTaskMemFree(d.Routes.Items);
                CoTaskMemFree(d.QosRules.Items);
            }
            read->set_value(hr);
        }).detach();
        // A lock held during the event would block the read and show up here as a missing answer
        // instead of hanging the test.
        if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
            answers.push_back(event + ": no answer");
        else
            answers.push_back(event + (answer.get() == S_OK ? ": read" : ": failed"));
        return S_OK;
    }
};

TEST_F(xolm_poll_test, connect_and_disconnect_call_their_sinks_with_no_lock_held) {
    CXolm* hub = node({'4', 0x0A010210});
    com_ptr<calling_back_sink> sink = make_object<calling_back_sink>();
    sink->node = hub;
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(hub->FindConnectionPoint(IID_IXolmActivityEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink->GetUnknown(), &cookie), S_OK);

    ASSERT_EQ(hub->Connect(), S_OK);
    ASSERT_EQ(hub->Disconnect(), S_OK);
    // Connect and Disconnect return before their events have been delivered. After the drain both
    // answers are in, and their order shows that the events kept theirs.
    ASSERT_TRUE(tarnwick::wait_for_drained(60000));
    EXPECT_EQ(sink->answers, (std::vector<std::string>{"Connected: read", "Disconnected: read"}));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

} // namespace
