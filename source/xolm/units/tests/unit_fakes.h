// What the unit tests share: datagrams held in memory, sinks of the unit events that record what they
// receive, and object creation.
#pragma once

#include <unit_impl.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace units_test {

using krx::com::com_ptr;

// CreateInstance hands out an object with a count of zero, so the returned pointer takes its first
// reference and the object lives as long as some reference does. If creation fails, raw stays null
// and so does the result.
template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    CComObject<T>::CreateInstance(&raw);
    return com_ptr<T>(raw);
}

// A datagram in memory; its references are not counted.
class bytes_datagram final : public tarnwick::datagram_buffer {
public:
    // Takes the bytes over. As add_ref and release do nothing, whoever creates the datagram has to
    // keep it alive until its last user is done.
    explicit bytes_datagram(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    void add_ref() noexcept override {}
    void release() noexcept override {}
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// A sink of the alarm, position and MOKA events; each call is recorded as a line of text and answered
// with result.
class recording_sink : public CComObjectRootEx<CComMultiThreadModel>,
                       public IAlarmStatusEvents,
                       public IGpsEvents,
                       public IMokaEvents {
public:
    BEGIN_COM_MAP(recording_sink)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    COM_INTERFACE_ENTRY(IGpsEvents)
    COM_INTERFACE_ENTRY(IMokaEvents)
    END_COM_MAP()

    HRESULT AlarmCountChanged(IUnknown* source, LONG count) override {
        // A count of -1 gives "AlarmCountChanged -1", the form the tests compare with.
        return record("AlarmCountChanged " + std::to_string(count), source);
    }
    HRESULT OnGpsData(IUnknown* source, GPS_DATA* p) override {
        return record("OnGpsData " + std::to_string(p->Latitude) + " " + std::to_string(p->Longitude) + " " +
                          std::to_string(p->Heading) + " " + std::to_string(p->Speed),
                      source);
    }
    HRESULT OnDataChanged(IUnknown* source, MOKA_DATA* p) override {
        // Each UTF-16 unit of the name is narrowed to one char, so only ASCII names come out
        // unchanged.
        return record("OnDataChanged " +
                          std::string(p->Name, p->Name + std::char_traits<char16_t>::length(p->Name)) + " " +
                          std::to_string(p->NetworkId) + " " + std::to_string(p->SubnetMask),
                      source);
    }
    HRESULT OnStatusChanged(IUnknown* source, MOKA_STATUS* p) override {
        return record("OnStatusChanged " + std::to_string(p->Alarms) + " " + std::to_string(p->Latitude) +
                          " " + std::to_string(p->Longitude) + " " + std::to_string(p->Heading) + " " +
                          std::to_string(p->Speed),
                      source);
    }

    // Returns a copy made under the lock, so a test can look through it while further events
    // arrive.
    std::vector<std::string> calls() {
        std::lock_guard hold(m_lock);
        return m_calls;
    }
    // Good for comparing identities only: the sink holds no reference to the source.
    IUnknown* last_source() {
        std::lock_guard hold(m_lock);
        return m_source;
    }

    // Given back for every kind of event. Set it before events can arrive, as writing it does not
    // take m_lock.
    HRESULT result = S_OK;

private:
    // All events end here. The line and its source are stored under one lock, so concurrent calls
    // cannot mix them.
    HRESULT record(std::string line, IUnknown* source) {
        std::lock_guard hold(m_lock);
        m_calls.push_back(std::move(line));
        m_source = source;
        return result;
    }

    std::mutex m_lock;
    std::vector<std::string> m_calls;
    IUnknown* m_source = nullptr;
};

// Returns 0 both when the source has no such connection point and when Advise fails and leaves the
// cookie at its initial 0.
template <class Source>
DWORD advise(Source* source, const IID& iid, IUnknown* sink) {
    com_ptr<IConnectionPoint> point;
    if (FAILED(source->FindConnectionPoint(iid, point.put())))
        return 0;
    DWORD cookie = 0;
    point->Advise(sink, &cookie);
    return cookie;
}

// The connections a point lists now.
template <class Source>
std::size_t connection_count(Source* source, const IID& iid) {
    // The source must offer a connection point for iid, as the result is used without a check.
    com_ptr<IConnectionPoint> point;
    source->FindConnectionPoint(iid, point.put());
    com_ptr<IEnumConnections> connections;
    point->EnumConnections(connections.put());
    std::size_t count = 0;
    CONNECTDATA data{};
    // One connection at a time until Next stops returning S_OK. The enumerator adds a reference to
    // each pUnk, so it is released here, or counting would keep the sinks alive.
    while (connections->Next(1, &data, nullptr) == S_OK) {
        data.pUnk->Release();
        ++count;
    }
    return count;
}

} // namespace units_test
