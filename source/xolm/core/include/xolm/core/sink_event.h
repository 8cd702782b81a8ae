// Object sinks and the events delivered to them. Each node, transponder and device object keeps a
// sink_list of its sink interface S (which has add_ref and release); a sink_event<T, S> takes a snapshot of
// that list, with a reference on each sink, when it is built under the model lock, and calls
// T::deliver(S&) on each sink in order when it runs. An error thrown by one sink ends that event's delivery.
#pragma once

#include <xolm/core/event.h>

#include <algorithm>
#include <vector>

namespace tarnwick {

template <class S>
class sink_list {
public:
    sink_list() = default;
    sink_list(const sink_list&) = delete;
    sink_list& operator=(const sink_list&) = delete;
    ~sink_list() {
        for (S* sink : m_sinks)
            sink->release();
    }

    // A sink already in the list is not added again.
    void add(S* sink) {
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
            return;
        m_sinks.push_back(sink);
        sink->add_ref();
    }
    // A sink not in the list is ignored; the others keep their order.
    void remove(S* sink) noexcept {
        auto at = std::find(m_sinks.begin(), m_sinks.end(), sink);
        if (at == m_sinks.end())
            return;
        m_sinks.erase(at);
        sink->release();
    }

    const std::vector<S*>& sinks() const noexcept { return m_sinks; }

private:
    std::vector<S*> m_sinks;
};

template <class T, class S>
class sink_event : public event {
public:
    void run() override {
        for (S* sink : m_snapshot)
            static_cast<T*>(this)->deliver(*sink);
    }

protected:
    explicit sink_event(const sink_list<S>& sinks) : m_snapshot(sinks.sinks()) {
        for (S* sink : m_snapshot)
            sink->add_ref();
    }
    ~sink_event() override {
        for (S* sink : m_snapshot)
            sink->release();
    }

private:
    std::vector<S*> m_snapshot;
};

} // namespace tarnwick
