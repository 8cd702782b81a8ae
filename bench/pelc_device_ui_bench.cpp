// The names and four columns of 1,000 device UIs of pelc (half modulators, half demodulators) made by the
// plug-in's creator over in-process devices and read from their caches (the clock held, so no UI reads
// its device again), beside the anchor: the same five texts written from a plain array of the records by
// the foundation's writers alone, into the same buffer.
#include "bench_support.h"

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <foundation/io/text/output_stream.h>
#include <foundation/quantities.h>

#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>
#include <krx/platform/test_clock.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/text.h>
#include <xolm/class_ids.h>
#include <xolm/xolm.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// Both benchmarks take their values from these records, so the two sides write about the same
// data.
struct device_record {
    std::u16string name;
    bool modulator;
    LONGLONG frequency;
    INT bit_rate;
    SHORT level; // power or Eb/N0, hundredths of a dB
};

constexpr int device_count = 1000;

std::vector<device_record> records() {
    std::vector<device_record> all;
    // Even indices are modulators, odd ones demodulators. Device 1 is a demodulator with frequency
    // 950125000, bit rate 65000 and level -1229, or -12.29 dB. Even the last level, -231, is well
    // inside a SHORT.
    for (int i = 0; i < device_count; ++i)
        all.push_back({u"Device " + krx::platform::to_utf16(std::to_string(i)), i % 2 == 0,
                       950000000LL + 125000LL * i, 64000 + 1000 * i, static_cast<SHORT>(-1230 + i)});
    return all;
}

// A modulator or demodulator of a legacy node that answers its records.
class bench_device : public CComObjectRootEx<CComMultiThreadModel>,
                     public IDeviceX,
                     public IModemX,
                     public IKwsModulator,
                     public IKwsDemodulator {
public:
    // Called by the interface map with the object as a void pointer. The class implements both
    // modem interfaces, but a device may show only the one that fits its record, since that is how
    // a caller can tell the two kinds apart.
    static HRESULT face(void* self, REFIID iid, void** object, DWORD_PTR) {
        auto* device = static_cast<bench_device*>(self);
        IUnknown* found = nullptr;
        if (IsEqualIID(iid, IID_IKwsModulator) && device->record.modulator)
            found = static_cast<IKwsModulator*>(device);
        else if (IsEqualIID(iid, IID_IKwsDemodulator) && !device->record.modulator)
            found = static_cast<IKwsDemodulator*>(device);
        if (!found)
            return E_NOINTERFACE;
        // The caller receives a counted reference, as from any QueryInterface.
        found->AddRef();
        *object = found;
        return S_OK;
    }

    // The two modem interfaces go through face; plain entries would make every device answer to
    // both.
    BEGIN_COM_MAP(bench_device)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IModemX)
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsModulator, 0, face)
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsDemodulator, 0, face)
    END_COM_MAP()

    device_record record;

    // Only ReadStatus, the MODEMPROPS overload of ReadProps and the two state getters supply data.
    // The other methods return E_NOTIMPL and leave their out parameters untouched.
    HRESULT GetXolm(IXolmX**) override { return E_NOTIMPL; }
    HRESULT ReadProps(DEVICEPROPS*) override { return E_NOTIMPL; }
    HRESULT WriteProps(DEVICEPROPS*) override { return E_NOTIMPL; }
    HRESULT ReadStatus(DEVICESTATUS* out) override {
        // The size includes the terminator: a name of eight characters takes 18 bytes. The name is
        // in task memory because COM passes ownership of such a string to the caller, who frees it
        // with CoTaskMemFree.
        const std::size_t bytes = (record.name.size() + 1) * sizeof(WCHAR);
        auto* name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        std::memcpy(name, record.name.c_str(), bytes);
        *out = DEVICESTATUS{{name}, record.modulator ? 202u : 203u, 0, 1};
        return S_OK;
    }
    HRESULT ReadProps(MODEMPROPS* out) override {
        *out = MODEMPROPS{0x04, 1, nullptr};
        return S_OK;
    }
    HRESULT WriteProps(MODEMPROPS*) override { return E_NOTIMPL; }
    HRESULT MakeAvailable() override { return E_NOTIMPL; }
    HRESULT SetAllocatable(LONG) override { return E_NOTIMPL; }
    HRESULT GetKwsUnit(IKwsUnit**) override { return E_NOTIMPL; }
    HRESULT GetKwsModule(IKwsModule**) override { return E_NOTIMPL; }
    HRESULT SetKwsModemSite(IKwsModemSite*) override { return E_NOTIMPL; }
    HRESULT GetKwsModemSite(IKwsModemSite**) override { return E_NOTIMPL; }
    HRESULT GetKwsFreqLimits(KWS_FREQ_LIMITS*) override { return E_NOTIMPL; }
    // The level is read as power here and as Eb/N0 in GetKwsDemodState; both come from the same
    // field of the record.
    HRESULT GetKwsModState(KWS_MOD_STATE* out) override {
        *out = KWS_MOD_STATE{0x1D, record.frequency, 0, record.bit_rate, record.level, 1, 0, {}};
        return S_OK;
    }
    HRESULT CalcBandwidthFromBitrate(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcBitrateFromBandwidth(INT, ULONG, KWS_EXTRA*, INT*) override { return E_NOTIMPL; }
    HRESULT CalcPowerAdjustment(KWS_POWER_STATE*, KWS_POWER_STATE*, SHORT*) override { return E_NOTIMPL; }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* out) override {
        *out = KWS_DEMOD_STATE{0x65, record.frequency, 0, record.bit_rate, record.level, 0, 0, {}};
        return S_OK;
    }
};

