// The network service's group and the console's parameter group are both named IGroup: the network's keeps
// the global name and the console's lives in ui::config, so that one source can use both.
#include <Network/network.h>
#include <Network/testing/network_notimpl.h>
#include <krx-ctrls/configuration.h>
#include <krx-ctrls/testing/configuration_notimpl.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <string>

namespace network_test {
namespace {

static_assert(&krx::com::uuid_of<IGroup>() == &IID_IGroup);
static_assert(&krx::com::uuid_of<ui::config::IGroup>() == &ui::config::IID_IGroup);

// One object that answers both, as a console node of a network group with a parameter page could. Inside
// it IGroup alone is ambiguous (each base brings its own name), so the map names each in full.
class both_groups : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IGroup>,
                    public krx::testing::notimpl<ui::config::IGroup> {
public:
    BEGIN_COM_MAP(both_groups)
    COM_INTERFACE_ENTRY(::IGroup)
    COM_INTERFACE_ENTRY(ui::config::IGroup)
    END_COM_MAP()

    HRESULT GetName(LPWSTR*) override { return S_FALSE; }

    HRESULT GetName(WCHAR*, UINT) override { return S_OK; }
};

TEST(group_names, each_group_interface_is_asked_for_by_its_own_identifier) {
    CComObject<both_groups>* object = nullptr;
    ASSERT_EQ(CComObject<both_groups>::CreateInstance(&object), S_OK);
    const krx::com::com_ptr<IUnknown> unknown(object->GetUnknown());
    krx::com::com_ptr<IGroup> network_group;
    krx::com::com_ptr<ui::config::IGroup> parameter_group;
    ASSERT_EQ(unknown.query(network_group), S_OK);
    ASSERT_EQ(unknown.query(parameter_group), S_OK);
    // Each pointer reaches its own interface's methods.
    LPWSTR name = nullptr;
    EXPECT_EQ(network_group->GetName(&name), S_FALSE);
    WCHAR buffer[4];
    EXPECT_EQ(parameter_group->GetName(buffer, 4), S_OK);
}

} // namespace
} // namespace network_test
