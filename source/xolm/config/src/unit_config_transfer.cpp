#include <xolm/config/unit_config_transfer.h>

#include <xolm/config/config_version.h>
#include <xolm/core/settings.h>

#include <flowcast1/flowcast1.h>
#include <flowcast2/flowcast2.h>
#include <foundation/com/error.h>
#include <modulekit/log.h>
#include <win/format.h>
#include <win/synch.h>
#include <win/threadpool.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace tarnwick::configuration {

namespace {

// Longest failure text, terminator included.
constexpr std::size_t message_size = 260;
// Largest image a unit may announce: its buffer is allocated before any data comes.
constexpr std::uint32_t most_image_bytes = 16u << 20;

// The image received from the unit, in one buffer of the size the library announces.
class flowcast_output final : public flowcast1::output, public flowcast2::output {
public:
    void release() override { m_data.clear(); }
    void resize(std::uint32_t size) override {
        if (size > most_image_bytes)
            throw generic_error(u"The unit's configuration is too large.");
        m_data.assign(size, 0);
    }
    void write(std::uint32_t offset, const void* data, std::uint32_t length) override {
        if (offset > m_data.size() || length > m_data.size() - offset)
            throw generic_error(u"write past end of memory block");
        std::memcpy(m_data.data() + offset, data, length);
    }

    std::span<const std::uint8_t> bytes() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// The image sent to the unit.
class flowcast_input final : public flowcast1::input, public flowcast2::input {
public:
    void release() override { m_data.clear(); }
    std::uint32_t size() const override { return static_cast<std::uint32_t>(m_data.size()); }
    unsigned size() override { return static_cast<unsigned>(m_data.size()); }
    void read(std::uint32_t offset, void* buffer, std::uint32_t length) const override {
        if (offset > m_data.size() || length > m_data.size() - offset)
            throw generic_error(u"read past end of memory block");
        std::memcpy(buffer, m_data.data() + offset, length);
    }
    void read(unsigned offset, void* buffer, unsigned length) override {
        std::as_const(*this).read(offset, buffer, length);
    }

