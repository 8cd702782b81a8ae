// What pelc's tests share: the plug-in loaded as panekit loads it, a part made by its creators under an
// outer object, the owner window of commands, and an in-process equipment manager that records its calls.
#pragma once

#include <panekit/testing/plugin_kit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/oleauto.h>
#include <win/text.h>
#include <xolm/xolm.h>
#include <xolm/testing/xolm_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pelc_testing {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_PELC)};
        return loaded;
    }
};

// The class table's row of a class.
inline CLASSUI class_row(const CLSID& clsid) {
    return plugin::get().row_of(clsid);
}

using panekit::testing::make_object;
using panekit::testing::name_of;
using panekit::testing::outer_object; // the host's cached UI object
using panekit::testing::owner_window;
using panekit::testing::part;
using panekit::testing::refuse;

// An equipment manager in process: records the calls of the commands and answers them with a scripted
// refusal.
class fake_manager : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IManagerX> {
public:
    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(IManagerX)
    END_COM_MAP()

    std::vector<std::string> calls;
    const char16_t* refusal = nullptr; // the text of the next refused call, or none

    // The settings ReadData hands out (the server's defaults, with two networks), and what WriteData got.
    struct written_record {
        _MANAGERDATA data;
        std::vector<NETWORK_CONFIG> networks;
        LONG force_restart;
    };
    _MANAGERDATA settings = default_settings();
    std::vector<NETWORK_CONFIG> networks{{1, 0}, {7, 1}};
    std::vector<written_record> written;

    static _MANAGERDATA default_settings() {
        _MANAGERDATA d{};
        d.LocalAddress = 0;
        d.TxMulticastAddress = 0xEF040506;
        d.ModemFailureThreshold = 3;
        d.TxFlowcastDatarate = 512;
        d.RxFlowcastDatarate = 32;
        d.DisconnectTimeout = 7777;
        d.RetryTimeout = 5000;
        d.RetryCount = 3;
        d.Guardband = 35;
        d.BasePort = 0xC000;
        d.McmTosValue = 0;
        d.KrxAnnouncementPeriod = 15000;
        d.LegacyBroadcastMulticastMode = 1;
        d.HeartBeat = {60000, 90000, 2};
        return d;
    }

    HRESULT answer(const char* call) {
        calls.push_back(call);
        if (const char16_t* text = std::exchange(refusal, nullptr))
            return refuse(text);
        return S_OK;
    }

    HRESULT ReadData(_MANAGERDATA* data) override {
        if (HRESULT hr = answer("ReadData"); FAILED(hr))
            return hr;
        *data = settings;
        auto* items = static_cast<NETWORK_CONFIG*>(CoTaskMemAlloc(networks.size() * sizeof(NETWORK_CONFIG)));
        std::copy(networks.begin(), networks.end(), items);
        data->NetworkConfigs = {static_cast<UINT>(networks.size()), items};
        return S_OK;
    }
    HRESULT WriteData(_MANAGERDATA* data, LONG force_restart) override {
        if (HRESULT hr = answer("WriteData"); FAILED(hr))
            return hr;
        written_record r{*data, {}, force_restart};
        r.networks.assign(data->NetworkConfigs.Items,
                          data->NetworkConfigs.Items + data->NetworkConfigs.Count);
        r.data.NetworkConfigs = {};
        written.push_back(r);
        return S_OK;
    }
    std::vector<std::tuple<UCHAR, ULONG, ULONG>> resets;
    HRESULT LocalReset(UCHAR type, FULL_IP_ADDRESS* address) override {
        resets.emplace_back(type, address->Address, address->Mask);
        return answer("LocalReset");
    }
    HRESULT GlobalReinit() override { return answer("GlobalReinit"); }
    // What the creation calls got: the unit type (0 for a MOKA), address, mask, network id and name.
    struct created {
        UINT type;
        ULONG address;
        ULONG mask;
        ULONG network;
        std::u16string name;
        bool operator==(const created&) const = default;
    };
    std::vector<created> creations;

    HRESULT CreateMoka(MOKA_DATA* data, IMoka** moka) override {
        *moka = nullptr;
        creations.push_back({0, data->IpAddress, data->SubnetMask, data->NetworkId, data->Name});
        return answer("CreateMoka");
    }
    HRESULT CreateRT3180(RT3180_DATA* data, IRT3180Unit** unit) override {
        *unit = nullptr;
        EXPECT_EQ(data->FipsRate, 0);
        EXPECT_EQ(data->HeartBeatEnabled, 0u);
        EXPECT_EQ(data->AutoHomeStateTimeout, 0u);
        creations.push_back({':', data->IpAddress, data->SubnetMask, data->NetworkId, data->Name});
        return answer("CreateRT3180");
    }
    HRESULT DeclareXolm(UINT type, ULONG address, ULONG mask, UINT network, LPWSTR name) override {
        creations.push_back({type, address, mask, network, name});
        return answer("DeclareXolm");
    }
    HRESULT EnumTransponders(IEnumUnknown**) override { return answer("EnumTransponders"); }
    HRESULT ScanNetworkConfiguration() override { return answer("ScanNetworkConfiguration"); }
};

} // namespace pelc_testing
