// The module as the server loads it: PEL.so registered by the registration tool, its manager created by
// class id.
#include "manager.h"

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

namespace {

using krx::com::com_ptr;

TEST(pel_module, one_manager_for_every_request_and_no_outer_unknown) {
    auto registered = krx::testing::run_program("krxregsvr", {"PEL.dll"});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;

    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(
        CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, first.put_void()),
        S_OK);
    ASSERT_EQ(
        CoCreateInstance(pel::CLSID_Manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, second.put_void()),
        S_OK);
    EXPECT_EQ(first.get(), second.get());

    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(pel::CLSID_Manager, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    com_ptr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(first.get(), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);

    CLSID persisted{};
    EXPECT_EQ(first.as<IPersist>()->GetClassID(&persisted), S_OK);
    EXPECT_TRUE(IsEqualCLSID(persisted, pel::CLSID_Manager));

    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", "PEL.dll"});
    EXPECT_EQ(unregistered.exit_code, 0) << unregistered.err;
}

} // namespace
