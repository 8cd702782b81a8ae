// The other process of the bound-thread tests: serves CLSID_ThreadPeer at its endpoint, prints the endpoint
// path, and runs until its standard input ends.
#include "thread_peer.h"

#include <krx/platform/blocking.h>
#include <krx/remoting/remoting.h>
#include <win/objbase.h>
#include <win/synch.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Serves one never-freed object whose methods call back into a caller's probe or block on purpose,
// so another process can watch how its threads cope. Calls back run on the incoming call's thread,
// on a helper thread that is waited for, or on stored threads that stay behind a gate until
// OpenGate. Two kinds of hold, one on an event and one on a condition variable, both end with
// Unhold. When standard input ends, main releases the holds and the gate before it joins the
// stored threads.
class peer_object final : public IThreadPeer {
public:
    peer_object()
        : m_unhold(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_gate(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IThreadPeer))
            return E_NOINTERFACE;
        *object = static_cast<IThreadPeer*>(this);
        AddRef();
        return S_OK;
    }
    // Lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // Asks the probe for an interface it does not have, as a QueryInterface that reaches its owner.
    static HRESULT ask(IThreadProbe* probe) {
        void* other = nullptr;
        HRESULT hr = probe->QueryInterface(IID_IThreadPeer, &other);
        if (other)
            static_cast<IUnknown*>(other)->Release();
        // The refusal is the expected answer: any other result, success included, becomes
        // E_UNEXPECTED and stops the callers before their first Touch.
        return hr == E_NOINTERFACE ? S_OK : E_UNEXPECTED;
    }

    HRESULT CallDuring(IThreadProbe* probe, LONG count) override {
        if (!probe)
            return E_POINTER;
        HRESULT result = ask(probe);
        // With count 3 the probe gets Touch(0), Touch(1) and Touch(2), ending early at the first
        // failure; zero or less leaves only the ask.
        for (LONG i = 0; i < count && SUCCEEDED(result); ++i)
            result = probe->Touch(i);
        return result;
    }
    HRESULT CallFromOtherThread(IThreadProbe* probe, LONG count) override {
        if (!probe)
            return E_POINTER;
        HRESULT result = S_OK;
        std::thread caller([&] {
            result = ask(probe);
            for (LONG i = 0; i < count && SUCCEEDED(result); ++i)
                result = probe->Touch(i);
        });
        krx::platform::blocking_region blocking;
        // The helper writes result by reference, so it may be read only after this join.
        caller.join();
        return result;
    }
    HRESULT CallLater(IThreadProbe* probe, LONG count) override {
        if (!probe)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // The gate is manual-reset and stays open once set; closing it first makes the new threads
        // wait for the next OpenGate.
        ResetEvent(m_gate);
        for (LONG i = 0; i < count; ++i) {
            // Each thread owns a reference taken before it starts, because it uses the probe after
            // this call has returned.
            probe->AddRef();
            m_threads.emplace_back([this, probe, i] {
                WaitForSingleObject(m_gate, 60000);
                HRESULT hr = probe->Touch(i);
                probe->Release();
                std::lock_guard guard(m_lock);
                m_results.push_back(hr);
            });
        }
        return S_OK;
    }
    HRESULT OpenGate() override { return SetEvent(m_gate) ? S_OK : E_FAIL; }
    HRESULT LaterResults(HRESULT result, LONG* ended, LONG* matching) override {
        std::lock_guard guard(m_lock);
        *ended = static_cast<LONG>(m_results.size());
        *matching = 0;
        // Results add up over all CallLater calls: S_OK, S_OK, E_FAIL asked for S_OK gives 3
        // ended, 2 matching.
        for (HRESULT hr : m_results)
            *matching += hr == result;
        return S_OK;
    }
    HRESULT Hold() override {
        // Raised before the wait, so Holding counts this call while it blocks. A wait that times
        // out also returns S_OK.
        ++m_holding;
        WaitForSingleObject(m_unhold, 60000);
        --m_holding;
        return S_OK;
    }
    HRESULT Unhold() override {
        {
            std::lock_guard guard(m_lock);
            // Set under the lock so that a HoldQuietly between its check and its sleep cannot miss
            // the notification.
            m_unheld = true;
        }
        m_unheld_changed.notify_all();
        return SetEvent(m_unhold) ? S_OK : E_FAIL;
    }
    HRESULT HoldQuietly() override {
        ++m_holding;
        {
            std::unique_lock lock(m_lock);
            m_unheld_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_unheld; });
        }
        --m_holding;
        return S_OK;
    }
    HRESULT Holding(LONG* count) override {
        *count = m_holding.load();
        return S_OK;
    }

    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(m_lock);
            // Taken out under the lock but joined without it, since each thread needs m_lock to
            // store its result before it can end.
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
    }

private:
    HANDLE m_unhold;
    HANDLE m_gate;
    std::atomic<LONG> m_holding{0};
    std::mutex m_lock;
    std::condition_variable m_unheld_changed;
    bool m_unheld = false; // under m_lock
    std::vector<std::thread> m_threads;
    std::vector<HRESULT> m_results;
};

} // namespace

int main() {
    thread_interfaces_register_interfaces();
    // Never destroyed: reader threads may still release it while the process exits.
    peer_object& peer = *new peer_object;
    DWORD cookie = 0;
    HRESULT hr =
        CoRegisterClassObject(CLSID_ThreadPeer, &peer, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (SUCCEEDED(hr))
        hr = krx::remoting::listen();
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot serve: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    // Printed once the class is registered and listening has succeeded, and flushed so that a
    // parent reading a pipe gets it at once.
    std::cout << krx::remoting::endpoint_path() << std::endl;
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    // Both come before join, which would otherwise sit out the gate's 60-second timeout.
    peer.Unhold();
    peer.OpenGate();
    peer.join();
    return 0;
}
