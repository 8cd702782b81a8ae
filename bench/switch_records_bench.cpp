// The switching half of the parameter-record figures: the phase-1 datagram of a plan of 50 entries with
// three list devices each, and the settling of 100 reply slots over those entries.
#include <xolm/core/switch_records.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::switching;
using namespace std::chrono_literals;

class quiet_modem final : public ISwitchableDemod, public ISwitchableMod {
public:
    quiet_modem(std::uint32_t unit, std::uint8_t type, std::uint32_t address, ULONG kind)
        : m_unit(unit), m_type(type), m_address(address), m_kind(kind) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ISwitchableDemod)
            *out = static_cast<ISwitchableDemod*>(this);
        else if (iid == IID_ISwitchableMod)
            *out = static_cast<ISwitchableMod*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                         ULONG* device_address) override {
        *unit_type = '4';
        *unit_address = m_unit;
        *device_type = m_type;
        *device_address = m_address;
        return S_OK;
    }
    HRESULT ApplySettings(ULONG, const carrier_settings*, BOOL) override { return S_OK; }
    HRESULT Notify(BOOL) override { return S_OK; }
    HRESULT GetSwitchKind(ULONG* kind) override {
        *kind = m_kind;
        return S_OK;
    }
    HRESULT Withdraw() override { return S_OK; }
    HRESULT Confirm() override { return S_OK; }
    HRESULT SetPower(SHORT) override { return S_OK; }

private:
    std::uint32_t m_unit;
    std::uint8_t m_type;
    std::uint32_t m_address;
    ULONG m_kind;
};

std::uint32_t if_of(IUnknown*, std::int64_t rf) {
    return static_cast<std::uint32_t>(rf / 1000);
}

// 50 entries: a modulator, new and old demodulators (kind 2), one device in each list; 6 units an entry.
struct plan_fixture {
    static constexpr int entries = 50;

    plan_fixture() {
        for (int e = 0; e < entries; ++e) {
            const std::uint32_t base = 0x0A000000u + static_cast<std::uint32_t>(e) * 8;
            for (std::uint32_t i = 0; i < 6; ++i)
                modems.push_back(std::make_unique<quiet_modem>(base + i, i == 0 ? 200 : 203, i + 1, 2));
        }
        for (int e = 0; e < entries; ++e) {
            auto device = [&](int i, plan_pair* pair) {
                return plan_device{
                    1,     0x100u + static_cast<ULONG>(i),
                    0x200, 1,
                    pair,  static_cast<ISwitchableDemod*>(modems[static_cast<std::size_t>(e) * 6 + i].get())};
            };
            devices.push_back(device(3, &pair));
            devices.push_back(device(4, &pair));
            devices.push_back(device(5, &pair));
        }
        for (int e = 0; e < entries; ++e) {
            const std::size_t at = static_cast<std::size_t>(e) * 6;
            plan_entry p{};
            p.modulator = static_cast<ISwitchableMod*>(modems[at].get());
            p.new_carrier = {1'000'000'000, 512'000, 0, {4, extra}};
            p.old_carrier = {1'100'000'000, 512'000, 0, {4, extra}};
            p.new_demodulator = {1, 1, 2, 0, nullptr, static_cast<ISwitchableDemod*>(modems[at + 1].get())};
            p.old_demodulator = {1, 1, 2, 0, nullptr, static_cast<ISwitchableDemod*>(modems[at + 2].get())};
            p.a = {1, &devices[static_cast<std::size_t>(e) * 3]};
            p.b = {1, &devices[static_cast<std::size_t>(e) * 3 + 1]};
            p.c = {1, &devices[static_cast<std::size_t>(e) * 3 + 2]};
            switch_entries.push_back(make_switch_entry(p, false, if_of));
        }
    }

    BYTE extra[4] = {200, 1, 2, 1};
    plan_pair pair{0x300, 0x400};
    std::vector<std::unique_ptr<quiet_modem>> modems;
    std::vector<plan_device> devices;
    std::vector<switch_entry> switch_entries;
};

void BM_phase1_datagram_of_50_entries(benchmark::State& state) {
    plan_fixture plan;
    mcm::buffer_pool pool(10ms);
    if (!pool.create(32768, 4)) {
        state.SkipWithError("no pool");
        return;
    }
    for (auto _ : state) {
        mcm::datagram d(pool.acquire());
        mcm::datagram_writer w(d, mcm::multicast_request);
        for (switch_entry& entry : plan.switch_entries)
            write_switch_records(entry, w);
        w.finish();
        benchmark::DoNotOptimize(d.end);
    }
    state.SetItemsProcessed(state.iterations() * plan_fixture::entries);
}
BENCHMARK(BM_phase1_datagram_of_50_entries);

void BM_settle_100_reply_slots(benchmark::State& state) {
    plan_fixture plan;
    mcm::buffer_pool pool(10ms);
    if (!pool.create(2048, 128)) {
        state.SkipWithError("no pool");
        return;
    }
    const std::uint8_t success[] = {0x00, 'A', 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
    std::vector<mcm::reply_slot> slots(100);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The units of the first entries, every second one answering.
        slots[i].address = 0x0A000000u + static_cast<std::uint32_t>(i / 6 * 8 + i % 6);
        if (i % 2 == 0) {
            slots[i].reply = pool.acquire();
            std::memcpy(slots[i].reply.data(), success, sizeof success);
            slots[i].length = sizeof success;
            slots[i].received = true;
        }
    }
    for (auto _ : state) {
        for (const mcm::reply_slot& slot : slots) {
            for (switch_entry& entry : plan.switch_entries)
                settle_switch(entry, slot);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slots.size()));
}
BENCHMARK(BM_settle_100_reply_slots);

} // namespace

BENCHMARK_MAIN();
