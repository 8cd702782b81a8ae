// What the plug-in's tests share: the plug-in loaded as panekit loads it, and fakes of the server's
// objects that record the calls the page and the view make: modulators that name themselves (and may
// offer an extra-block UI), an antenna with up-converters, one object standing for the whole road from the
// satellite to the server's service provider (each step may fail or answer null), and the out-of-band
// manager with its configurations, channel states and events' connection point.
#pragma once

#include <panekit/rows.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>
#include <panekit/testing/ui_notimpl.h>
#include <krx/testing/build_file.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/testing/bandwidth_notimpl.h>
#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Offchannel/offchannel.h>
#include <Offchannel/testing/offchannel_notimpl.h>
#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <modulekit/service_contract.h>
#include <modulekit/testing/service_contract_notimpl.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace offchannel_console_testing {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_OFFCHANNEL_UI)};
        return loaded;
    }
};

using panekit::testing::make_object;
using panekit::testing::refuse;

inline std::vector<BYTE> bytes_of(const KWS_EXTRA& e) {
    return e.Data ? std::vector<BYTE>(e.Data, e.Data + e.Size) : std::vector<BYTE>{};
}

inline BYTE* task_copy(const std::vector<BYTE>& bytes) {
    if (bytes.empty())
        return nullptr;
    auto* data = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data);
    return data;
}

// A modulator that names itself (the alternative wording asked; no name when name_answer fails), with its
// state and, when offers_extra_ui, the extra-block face of its device UI.
class fake_modulator : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKwsModulator>,
                       public krx::testing::notimpl<ui::IInformation>,
                       public krx::testing::notimpl<ui::IKwsExtraUI> {
public:
    BEGIN_COM_MAP(fake_modulator)
    COM_INTERFACE_ENTRY(IKwsModulator)
    COM_INTERFACE_ENTRY(IKwsModem)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY_FUNC(ui::IID_IKwsExtraUI, 0, extra_face)
    END_COM_MAP()

    static HRESULT extra_face(void* self, REFIID, void** result, DWORD_PTR) {
        auto* modulator = static_cast<fake_modulator*>(self);
        *result = nullptr;
        if (!modulator->offers_extra_ui)
            return E_NOINTERFACE;
        *result = static_cast<ui::IKwsExtraUI*>(modulator);
        modulator->AddRef();
        return S_OK;
    }

    // ---- ui::IInformation ----
    HRESULT QueryName(DWORD kind, LPWSTR buffer, UINT length) override {
        if (!buffer || length == 0)
            return E_POINTER;
        if (FAILED(name_answer))
            return name_answer;
        if (kind != 0x80000000u)
            return E_UNEXPECTED;
        const std::u16string text = name.substr(0, length - 1);
        text.copy(buffer, text.size());
        buffer[text.size()] = 0;
        return S_OK;
    }

    // ---- ui::IKwsExtraUI ----
    HRESULT GetExtraSize(ULONG* size) override {
        *size = extra_size;
        return extra_size_answer;
    }
    HRESULT GetDefaultExtra(BYTE* block, ULONG size) override {
        if (FAILED(default_answer))
            return refuse(u"No defaults for this modem.", default_answer);
        for (ULONG i = 0; i < size; ++i)
            block[i] = static_cast<BYTE>(0xA0 + i);
        return S_OK;
    }
    // make_editor's answer; without it, refused with its text.
    HRESULT CreateExtraEditor(BYTE* block, ULONG size, IUnknown** editor) override {
        editor_block = block;
        editor_size = size;
        *editor = nullptr;
        if (make_editor)
            return make_editor(block, size, editor);
        return refuse(u"No editor for this modem type.", E_NOTIMPL);
    }

    // ---- IKwsModem, IKwsModulator ----
    HRESULT GetKwsModState(KWS_MOD_STATE* out) override {
        ++state_reads;
        if (FAILED(state_answer))
            return state_answer;
        *out = state;
        out->Extra = {static_cast<ULONG>(extra.size()), task_copy(extra)};
        return S_OK;
    }

    std::u16string name;
    HRESULT name_answer = S_OK;
    // Its state: 256Kbps, -12.5dBm and the extra block below.
    KWS_MOD_STATE state{0x1F, 70000000, 300000, 256000, -1250, 1, 0, {}};
    std::vector<BYTE> extra;
    HRESULT state_answer = S_OK;
    int state_reads = 0;
    bool offers_extra_ui = false;
    ULONG extra_size = 4;
    HRESULT extra_size_answer = S_OK;
    HRESULT default_answer = S_OK;
    BYTE* editor_block = nullptr;
    ULONG editor_size = 0;
    std::function<HRESULT(BYTE*, ULONG, IUnknown**)> make_editor;
};

