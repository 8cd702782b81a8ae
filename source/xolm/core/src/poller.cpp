#include <xolm/core/poller.h>

#include <xolm/core/device.h>
#include <xolm/core/device_read.h>
#include <xolm/core/error.h>
#include <xolm/core/model_access.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/unit_exchanges.h>

#include <foundation/error.h>
#include <krx/platform/kept_thread.h>
#include <win/handle.h>
#include <win/synch.h>
#include <win/thread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace tarnwick::poller {

namespace {

// Each wait on the poll event lasts at most this long, so that a cycle ends on the performance counter
// (which a test clock moves) rather than on the wait's own time.
constexpr DWORD wait_slice_ms = 250;

struct entry {
    node_key key;
    std::int64_t renewed;
};

// A thread kept for the runs, one run from a start to its stop, and what the run uses.
struct poll_worker {
    krx::platform::kept_thread thread;
    // Made by the run's start, closed by the stop that saw the run end; a run that outlasts its stop's
    // wait keeps it until the worker is reaped.
    HANDLE event = nullptr;
    // Written under the model lock; the run also reads it without the lock once woken, so that a stop
    // told to it ends it while the stop's caller still holds the lock. Each run has its own, so that a run
    // past its stop's wait never takes a later start's for its own.
    std::atomic<bool> running{false};
};

// Ends the worker's kept thread when no run is in progress; a run still in progress keeps its worker,
// left to it as a thread of its own would be.
void end_or_leave(std::unique_ptr<poll_worker>& worker) noexcept {
    if (worker && !worker->thread.ended())
        static_cast<void>(worker.release());
    worker.reset();
}

// Under the model lock.
struct poller_state {
    std::vector<entry> list;
    // The current run's worker, kept from a stop to the next start; null before the first start and
    // after a stop whose wait the run outlasted, whose worker then goes to `outlasted`.
    std::unique_ptr<poll_worker> worker;
    std::vector<std::unique_ptr<poll_worker>> outlasted;
    std::array<unit_codec*, 256> codecs{};

