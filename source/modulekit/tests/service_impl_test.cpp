// CKrxServiceImpl over a small manager class that records every step it is given, whether the module lock
// was held while it ran, and fails on demand.
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>
#include <krx/com/ptr.h>
#include <modulekit/service_impl.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>
#include <win/oleauto.h>
#include <win/synch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;

namespace {

// Whether another thread could take the module lock just now.
bool module_lock_free_for_others() {
    // The question is asked from a new thread because a critical section lets its owner enter
    // again: asked on the thread that holds it, the answer would be "free". get() waits for that
    // thread, so the answer is in hand on return.
    return std::async(std::launch::async,
                      [] {
                          // Trying instead of entering keeps this from hanging, since the thread
                          // that may hold the lock is the one waiting in get().
                          if (!TryEnterCriticalSection(&krx::com::module_critical_section))
                              return false;
                          // A section has to be left by the thread that entered it, so the probe
                          // gives it back before it ends.
                          LeaveCriticalSection(&krx::com::module_critical_section);
                          return true;
                      })
        .get();
}

// The slots the tests call, such as Bind and Backup, come from the service base, which is given
// this class and reaches the on_ methods below. Each of those goes through step(), so the list of
// calls shows which slots got as far as their step, in order.
class test_service : public CComObjectRootGlobalCS, public CKrxServiceImpl<test_service> {
public:
    BEGIN_COM_MAP(test_service)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    struct call {
        std::string step;    // "bind", "backup true", "activate 3", ...
        bool lock_held;      // another thread could not take the module lock during the step
        bool active;         // the active flag as the step saw it
        const void* pointer; // the bind context, stream or bytes the step was given
    };

    // A step named here runs this instead of recording success; it may throw or wait.
    std::map<std::string, std::function<void()>> hooks;

    // The caller gets a copy made under the mutex, so it can walk the list while later steps add
    // to the original.
    std::vector<call> calls() {
        std::lock_guard guard(m_calls_lock);
        return m_calls;
    }

    void on_bind(IBindCtx* bind_context) { step("bind", bind_context); }
    void on_connect() { step("connect"); }
    void on_start() { step("start"); }
    void on_update() { step("update"); }
    void on_stop() { step("stop"); }
    void on_disconnect() { step("disconnect"); }
    void on_unbind() { step("unbind"); }
    void on_load() { step("load"); }
    // The flag becomes part of the recorded name, so a test sees by plain text comparison how the
    // LONG passed to Backup arrived. The hook for both values is still found under "backup".
    void on_backup(bool system, IStream* stream) { step(system ? "backup true" : "backup false", stream); }
    void on_restore(bool system, IStream* stream) { step(system ? "restore true" : "restore false", stream); }
    void on_save() { step("save"); }
    void on_unload() { step("unload"); }
    // The reason is recorded by its number: Activate(SERVICE_DEACTIVATE_MANUAL_SWITCH) is listed
    // as "activate 3".
    void on_activate(SERVICE_DEACTIVATE_REASON reason) { step("activate " + std::to_string(reason)); }
    void on_deactivate(SERVICE_DEACTIVATE_REASON reason) { step("deactivate " + std::to_string(reason)); }
    void on_apply_redundant_update(ULONG cb, BYTE* pb) { step("apply " + std::to_string(cb), pb); }

private:
    // The call is recorded before its hook runs, so a step that throws is listed all the same. The
    // inner block ends first, so the mutex is not held while a hook waits or throws.
    void step(const std::string& name, const void* pointer = nullptr) {
        {
            std::lock_guard guard(m_calls_lock);
            // A step that runs under the module lock makes the probing thread come back with
            // false, which is stored as lock_held true.
            m_calls.push_back({name, !module_lock_free_for_others(), is_active(), pointer});
        }
        // Hooks are keyed by the first word: "activate 3" looks up "activate". A name without a
        // space, such as "connect", gives npos and is used whole.
        if (auto hook = hooks.find(name.substr(0, name.find(' '))); hook != hooks.end())
            hook->second();
    }