inline com_ptr<fake_modulator> make_modulator(std::u16string name) {
    auto m = make_object<fake_modulator>();
    m->name = std::move(name);
    return m;
}

// The out-of-band manager: configurations by modulator, the channel states its enumerator gives, the
// calls made, and its events' connection point.
class fake_manager : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IOffchannelManager>,
                     public IConnectionPointContainerImpl<fake_manager>,
                     public IConnectionPointImpl<fake_manager, &IID_IOffchannelManagerEvents> {
public:
    using events_point = IConnectionPointImpl<fake_manager, &IID_IOffchannelManagerEvents>;

    BEGIN_COM_MAP(fake_manager)
    COM_INTERFACE_ENTRY(IOffchannelManager)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_manager)
    CONNECTION_POINT_ENTRY(IID_IOffchannelManagerEvents)
    END_CONNECTION_POINT_MAP()

    struct stored_config {
        IKwsModulator* modulator;
        LONG enabled;
        LONG bit_rate;
        SHORT power;
        std::vector<BYTE> extra;
    };

    HRESULT SetModulatorConfigs(OBS_CHANNEL_CONFIG_ARRAY* configs) override {
        std::vector<stored_config> written;
        for (ULONG i = 0; i < configs->Count; ++i) {
            const OBS_CHANNEL_CONFIG& c = configs->Items[i];
            written.push_back({c.Modulator, c.Enabled, c.BitRate, c.Power, bytes_of(c.Extra)});
        }
        writes.push_back(written);
        if (set_refusal)
            return refuse(set_refusal);
        stored = written;
        return S_OK;
    }

    // One item per modulator asked, from stored; Enabled 0 for an unknown one.
    HRESULT GetModulatorConfigs(KWS_MODULATOR_ARRAY* modulators, OBS_CHANNEL_CONFIG_ARRAY* out) override {
        std::vector<IKwsModulator*> asked(modulators->Items, modulators->Items + modulators->Count);
        reads.push_back(asked);
        if (get_refusal)
            return refuse(get_refusal);
        out->Count = modulators->Count;
        out->Items =
            static_cast<OBS_CHANNEL_CONFIG*>(CoTaskMemAlloc(sizeof(OBS_CHANNEL_CONFIG) * (out->Count + 1)));
        for (ULONG i = 0; i < out->Count; ++i) {
            OBS_CHANNEL_CONFIG& item = out->Items[i];
            item = OBS_CHANNEL_CONFIG{};
            item.Modulator = asked[i];
            asked[i]->AddRef();
            for (const stored_config& s : stored)
                if (s.modulator == asked[i]) {
                    item.Enabled = s.enabled;
                    item.BitRate = s.bit_rate;
                    item.Power = s.power;
                    item.Extra = {static_cast<ULONG>(s.extra.size()), task_copy(s.extra)};
                }
        }
        return S_OK;
    }

    HRESULT EnumChannelState(LONG active, IEnumObsChannelState** result) override;

    HRESULT ExecuteSwitch(OBS_CHANNEL_ARRAY* request) override {
        for (ULONG i = 0; i < request->Count; ++i)
            switches.push_back(request->Items[i]);
        return switch_refusal ? refuse(switch_refusal, static_cast<HRESULT>(0x80041000)) : S_OK;
    }

    std::size_t listeners() {
        Lock();
        const std::size_t n = events_point::connections().size();
        Unlock();
        return n;
    }
    // The channel takes the state (its entry in states replaced, or one added), and every connected sink
    // gets it (on the calling thread), as the service tells a change.
    void fire(const OBS_CHANNEL_STATE& state) {
        Lock();
        bool found = false;
        for (OBS_CHANNEL_STATE& s : states)
            if (s.Modulator == state.Modulator) {
                s = state;
                found = true;
            }
        if (!found)
            states.push_back(state);
        Unlock();
        deliver(state);
    }
    // Every connected sink gets the state, and the channel keeps the one it has: an event that comes late.
    void deliver(const OBS_CHANNEL_STATE& state) {
        std::vector<com_ptr<IOffchannelManagerEvents>> all;
        Lock();
        for (auto& c : events_point::connections()) {
            com_ptr<IOffchannelManagerEvents> sink;
            c.sink->QueryInterface(IID_IOffchannelManagerEvents, sink.put_void());
            all.push_back(sink);
        }
        Unlock();
        for (auto& sink : all) {
            OBS_CHANNEL_STATE copy = state;
            sink->ChannelStateChanged(&copy);
        }
    }

    std::vector<stored_config> stored;
    std::vector<std::vector<stored_config>> writes;
    std::vector<std::vector<IKwsModulator*>> reads;
    const char16_t* get_refusal = nullptr;
    const char16_t* set_refusal = nullptr;
    std::vector<OBS_CHANNEL_STATE> states; // modulators without references of their own
    std::vector<LONG> enum_flags;
    HRESULT enum_answer = S_OK;
    std::vector<OBS_CHANNEL> switches;
    const char16_t* switch_refusal = nullptr;
};