    // The module's static clean-up (unload, exit).
    ~poller_state() {
        end_or_leave(worker);
        for (std::unique_ptr<poll_worker>& left : outlasted)
            end_or_leave(left);
    }
};

poller_state& state() {
    static poller_state s;
    return s;
}

std::int64_t counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

bool is_qx410(std::uint8_t unit_type) {
    return unit_type == '4' || unit_type == '5';
}

bool is_polled(std::uint8_t unit_type) {
    return unit_type >= '4' && unit_type <= '9';
}

bool is_modulator_type(std::uint8_t type) {
    return type == 200 || type == 202;
}

bool is_demodulator_type(std::uint8_t type) {
    return type == 201 || type == 203 || type == 205 || type == 207;
}

// The unit types one routine serves: '4'; '5'; '7' and '8'; '6' and '9'.
bool same_routine(std::uint8_t a, std::uint8_t b) {
    const auto routine = [](std::uint8_t t) { return t == '8' ? '7' : t == '9' ? '6' : t; };
    return routine(a) == routine(b);
}

unit_codec& codec_of(std::uint8_t unit_type) {
    model_guard lock;
    unit_codec* codec = state().codecs[unit_type];
    if (!codec)
        throw generic_error(u"No decoder for the unit type.");
    return *codec;
}

struct device_entry {
    std::uint8_t type;
    std::uint32_t number;
};

void exchange(std::uint32_t address, const request_set& request, const group_decoder& decode) {
    query_parameter_groups(address, request.group, std::span<const std::uint8_t>(request.parameters), decode);
}

void poll_unit(node_key key, unit_codec& codec) {
    std::vector<device_entry> devices;
    {
        model_guard lock;
        for (const device::object* d : node::object::get(key)->devices().items())
            devices.push_back({d->device_type(), d->device_number()});
    }

    std::vector<std::uint8_t> record(codec.unit_record_size());
    for (const request_set& request : unit_requests(key.type))
        exchange(key.address, request,
                 [&](std::span<const std::uint8_t> item) { codec.decode_unit(item, record); });
    {
        model_guard lock;
        node::object* n = node::object::get(key);
        if (!same_routine(n->unit_type(), key.type))
            throw _error(_error::bad_nk_type);
        n->apply_unit_status(record.data(), record.size());
    }

    for (const device_entry& d : devices) {
        const request_set request = device_request(key.type, d.type, d.number);
        std::vector<std::uint8_t> status(codec.device_record_size(d.type));
        exchange(key.address, request,
                 [&](std::span<const std::uint8_t> item) { codec.decode_device(d.type, item, status); });
        model_guard lock;
        device::object& found = device::find({key, d.type, d.number});
        if (is_qx410(key.type) && is_modulator_type(d.type) && !is_modulator_type(found.device_type()))
            throw _error(_error::not_a_modulator);
        if (is_demodulator_type(d.type) && !is_demodulator_type(found.device_type()))
            throw _error(_error::not_a_demodulator);
        if (auto* modem = dynamic_cast<device::modem::object*>(&found))
            device::modem::apply_polled(*modem, status.data(), status.size());
    }
}

void poll_failed(node_key key) {
    model_guard lock;
    if (node::object* n = node::object::find(key))
        n->fire_poll_failed();
}

// The rest of a cycle that began at start, ended early by the poll event.
void wait_rest(std::int64_t start, std::int64_t f, HANDLE event) {
    for (;;) {
        const std::int64_t elapsed = (counter() - start) * 1000 / f;
        if (elapsed >= cycle_ms)
            return;
        const auto rest = static_cast<DWORD>(cycle_ms - elapsed);
        if (WaitForSingleObject(event, std::min(rest, wait_slice_ms)) != WAIT_TIMEOUT)
            return;
    }
}

// This cycle's keys; the expired entries removed, their nodes told.
std::vector<node_key> take_cycle(std::int64_t f, HANDLE event) {
    poller_state& s = state();
    std::vector<node_key> keys;
    const std::int64_t cutoff =
        counter() - static_cast<std::int64_t>(settings::disconnect_timeout()) * f / 1000;
    for (auto it = s.list.begin(); it != s.list.end();) {
        if (it->renewed < cutoff) {
            if (node::object* n = node::object::find(it->key))
                n->fire_poll_terminated();
            it = s.list.erase(it);
        } else {
            keys.push_back(it->key);
            ++it;
        }
    }
    // A wake-up set before now is answered by this cycle: it has the keys subscribed so far.
    ResetEvent(event);
    return keys;
}

// Under the model lock: whether a run was started and its stop has not waited for it.
bool run_started(const poller_state& s) {
    return s.worker && s.worker->thread.joinable();
}

// Under the model lock; false when no run is in progress.
bool tell_thread_to_end(poller_state& s) {
    if (!run_started(s))
        return false;
    s.worker->running = false;
    SetEvent(s.worker->event);
    return true;
}

// Under the model lock: the workers whose runs outlasted their stops' waits and have ended since.
void reap_outlasted(poller_state& s) {
    std::erase_if(s.outlasted, [](const std::unique_ptr<poll_worker>& worker) {
        if (!worker->thread.ended())
            return false;
        CloseHandle(worker->event);
        return true;
    });
}

void run(poll_worker& mine) {
    // Lowest from the run's first step, on a kept thread too: nothing runs before it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    const std::int64_t f = frequency();
    const HANDLE event = mine.event;
    EnterCriticalSection(&model_lock());
    while (mine.running) {
        std::vector<node_key> keys;
        try {
            keys = take_cycle(f, event);
        } catch (const error&) {
            // The snapshot ends here; this cycle polls what it took.
        }
        LeaveCriticalSection(&model_lock());
        const std::int64_t start = counter();
        for (const node_key key : keys) {
            try {
                poll_node(key);
            } catch (const error&) {
                try {
                    poll_failed(key);
                } catch (const error&) {
                }
            }
        }
        wait_rest(start, f, event);
        // Told to stop: the run ends without the lock, which the stop's caller may hold meanwhile.
        if (!mine.running.load())
            return;
        EnterCriticalSection(&model_lock());
    }
    LeaveCriticalSection(&model_lock());
}

} // namespace

void set_codec(std::uint8_t unit_type, unit_codec* codec) {
    model_guard lock;
    state().codecs[unit_type] = codec;
}

std::vector<request_set> unit_requests(std::uint8_t unit_type) {
    if (is_qx410(unit_type))
        return {{1, {0, 4, 1, 8, 9, 5, 193, 196}}};
    if (is_polled(unit_type))
        return {{0, {0, 1, 8}}};
    return {};
}