    // Guards m_calls alone. The hooks have no lock, so a test sets or erases them between calls,
    // not while a step may run.
    std::mutex m_calls_lock;
    std::vector<call> m_calls;
};

// A site that counts its references and answers GetMoniker with a mark of its own.
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

// GetErrorInfo hands the information over and clears it from the thread, so a second call in a row
// comes back empty. A check made through this function therefore also cleans up for the next one.
com_ptr<IErrorInfo> take_error_info() {
    com_ptr<IErrorInfo> info;
    GetErrorInfo(0, info.put());
    return info;
}

// "(none)" keeps a missing object apart from an object whose description is empty.
std::u16string description_of(IErrorInfo* info) {
    if (!info)
        return u"(none)";
    // The BSTR belongs to the caller and is freed after copying; SysFreeString accepts null, so a
    // missing text needs no branch.
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    return result;
}

// A function that returns a value cannot use ASSERT_EQ, hence EXPECT_EQ. The object is filled
// through ICreateErrorInfo and handed out as IErrorInfo, the interface SetErrorInfo takes.
com_ptr<IErrorInfo> error_info_with(const char16_t* description) {
    com_ptr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(description);
    return create.as<IErrorInfo>();
}

// Every slot that runs a step of T, by the name under which the step records itself.
struct slot {
    // Equals the first word of the recorded name, so it also serves as the key into hooks.
    const char* step;
    std::function<HRESULT(test_service&)> call;
};

// At namespace scope, so that the address passed by the "apply" row can be compared with the
// pointer the step recorded.
BYTE update_bytes[3] = {1, 2, 3};

// The lambdas keep the bare pointers, not references, so both objects must outlive the returned
// rows; the fixture's members do. Backup is given 1 and Restore 0, so one pass shows both values
// of the flag. The order of the rows is the order in which the expected table of the lock test
// lists its steps.
std::vector<slot> step_slots(IBindCtx* bind_context, IStream* stream) {
    return {
        {"bind", [=](test_service& s) { return s.Bind(bind_context); }},
        {"connect", [](test_service& s) { return s.Connect(); }},
        {"start", [](test_service& s) { return s.Start(); }},
        {"update", [](test_service& s) { return s.Update(); }},
        {"stop", [](test_service& s) { return s.Stop(); }},
        {"disconnect", [](test_service& s) { return s.Disconnect(); }},
        {"unbind", [](test_service& s) { return s.Unbind(); }},
        {"load", [](test_service& s) { return s.Load(); }},
        {"backup", [=](test_service& s) { return s.Backup(1, stream); }},
        {"restore", [=](test_service& s) { return s.Restore(0, stream); }},
        {"save", [](test_service& s) { return s.Save(); }},
        {"unload", [](test_service& s) { return s.Unload(); }},
        {"activate", [](test_service& s) { return s.Activate(SERVICE_DEACTIVATE_MANUAL_SWITCH); }},
        {"deactivate", [](test_service& s) { return s.Deactivate(SERVICE_DEACTIVATE_BACKUP); }},
        {"apply", [](test_service& s) { return s.ApplyRedundantUpdate(3, update_bytes); }},
    };
}

// Each test gets a new service and site that do not know each other yet; a test that wants its
// steps to run calls Initialize first.
class service_impl : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running with null pointers.
        ASSERT_EQ(CreateBindCtx(0, bind_context.put()), S_OK);
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    }
    void TearDown() override {
        // Members are destroyed only after TearDown, so everything is let go by hand here;
        // otherwise the counts below would still include the fixture's own objects.
        service.reset();
        site.reset();
        bind_context.reset();
        stream.reset();
        // A slot that returned or threw without leaving the lock would leave it owned by the
        // test's thread, and the probe would fail here.
        EXPECT_TRUE(module_lock_free_for_others());
#ifdef KRX_COM_COUNT_OBJECTS
        EXPECT_EQ(krx::com::live_objects<test_service>(), 0);
        EXPECT_EQ(krx::com::live_objects<fake_site>(), 0);
#endif
    }

    com_ptr<test_service> service = make_object<test_service>();
    com_ptr<fake_site> site = make_object<fake_site>();
    com_ptr<IBindCtx> bind_context;
    com_ptr<IStream> stream;
};

