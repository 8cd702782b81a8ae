// The event filters as a console reaches them: created by class id inside the running server, after the
// registration run.sh does, and configured from this process through the equipment server's proxies.
#include "server_process.h"

#include <krx/com/ptr.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <xolm/xolm.h>

#include <win/objbase.h>
#include <win/objidl.h>

#include <csignal>
#include <filesystem>

namespace {

using krx::com::com_ptr;
using ryn_test::wait_until;

constexpr CLSID address_filter_class = CLSID_XolmAddressFilter;
constexpr CLSID fault_status_filter_class = CLSID_XolmFaultStatusFilter;

class remote_filters : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        const std::filesystem::path lib =
            std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
        for (const char* library : {"KRX.ps.so", "RYN.ps.so", "PELPS.so", "PEL.so"}) {
            const auto result =
                krx::testing::run_program("krxregsvr", {(lib / library).string()}, {}, environment());
            ASSERT_EQ(result.exit_code, 0) << library << ": " << result.err;
        }
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        m_server = start_ryn();
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(wait_until([&] {
            hr = CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IRemoteCreateInstance, m_remote.put_void());
            return hr != HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE) && hr != REGDB_E_CLASSNOTREG;
        })) << m_server->err();
        ASSERT_EQ(hr, S_OK) << m_server->err();
    }
    void TearDown() override {
        m_remote.reset();
        if (m_server) {
            m_server->signal(SIGTERM);
            EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
        }
        server_fixture::TearDown();
    }

    std::unique_ptr<ryn_test::child_process> m_server;
    com_ptr<IRemoteCreateInstance> m_remote;
};

TEST_F(remote_filters, address_filter_is_made_in_the_server_and_configured_from_here) {
    com_ptr<IAddressFilter> filter;
    ASSERT_EQ(m_remote->CreateInstance(address_filter_class, IID_IAddressFilter, filter.put_void()), S_OK)
        << m_server->err();

    IPADDRESSMASK entries[] = {{0x0A010000, 0xFFFF0000}, {0xC0A80000, 0xFFFFFF00}};
    ASSERT_EQ(filter->SetAddresses(2, entries), S_OK);
    ULONG count = 0;
    ASSERT_EQ(filter->GetAddressCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    IPADDRESSMASK back[3];
    std::fill(std::begin(back), std::end(back), IPADDRESSMASK{7, 7});
    ASSERT_EQ(filter->GetAddresses(3, back), S_OK);
    EXPECT_EQ(back[0].Address, 0x0A010000u);
    EXPECT_EQ(back[0].Mask, 0xFFFF0000u);
    EXPECT_EQ(back[1].Address, 0xC0A80000u);
    EXPECT_EQ(back[1].Mask, 0xFFFFFF00u);
    EXPECT_EQ(back[2].Address, 0u);
    EXPECT_EQ(back[2].Mask, 0u);

    // Unlike the fault-status filter, the address filter does not answer IPersist.
    com_ptr<IPersist> persist;
    EXPECT_EQ(filter->QueryInterface(IID_IPersist, persist.put_void()), E_NOINTERFACE);
}

TEST_F(remote_filters, fault_status_filter_is_made_in_the_server) {
    com_ptr<IFaultStatusFilter> filter;
    ASSERT_EQ(m_remote->CreateInstance(fault_status_filter_class, IID_IFaultStatusFilter, filter.put_void()),
              S_OK);
    com_ptr<IPersist> persist;
    ASSERT_EQ(filter->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID clsid{};
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, fault_status_filter_class));
    // No other class of the module is made this way: the network component has no class object.
    com_ptr<IUnknown> network;
    const CLSID network_class = CLSID_XolmNetwork;
    EXPECT_EQ(m_remote->CreateInstance(network_class, IID_IUnknown, network.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace
