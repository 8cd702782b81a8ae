// The in-band manager's instance UI: its names (strings 101 to 103) and icon 203, and its sheet over
// IOnchannelManager: the global policy read by Revert and written by Apply. Its pages are the policy and
// distribution lists pages in their two-state form.
#include "distribution_page.h"
#include "policy.h"
#include "policy_page.h"
#include "uis.h"

#include "onchannel_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <inband/inband.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <win/servprov.h>
#include <krx/com/ptr.h>

namespace onchannel_console {

namespace {

using krx::com::com_ptr;

// A GetPolicy record freed on the way out.
struct held_policy {
    IBS_POLICY value{};
    ~held_policy() { release(value); }
};

class CManagerProperties : public CComObjectRootEx<CComSingleThreadModel>,
                           public CBaseProperties<CManagerProperties, IOnchannelManager> {
public:
    BEGIN_COM_MAP(CManagerProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        held_policy record;
        com::check(server()->GetPolicy(&record.value));
        m_policy = copy_of(record.value);
    }
    // A refusal keeps the cache as edited, and dirty.
    void save() {
        policy_record record(m_policy);
        com::check(server()->SetPolicy(record.get()));
    }
    UINT page_count() { return 2; }
    HPROPSHEETPAGE create_page(UINT index) {
        if (index == 0)
            return CSimplePage<CManagerProperties, policy_page>::create(this);
        return CSimplePage<CManagerProperties, distribution_page>::create(this);
    }

    static constexpr bool inherits = false;
    policy_data& policy() noexcept { return m_policy; }
    // The subnet service's manager, through the server's services.
    com_ptr<ISubnetManager> subnet_manager() const {
        com_ptr<IServiceProvider> services;
        com::check(server()->QueryInterface(IID_IServiceProvider, services.put_void()));
        com_ptr<ISubnetManager> manager;
        com::check(services->QueryService(CLSID_SubnetManager, IID_ISubnetManager, manager.put_void()));
        if (!manager)
            throw bad_pointer{};
        return manager;
    }

private:
    policy_data m_policy;
};

class COnchannelManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                            public CInstanceUI<COnchannelManagerUI, IOnchannelManager>,
                            public ICreateObjectPropertiesImpl<COnchannelManagerUI, CManagerProperties>,
                            public IInformationImpl<COnchannelManagerUI>,
                            public ui::IUIObject {
public:
    BEGIN_COM_MAP(COnchannelManagerUI)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    END_COM_MAP()

    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        load(alternative ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer, length);
    }
    void query_description(bool, WCHAR* buffer, UINT length) {
        load(IDS_MANAGER_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }

    HRESULT Refresh() override { return S_OK; }

private:
    static void load(UINT id, WCHAR* buffer, UINT length) {
        if (length == 0)
            com::raise(E_INVALIDARG, nullptr);
        load_string(id, buffer, length);
    }
};

} // namespace

HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<COnchannelManagerUI, IOnchannelManager>::create(object, outer, inner);
}

} // namespace onchannel_console