TEST_F(service_impl, every_step_is_refused_without_a_site) {
    // The same service goes through both rounds. The second first gains and loses a site, so it
    // shows that Terminate leads back to the refusing state.
    for (const auto& phase : {"before Initialize", "after Terminate"}) {
        if (std::string(phase) == "after Terminate") {
            ASSERT_EQ(service->Initialize(site), S_OK);
            ASSERT_EQ(service->Terminate(), S_OK);
        }
        for (const auto& row : step_slots(bind_context, stream)) {
            // Old information is planted before every call, so finding none afterwards shows that
            // the refusal itself cleared it.
            SetErrorInfo(0, error_info_with(u"stale"));
            EXPECT_EQ(row.call(*service), E_UNEXPECTED) << phase << ": " << row.step;
            EXPECT_FALSE(take_error_info()) << phase << ": " << row.step;
        }
        EXPECT_EQ(service->Terminate(), E_UNEXPECTED) << phase;
        // The out pointer starts as its own address, a value that is not null, so the null found
        // later must have been written by the call.
        IMoniker* moniker = reinterpret_cast<IMoniker*>(&moniker);
        EXPECT_EQ(service->GetMoniker(&moniker), E_POINTER) << phase;
        EXPECT_EQ(moniker, nullptr);
        IServiceSite* held = reinterpret_cast<IServiceSite*>(&held);
        // Unlike GetMoniker, asking for the site when there is none succeeds and gives null.
        EXPECT_EQ(service->GetSite(&held), S_OK) << phase;
        EXPECT_EQ(held, nullptr) << phase;
    }
    EXPECT_TRUE(service->calls().empty());
    EXPECT_FALSE(service->is_active());
}

TEST_F(service_impl, steps_run_with_their_arguments_under_the_lock_but_start_and_stop) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    // All rows run once on one service, so the call at index i belongs to row i of the table
    // below.
    const auto slots = step_slots(bind_context, stream);
    for (const auto& row : slots)
        EXPECT_EQ(row.call(*service), S_OK) << row.step;

    struct expected {
        const char* step;
        bool lock_held;
        bool active;
        const void* pointer;
    };
    // Only start and stop are expected without the lock. The flag is already set when the step of
    // Activate runs and still set during that of Deactivate, which is why the service is inactive
    // again at the end.
    const expected table[] = {
        {"bind", true, false, bind_context.get()},
        {"connect", true, false, nullptr},
        {"start", false, false, nullptr},
        {"update", true, false, nullptr},
        {"stop", false, false, nullptr},
        {"disconnect", true, false, nullptr},
        {"unbind", true, false, nullptr},
        {"load", true, false, nullptr},
        {"backup true", true, false, stream.get()},
        {"restore false", true, false, stream.get()},
        {"save", true, false, nullptr},
        {"unload", true, false, nullptr},
        // The step of Activate runs as the active copy, and so does that of Deactivate.
        {"activate 3", true, true, nullptr},
        {"deactivate 1", true, true, nullptr},
        {"apply 3", true, false, update_bytes},
    };
    const auto calls = service->calls();
    // Fatal on a mismatch, because the loop below indexes the table by the number of calls.
    ASSERT_EQ(calls.size(), std::size(table));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].step, table[i].step);
        EXPECT_EQ(calls[i].lock_held, table[i].lock_held) << table[i].step;
        EXPECT_EQ(calls[i].active, table[i].active) << table[i].step;
        EXPECT_EQ(calls[i].pointer, table[i].pointer) << table[i].step;
    }
    EXPECT_FALSE(service->is_active());
}