// The host's object that aggregates one part.
class outer_object final : public IUnknown {
public:
    // The outer object answers IUnknown itself, which gives the aggregate its one identity, and
    // passes every other interface to the part. While the creator runs, inner is still null and
    // such requests get E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // The counts are fixed because a unique_ptr owns the object, not its COM references.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Not counted; the reference that keeps the part alive is held in the benchmark's parts
    // vector.
    IUnknown* inner = nullptr;
};

UI_INSTANCE_CREATOR device_creator() {
    // The search runs once and its result is kept, a null one included, so later calls neither
    // load the library again nor retry. The library is not freed, which keeps the function pointer
    // valid.
    static const UI_INSTANCE_CREATOR creator = []() -> UI_INSTANCE_CREATOR {
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_PELC).c_str());
        if (!module)
            return nullptr;
        auto enumerate =
            reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
        com_ptr<IEnumCLASSUI> rows;
        if (!enumerate || FAILED(enumerate(rows.put())))
            return nullptr;
        CLASSUI row{};
        // Rows are read until one carries the modulator's class; its creator then serves the
        // demodulators too.
        while (rows->Next(1, &row, nullptr) == S_OK)
            if (IsEqualGUID(row.clsid, xolm::CLSID_Modulator))
                return row.instance_ui;
        return nullptr;
    }();
    return creator;
}

