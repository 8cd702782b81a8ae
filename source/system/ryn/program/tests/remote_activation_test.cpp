// The server as other processes reach it: in service mode, the running daemon serves the object service
// at its well-known endpoint, a second daemon does not start beside it, and without the daemon activation
// starts nothing; registered without the service, it is started on demand.
#include "server_process.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <system/object_service.h>
#include <system/ryn_server.h>
#include <win/objbase.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace {

using krx::com::com_ptr;
using ryn_test::wait_until;

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class ryn_remote_activation : public ryn_test::server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        register_test_module();
    }
};

TEST_F(ryn_remote_activation, a_client_reaches_the_object_service_in_the_running_service) {
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    const std::string well_known =
        krx::remoting::class_endpoint_path(APPID_Ryn, krx::remoting::peers::every_user);

    // The daemon is not running: activation fails and starts no second server.
    com_ptr<IUnknown> object;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
        HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_FALSE(std::filesystem::exists(well_known));

    auto server = start_ryn();
    // The daemon listens before its class is registered: wait for both.
    HRESULT hr = E_FAIL;
    ASSERT_TRUE(wait_until([&] {
        hr = CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              object.put_void());
        return hr != HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE) && hr != REGDB_E_CLASSNOTREG;
    })) << server->err();
    ASSERT_EQ(hr, S_OK) << server->err();
    com_ptr<IUnknown> same;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, same.put_void()), S_OK);
    EXPECT_EQ(same.get(), object.get());
    same.reset();
    object.reset();

    // Every local user may connect; the objects decide what each may do.
    EXPECT_EQ(mode_of(well_known), 0666u);
    EXPECT_EQ(mode_of(krx::remoting::endpoint_path_of(static_cast<unsigned long>(server->pid()),
                                                      krx::remoting::peers::every_user)),
              0666u);

    // A second daemon would bind the same ports and load every module twice: it does not start.
    auto second = start_ryn();
    EXPECT_NE(second->wait_exit(), 0);
    EXPECT_TRUE(server->running());

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
    EXPECT_FALSE(std::filesystem::exists(well_known));
}

TEST_F(ryn_remote_activation, a_registered_server_is_started_on_demand_and_ends_once_released) {
    ASSERT_EQ(run_ryn({"-RegServer"}).exit_code, 0);
    const std::string well_known =
        krx::remoting::class_endpoint_path(APPID_Ryn, krx::remoting::peers::own_user);
    com_ptr<IUnknown> object;
    ASSERT_EQ(
        CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
        S_OK);
    // Only its own user may connect to a local server.
    EXPECT_EQ(mode_of(well_known), 0600u);
    EXPECT_EQ(krx::remoting::connection_count(), 1u);

    // Released, the server goes once idle: it stops listening and its end closes the connection.
    object.reset();
    EXPECT_TRUE(wait_until([&] { return krx::remoting::connection_count() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(well_known));
}

} // namespace
