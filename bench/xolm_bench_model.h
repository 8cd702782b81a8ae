// The equipment model of the xolm benchmarks: 3,000 QX410L nodes on network 1, on a scratch KRX_ROOT
// under $TMPDIR (or /tmp) that the program removes at its end.
#pragma once

#include <xolm/core/event.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <krx/platform/registry_store.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace xolm_bench {

constexpr std::size_t node_count = 3000;
constexpr std::uint32_t first_address = 0x0A010000;

// Builds the model; the destructor empties it, deleting the node keys in one registry transaction.
class model {
public:
    model() {
        tarnwick::timer::start_thread();
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        for (std::uint32_t i = 0; i < node_count; ++i)
            m_nodes.push_back(tarnwick::node::object::create({'4', first_address + i}, 1));
    }
    ~model() {
        {
            tarnwick::model_guard lock;
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            transaction.begin();
            tarnwick::transponder::object::apply_networks({});
            transaction.commit();
        }
        tarnwick::timer::stop_thread();
        tarnwick::wait_for_drained(INFINITE);
    }
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    const std::vector<tarnwick::node::object*>& nodes() const noexcept { return m_nodes; }

private:
    std::vector<tarnwick::node::object*> m_nodes;
};

// The main of a benchmark program on a scratch registry store.
inline int run(int argc, char** argv) {
    return bench_support::run_on_scratch_store(argc, argv, "xolm-bench");
}

} // namespace xolm_bench
