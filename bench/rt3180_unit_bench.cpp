// The RT3180 unit objects: reports of elements 4 and 66 to 70 handled by 3,000 units, one sink advised on
// each unit, alternate reports raising and clearing a demodulator alarm so that every report changes two
// alarm counts (the demodulator's and the unit's, queued and waited for); beside the raw anchor, the
// same report walked into a parameter cache with no object, lock, timer or event. Then one firing of
// AlarmCountChanged to 10 sinks, waited for as the manager's stop waits.
#include <units/rt3180_unit.h>

#include <xolm/core/event.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>
#include <xolm/units/rt3180_report.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr std::uint32_t unit_count = 3000;
constexpr std::uint32_t first_address = 0x7F100000; // 127.16.0.0 and on, never reached: no reply awaited

std::atomic<std::int64_t> deliveries{0};

class counting_sink : public CComObjectRootEx<CComMultiThreadModel>, public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(counting_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown*, LONG) override {
        deliveries.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
};

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

// A datagram in memory.
class bytes_datagram final : public tarnwick::datagram_buffer {
public:
    explicit bytes_datagram(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Elements 4, 66, 67, 68 (the demodulator's IF unlock set or clear), 69 and 70.
std::vector<std::uint8_t> report(bool alarm) {
    std::vector<std::uint8_t> bytes{0x00, 'I', 0x00, 0x3A, 0x00, 6, 4, 0, 66, 3, 0, 0, 0, 67, 1, 0, 68, 2};
    bytes.push_back(alarm ? 0x01 : 0x00);
    bytes.push_back(0x00);
    // 15 bytes each: data rate, status, frequency, power, modulation, code rate, a spare, FEC type (69);
    // data rate, a spare, frequency, a spare, Eb/N0, modulation, code rate, a spare, FEC type (70).
    const std::uint8_t modulator[] = {69,   15, 0,    0x0F, 0x42, 0x40, 1, 0x3B, 0x9A,
                                      0xCA, 0,  0xFF, 0xF6, 2,    3,    0, 1};
    const std::uint8_t demodulator[] = {70,   15, 0, 0x0F, 0x42, 0x40, 0, 0x3B, 0x9A,
                                        0xCA, 0,  0, 90,   2,    3,    0, 1};
    bytes.insert(bytes.end(), std::begin(modulator), std::end(modulator));
    bytes.insert(bytes.end(), std::begin(demodulator), std::end(demodulator));
    return bytes;
}

class units {
public:
    units() {
        tarnwick::mcm::buffer_pool::initialise();
        tarnwick::timer::start_thread();
        // The first report's registration fails at once instead of waiting for a unit.
        tarnwick::settings::set_retry_count(0);
        for (std::uint32_t i = 0; i < unit_count; ++i) {
            com_ptr<pel::RT3180_unit> unit(pel::RT3180_unit::create(first_address + i));
            unit->Release();
            auto sink = make_object<counting_sink>();
            com_ptr<IConnectionPoint> point;
            unit->FindConnectionPoint(IID_IAlarmStatusEvents, point.put());
            DWORD cookie = 0;
            point->Advise(sink->GetUnknown(), &cookie);
            m_units.push_back(unit);
            m_sinks.push_back(sink);
        }
    }
    ~units() {
        for (auto& unit : m_units)
            unit->stop_timers();
        tarnwick::wait_for_drained(60000);
        m_units.clear();
        tarnwick::timer::stop_thread();
        tarnwick::mcm::buffer_pool::uninitialise();
    }
    std::vector<com_ptr<pel::RT3180_unit>> m_units;
    std::vector<com_ptr<counting_sink>> m_sinks;
};

void reports_of_3000_units(benchmark::State& state) {
    units all;
    bytes_datagram raised(report(true));
    bytes_datagram cleared(report(false));
    for (auto& unit : all.m_units)
        unit->receive(0, 0, cleared);
    tarnwick::wait_for_drained(60000);
    bool alarm = true;
    for (auto _ : state) {
        for (auto& unit : all.m_units)
            unit->receive(0, 0, alarm ? raised : cleared);
        tarnwick::wait_for_drained(60000);
        alarm = !alarm;
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
    state.counters["deliveries"] = static_cast<double>(deliveries.exchange(0));
}
BENCHMARK(reports_of_3000_units)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same walk into a cache, without the unit object.
void report_walk_alone(benchmark::State& state) {
    struct nothing final : pel::rt3180::report_handler {
        void mod_enabled_changed(bool) override {}
        void modulator_status(std::span<const std::uint8_t> payload) override {
            benchmark::DoNotOptimize(payload.data());
        }
        void demodulator_status(std::span<const std::uint8_t> payload) override {
            benchmark::DoNotOptimize(payload.data());
        }
    } handler;
    const auto raised = report(true);
    const auto cleared = report(false);
    std::vector<tarnwick::parameters::RT3180::parameter_cache> caches(unit_count);
    bool alarm = true;
    for (auto _ : state) {
        for (auto& cache : caches) {
            bool mod_enabled = true;
            pel::rt3180::report_elements seen;
            pel::rt3180::walk_report(alarm ? raised : cleared, cache, mod_enabled, handler, seen);
        }
        alarm = !alarm;
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(report_walk_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

// One AlarmCountChanged to 10 sinks, from the firing to the last delivery; items are deliveries.
void firing_to_10_sinks(benchmark::State& state) {
    tarnwick::mcm::buffer_pool::initialise();
    {
        com_ptr<pel::RT3180_unit> unit(pel::RT3180_unit::create(first_address));
        unit->Release();
        std::vector<com_ptr<counting_sink>> sinks;
        com_ptr<IConnectionPoint> point;
        unit->FindConnectionPoint(IID_IAlarmStatusEvents, point.put());
        for (int i = 0; i < 10; ++i) {
            sinks.push_back(make_object<counting_sink>());
            DWORD cookie = 0;
            point->Advise(sinks.back()->GetUnknown(), &cookie);
        }
        for (auto _ : state) {
            {
                pel::RT3180_unit::ObjectLock lock(unit.get());
                unit->fire_AlarmCountChanged(1);
            }
            tarnwick::wait_for_drained(60000);
        }
        state.SetItemsProcessed(state.iterations() * 10);
    }
    tarnwick::mcm::buffer_pool::uninitialise();
}
BENCHMARK(firing_to_10_sinks)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