void BM_DeviceNamesAndColumnsFromCaches(benchmark::State& state) {
    // Declared first, so the held clock is in place before any UI is made and is destroyed after
    // all of them.
    krx::platform::test_clock clock;
    const UI_INSTANCE_CREATOR creator = device_creator();
    if (!creator) {
        state.SkipWithError("pelc could not be loaded");
        return;
    }
    std::vector<com_ptr<bench_device>> devices;
    // Each part keeps a plain pointer to its outer object. Separate allocations keep those
    // addresses fixed while the vector grows.
    std::vector<std::unique_ptr<outer_object>> outers;
    std::vector<com_ptr<IUnknown>> parts;
    std::vector<com_ptr<ui::IInformation>> infos;
    std::vector<com_ptr<ui::IItemStatus>> columns;
    for (const device_record& r : records()) {
        CComObject<bench_device>* device = nullptr;
        CComObject<bench_device>::CreateInstance(&device);
        // CreateInstance returns an object with a count of zero, so a com_ptr takes it before the
        // creator can add and release references.
        devices.emplace_back(device);
        // The record must be in place before the creator runs, as the UI may read the device from
        // then on.
        device->record = r;
        outers.push_back(std::make_unique<outer_object>());
        com_ptr<IUnknown> inner;
        // The device has several IUnknown bases, so the cast names the one to pass. What comes
        // back is the part's own IUnknown, the one that does not delegate to the outer object.
        if (FAILED(creator(static_cast<IDeviceX*>(device), outers.back().get(), inner.put()))) {
            state.SkipWithError("a UI could not be made");
            return;
        }
        // Set before the interfaces are requested, so that a query arriving through the outer
        // object can reach the part.
        outers.back()->inner = inner.get();
        com_ptr<ui::IInformation> info;
        com_ptr<ui::IItemStatus> status;
        // Under COM's aggregation rules these interfaces count their references on the outer
        // object, whose counts are fixed. They do not keep the part alive; the entry in parts
        // does.
        inner->QueryInterface(ui::IID_IInformation, info.put_void());
        inner->QueryInterface(ui::IID_IItemStatus, status.put_void());
        parts.push_back(inner);
        infos.push_back(info);
        columns.push_back(status);
    }
    WCHAR text[64];
    for (auto _ : state) {
        for (int i = 0; i < device_count; ++i) {
            // The name and the four columns overwrite one buffer, so a device costs five calls but
            // counts as one item.
            infos[static_cast<std::size_t>(i)]->QueryName(0, text, 64);
            for (ULONG c = 0; c < 4; ++c)
                columns[static_cast<std::size_t>(i)]->GetColumnText(c, text, 64);
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * device_count);
    // The outer objects let go of their parts first, so a query during the release below gets
    // E_NOINTERFACE and does not reach a part being destroyed.
    for (auto& o : outers)
        o->inner = nullptr;
    // The interface pointers are released while their parts still exist; parts goes last.
    infos.clear();
    columns.clear();
    parts.clear();
}
BENCHMARK(BM_DeviceNamesAndColumnsFromCaches)->Unit(benchmark::kMicrosecond);

// Eb/N0 in hundredths of a dB, as the device UI writes it.
struct ebn0_traits {
    using value_type = std::int16_t;
    // Scales by one hundredth with no offset: a stored -1229 stands for -12.29 dB.
    static constexpr decimal factor = decimal(1, -2);
    static constexpr decimal offset = decimal();
    static constexpr const WCHAR* fixed_unit = u"dB";
    static value_type narrow(std::int64_t value) { return text::narrow<std::int16_t>(value); }
};

// The anchor: the same five texts from a plain array, by the foundation's writers.
void BM_DeviceTextsFromPlainArray(benchmark::State& state) {
    // Built before the loop, so making the records is not timed.
    const std::vector<device_record> all = records();
    WCHAR text[64];
    for (auto _ : state) {
        for (const device_record& r : all) {
            std::memcpy(text, r.name.c_str(), (r.name.size() + 1) * sizeof(WCHAR));
            benchmark::DoNotOptimize(text[0]);
            {
                // Each stream has a block of its own, so it is finished before the buffer is
                // looked at and the next one starts at the front.
                io::text::output_stream<WCHAR> out(64, text);
                out << number<service::frequency_traits>{r.frequency};
            }
            benchmark::DoNotOptimize(text[0]);
            {
                io::text::output_stream<WCHAR> out(64, text);
                out << number<service::bitrate_traits>{r.bit_rate};
            }
            benchmark::DoNotOptimize(text[0]);
            {
                io::text::output_stream<WCHAR> out(64, text);
                // Follows the record's kind, as the device does, so half the levels are written as
                // power and half as Eb/N0.
                if (r.modulator)
                    out << number<service::power_traits>{r.level};
                else
                    out << number<ebn0_traits>{r.level};
            }
            benchmark::DoNotOptimize(text[0]);
            // The size of the literal includes its terminator: ten characters, 20 bytes.
            std::memcpy(text, u"Available", sizeof u"Available");
            benchmark::DoNotOptimize(text[0]);
        }
    }
    // Counts devices, not texts, like the benchmark above, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * device_count);
}
BENCHMARK(BM_DeviceTextsFromPlainArray)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "pelc-devices");
}
