// A service module that plays a modem driver in the real server, for the bandwidth module's tests: the
// fake modulators, demodulators and allocators of fake_modems.h, their "bwtest:" monikers, and a watch of
// its key that creates the modems and sets their state, limits and power adjustment, firing a state event
// to the modem's sinks whenever a state changes.
//
// HKLM\Software\Tarnwick\KRX\3.0\BandwidthTestModems
//     Allocators          REG_DWORD  how many allocators "bwtest:alloc,0" ... exist
//     Modulators\<N>      Validity, Bandwidth, BitRate, Power, Enable, Shared, Adjustment (REG_DWORD),
//                         Frequency, LimitBase, LimitTop, LimitRef (REG_QWORD); Failing (REG_DWORD) not 0:
//                         the modulator stopped answering (its state, limits and connection calls fail)
//     Demodulators\<N>    Validity, Bandwidth, BitRate, EbN0, Parked, Shared (REG_DWORD), Frequency and
//                         the limits (REG_QWORD)
//     Placements          "<name>" = "mod,<N> <converter moniker>" or "demod,<N> ...": the modem is inserted
//                         into the converter (bound in the server) and the value deleted; the result, an
//                         HRESULT, is left in the module key as "Placed<name>" (REG_DWORD); "mod,<N>
//                         <converter moniker> disowned": once inserted, the modulator answers
//                         E_NOINTERFACE for IKwsModulator from then on (it plays an object that is not
//                         one). "slot,<N>
//                         <satellite moniker> <base> <top> commit|reserve": allocator N takes (and holds)
//                         a committed or reserved slot of that range on the satellite
#include "fake_modems.h"
#include "test_property.h"

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_impl.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <Bandwidth/bandwidth.h>

#include <win/servprov.h>

#include <win/registry.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace bandwidth::testing;

// {6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E01}: also the CLSID of krx_add_service_module in CMakeLists.txt.
constexpr CLSID CLSID_BandwidthTestModems = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x01}};

constexpr const WCHAR* module_key = u"Software\\Tarnwick\\KRX\\3.0\\BandwidthTestModems";

HRESULT update_moniker_registry(BOOL do_register) {
    return update_fake_moniker_registry(do_register, CLSID_BandwidthTestModems, krx::platform::this_module());
}

// The test object property, created in process by the bandwidth module's property bags.
HRESULT update_property_registry(BOOL do_register) {
    return krx::modulekit::update_stand_in_class(
        krx::platform::this_module(), CLSID_BandwidthTestModems, u"Test object property",
        {.clsid = u"{6C1E2A90-4B7D-4F35-9A2E-8D0C3B5F7E14}"}, do_register);
}

DWORD read_dword(HKEY key, const WCHAR* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

LONGLONG read_qword(HKEY key, const WCHAR* name) {
    LONGLONG value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_QWORD)
        return 0;
    return value;
}

KWS_FREQ_LIMITS read_limits(HKEY key) {
    return {read_qword(key, u"LimitBase"), read_qword(key, u"LimitTop"), read_qword(key, u"LimitRef")};
}

bool same(const KWS_MOD_STATE& a, const KWS_MOD_STATE& b) {
    return a.Validity == b.Validity && a.Frequency == b.Frequency && a.Bandwidth == b.Bandwidth &&
           a.BitRate == b.BitRate && a.Power == b.Power && a.Enable == b.Enable && a.Shared == b.Shared;
}

bool same(const KWS_DEMOD_STATE& a, const KWS_DEMOD_STATE& b) {
    return a.Validity == b.Validity && a.Frequency == b.Frequency && a.Bandwidth == b.Bandwidth &&
           a.BitRate == b.BitRate && a.EbN0 == b.EbN0 && a.Parked == b.Parked && a.Shared == b.Shared;
}

// The numbers of the sub-keys of parent\name.
std::vector<unsigned> numbered_keys(HKEY parent, const WCHAR* name) {
    std::vector<unsigned> numbers;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return numbers;
    for (DWORD index = 0;; ++index) {
        WCHAR sub[32] = {};
        DWORD length = 32;
        if (RegEnumKeyExW(key, index, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        unsigned number = 0;
        bool digits = length > 0;
        for (DWORD i = 0; i < length && digits; ++i) {
            digits = sub[i] >= u'0' && sub[i] <= u'9';
            number = number * 10 + static_cast<unsigned>(sub[i] - u'0');
        }
        if (digits)
            numbers.push_back(number);
    }
    RegCloseKey(key);
    return numbers;
}

std::u16string sub_key(const WCHAR* list, unsigned number) {
    WCHAR text[48];
    io::text::output_stream<WCHAR> out(text);
    out << list << '\\' << integer<unsigned>(number) << WCHAR(0);
    return text;
}

// The thread that watches the module key. The server ends without a module step and keeps its modules'
// class objects, so this module is neither stopped nor released when the process ends: the thread is ended
// by a static made after the fakes' table and the other modules' state it reads, which therefore goes
// before them at exit.
class watch_thread {
public:
    watch_thread() = default;
    watch_thread(const watch_thread&) = delete;
    watch_thread& operator=(const watch_thread&) = delete;
    ~watch_thread() { end(); }

    void start(std::function<void()> step) {
        end();
        m_stop = false;
        m_thread = std::thread([this, step = std::move(step)] {
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!m_stop)
                    step();
            }
        });
    }
    void end() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Allocators 0 ... N-1 of the module key's "Allocators", those not made yet.
void make_allocators() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const DWORD allocators = read_dword(key, u"Allocators");
    RegCloseKey(key);
    for (unsigned n = 0; n < allocators; ++n)
        if (!find_fake(fake_kind::allocator, n))
            make_fake_allocator(n);
}

