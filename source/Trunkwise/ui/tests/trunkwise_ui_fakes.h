// What the circuit plug-in's tests share: a fake circuit manager service that keeps its channels, records
// the calls made on it, refuses them with a text when told, and has its events' connection point.
#pragma once

#include <Trunkwise/trunkwise.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trunkwise_console_testing {

using krx::com::com_ptr;

// Cuts each UTF-16 unit to one char, so only ASCII text comes through unchanged.
inline std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Fails the way a COM server does, with the text left as the thread's error info. The caller has
// to fetch it on the same thread. If the error object cannot be made, the code is still returned,
// without a text.
inline HRESULT refuse(const char16_t* text, HRESULT hr = E_FAIL) {
    com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        create->SetDescription(const_cast<LPOLESTR>(text));
        com_ptr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
            SetErrorInfo(0, info.get());
    }
    return hr;
}

// The copy belongs to whoever receives the record, to be freed with CoTaskMemFree. A string_view
// need not end in a zero, so one is added.
inline LPWSTR task_text(std::u16string_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    return copy;
}

// Tests fill this by position, so the order of the fields matters. The status is a plain INT to
// let them write bare numbers.
struct stored {
    LONG id;
    std::u16string name;
    INT status;
    LONG hub, remote, rate, priority, group;
};

// Places the name pointer in the record without copying it; callers pass a fresh task_text each
// time.
inline TRUNKWISE_CHANNEL record_of(const stored& s, LPWSTR name) {
    return {s.id,       name,   static_cast<TRUNKWISE_CHANNEL_STATUS>(s.status), s.hub, s.remote, s.rate,
            s.priority, s.group};
}

class fake_service : public CComObjectRootEx<CComMultiThreadModel>,
                     public ITrunkwiseService,
                     public IConnectionPointContainerImpl<fake_service>,
                     public IConnectionPointImpl<fake_service, &IID_ITrunkwiseServiceEvents> {
public:
    using events_point = IConnectionPointImpl<fake_service, &IID_ITrunkwiseServiceEvents>;

    BEGIN_COM_MAP(fake_service)
    COM_INTERFACE_ENTRY(ITrunkwiseService)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_service)
    CONNECTION_POINT_ENTRY(IID_ITrunkwiseServiceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT CreateChannel(TRUNKWISE_CHANNEL* c) override {
        calls.push_back("CreateChannel " + std::to_string(c->Id) + " " + narrow(c->Name ? c->Name : u"") +
                        " " + std::to_string(c->HubModem) + " " + std::to_string(c->BitRate));
        return answer();
    }
    HRESULT DeleteChannel(LONG id) override {
        calls.push_back("DeleteChannel " + std::to_string(id));
        return answer();
    }
    HRESULT SetupChannel(LONG id) override {
        calls.push_back("SetupChannel " + std::to_string(id));
        return answer();
    }
    HRESULT RevertChannel(LONG id) override {
        calls.push_back("RevertChannel " + std::to_string(id));
        return answer();
    }
    // Answers from the channels as they are now and ignores refusal; only an unknown id fails.
    HRESULT GetChannel(LONG id, TRUNKWISE_CHANNEL* out) override {
        calls.push_back("GetChannel " + std::to_string(id));
        for (const stored& s : channels)
            if (s.id == id) {
                *out = record_of(s, task_text(s.name));
                return S_OK;
            }
        return refuse(u"No such channel.");
    }
    // Records the id passed beside the record, not the record's own, to show which channel is
    // addressed.
    HRESULT ModifyChannel(LONG id, TRUNKWISE_CHANNEL* c) override {
        calls.push_back("ModifyChannel " + std::to_string(id) + " " + narrow(c->Name ? c->Name : u"") + " " +
                        std::to_string(c->Priority));
        return answer();
    }
    HRESULT GetChannels(TRUNKWISE_CHANNEL_ARRAY* out) override {
        // Counted here and kept out of the calls, so fills do not disturb tests that compare
        // those.
        ++reads;
        if (read_refusal)
            return refuse(read_refusal);
        out->Count = static_cast<UINT>(channels.size());
        // The extra element keeps the size above zero for an empty table.
        out->Items = static_cast<TRUNKWISE_CHANNEL*>(
            CoTaskMemAlloc(sizeof(TRUNKWISE_CHANNEL) * (channels.size() + 1)));
        for (std::size_t i = 0; i < channels.size(); ++i)
            out->Items[i] = record_of(channels[i], task_text(channels[i].name));
        return S_OK;
    }

    // Shared by the calls that would change a channel. They never touch the table, so a test has
    // to edit it and raise the event itself.
    HRESULT answer() { return refusal ? refuse(refusal) : S_OK; }

    std::size_t listeners() {
        Lock();
        const std::size_t n = events_point::connections().size();
        Unlock();
        return n;
    }
    // Returns counted references, so a test can raise events after the lock is released, from any
    // thread.
    std::vector<com_ptr<ITrunkwiseServiceEvents>> sinks() {
        std::vector<com_ptr<ITrunkwiseServiceEvents>> all;
        Lock();
        for (auto& c : events_point::connections()) {
            com_ptr<ITrunkwiseServiceEvents> sink;
            c.sink->QueryInterface(IID_ITrunkwiseServiceEvents, sink.put_void());
            all.push_back(sink);
        }
        Unlock();
        return all;
    }

    std::vector<stored> channels;
    std::vector<std::string> calls;
    // Kept as a bare pointer, so the text must outlive its use; the tests give literals. Reads
    // have their own refusal below and can fail separately.
    const char16_t* refusal = nullptr;
    const char16_t* read_refusal = nullptr;
    int reads = 0;
};

template <class T>
com_ptr<T> make_object() {
    // CreateInstance returns an object with no reference yet, so the pointer is built from it
    // below instead of attached.
    CComObject<T>* object = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&object), S_OK);
    return com_ptr<T>(object);
}

} // namespace trunkwise_console_testing
