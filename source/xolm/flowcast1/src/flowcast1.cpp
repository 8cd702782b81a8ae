#include <flowcast1/flowcast1.h>

#include <flowcast2/flowcast2.h>

namespace flowcast1 {

void progress::on_start(std::uint32_t, std::uint32_t) {}
void progress::on_progress(std::uint32_t) {}
void progress::on_finish(bool) {}

error::error(code value, const char* text)
    : m_code(value), m_has_text(text != nullptr), m_text(text ? text : "") {}

const char* code_name(std::uint32_t code) noexcept {
    static constexpr const char* names[] = {"none",    "unspecified", "system",   "out-of-memory",
                                            "storage", "timeout",     "protocol", "server"};
    return code < std::size(names) ? names[code] : "unknown";
}

namespace {

constexpr const char* active_name = "config-active";
constexpr const char* both_name = "config-both";

// The caller's source as flowcast2 reads it.
class source_adapter final : public flowcast2::input {
public:
    explicit source_adapter(const flowcast1::input& source) : m_source(source) {}
    void release() override {}
    unsigned size() override { return m_source.size(); }
    void read(unsigned offset, void* buffer, unsigned length) override {
        m_source.read(offset, buffer, length);
    }

private:
    const flowcast1::input& m_source;
};

class sink_adapter final : public flowcast2::output {
public:
    explicit sink_adapter(flowcast1::output& sink) : m_sink(sink) {}
    void release() override {}
    void resize(unsigned size) override { m_sink.resize(size); }
    void write(unsigned offset, const void* data, unsigned length) override {
        m_sink.write(offset, data, length);
    }

private:
    flowcast1::output& m_sink;
};

// Passes the observer's calls on; none without an observer.
class observer_adapter final : public flowcast2::progress {
public:
    explicit observer_adapter(flowcast1::progress* observer) : m_observer(observer) {}
    void on_start(unsigned size, unsigned block_count) override {
        if (m_observer)
            m_observer->on_start(size, block_count);
    }
    void on_progress(unsigned count) override {
        if (m_observer)
            m_observer->on_progress(count);
    }
    void on_finish(bool succeeded) override {
        if (m_observer)
            m_observer->on_finish(succeeded);
    }

private:
    flowcast1::progress* m_observer;
};

error::code translate(std::uint32_t code) noexcept {
    switch (code) {
    case flowcast2::error::out_of_memory:
        return error::out_of_memory;
    case flowcast2::error::storage:
        return error::storage;
    case flowcast2::error::timeout:
        return error::timeout;
    case flowcast2::error::protocol:
        return error::protocol;
    case flowcast2::error::server:
        return error::server;
    default:
        return error::unspecified;
    }
}

[[noreturn]] void rethrow(const flowcast2::error& failure) {
    throw error(translate(failure.code), failure.text);
}

} // namespace

void put(const input* source, attributes what, environment with) {
    if (!source)
        throw error(error::unspecified, "no source");
    source_adapter adapted(*source);
    observer_adapter observer(with.observer);
    const char* name = (what.flags & put_write_both) ? both_name : active_name;
    try {
        flowcast2::put(what.unit_address, what.rate, name, adapted, observer, with.cancel_event);
    } catch (const flowcast2::error& failure) {
        rethrow(failure);
    }
}

void get(output* sink, attributes what, environment with) {
    if (!sink)
        throw error(error::unspecified, "no sink");
    sink_adapter adapted(*sink);
    observer_adapter observer(with.observer);
    try {
        flowcast2::get(what.unit_address, what.rate, active_name, adapted, observer, with.cancel_event);
    } catch (const flowcast2::error& failure) {
        rethrow(failure);
    }
}

} // namespace flowcast1