watch_thread& the_watch() {
    // The fakes' table exists before the watch, so that it outlives it.
    find_fake(fake_kind::allocator, 0);
    static watch_thread watch;
    return watch;
}

class CBandwidthTestModems
    : public krx::modulekit::stand_in_service<CBandwidthTestModems, &CLSID_BandwidthTestModems> {
public:
    DECLARE_CLASSFACTORY_SINGLETON(CBandwidthTestModems)

    BEGIN_COM_MAP(CBandwidthTestModems)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), CLSID_BandwidthTestModems, u"Bandwidth test modems",
            {.clsid = u"{6C2E9A41-3B57-4D18-9E0A-7F1B2C3D4E01}", .threading_model = u"Free"}, do_register);
    }

    void FinalRelease() { on_stop(); }

    // The modems exist from Load on, so that the bandwidth module's Bind finds them.
    void on_load() override { apply(); }
    void on_start() override {
        m_started = true;
        the_watch().start([this] { apply(); });
    }
    void on_stop() override { the_watch().end(); }
    void on_unload() override {
        m_modulators.clear();
        m_demodulators.clear();
        forget_all_fakes();
    }

private:
    void apply() {
        make_allocators();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        for (unsigned n : numbered_keys(key, u"Modulators"))
            apply_modulator(key, n);
        for (unsigned n : numbered_keys(key, u"Demodulators"))
            apply_demodulator(key, n);
        RegCloseKey(key);
        if (m_started)
            place_all();
    }

    void place_all() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Placements").c_str(), 0,
                          KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        std::vector<std::u16string> done;
        for (DWORD index = 0;; ++index) {
            WCHAR name[64] = {};
            DWORD length = 64;
            WCHAR text[260] = {};
            DWORD size = sizeof text - 2;
            DWORD type = 0;
            if (RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(text),
                              &size) != ERROR_SUCCESS)
                break;
            if (type != REG_SZ)
                continue;
            done.push_back(name);
            DWORD result = static_cast<DWORD>(place(text));
            HKEY module = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_ALL_ACCESS, &module) == ERROR_SUCCESS) {
                const std::u16string value = std::u16string(u"Placed") + name;
                RegSetValueExW(module, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&result),
                               sizeof result);
                RegCloseKey(module);
            }
        }
        for (const std::u16string& name : done)
            RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }

    // "mod,<N> <moniker>": inserts the modem into the converter the moniker binds to; "slot,<N> <moniker>
    // <base> <top> commit|reserve": a slot of allocator N on the satellite the moniker binds to.
    HRESULT place(const WCHAR* text) {
        const std::u16string line(text);
        const bool modulator = line.rfind(u"mod,", 0) == 0;
        const bool slot = line.rfind(u"slot,", 0) == 0;
        if (!modulator && !slot && line.rfind(u"demod,", 0) != 0)
            return E_INVALIDARG;
        const std::size_t space = line.find(u' ');
        if (space == std::u16string::npos)
            return E_INVALIDARG;
        unsigned number = 0;
        for (std::size_t i = line.find(u',') + 1; i < space; ++i)
            number = number * 10 + static_cast<unsigned>(line[i] - u'0');
        IServiceSite* current = site();
        com_ptr<IServiceProvider> services;
        if (!current || FAILED(current->GetObjectService(IID_IServiceProvider, services.put_void())))
            return E_UNEXPECTED;
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        if (HRESULT hr = CreateKrxBindCtx(services.get(), context.put()); FAILED(hr))
            return hr;
        const std::size_t end = line.find(u' ', space + 1);
        const std::u16string name =
            line.substr(space + 1, end == std::u16string::npos ? end : end - space - 1);
        if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
            return hr;
        if (slot)
            return take_slot(context.get(), moniker.get(), number,
                             end == std::u16string::npos ? std::u16string() : line.substr(end + 1));
        if (modulator) {
            const auto found = m_modulators.find(number);
            com_ptr<IUpConverter> converter;
            if (found == m_modulators.end())
                return E_INVALIDARG;
            if (HRESULT hr =
                    moniker->BindToObject(context.get(), nullptr, IID_IUpConverter, converter.put_void());
                FAILED(hr))
                return hr;
            const HRESULT hr = converter->InsertModulator(found->second.get());
            if (SUCCEEDED(hr) && end != std::u16string::npos && line.substr(end + 1) == u"disowned")
                found->second->disown();
            return hr;
        }
        const auto found = m_demodulators.find(number);
        com_ptr<IDownConverter> converter;
        if (found == m_demodulators.end())
            return E_INVALIDARG;
        if (HRESULT hr =
                moniker->BindToObject(context.get(), nullptr, IID_IDownConverter, converter.put_void());
            FAILED(hr))
            return hr;
        return converter->InsertDemodulator(found->second.get());
    }

    // "<base> <top> commit|reserve" on the satellite that moniker binds to, for allocator number.
    static HRESULT take_slot(IBindCtx* context, IMoniker* moniker, unsigned number,
                             const std::u16string& rest) {
        // Read after the placement: an "Allocators" written before it counts, though this pass of the
        // watch read the key earlier.
        make_allocators();
        com_ptr<IUnknown> found = find_fake(fake_kind::allocator, number);
        com_ptr<IKrxAllocator> owner;
        if (!found || FAILED(found->QueryInterface(IID_IKrxAllocator, owner.put_void())))
            return E_INVALIDARG;
        auto* allocator = static_cast<fake_allocator*>(owner.get());
        RANGE range{};
        std::size_t at = 0;
        for (LONGLONG* field : {&range.Base, &range.Top}) {
            if (at >= rest.size() || rest[at] < u'0' || rest[at] > u'9')
                return E_INVALIDARG;
            for (; at < rest.size() && rest[at] >= u'0' && rest[at] <= u'9'; ++at)
                *field = *field * 10 + (rest[at] - u'0');
            ++at;
        }
        const std::u16string how = at < rest.size() ? rest.substr(at) : std::u16string();
        if (how != u"commit" && how != u"reserve")
            return E_INVALIDARG;
        com_ptr<ISatellite> satellite;
        if (HRESULT hr = moniker->BindToObject(context, nullptr, IID_ISatellite, satellite.put_void());
            FAILED(hr))
            return hr;
        com_ptr<ISlot> taken;
        HRESULT hr = how == u"commit" ? satellite->AllocateSpecificSlot(allocator, &range, 0, taken.put())
                                      : satellite->ReserveSpecificSlot(allocator, &range, taken.put());
        if (SUCCEEDED(hr))
            allocator->hold(taken.get());
        return hr;
    }

    void apply_modulator(HKEY parent, unsigned number) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, sub_key(u"Modulators", number).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        com_ptr<fake_modulator>& modem = m_modulators[number];
        if (!modem)
            modem = make_fake_modulator(number);
        KWS_MOD_STATE state{};
        state.Validity = static_cast<INT>(read_dword(key, u"Validity"));
        state.Frequency = read_qword(key, u"Frequency");
        state.Bandwidth = static_cast<INT>(read_dword(key, u"Bandwidth"));
        state.BitRate = static_cast<INT>(read_dword(key, u"BitRate"));
        state.Power = static_cast<SHORT>(read_dword(key, u"Power"));
        state.Enable = static_cast<INT>(read_dword(key, u"Enable"));
        state.Shared = static_cast<LONG>(read_dword(key, u"Shared"));
        modem->set_limits(read_limits(key));
        modem->set_adjustment(static_cast<SHORT>(read_dword(key, u"Adjustment")));
        modem->set_failing(read_dword(key, u"Failing") != 0);
        RegCloseKey(key);
        if (!same(modem->state(), state))
            modem->set_state(state);
    }

    void apply_demodulator(HKEY parent, unsigned number) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, sub_key(u"Demodulators", number).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return;
        com_ptr<fake_demodulator>& modem = m_demodulators[number];
        if (!modem)
            modem = make_fake_demodulator(number);
        KWS_DEMOD_STATE state{};
        state.Validity = static_cast<INT>(read_dword(key, u"Validity"));
        state.Frequency = read_qword(key, u"Frequency");
        state.Bandwidth = static_cast<INT>(read_dword(key, u"Bandwidth"));
        state.BitRate = static_cast<INT>(read_dword(key, u"BitRate"));
        state.EbN0 = static_cast<SHORT>(read_dword(key, u"EbN0"));
        state.Parked = static_cast<INT>(read_dword(key, u"Parked"));
        state.Shared = static_cast<LONG>(read_dword(key, u"Shared"));
        modem->set_limits(read_limits(key));
        RegCloseKey(key);
        if (!same(modem->state(), state))
            modem->set_state(state);
    }

    bool m_started = false;
    // Touched by Load, Unload and the watch, which runs between Start and Stop only.
    std::map<unsigned, com_ptr<fake_modulator>> m_modulators;
    std::map<unsigned, com_ptr<fake_demodulator>> m_demodulators;
};

// Other test classes join this table.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CBandwidthTestModems>(CLSID_BandwidthTestModems),
    fake_moniker_class_entry(&update_moniker_registry),
    {&bandwidth_test::CLSID_TestProperty, &krx::com::class_object_of<bandwidth_test::test_property>,
     &update_property_registry},
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