// The enumerator of the manager's states, a copy taken when made: Next hands out references.
class fake_state_enum : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IEnumObsChannelState> {
public:
    BEGIN_COM_MAP(fake_state_enum)
    COM_INTERFACE_ENTRY(IEnumObsChannelState)
    END_COM_MAP()

    HRESULT Next(ULONG count, OBS_CHANNEL_STATE* out, ULONG* fetched) override {
        ++next_calls;
        if (FAILED(fail_at_call) && next_calls == fail_call)
            return refuse(u"The channel list cannot be read.", fail_at_call);
        ULONG n = 0;
        while (n < count && position < states.size()) {
            out[n] = states[position++];
            out[n].Modulator->AddRef();
            ++n;
        }
        *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    std::vector<OBS_CHANNEL_STATE> states;
    std::size_t position = 0;
    int next_calls = 0;
    int fail_call = 0;
    HRESULT fail_at_call = S_OK;
    std::vector<com_ptr<IUnknown>> keep; // the modulators' references for the enumerator's life
};

inline HRESULT fake_manager::EnumChannelState(LONG active, IEnumObsChannelState** result) {
    *result = nullptr;
    Lock();
    enum_flags.push_back(active);
    const std::vector<OBS_CHANNEL_STATE> now = states;
    Unlock();
    if (FAILED(enum_answer))
        return refuse(u"No channels.", enum_answer);
    auto e = make_object<fake_state_enum>();
    e->states = now;
    for (const OBS_CHANNEL_STATE& s : now)
        e->keep.emplace_back(s.Modulator);
    *result = e.detach();
    return S_OK;
}

// The road from an antenna's satellite to the server's service provider: one object answering as the
// satellite, the bandwidth manager, its IServiceControl, the module's site and the service provider.
// broken names the step that fails (its answer) or answers null.
class fake_road : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<ISatellite>,
                  public krx::testing::notimpl<IBandwidthManager>,
                  public krx::testing::notimpl<IServiceControl>,
                  public krx::testing::notimpl<IServiceSite>,
                  public IServiceProvider {
public:
    BEGIN_COM_MAP(fake_road)
    COM_INTERFACE_ENTRY(ISatellite)
    COM_INTERFACE_ENTRY(IBandwidthManager)
    COM_INTERFACE_ENTRY_FUNC(IID_IServiceControl, 0, control_face)
    COM_INTERFACE_ENTRY(IServiceSite)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    enum class step { none, satellite_parent, control, site, object_service, query_service };

    static HRESULT control_face(void* self, REFIID, void** result, DWORD_PTR) {
        auto* road = static_cast<fake_road*>(self);
        *result = nullptr;
        if (road->broken == step::control)
            return E_NOINTERFACE;
        *result = static_cast<IServiceControl*>(road);
        road->AddRef();
        return S_OK;
    }

    // The answer of the broken step: a failure, or S_OK with a null interface.
    HRESULT answer(step s, void** out) {
        ++steps;
        if (s != broken)
            return S_FALSE;
        *out = nullptr;
        return broken_answer;
    }

    // ---- ISatellite ----
    HRESULT GetParent(IBandwidthManager** result) override {
        if (HRESULT hr = answer(step::satellite_parent, reinterpret_cast<void**>(result)); hr != S_FALSE)
            return hr;
        *result = static_cast<IBandwidthManager*>(this);
        AddRef();
        return S_OK;
    }

    // ---- IServiceControl ----
    HRESULT GetSite(IServiceSite** result) override {
        if (HRESULT hr = answer(step::site, reinterpret_cast<void**>(result)); hr != S_FALSE)
            return hr;
        *result = static_cast<IServiceSite*>(this);
        AddRef();
        return S_OK;
    }

    // ---- IServiceSite ----
    HRESULT GetObjectService(REFIID riid, void** result) override {
        if (HRESULT hr = answer(step::object_service, result); hr != S_FALSE)
            return hr;
        return QueryInterface(riid, result);
    }

    // ---- IServiceProvider ----
    HRESULT QueryService(REFGUID service, REFIID riid, void** result) override {
        if (HRESULT hr = answer(step::query_service, result); hr != S_FALSE)
            return hr;
        services.push_back(service);
        *result = nullptr;
        if (!manager || !IsEqualGUID(service, CLSID_OffchannelManager))
            return E_NOINTERFACE;
        return manager->QueryInterface(riid, result);
    }

    step broken = step::none;
    HRESULT broken_answer = S_OK;
    int steps = 0;
    std::vector<GUID> services;
    com_ptr<IOffchannelManager> manager;
};

// An antenna with up-converters of the given modulators (each array in order), whose parent is the road.
class fake_antenna : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IAntenna> {
public:
    BEGIN_COM_MAP(fake_antenna)
    COM_INTERFACE_ENTRY(IAntenna)
    END_COM_MAP()