TEST_F(service_impl, system_is_true_for_every_non_zero_value) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    // A comparison with 1 would pass 0 and 1 but record "false" for -1 and 2, so those two values
    // are what tell "non-zero" from "one".
    for (LONG system : {0, 1, -1, 2}) {
        ASSERT_EQ(service->Backup(system, stream), S_OK);
        ASSERT_EQ(service->Restore(system, stream), S_OK);
    }
    std::vector<std::string> steps;
    for (const auto& call : service->calls())
        steps.push_back(call.step);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"backup false", "restore false", "backup true", "restore true",
                                        "backup true", "restore true", "backup true", "restore true"}));
}

TEST_F(service_impl, backup_and_restore_hold_the_stream_during_the_step) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    for (const char* step : {"backup", "restore"}) {
        // A bare pointer, so that the test owns exactly one reference and can give it up inside
        // the hook.
        IStream* raw = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
        // The caller's only reference goes while the step runs; the stream must live on for the step.
        service->hooks[step] = [&] {
            // Release returns the count that is left: at least 1 means the service holds a
            // reference of its own during the step.
            EXPECT_GE(raw->Release(), 1u) << step;
            ULARGE_INTEGER end{};
            EXPECT_EQ(raw->Seek({}, STREAM_SEEK_END, &end), S_OK) << step;
        };
        // The stream is not released again after this call, since the hook has already given up
        // the test's reference.
        EXPECT_EQ(std::string(step) == "backup" ? service->Backup(0, raw) : service->Restore(0, raw), S_OK);
    }
}

TEST_F(service_impl, the_site_is_kept_replaced_and_released_with_references) {
    auto second = make_object<fake_site>();
    // The counts below are relative to this one, so they do not depend on how many references the
    // fixture holds.
    const LONG alone = site->references();

    EXPECT_EQ(service->Initialize(nullptr), E_POINTER);
    EXPECT_EQ(service->Initialize(site), S_OK);
    EXPECT_EQ(site->references(), alone + 1);
    // A null site leaves the earlier one in place.
    EXPECT_EQ(service->Initialize(nullptr), E_POINTER);
    // A step is refused without a site, so S_OK here shows that the null Initialize did not drop
    // the earlier one.
    EXPECT_EQ(service->Connect(), S_OK);
    EXPECT_EQ(service->GetSite(nullptr), E_POINTER);
    com_ptr<IServiceSite> held;
    ASSERT_EQ(service->GetSite(held.put()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IServiceSite*>(site.get()));
    // One reference is the service's and one came with GetSite, hence two above the start.
    // Resetting held below brings it back to one before the site is replaced.
    EXPECT_EQ(site->references(), alone + 2);
    held.reset();

    // A second Initialize takes the new site and lets the old one go.
    EXPECT_EQ(service->Initialize(second), S_OK);
    EXPECT_EQ(site->references(), alone);
    EXPECT_EQ(second->references(), alone + 1);

    EXPECT_EQ(service->Terminate(), S_OK);
    EXPECT_EQ(second->references(), alone);
    EXPECT_EQ(service->Load(), E_UNEXPECTED);
    ASSERT_EQ(service->GetSite(held.put()), S_OK);
    EXPECT_FALSE(held);
}

TEST_F(service_impl, get_moniker_is_answered_by_the_site) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    EXPECT_EQ(service->GetMoniker(nullptr), E_POINTER);
    // A result the service has no reason to make up by itself, so seeing it again shows that it
    // came from the site. The site was also given the caller's own out pointer, not a temporary.
    site->moniker_answer = MK_E_UNAVAILABLE;
    IMoniker* moniker = nullptr;
    EXPECT_EQ(service->GetMoniker(&moniker), MK_E_UNAVAILABLE);
    EXPECT_EQ(site->moniker_asked_with, &moniker);
}