    std::vector<std::uint8_t>& data() { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// The audit record of one write, captured on the caller's thread with the event log attached then (none:
// nothing is logged), and logged by the task.
class paramfile_write_logger {
public:
    paramfile_write_logger(std::vector<std::uint8_t> sid, std::u16string source,
                           krx::com::com_ptr<IMoniker> moniker, bool flash)
        : m_log(krx::log::event_log()), m_sid(std::move(sid)), m_source(std::move(source)),
          m_moniker(std::move(moniker)), m_flash(flash) {}

    void record(HRESULT result, const WCHAR* message) noexcept {
        if (!m_log)
            return;
        try {
            std::vector<std::uint8_t> data = write_audit_data(m_flash, result, message);
            m_log->LogEvent(write_audit_kind, static_cast<ULONG>(data.size()), data.data(), m_source.data(),
                            m_moniker.get(), m_sid.empty() ? nullptr : reinterpret_cast<SID*>(m_sid.data()));
        } catch (...) {
            // An audit that cannot be written does not change the write's outcome.
        }
    }

private:
    // Held, so that a task still running when the module lets its log go writes to a live object.
    krx::com::com_ptr<IEventLog> m_log;
    std::vector<std::uint8_t> m_sid;
    std::u16string m_source;
    krx::com::com_ptr<IMoniker> m_moniker;
    bool m_flash;
};

// What the reader and the writer share: the events, the observer of both libraries, ITask2 and the
// worker's frame. The derived class moves the image.
class CUnitConfigXferBase : public CComObjectRootEx<CComMultiThreadModel>,
                            public flowcast1::progress,
                            public flowcast2::progress,
                            public ITask2 {
public:
    BEGIN_COM_MAP(CUnitConfigXferBase)
    COM_INTERFACE_ENTRY(ITask2)
    END_COM_MAP()

    // ITask2
    HRESULT Wait(ULONG milliseconds) override {
        if (!m_done_event)
            return E_UNEXPECTED;
        return WaitForSingleObject(m_done_event, milliseconds) == WAIT_OBJECT_0 ? S_OK : S_FALSE;
    }
    // The transfer watches the event at each of its waits and fails; the sink hears it.
    HRESULT Cancel() override {
        if (!m_cancel_event)
            return E_UNEXPECTED;
        SetEvent(m_cancel_event);
        return S_OK;
    }

    // Both libraries' observer.
    void on_start(std::uint32_t, std::uint32_t block_count) override {
        m_total_blocks = block_count;
        if (m_sink)
            m_sink->OnProgress(initiating_text(), 0, block_count);
    }
    void on_progress(std::uint32_t count) override {
        if (m_sink)
            m_sink->OnProgress(running_text(), count, m_total_blocks);
    }
    void on_finish(bool) override {}

    void set_platform(int platform) { m_platform = platform == 2 ? 2 : 1; }
    void set_logger(std::shared_ptr<paramfile_write_logger> logger) { m_logger = std::move(logger); }

    // Creates the events and queues the worker with a reference of its own.
    HRESULT start(CUnitConfig* config, IUnitConfigEx* holder, ICallProgress* sink,
                  std::uint32_t unit_address) {
        m_config = config;
        m_config_holder = holder;
        m_sink = sink;
        m_unit_address = unit_address;
        m_total_blocks = 0;
        m_cancel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_cancel_event || !m_done_event)
            return E_OUTOFMEMORY;
        static_cast<ITask2*>(this)->AddRef();
        if (!QueueUserWorkItem(&CUnitConfigXferBase::worker, this, WT_EXECUTELONGFUNCTION)) {
            static_cast<ITask2*>(this)->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

protected:
    ~CUnitConfigXferBase() {
        if (m_cancel_event)
            CloseHandle(m_cancel_event);
        if (m_done_event)
            CloseHandle(m_done_event);
    }

    virtual const WCHAR* initiating_text() const = 0;
    virtual const WCHAR* running_text() const = 0;
    // The whole transfer; throws on failure.
    virtual void transfer() = 0;

    // A task cancelled before its transfer started sends nothing to the unit.
    void check_cancelled() const {
        if (WaitForSingleObject(m_cancel_event, 0) == WAIT_OBJECT_0)
            throw generic_error(u"The transfer was cancelled.");
    }

    flowcast1::environment environment() { return {static_cast<flowcast1::progress*>(this), m_cancel_event}; }
    flowcast2::progress& observer() { return *this; }

    CUnitConfig* m_config = nullptr;
    std::uint32_t m_unit_address = 0;
    std::uint32_t m_unit_version = 0;
    int m_platform = 1;
    HANDLE m_cancel_event = nullptr;

private:
    static DWORD worker(void* context) {
        auto* task = static_cast<CUnitConfigXferBase*>(context);
        task->run();
        SetEvent(task->m_done_event);
        // The COM object's own Release: it deletes the task when this was the last reference.
        static_cast<ITask2*>(task)->Release();
        return 0;
    }

    void run() noexcept {
        WCHAR message[message_size] = {};
        try {
            transfer();
            if (m_logger)
                m_logger->record(S_OK, nullptr);
            complete(S_OK);
            return;
        } catch (const error& e) {
            e.describe(message, message_size);
        } catch (const flowcast1::error& e) {
            _snwprintf(message, message_size, u"%hs error %hs", flowcast1::code_name(e.value()),
                       e.text() ? e.text() : "");
        } catch (const flowcast2::error& e) {
            _snwprintf(message, message_size, u"%hs error %hs", flowcast2::code_name(e.code),
                       e.text ? e.text : "");
        } catch (const std::bad_alloc&) {
            _snwprintf(message, message_size, u"%hs", "out of memory");
        } catch (...) {
            _snwprintf(message, message_size, u"%hs", "unexpected failure");
        }
        if (m_logger)
            m_logger->record(E_FAIL, message);
        if (m_sink)
            m_sink->OnProgress(message, m_total_blocks, m_total_blocks);
        complete(E_FAIL);
    }

    void complete(HRESULT result) noexcept {
        if (m_sink) {
            m_sink->OnComplete(result);
            m_sink.reset();
        }
    }

    krx::com::com_ptr<IUnitConfigEx> m_config_holder;
    krx::com::com_ptr<ICallProgress> m_sink;
    std::shared_ptr<paramfile_write_logger> m_logger;
    HANDLE m_done_event = nullptr;
    std::uint32_t m_total_blocks = 0;
};

class CUnitConfigReader : public CUnitConfigXferBase {
protected:
    const WCHAR* initiating_text() const override { return u"Initiating read..."; }
    const WCHAR* running_text() const override { return u"Reading..."; }

    void transfer() override {
        m_unit_version = query_version(m_unit_address);
        const std::uint32_t rate = settings::rx_flowcast_datarate();
        check_cancelled();
        if (m_platform == 2)
            flowcast2::get(m_unit_address, rate, "config-active", m_output, observer(), m_cancel_event);
        else
            flowcast1::get(&m_output, {m_unit_address, rate, 0, 0}, environment());

        std::lock_guard lock(config_lock());
        config_data& data = m_config->data();
        data.files.clear();
        m_config->read_image(m_output.bytes());
        SYSTEMTIME now;
        GetSystemTime(&now);
        data.read_time = now;
        data.sync_time = now;
        data.header.version_major = static_cast<std::uint16_t>(m_unit_version >> 16);
        data.header.version_minor = static_cast<std::uint16_t>(m_unit_version & 0xFFFF);
        m_config->save_stored();
    }

private:
    flowcast_output m_output;
};

class CUnitConfigWriter : public CUnitConfigXferBase {
public:
    void set_flags(LONG flags) {
        m_write_both = (flags & 1) != 0;
        m_write_flag2 = (flags & 2) != 0;
    }

protected:
    const WCHAR* initiating_text() const override { return u"Initiating write..."; }
    const WCHAR* running_text() const override { return u"Writing..."; }

    void transfer() override {
        std::uint32_t expected = 0;
        {
            std::lock_guard lock(config_lock());
            m_input.data().assign(m_config->image_size(), 0);
            m_config->write_image(m_input.data());
            const config_header& header = m_config->data().header;
            expected = std::uint32_t{header.version_major} * 65536 + header.version_minor;
        }
        m_unit_version = query_version(m_unit_address);
        if (m_unit_version != expected)
            throw generic_error(u"incompatible database version");

        const std::uint32_t rate = settings::tx_flowcast_datarate();
        check_cancelled();
        if (m_platform == 2) {
            flowcast2::put(m_unit_address, rate, m_write_both ? "config-both" : "config-active", m_input,
                           observer(), m_cancel_event);
        } else {
            std::uint32_t flags = flowcast1::put_standard;
            if (m_write_both)
                flags |= flowcast1::put_write_both;
            if (m_write_flag2)
                flags |= flowcast1::put_option2;
            flowcast1::put(&m_input, {m_unit_address, rate, 0, flags}, environment());
        }

        std::lock_guard lock(config_lock());
        GetSystemTime(&m_config->data().sync_time);
    }

private:
    flowcast_input m_input;
    bool m_write_both = false;
    bool m_write_flag2 = false;
};

template <class Task>
HRESULT make_task(CUnitConfig* config, CComObject<Task>** made) {
    *made = nullptr;
    if (!config || !config->unit())
        return E_UNEXPECTED;
    return CComObject<Task>::CreateInstance(made);
}

// Starts the made task and hands its ITask2 out; the caller's reference goes with it.
template <class Task>
HRESULT start_task(CComObject<Task>* made, CUnitConfig* config, ICallProgress* sink, ITask2** task) {
    krx::com::com_ptr<ITask2> held(static_cast<ITask2*>(made));
    IUnitConfigEx* holder = static_cast<IUnitConfigEx*>(config);
    const HRESULT hr = made->start(config, holder, sink, config->unit()->identity().address.value);
    if (FAILED(hr))
        return hr;
    *task = held.detach();
    return S_OK;
}

} // namespace

std::vector<std::uint8_t> write_audit_data(bool flash, HRESULT result, const WCHAR* message) {
    std::vector<std::uint8_t> data(5);
    data[0] = flash ? 0x00 : 0xFF;
    std::memcpy(data.data() + 1, &result, 4);
    if (FAILED(result)) {
        const std::u16string_view text = message ? std::u16string_view(message) : std::u16string_view();
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
        data.resize(5 + 2 + 2 * std::size_t{count});
        std::memcpy(data.data() + 5, &count, 2);
        std::memcpy(data.data() + 7, text.data(), 2 * std::size_t{count});
    }
    return data;
}

HRESULT start_read_task(CUnitConfig* config, ICallProgress* sink, int platform, ITask2** task) {
    if (!task)
        return E_POINTER;
    *task = nullptr;
    CComObject<CUnitConfigReader>* made = nullptr;
    if (const HRESULT hr = make_task(config, &made); FAILED(hr))
        return hr;
    made->set_platform(platform);
    return start_task(made, config, sink, task);
}

HRESULT start_write_task(CUnitConfig* config, ICallProgress* sink, int platform, LONG flags, ITask2** task) {
    if (!task)
        return E_POINTER;
    *task = nullptr;
    CComObject<CUnitConfigWriter>* made = nullptr;
    if (const HRESULT hr = make_task(config, &made); FAILED(hr))
        return hr;
    made->set_platform(platform);
    made->set_flags(flags);
    if (sink) {
        try {
            const auto& unit = config->unit();
            made->set_logger(std::make_shared<paramfile_write_logger>(
                krx::log::caller_sid(), unit->display_name(), unit->moniker(), (flags & 1) != 0));
        } catch (const std::bad_alloc&) {
            delete made;
            return E_OUTOFMEMORY;
        }
    }
    return start_task(made, config, sink, task);
}

} // namespace tarnwick::configuration