request_set device_request(std::uint8_t unit_type, std::uint8_t device_type, std::uint32_t device_number) {
    const auto group = static_cast<std::uint8_t>(device_number);
    switch (unit_type) {
    case '4':
        if (device_type == 202)
            return {1, {64, 65, 66, 67, 71}};
        if (device_type == 203)
            return {1, {128, 129, 130, 131, 135}};
        break;
    case '5':
        if (device_type == 200)
            return {1, {64, 65, 66, 67}};
        if (device_type == 201)
            return {1, {128, 129, 130, 131}};
        break;
    case '7':
    case '8':
        if (device_type == 207)
            return {group, {128, 129, 130, 131, 135}};
        break;
    case '6':
    case '9':
        if (device_type == 205)
            return {group, {128, 129, 130, 131, 135}};
        break;
    default:
        break;
    }
    throw _error(_error::bad_device_type);
}

void subscribe(node_key node) {
    model_guard lock;
    poller_state& s = state();
    const std::int64_t now = counter();
    for (entry& e : s.list) {
        if (e.key == node) {
            e.renewed = now;
            return;
        }
    }
    s.list.push_back({node, now});
    if (run_started(s))
        SetEvent(s.worker->event);
}

void unsubscribe(node_key node) {
    model_guard lock;
    std::vector<entry>& list = state().list;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const entry& e) { return e.key == node; }),
               list.end());
}

bool subscribed(node_key node) {
    model_guard lock;
    const std::vector<entry>& list = state().list;
    return std::any_of(list.begin(), list.end(), [&](const entry& e) { return e.key == node; });
}

void start() {
    model_guard lock;
    poller_state& s = state();
    if (run_started(s) && !s.worker->running)
        stop();
    if (run_started(s))
        return;
    reap_outlasted(s);
    if (!s.worker)
        s.worker = std::make_unique<poll_worker>();
    poll_worker& worker = *s.worker;
    worker.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!worker.event)
        throw generic_error(u"The poll event cannot be made.");
    // The run waits for the model lock, held here, before it looks at running.
    worker.running = true;
    try {
        worker.thread.start([&worker] { run(worker); });
    } catch (const std::system_error&) {
        worker.running = false;
        CloseHandle(std::exchange(worker.event, nullptr));
        throw generic_error(u"The poll thread cannot be made.");
    }
}

void signal_stop() {
    model_guard lock;
    tell_thread_to_end(state());
}

void stop() {
    poller_state& s = state();
    model_guard lock;
    if (!tell_thread_to_end(s))
        return;
    // Every hold of this thread on the model lock is let go while the thread ends, and taken again.
    CRITICAL_SECTION& section = model_lock();
    const LONG holds = section.RecursionCount;
    for (LONG i = 0; i < holds; ++i)
        LeaveCriticalSection(&section);
    poll_worker* const worker = s.worker.get();
    const bool ended = worker->thread.join_for(stop_wait_ms);
    for (LONG i = 0; i < holds; ++i)
        EnterCriticalSection(&section);
    if (ended) {
        CloseHandle(std::exchange(worker->event, nullptr));
    } else if (worker == s.worker.get()) {
        // A run still in progress after the limit keeps its worker and event, which it uses until it
        // ends; the next start makes a worker of its own.
        s.outlasted.push_back(std::move(s.worker));
    }
    reap_outlasted(s);
}

void poll_node(node_key key) {
    if (!is_polled(key.type))
        return;
    unit_codec& codec = codec_of(key.type);
    node::status_snapshot watch(key);
    try {
        poll_unit(key, codec);
    } catch (const error&) {
        watch.compare();
        throw;
    }
    watch.compare();
    model_guard lock;
    if (node::object* n = node::object::find(key))
        n->clear_poll_failed();
}

void write_parameters(node_key key, std::span<const std::uint8_t> block, bool flag) {
    if (!is_polled(key.type))
        throw _error(_error::bad_nk_type);
    unit_codec& codec = codec_of(key.type);
    mcm::datagram request(mcm::buffer_pool::process().acquire());
    codec.write_parameters(request, block, is_qx410(key.type) || flag);
    mcm::transact(key.address, request);
}

} // namespace tarnwick::poller