TEST_F(service_impl, errors_of_steps_become_hresults_with_error_information) {
    struct error_case {
        const char* name;
        std::function<void()> raise;
        HRESULT result;
        std::u16string information; // "(none)": the thread has no error information afterwards
    };
    // Code 5 becomes 0x80070005, the Win32 facility 0x8007 with 5 in the low word. The bad pointer
    // is the one row that leaves the thread's earlier information alone, so "stale" is expected
    // there; the others replace or clear it.
    const error_case errors[] = {
        {"win32 error 5", [] { throw win32::error(5); }, HRESULT(0x80070005), u"(none)"},
        {"text error", [] { throw generic_error(u"the step failed"); }, DISP_E_EXCEPTION, u"the step failed"},
        {"COM error with its information", [] { throw com::error(E_FAIL, error_info_with(u"refused")); },
         E_FAIL, u"refused"},
        {"bad pointer", [] { throw bad_pointer(); }, E_POINTER, u"stale"},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, u"(none)"},
    };
    ASSERT_EQ(service->Initialize(site), S_OK);
    // A step run under the lock and one run after leaving it, of each interface.
    for (const char* step : {"connect", "start", "backup", "activate"}) {
        const auto slots = step_slots(bind_context, stream);
        // The result is dereferenced unchecked, so each name in the loop above must be one of the
        // rows of step_slots.
        const auto& row = *std::find_if(slots.begin(), slots.end(),
                                        [&](const slot& s) { return std::string(s.step) == step; });
        for (const auto& error : errors) {
            service->hooks[step] = error.raise;
            SetErrorInfo(0, error_info_with(u"stale"));
            EXPECT_EQ(row.call(*service), error.result) << step << ": " << error.name;
            auto info = take_error_info();
            EXPECT_EQ(description_of(info), error.information) << step << ": " << error.name;
            // An exception that leaves the step must not leave the module lock taken, whether the
            // step ran inside or outside it.
            EXPECT_TRUE(module_lock_free_for_others()) << step << ": " << error.name;
        }
        service->hooks.erase(step);
    }
}

TEST_F(service_impl, failed_deactivation_leaves_the_module_active) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    ASSERT_EQ(service->Activate(SERVICE_DEACTIVATE_SHUTDOWN), S_OK);
    service->hooks["deactivate"] = [] { throw win32::error(5); };
    EXPECT_EQ(service->Deactivate(SERVICE_DEACTIVATE_MANUAL_SWITCH), HRESULT(0x80070005));
    // The flag is cleared only once the step has succeeded, so the same Deactivate can be tried
    // again below.
    EXPECT_TRUE(service->is_active());
    service->hooks.clear();
    EXPECT_EQ(service->Deactivate(SERVICE_DEACTIVATE_MANUAL_SWITCH), S_OK);
    EXPECT_FALSE(service->is_active());
}

// Start and Stop leave the lock before the step, so a step may wait for a thread that needs the lock (a
// worker it starts or stops). Were the lock held, the wait would time out instead.
TEST_F(service_impl, start_and_stop_may_wait_for_threads_that_take_the_lock) {
    ASSERT_EQ(service->Initialize(site), S_OK);
    for (const char* step : {"start", "stop"}) {
        // Declared outside the hook so that the thread can be joined after the slot has returned;
        // destroying a std::thread that is still joinable ends the program.
        std::thread worker;
        bool worker_ran = false;
        service->hooks[step] = [&] {
            std::promise<void> locked;
            auto done = locked.get_future();
            worker = std::thread([&, object = service.get()] {
                object->Lock();
                locked.set_value();
                object->Unlock();
            });
            // The promise is set only after Lock() got through. The limit of 60 seconds turns a
            // blocked worker into a failed check instead of a test that hangs.
            worker_ran = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        };
        EXPECT_EQ(std::string(step) == "start" ? service->Start() : service->Stop(), S_OK);
        worker.join();
        EXPECT_TRUE(worker_ran) << step;
    }
}

} // namespace
