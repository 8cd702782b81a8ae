// Stand-ins for what lies behind a remote antenna in the server: a remote modulator that is its own unit,
// IP node and IP interface, in a managed subnet that carries an in-band subnet extension. The plan walks
// from the antenna's up-converter to the extension; the extension's policy names the modulator, whose
// bandwidth is its bit rate in hertz (times one more than the extra block's size) and whose site reports
// the visibility the test sets.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <inband/inband.h>
#include <inband/testing/inband_notimpl.h>
#include <inband/inband_subnet.h>
#include <inband/testing/inband_subnet_notimpl.h>
#include <krx/com/ptr.h>
#include <modulekit/service_contract.h>
#include <modulekit/testing/service_contract_notimpl.h>
#include <naming/bandwidth_moniker.h>
#include <subnet/subnet.h>
#include <subnet/testing/subnet_notimpl.h>
#include <system/ip_model.h>
#include <system/testing/ip_model_notimpl.h>
#include <win/atlcom.h>
#include <win/atlenum.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <xolm/xolm_shared.h>
#include <xolm/testing/xolm_shared_notimpl.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Onchannel/onchannel.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace reserva_test {

using krx::com::com_ptr;

inline constexpr CLSID CLSID_OnchannelSubnetExtension = CLSID_OnchannelSubnet;

// The in-band manager's service id, under which the server's object service hands the manager out.
inline constexpr GUID SID_OnchannelManager = CLSID_OnchannelManager;

// The in-band manager, for its policy's minimum bit rate.
class inband_manager : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IOnchannelManager> {
public:
    BEGIN_COM_MAP(inband_manager)
    COM_INTERFACE_ENTRY(IOnchannelManager)
    END_COM_MAP()

    HRESULT GetPolicy(IBS_POLICY* policy) override {
        *policy = {};
        policy->Minimum = minimum;
        return S_OK;
    }

    LONG minimum = 20000000;
};

// A modem site that reports a fixed visibility.
class fixed_site : public CComObjectRootEx<CComMultiThreadModel>,
                   public krx::testing::notimpl<IKwsModemSite> {
public:
    BEGIN_COM_MAP(fixed_site)
    COM_INTERFACE_ENTRY(IKwsModemSite)
    END_COM_MAP()

    HRESULT CalcVisibility(KWS_FREQ_MAP* map) override {
        std::lock_guard guard(lock);
        map->Count = static_cast<UINT>(visible.size());
        map->Items =
            static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE) * (visible.size() + 1)));
        for (std::size_t i = 0; i < visible.size(); ++i)
            map->Items[i] = visible[i];
        return S_OK;
    }

    std::mutex lock;
    std::vector<KWS_FREQ_RANGE> visible;
};

class remote_modulator;

// The managed subnet and its in-band extension in one object.
class inband_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IManagedSubnet>,
                      public krx::testing::notimpl<IOnchannelSubnet>,
                      public krx::testing::notimpl<IKrxAllocator>,
                      public krx::testing::notimpl<IMonikerSource> {
public:
    BEGIN_COM_MAP(inband_subnet)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IManagedSubnet)
    COM_INTERFACE_ENTRY(IIpSubnet)
    COM_INTERFACE_ENTRY(IOnchannelSubnet)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    END_COM_MAP()

    // IIpSubnet, IManagedSubnet
    HRESULT FindExtension(REFCLSID clsid, REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (!IsEqualGUID(clsid, CLSID_OnchannelSubnetExtension))
            return E_FAIL;
        return QueryInterface(iid, ppv);
    }

    // IOnchannelSubnet
    HRESULT GetPolicy(IBS_SUBNET_DATA* data) override;
    HRESULT ResetUplink() override {
        ++resets;
        return S_OK;
    }

    // IKrxAllocator
    HRESULT Free(IKrxAllocated*) override { return E_FAIL; }

    // IMonikerSource: a name for the slot's owner (a bw: moniker of a number no object has).
    HRESULT GetMoniker(IMoniker** moniker) override {
        com_ptr<ICreateBandwidthMoniker> factory;
        HRESULT hr = CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_ALL, nullptr,
                                      IID_ICreateBandwidthMoniker, factory.put_void());
        return FAILED(hr) ? hr : factory->CreatePoolMoniker(40000, moniker);
    }

    LONG minimum_bit_rate = 0;
    com_ptr<IKwsIbModulator> modulator;
    // One per-satellite extra block of this size for the domain, when there is one.
    com_ptr<IKwsSlotProvider> domain;
    ULONG domain_extra_size = 0;
    std::atomic<int> resets{0};
};

// The remote's modulator, which is also its unit, its IP node and its one IP interface.
class remote_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                         public IConnectionPointContainerImpl<remote_modulator>,
                         public IConnectionPointImpl<remote_modulator, &IID_IKwsModulatorEvents>,
                         public krx::testing::notimpl<IKwsIbModulator>,
                         public krx::testing::notimpl<IKwsUnit>,
                         public krx::testing::notimpl<IIpNode>,
                         public krx::testing::notimpl<IIpInterface> {
public:
    BEGIN_COM_MAP(remote_modulator)
    COM_INTERFACE_ENTRY(IKwsIbModulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(IKwsUnit)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(remote_modulator)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    END_CONNECTION_POINT_MAP()

    // IKwsModem, IKwsModulator, IKwsIbModulator
    HRESULT GetKwsUnit(IKwsUnit** unit) override {
        *unit = static_cast<IKwsUnit*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return S_OK; }
    HRESULT GetKwsModemSite(IKwsModemSite** site) override {
        *site = reported_site.get();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }
    HRESULT GetKwsModState(KWS_MOD_STATE* state) override {
        *state = {};
        return S_OK;
    }
    // The bit rate in hertz, times one more than the extra block's size.
    HRESULT CalcBandwidthFromBitrate(INT bit_rate, ULONG, KWS_EXTRA* extra, INT* bandwidth) override {
        *bandwidth = bit_rate * static_cast<INT>(1 + (extra ? extra->Size : 0));
        return S_OK;
    }

    // IIpNode
    HRESULT EnumInterfaces(IEnumUnknown** result) override {
        std::vector<IUnknown*> items{static_cast<IIpInterface*>(this)};
        return krx::com::create_enumerator(items, result);
    }

    // IIpInterface
    HRESULT GetSubnet(IIpSubnet** subnet) override {
        *subnet = nullptr;
        if (!in_subnet)
            return S_OK;
        return in_subnet->QueryInterface(IID_IIpSubnet, reinterpret_cast<void**>(subnet));
    }

    // Not held: the subnet holds this modulator (its policy names it), and the test holds the subnet.
    IUnknown* in_subnet = nullptr;
    com_ptr<IKwsModemSite> reported_site;
};

inline HRESULT inband_subnet::GetPolicy(IBS_SUBNET_DATA* data) {
    *data = {};
    data->Policy.Minimum = minimum_bit_rate;
    data->Modulator = modulator.get();
    if (data->Modulator)
        data->Modulator->AddRef();
    if (domain) {
        data->DomainExtraCount = 1;
        data->DomainExtras = static_cast<IBS_DOMAIN_EXTRA*>(CoTaskMemAlloc(sizeof(IBS_DOMAIN_EXTRA)));
        data->DomainExtras[0].Provider = domain.get();
        domain->AddRef();
        data->DomainExtras[0].Extra.Size = domain_extra_size;
        data->DomainExtras[0].Extra.Data = static_cast<BYTE*>(CoTaskMemAlloc(domain_extra_size + 1));
    }
    return S_OK;
}

} // namespace reserva_test
