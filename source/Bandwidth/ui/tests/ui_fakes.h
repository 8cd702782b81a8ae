// What the plug-in's UI tests share: the plug-in loaded as panekit loads it, a part made by its creator of a
// class under an outer object, the owner window of commands, and fake inventory objects that answer their
// records and record the calls the commands make.
#pragma once

#include <panekit/testing/plugin_kit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace bandwidth_console_testing {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_BANDWIDTH_CONSOLE)};
        return loaded;
    }
};

using panekit::testing::make_object;
using panekit::testing::name_of;
using panekit::testing::outer_object;
using panekit::testing::owner_window; // the menu context's owner
using panekit::testing::refuse;

class fake_allocator : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<IKrxAllocator> {
public:
    BEGIN_COM_MAP(fake_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    END_COM_MAP()
    HRESULT Free(IKrxAllocated* allocated) override {
        freed.push_back(allocated);
        return answer;
    }

    std::vector<IKrxAllocated*> freed;
    HRESULT answer = S_OK;
};

// Destroy's calls and answer, for every object that can be deleted.
struct destroyable {
    HRESULT destroy() {
        ++destroyed;
        return destroy_refusal ? refuse(destroy_refusal) : S_OK;
    }
    int destroyed = 0;
    const char16_t* destroy_refusal = nullptr;
};

inline WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

class fake_pool : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<IPool>,
                  public destroyable {
public:
    BEGIN_COM_MAP(fake_pool)
    COM_INTERFACE_ENTRY(IPool)
    END_COM_MAP()
    HRESULT ReadData(POOLDATA* data) override {
        ++reads;
        if (FAILED(answer))
            return answer;
        data->RANGE = range;
        return S_OK;
    }
    HRESULT WriteData(POOLDATA* data) override {
        if (write_refusal)
            return refuse(write_refusal);
        written.push_back(data->RANGE);
        range = data->RANGE;
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }

    RANGE range{-500000, 500000};
    HRESULT answer = S_OK;
    std::vector<RANGE> written;
    const char16_t* write_refusal = nullptr;
    int reads = 0;
};

class fake_transponder : public CComObjectRootEx<CComSingleThreadModel>,
                         public krx::testing::notimpl<ITransponder>,
                         public destroyable {
public:
    BEGIN_COM_MAP(fake_transponder)
    COM_INTERFACE_ENTRY(ITransponder)
    END_COM_MAP()
    HRESULT ReadData(TRANSPONDERDATA* data) override {
        ++reads;
        *data = TRANSPONDERDATA{task_text(name), range, translation, gain_attenuation};
        return S_OK;
    }
    HRESULT WriteData(TRANSPONDERDATA* data) override {
        written.push_back(*data);
        written.back().Name = nullptr;
        written_names.push_back(data->Name ? data->Name : u"");
        return S_OK;
    }
    HRESULT CreatePool(POOLDATA* data, IPool** pool) override {
        created_pools.push_back(data->RANGE);
        if (pool_refusal)
            return refuse(pool_refusal);
        *pool = nullptr;
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }

    std::u16string name = u"transponder";
    RANGE range{-18000000, 18000000};
    LONGLONG translation = 0;
    SHORT gain_attenuation = 0;
    std::vector<TRANSPONDERDATA> written;
    std::vector<std::u16string> written_names;
    std::vector<RANGE> created_pools;
    const char16_t* pool_refusal = nullptr;
    int reads = 0;
};

class fake_carrier : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<ICarrier> {
public:
    BEGIN_COM_MAP(fake_carrier)
    COM_INTERFACE_ENTRY(ICarrier)
    END_COM_MAP()
    HRESULT ReadData(CARRIERDATA* data) override {
        *data = CARRIERDATA{14250000000, 36000000, 0, 0, 0};
        return S_OK;
    }
};

class fake_slot : public CComObjectRootEx<CComSingleThreadModel>,
                  public krx::testing::notimpl<ISlot>,
                  public krx::testing::notimpl<IKrxAllocated> {
public:
    BEGIN_COM_MAP(fake_slot)
    COM_INTERFACE_ENTRY(ISlot)
    COM_INTERFACE_ENTRY(IKrxAllocated)
    END_COM_MAP()
    HRESULT IsAllocated() override { return S_OK; }
    HRESULT ReadData(SLOTDATA* data) override {
        ++reads;
        if (allocator)
            allocator->AddRef();
        *data = SLOTDATA{{1000, 2500}, allocator, 2};
        return S_OK;
    }

    IKrxAllocator* allocator = nullptr;
    int reads = 0;
};

// A modem of either kind, enough to be selected and handed to its converter.
template <class M>
class fake_modem : public CComObjectRootEx<CComSingleThreadModel>, public krx::testing::notimpl<M> {
public:
    BEGIN_COM_MAP(fake_modem)
    COM_INTERFACE_ENTRY(M)
    END_COM_MAP()
};
using fake_modulator = fake_modem<IKwsModulator>;
using fake_demodulator = fake_modem<IKwsDemodulator>;

// Both converters in one object: each records the modems taken out of it.
class fake_converters : public CComObjectRootEx<CComSingleThreadModel>,
                        public krx::testing::notimpl<IUpConverter>,
                        public krx::testing::notimpl<IDownConverter>,
                        public destroyable {
public:
    BEGIN_COM_MAP(fake_converters)
    COM_INTERFACE_ENTRY(IUpConverter)
    COM_INTERFACE_ENTRY(IDownConverter)
    END_COM_MAP()
    HRESULT ReadData(UPCONVERTERDATA* data) override {
        *data = up;
        data->Name = task_text(u"UC");
        return S_OK;
    }
    HRESULT WriteData(UPCONVERTERDATA* data) override {
        up_written.push_back(*data);
        up_written.back().Name = nullptr;
        return S_OK;
    }
    HRESULT RemoveModulator(IKwsModulator* modem) override {
        removed.push_back(modem);
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }
    HRESULT ReadData(DOWNCONVERTERDATA* data) override {
        *data = down;
        data->Name = task_text(u"DC");
        return S_OK;
    }
    HRESULT WriteData(DOWNCONVERTERDATA* data) override {
        down_written.push_back(*data);
        down_written.back().Name = nullptr;
        return S_OK;
    }
    // The record through the state, with the object's own reference and an empty demodulator list.
    HRESULT ReadState(UINT depth, DOWNCONVERTERSTATE* state) override {
        ++state_reads;
        EXPECT_EQ(depth, 0u);
        *state = DOWNCONVERTERSTATE{};
        state->Object = static_cast<IUpConverter*>(this);
        state->Object->AddRef();
        state->Data = down;
        state->Data.Name = task_text(u"DC");
        state->Demodulators.Items = static_cast<IKwsDemodulator**>(CoTaskMemAlloc(sizeof(IKwsDemodulator*)));
        return S_OK;
    }
    HRESULT RemoveDemodulator(IKwsDemodulator* modem) override {
        removed.push_back(modem);
        return S_OK;
    }

    std::vector<IUnknown*> removed;
    UPCONVERTERDATA up{nullptr, 0, 1200000000, 14250000000, 500000000, 0};
    DOWNCONVERTERDATA down{nullptr, 0, 1200000000, 12275000000, 500000000};
    std::vector<UPCONVERTERDATA> up_written;
    std::vector<DOWNCONVERTERDATA> down_written;
    int state_reads = 0;
};

// Both links and the manager, enough for the UIs with fixed names.
class fake_links : public CComObjectRootEx<CComSingleThreadModel>,
                   public krx::testing::notimpl<IAntennaLink>,
                   public krx::testing::notimpl<IModemLink>,
                   public krx::testing::notimpl<IBandwidthManager> {
public:
    BEGIN_COM_MAP(fake_links)
    COM_INTERFACE_ENTRY(IAntennaLink)
    COM_INTERFACE_ENTRY(IModemLink)
    COM_INTERFACE_ENTRY(IBandwidthManager)
    END_COM_MAP()
    HRESULT ReadData(ANTENNALINKDATA* data) override {
        ++reads;
        if (refusal)
            return refuse(refusal);
        *data = ANTENNALINKDATA{};
        return S_OK;
    }
    HRESULT ReadData(MODEMLINKDATA* data) override {
        ++reads;
        if (refusal)
            return refuse(refusal);
        *data = MODEMLINKDATA{};
        return S_OK;
    }
    HRESULT CreateSatellite(SATELLITEDATA* data, ISatellite** satellite) override {
        created.push_back(*data);
        created_names.push_back({data->Name, data->Operator, data->Contact});
        if (satellite_refusal)
            return refuse(satellite_refusal);
        *satellite = nullptr;
        return S_OK;
    }

    int reads = 0;
    const char16_t* refusal = nullptr;
    std::vector<SATELLITEDATA> created;
    std::vector<std::vector<std::u16string>> created_names;
    const char16_t* satellite_refusal = nullptr;
};

// A satellite: its record, its transponders (for a state of depth 1), the antennas and transponders created,
// the satellite's writes and creations in their order, and its destruction.
class fake_satellite : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<ISatellite>,
                       public destroyable {
public:
    BEGIN_COM_MAP(fake_satellite)
    COM_INTERFACE_ENTRY(ISatellite)
    END_COM_MAP()
    HRESULT ReadData(SATELLITEDATA* data) override {
        ++reads;
        *data = SATELLITEDATA{};
        data->Name = task_text(name);
        data->Operator = task_text(operator_name);
        data->Contact = task_text(u"contact");
        data->TxRfCenter = tx_rf_center;
        data->Translation = translation;
        return S_OK;
    }
    HRESULT WriteData(SATELLITEDATA* data) override {
        log.push_back(u"write " + std::u16string(data->Name ? data->Name : u""));
        return S_OK;
    }
    // The satellite's data and, from depth 1, its transponders, each with a reference.
    HRESULT ReadState(UINT depth, SATELLITESTATE* state) override {
        *state = SATELLITESTATE{};
        ReadData(&state->Data);
        state->Object = static_cast<ISatellite*>(this);
        AddRef();
        if (depth == 0 || transponders.empty())
            return S_OK;
        auto* items =
            static_cast<TRANSPONDERSTATE*>(CoTaskMemAlloc(sizeof(TRANSPONDERSTATE) * transponders.size()));
        for (std::size_t i = 0; i < transponders.size(); ++i) {
            items[i] = TRANSPONDERSTATE{};
            items[i].Object = static_cast<ITransponder*>(transponders[i].get());
            items[i].Object->AddRef();
            transponders[i]->ReadData(&items[i].Data);
        }
        state->Transponders = {static_cast<UINT>(transponders.size()), items};
        return S_OK;
    }
    HRESULT CreateAntenna(ANTENNADATA* data, IAntenna** antenna) override {
        antenna_names.push_back(data->Name ? data->Name : u"");
        antenna_visibility.emplace_back(data->Visibility.Items,
                                        data->Visibility.Items + data->Visibility.Count);
        *antenna = nullptr;
        return antenna_refusal ? refuse(antenna_refusal) : S_OK;
    }
    HRESULT CreateTransponder(TRANSPONDERDATA* data, ITransponder** transponder) override {
        created.push_back(*data);
        created.back().Name = nullptr;
        created_names.push_back(data->Name ? data->Name : u"");
        log.push_back(u"create " + created_names.back());
        *transponder = nullptr;
        return S_OK;
    }
    HRESULT Destroy() override { return destroy(); }

    std::vector<TRANSPONDERDATA> created;
    std::vector<std::u16string> created_names;
    std::vector<std::u16string> antenna_names;
    std::vector<std::vector<RANGE>> antenna_visibility;
    const char16_t* antenna_refusal = nullptr;
    std::u16string name = u"Sat 1";
    std::u16string operator_name = u"Orbit Ops";
    LONGLONG tx_rf_center = 14250000000;
    LONGLONG translation = 2300000000;
    std::vector<com_ptr<fake_transponder>> transponders;
    std::vector<std::u16string> log;
    int reads = 0;
};

// The class's part over an object, made by the loaded plug-in's creator of that class.
struct part : panekit::testing::part {
    part(const CLSID& clsid, IUnknown* object) : panekit::testing::part(plugin::get(), clsid, object) {}
};

} // namespace bandwidth_console_testing