    HRESULT GetParent(ISatellite** result) override {
        ++parent_calls;
        *result = road.get() ? static_cast<ISatellite*>(road.get()) : nullptr;
        if (*result)
            (*result)->AddRef();
        return road ? S_OK : refuse(u"The antenna has no satellite.");
    }
    // Depth 2: names, ranges, converters with their objects, names and modems, all the caller's.
    HRESULT ReadState(UINT depth, ANTENNASTATE* state) override {
        depths.push_back(depth);
        *state = ANTENNASTATE{};
        state->Object = static_cast<IAntenna*>(this);
        AddRef();
        state->Data.Name = copy_text(u"Dish 1");
        state->Data.Operator = copy_text(u"op");
        state->Data.Contact = copy_text(u"contact");
        state->Data.Visibility = {1, static_cast<RANGE*>(CoTaskMemAlloc(sizeof(RANGE)))};
        state->Data.Visibility.Items[0] = {1, 2};
        state->UpConverters.Count = static_cast<UINT>(up_converters.size());
        state->UpConverters.Items = static_cast<UPCONVERTERSTATE*>(
            CoTaskMemAlloc(sizeof(UPCONVERTERSTATE) * (up_converters.size() + 1)));
        for (std::size_t i = 0; i < up_converters.size(); ++i) {
            UPCONVERTERSTATE& up = state->UpConverters.Items[i];
            up = UPCONVERTERSTATE{};
            up.Object = static_cast<IAntenna*>(this);
            AddRef();
            up.Data.Name = copy_text(u"UC");
            up.Modulators.Count = static_cast<UINT>(up_converters[i].size());
            up.Modulators.Items = static_cast<IKwsModulator**>(
                CoTaskMemAlloc(sizeof(IKwsModulator*) * (up_converters[i].size() + 1)));
            for (std::size_t m = 0; m < up_converters[i].size(); ++m) {
                up.Modulators.Items[m] = up_converters[i][m].get();
                up.Modulators.Items[m]->AddRef();
            }
        }
        state->DownConverters.Count = 1;
        state->DownConverters.Items =
            static_cast<DOWNCONVERTERSTATE*>(CoTaskMemAlloc(sizeof(DOWNCONVERTERSTATE)));
        state->DownConverters.Items[0] = DOWNCONVERTERSTATE{};
        state->DownConverters.Items[0].Object = static_cast<IAntenna*>(this);
        AddRef();
        state->DownConverters.Items[0].Data.Name = copy_text(u"DC");
        return S_OK;
    }

    static LPWSTR copy_text(std::u16string_view text) {
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        text.copy(copy, text.size());
        copy[text.size()] = 0;
        return copy;
    }

    com_ptr<fake_road> road;
    std::vector<std::vector<com_ptr<fake_modulator>>> up_converters;
    std::vector<UINT> depths;
    int parent_calls = 0;
};

} // namespace offchannel_console_testing
