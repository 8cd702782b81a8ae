// Activation through the sample in-process server, which the registration tool registers into this
// test's scratch store; class objects the process registers itself; ProgIDs; remote hosts; load errors.
#include "sample_module/sample.h"

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::platform::to_utf16;
using krx::platform::to_utf8;

namespace {

// The module is asked for by its .dll name, here and on the tool's command line; the file that
// gets registered is krxcom_sample.so, as the last test checks.
constexpr char16_t sample_module[] = u"krxcom_sample.dll";
constexpr CLSID CLSID_Unregistered = krx::guid("B88A422A-4773-464E-B368-19937782B622");
// Registered by the load failure test with libraries that do not serve it.
constexpr CLSID CLSID_Broken = krx::guid("B88A422A-4773-464E-B368-19937782B623");

// A GUID in braces takes 38 characters, and the 39th is the terminator.
std::u16string guid_text(REFGUID guid) {
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// Creates the key if it is missing, and a null name sets its default value. A failed ASSERT leaves
// only this helper, so the calling test runs on with the failure recorded.
void set_text(const std::u16string& key_path, const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A failure to open of whatever kind counts as absent, not only a missing key.
bool key_exists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The tool runs as a program of its own, so its changes reach this process only through the shared
// store.
krx::testing::program_result run_regsvr(const std::vector<std::string>& args) {
    return krx::testing::run_program("krxregsvr", args);
}

// DllCanUnloadNow of the loaded sample module; E_FAIL when it is not loaded.
HRESULT sample_can_unload_now() {
    // GetModuleHandleW neither loads the library nor adds a reference to it, so asking does not
    // disturb the state that is asked about.
    HMODULE module = GetModuleHandleW(sample_module);
    if (!module)
        return E_FAIL;
    auto can_unload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    return can_unload ? can_unload() : E_FAIL;
}

// The sample module answers 5 and local_sample below answers 105, which is how a test tells who
// served the object.
LONG add(ISample* sample) {
    LONG sum = 0;
    EXPECT_EQ(sample->Add(2, 3, &sum), S_OK);
    return sum;
}

// The description of the thread's error information, which the call takes.
std::u16string error_description() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    // The caller owns the returned string, so it is copied and then freed. SysFreeString takes
    // null, which covers a description that was never set.
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? text : u"";
    SysFreeString(text);
    return result;
}

// Fixture for the tests that need the sample registered. The registration is made once for the
// suite, so a test that changes it has to put it back before it ends.
class activation : public ::testing::Test {
protected:
    // Every test runs in a process of its own with an empty store (and the whole program in one, when run
    // directly): register the sample once per process.
    static void SetUpTestSuite() {
        auto result = run_regsvr({to_utf8(sample_module)});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
};

TEST_F(activation, creates_the_sample_by_clsid_and_by_progid) {
    // Each of these contexts includes the in-process server bit, alone or among others, and that
    // is enough to reach the sample.
    for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_ALL, CLSCTX_SERVER, CLSCTX_INPROC}) {
        com_ptr<ISample> sample;
        ASSERT_EQ(CoCreateInstance(CLSID_KrxSample, nullptr, context, IID_ISample, sample.put_void()), S_OK)
            << context;
        EXPECT_EQ(add(sample), 5);
        // An object runs once it exists.
        EXPECT_EQ(OleRun(sample.get()), S_OK);
    }
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
    // COM's start-up lets CLSIDFromString take ProgIDs.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The name with a version, the name without one, and the latter in capitals: ProgIDs are
    // matched without regard to case.
    for (const char16_t* progid : {u"Krx.Sample.1", u"Krx.Sample", u"KRX.SAMPLE"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progid, &clsid), S_OK) << to_utf8(progid);
        EXPECT_EQ(clsid, CLSID_KrxSample);
        // CLSIDFromString takes ProgIDs too.
        clsid = GUID_NULL;
        // The identifier was reset just before, so a match cannot be a leftover of the
        // CLSIDFromProgID call.
        EXPECT_EQ(CLSIDFromString(progid, &clsid), S_OK) << to_utf8(progid);
        EXPECT_EQ(clsid, CLSID_KrxSample);
        com_ptr<ISample> sample;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ISample, sample.put_void()), S_OK);
        EXPECT_EQ(add(sample), 5);
    }
    // The way back from a class to its ProgID gives the name with the version, although Krx.Sample
    // leads to the same class.
    struct {
        CLSID clsid;
        const char16_t* progid;
    } const progids[] = {{CLSID_KrxSample, u"Krx.Sample.1"}, {CLSID_KrxSampleShared, u"Krx.SampleShared.1"}};
    for (const auto& c : progids) {
        LPOLESTR progid = nullptr;
        ASSERT_EQ(ProgIDFromCLSID(c.clsid, &progid), S_OK);
        EXPECT_EQ(std::u16string(progid), c.progid);
        // ProgIDFromCLSID allocates the text with the COM task allocator, and the caller frees it.
        CoTaskMemFree(progid);
    }
    // Balances the CoInitializeEx above, so the thread leaves the test with the count it came
    // with.
    CoUninitialize();
}

TEST_F(activation, answers_what_cannot_be_reached) {
    // The sample is registered as an in-process server only, so a request for just another kind of
    // server finds nothing. The last row does reach the class and fails at the object's interface.
    struct {
        const char* name;
        CLSID clsid;
        DWORD context;
        IID iid;
        HRESULT expected;
    } const cases[] = {
        {"not registered", CLSID_Unregistered, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"local server only", CLSID_KrxSample, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"remote server without a host", CLSID_KrxSample, CLSCTX_REMOTE_SERVER, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"handler only", CLSID_KrxSample, CLSCTX_INPROC_HANDLER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"interface the class lacks", CLSID_KrxSample, CLSCTX_ALL, IID_IServiceProvider, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, c.iid, object.put_void()), c.expected);
        // A failed activation must leave the pointer null. The same pointer then receives the
        // class object.
        EXPECT_FALSE(object);
        // A class whose objects lack the interface still has a class object, so there the expected
        // E_NOINTERFACE turns into S_OK. The other failures hit both calls alike.
        EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, object.put_void()),
                  c.expected == E_NOINTERFACE ? S_OK : c.expected);
    }
    // The two functions answer a null result pointer with different codes, and both codes are
    // pinned here.
    EXPECT_EQ(CoCreateInstance(CLSID_KrxSample, nullptr, CLSCTX_ALL, IID_ISample, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_KrxSample, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr),
              E_INVALIDARG);
}

// An activation reads the class's registration once while the registry stays as it was; a change by another
// process or by this one shows at the very next activation.
TEST_F(activation, a_changed_registration_shows_at_the_next_activation) {
    const std::u16string server_key = u"CLSID\\" + guid_text(CLSID_KrxSample) + u"\\InprocServer32";
    std::u16string registered;
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, server_key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        char16_t path[1024] = {};
        // One character is held back from the 2048 bytes, so the zeroed array stays terminated
        // even if the stored value comes without a terminator.
        DWORD bytes = sizeof path - sizeof(char16_t);
        EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // The path the tool wrote is kept, because later steps write it back by hand.
        registered = path;
    }
    // The object is released when the lambda returns. Only the result code goes out, so no object
    // carries over from one step to the next.
    auto activate = [] {
        com_ptr<ISample> sample;
        return CoCreateInstance(CLSID_KrxSample, nullptr, CLSCTX_ALL, IID_ISample, sample.put_void());
    };
    auto regsvr = [](std::vector<std::string> args) {
        const auto result = run_regsvr(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
    };
    // A change to the registration and what the next activations must answer. The steps build on
    // each other, so their order matters: each starts from the store the one before left, and the
    // last leaves the sample registered for the tests that follow.
    struct step {
        const char* what;
        std::function<void()> change;
        HRESULT expected;
    };
    const std::vector<step> steps = {
        {"as registered", [] {}, S_OK},
        {"unregistered by another process",
         [&] {
             regsvr({"-u", to_utf8(sample_module)});
         },
         REGDB_E_CLASSNOTREG},
        {"registered again by another process", [&] { regsvr({to_utf8(sample_module)}); }, S_OK},
        {"pointed here at a library that is missing",
         [&] { set_text(server_key, nullptr, u"/nonexistent/krxcom_missing.so"); }, CO_E_DLLNOTFOUND},
        {"pointed back here", [&] { set_text(server_key, nullptr, registered); }, S_OK},
        {"its server key deleted here",
         [&] { EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, server_key.c_str()), ERROR_SUCCESS); },
         REGDB_E_CLASSNOTREG},
        {"registered again here", [&] { set_text(server_key, nullptr, registered); }, S_OK},
    };
    for (const step& s : steps) {
        // The change runs right before the activation, with nothing in between that could refresh
        // a remembered answer on its own.
        s.change();
        // The second activation answers from what the first read.
        EXPECT_EQ(activate(), s.expected) << s.what;
        EXPECT_EQ(activate(), s.expected) << s.what << ", again";
    }
}

// Objects constructed minus objects destroyed. Back at 0 it proves that the outer object was
// really freed and not kept alive by a reference cycle with its inner object.
std::atomic<int> live_outer_objects{0};

// An outer object that aggregates the sample and answers IServiceProvider itself.
class outer_object : public CComObjectRootEx<CComMultiThreadModel>, public IServiceProvider {
public:
    outer_object() { ++live_outer_objects; }
    ~outer_object() { --live_outer_objects; }

    // IServiceProvider is answered by this object. A query for ISample is passed on to m_inner, so
    // the outer class needs no ISample methods of its own.
    BEGIN_COM_MAP(outer_object)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_ISample, m_inner)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        // Passing the controlling unknown makes the new sample the inner part of this object.
        // IID_IUnknown is the one interface that may be asked for here: it returns the inner
        // object's own unknown, which does not delegate to the outer one and so can control the
        // inner lifetime.
        return CoCreateInstance(CLSID_KrxSample, GetControllingUnknown(), CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&m_inner));
    }
    // Gives up the reference taken in FinalConstruct, which is what frees the inner object. The
    // pointer is null if that creation failed.
    void FinalRelease() {
        if (m_inner)
            m_inner->Release();
    }

    // The service identifier is ignored and the request is answered like a plain query, which is
    // why the test can pass GUID_NULL.
    HRESULT QueryService(REFGUID, REFIID riid, void** ppvObject) override {
        return QueryInterface(riid, ppvObject);
    }

    // Public so that the test can see that the inner object was made.
    IUnknown* m_inner = nullptr;
};

TEST_F(activation, aggregates_the_sample_in_an_outer_object) {
    {
        CComObject<outer_object>* raw = nullptr;
        ASSERT_EQ(CComObject<outer_object>::CreateInstance(&raw), S_OK);
        // CreateInstance hands out the object with a reference count of 0. This pointer takes the
        // first reference, and from then on releasing it destroys the object.
        com_ptr<IServiceProvider> outer(raw);
        ASSERT_NE(raw->m_inner, nullptr);

        // The query goes through the outer object's interface map to the inner sample.
        com_ptr<ISample> sample = outer.as<ISample>();
        ASSERT_TRUE(sample);
        EXPECT_EQ(add(sample), 5);
        // The inner object's interfaces lead back to the outer object: one identity.
        EXPECT_TRUE(sample.is_same_object(outer.get()));
        // The sample has no IServiceProvider of its own, as the E_NOINTERFACE row in the test
        // above shows. That this query succeeds proves that the inner object hands queries to the
        // outer one.
        com_ptr<IServiceProvider> back = sample.as<IServiceProvider>();
        EXPECT_EQ(back.get(), outer.get());
        com_ptr<ISample> served;
        EXPECT_EQ(back->QueryService(GUID_NULL, served.put()), S_OK);
        EXPECT_EQ(served.get(), sample.get());
        // The inner object lives in the sample module and counts there like one created alone.
        EXPECT_EQ(sample_can_unload_now(), S_FALSE);
    }
    // The pointers above went with their block, so the whole aggregate must be gone here, and the
    // module must be free as well.
    EXPECT_EQ(live_outer_objects, 0);
    EXPECT_EQ(sample_can_unload_now(), S_OK);
    {
        // The inner object went with the outer one, once.
        com_ptr<ISample> plain;
        ASSERT_EQ(CoCreateInstance(CLSID_KrxSample, nullptr, CLSCTX_ALL, IID_ISample, plain.put_void()),
                  S_OK);
        // Starts at -1, so a call that succeeds without writing the count is noticed. An inner
        // object left over from the block above would make the count 2.
        LONG live = -1;
        EXPECT_EQ(plain->LiveObjects(&live), S_OK);
        EXPECT_EQ(live, 1);
    }

    com_ptr<IServiceProvider> outer;
    CComObject<outer_object>* raw = nullptr;
    ASSERT_EQ(CComObject<outer_object>::CreateInstance(&raw), S_OK);
    // As above, the first reference is taken here. This outer object only serves as a controlling
    // unknown for the refused requests.
    outer = raw;
    // An inner object can only be handed out through its own IUnknown, so asking for ISample is
    // refused. The shared class gives the same object to every client, so that object cannot
    // belong to one outer object.
    struct {
        const char* name;
        CLSID clsid;
        IID iid;
    } const refused[] = {
        {"aggregate asked for another interface than IUnknown", CLSID_KrxSample, IID_ISample},
        {"class with one object", CLSID_KrxSampleShared, IID_IUnknown},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        com_ptr<IUnknown> inner;
        // The temporary pointer from outer.as lives until the end of the full expression, so the
        // controlling unknown stays valid during the call.
        EXPECT_EQ(CoCreateInstance(c.clsid, outer.as<IUnknown>().get(), CLSCTX_ALL, c.iid, inner.put_void()),
                  CLASS_E_NOAGGREGATION);
        EXPECT_FALSE(inner);
    }
}

TEST_F(activation, can_unload_now_follows_objects_and_locks_but_the_library_stays_loaded) {
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KrxSample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // Kept without a reference and only compared by address later, since a reference would itself
    // hold the module in use.
    IClassFactory* first_factory = factory.get();
    HMODULE module = GetModuleHandleW(sample_module);
    ASSERT_NE(module, nullptr);
    // A reference to the class object alone is enough to keep the module in use.
    EXPECT_EQ(sample_can_unload_now(), S_FALSE) << "a client holds the class object";

    com_ptr<ISample> sample;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISample, sample.put_void()), S_OK);
    // The lock is counted apart from references, so it outlives the factory pointer that is reset
    // next.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(sample_can_unload_now(), S_FALSE) << "an object lives";
    sample.reset();
    // With the factory and the sample both released, only the lock can still be the reason.
    EXPECT_EQ(sample_can_unload_now(), S_FALSE) << "LockServer holds it";

    ASSERT_EQ(CoGetClassObject(CLSID_KrxSample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // The lock taken through the first pointer is undone through this one, which works because
    // both are the same class object.
    EXPECT_EQ(factory.get(), first_factory) << "one class object for the life of the library";
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(sample_can_unload_now(), S_OK);

    // Nothing was unloaded: the same library serves again, and every object before was freed once.
    EXPECT_EQ(GetModuleHandleW(sample_module), module);
    ASSERT_EQ(CoCreateInstance(CLSID_KrxSample, nullptr, CLSCTX_ALL, IID_ISample, sample.put_void()), S_OK);
    LONG live = -1;
    EXPECT_EQ(sample->LiveObjects(&live), S_OK);
    // Only the new object counts: the one created through the factory was destroyed by its reset.
    EXPECT_EQ(live, 1);
}

TEST_F(activation, class_with_one_object_answers_it_to_every_client) {
    // First requests from several threads at once still make one object.
    std::vector<com_ptr<ISample>> got(4);
    // The vector of results already has its 4 elements before a thread starts and does not grow
    // afterwards. Each thread can therefore write through a reference to its own element.
    std::vector<std::thread> threads;
    for (auto& sample : got) {
        threads.emplace_back([&sample] {
            EXPECT_EQ(
                CoCreateInstance(CLSID_KrxSampleShared, nullptr, CLSCTX_ALL, IID_ISample, sample.put_void()),
                S_OK);
        });
    }
    // The results are read only after the joins, which make the writes of the threads visible
    // here.
    for (auto& t : threads)
        t.join();
    // Compared by address after got.clear() too. That works because the class object keeps the
    // shared object, so the address cannot pass to another one.
    ISample* shared = got[0].get();
    ASSERT_NE(shared, nullptr);
    for (const auto& sample : got)
        EXPECT_EQ(sample.get(), shared);
    got.clear();
    // The class object still holds the object, but that does not keep the module.
    EXPECT_EQ(sample_can_unload_now(), S_OK);
    com_ptr<ISample> a;
    ASSERT_EQ(CoCreateInstance(CLSID_KrxSampleShared, nullptr, CLSCTX_ALL, IID_ISample, a.put_void()), S_OK);
    EXPECT_EQ(a.get(), shared);
    LONG live = -1;
    EXPECT_EQ(a->LiveObjects(&live), S_OK);
    // Four first requests and this one still add up to a single object.
    EXPECT_EQ(live, 1);
}

// A class object of the test's own, registered with CoRegisterClassObject: its objects add differently.
std::atomic<int> live_local_factories{0};

// Stands in for the module's sample under the same class identifier. It adds 100 to each sum, so 2
// and 3 give 105 instead of 5.
class local_sample : public CComObjectRootEx<CComMultiThreadModel>, public ISample {
public:
    BEGIN_COM_MAP(local_sample)
    COM_INTERFACE_ENTRY(ISample)
    END_COM_MAP()

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        *sum = 100 + a + b;
        return S_OK;
    }
    HRESULT LiveObjects(LONG* count) override {
        *count = 0;
        return S_OK;
    }
};

// Class object for local_sample. Its constructor and destructor keep a count, through which the
// test sees when a registration takes hold of it and when it lets go.
class local_factory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    local_factory() { ++live_local_factories; }
    ~local_factory() { --live_local_factories; }

    BEGIN_COM_MAP(local_factory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppvObject) override {
        // The object arrives with a count of 0. The AddRef makes it 1, a successful query 2, and
        // the Release brings it back to 1 for the client. If the query fails, the same Release
        // takes the count from 1 to 0 and destroys the object.
        CComObject<local_sample>* object = nullptr;
        HRESULT hr = CComObject<local_sample>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->AddRef();
        hr = object->QueryInterface(riid, ppvObject);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

enum class source { module, local };

// Tells by the sum who created the object: 105 is the local factory, anything else the module. A
// failed activation also returns source::module, but then the check of hr has already recorded the
// failure.
source created_by(DWORD context) {
    com_ptr<ISample> sample;
    HRESULT hr = CoCreateInstance(CLSID_KrxSample, nullptr, context, IID_ISample, sample.put_void());
    EXPECT_EQ(hr, S_OK);
    return sample && add(sample) == 105 ? source::local : source::module;
}

TEST_F(activation, class_objects_the_process_registers_come_before_the_registry) {
    // first and second are the sources of two activations in a row. They differ only for single
    // use, where the first activation uses up the registration and the second goes on to the
    // module. A multiple-use local server also gets the in-process context from
    // CoRegisterClassObject, and a separate one does not. A suspended registration is passed over
    // until it is resumed.
    struct {
        const char* name;
        DWORD registered_context;
        DWORD flags;
        DWORD requested_context;
        source first, second;
    } const cases[] = {
        {"multiple use", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, source::local, source::local},
        {"single use", CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, CLSCTX_ALL, source::local, source::module},
        {"local server, multiple use, serves in process too", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
         CLSCTX_INPROC_SERVER, source::local, source::local},
        {"local server, separate, not in process", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE,
         CLSCTX_INPROC_SERVER, source::module, source::module},
        {"local server, separate, for local server requests", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE,
         CLSCTX_LOCAL_SERVER, source::local, source::local},
        {"suspended", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, CLSCTX_ALL, source::module,
         source::module},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD cookie = 0;
        {
            // The block drops the test's own references, so after it only the registration keeps
            // the factory alive.
            CComObject<local_factory>* raw = nullptr;
            ASSERT_EQ(CComObject<local_factory>::CreateInstance(&raw), S_OK);
            com_ptr<IUnknown> factory(static_cast<IClassFactory*>(raw));
            ASSERT_EQ(CoRegisterClassObject(CLSID_KrxSample, factory, c.registered_context, c.flags, &cookie),
                      S_OK);
        }
        EXPECT_EQ(created_by(c.requested_context), c.first);
        EXPECT_EQ(created_by(c.requested_context), c.second);
        // Resuming makes the same registration visible without registering again.
        if (c.flags & REGCLS_SUSPENDED) {
            EXPECT_EQ(CoResumeClassObject(), S_OK);
            EXPECT_EQ(created_by(c.requested_context), source::local);
        }
        // Exactly 1 also shows that activations gave back the references they took on the class
        // object while looking it up.
        EXPECT_EQ(live_local_factories, 1) << "the registration holds the class object";
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        // Revoking takes the entry out and releases its reference, the last one here, so the
        // factory is destroyed before the call returns.
        EXPECT_EQ(live_local_factories, 0) << "revoking releases it";
        // The cookie went with its entry, so a second revocation finds nothing.
        EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
        // With no registration left, the same class identifier is served from the registry again.
        // This also gives the next case a clean start.
        EXPECT_EQ(created_by(CLSCTX_INPROC_SERVER), source::module);
    }
    // Starts at 1, so the check below sees that a refused registration sets the cookie to 0, a
    // value that no registration gets.
    DWORD cookie = 1;
    EXPECT_EQ(
        CoRegisterClassObject(CLSID_KrxSample, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
}

TEST_F(activation, create_instance_ex_fills_every_entry) {
    // iids are the interfaces asked for in one call and entries the result expected for each, in
    // the same order. One missing interface among several is a success code of its own, and the
    // call fails only if none is given.
    struct {
        const char* name;
        std::vector<IID> iids;
        HRESULT expected;
        std::vector<HRESULT> entries;
    } const cases[] = {
        {"all given", {IID_ISample, IID_IUnknown}, S_OK, {S_OK, S_OK}},
        {"some given", {IID_IServiceProvider, IID_ISample}, CO_S_NOTALLINTERFACES, {E_NOINTERFACE, S_OK}},
        {"none given",
         {IID_IServiceProvider, IID_IClassFactory},
         E_NOINTERFACE,
         {E_NOINTERFACE, E_NOINTERFACE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry begins with E_FAIL, so one that the call does not fill is noticed. The
        // entries point at the identifiers in the case table, which outlives them.
        std::vector<MULTI_QI> results;
        for (const IID& iid : c.iids)
            results.push_back({&iid, nullptr, E_FAIL});
        EXPECT_EQ(CoCreateInstanceEx(CLSID_KrxSample, nullptr, CLSCTX_ALL, nullptr,
                                     static_cast<DWORD>(results.size()), results.data()),
                  c.expected);
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].hr, c.entries[i]) << i;
            // A pointer must be present exactly when its entry succeeded. Each one carries its own
            // reference, released below.
            EXPECT_EQ(results[i].pItf != nullptr, SUCCEEDED(c.entries[i])) << i;
            if (results[i].pItf)
                results[i].pItf->Release();
        }
    }

    // Names of this machine activate here.
    char host[256] = {};
    // The last byte is held back and stays 0, so even a name that is cut short is terminated.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::u16string computer = to_utf16(host);
    // Keeps the part before the first dot: build.example gives build. Without a dot, find returns
    // npos and substr keeps the whole name.
    computer = computer.substr(0, computer.find(u'.'));
    // Each name is copied into the loop variable, because COSERVERINFO wants a pointer to text
    // that is not const. The empty name stands for this machine too, and LocalHost shows that case
    // does not matter.
    for (std::u16string name : {std::u16string(), std::u16string(u"localhost"), std::u16string(u"LocalHost"),
                                std::u16string(u"127.0.0.1"), computer}) {
        SCOPED_TRACE(to_utf8(name));
        COSERVERINFO info{0, name.data(), nullptr, 0};
        MULTI_QI result{&IID_ISample, nullptr, E_FAIL};
        EXPECT_EQ(CoCreateInstanceEx(CLSID_KrxSample, nullptr, CLSCTX_ALL, &info, 1, &result), S_OK);
        ASSERT_NE(result.pItf, nullptr);
        result.pItf->Release();
    }
    MULTI_QI result{&IID_ISample, nullptr, E_FAIL};
    // A list of no interfaces is refused, even though the array pointer itself is valid.
    EXPECT_EQ(CoCreateInstanceEx(CLSID_KrxSample, nullptr, CLSCTX_ALL, nullptr, 0, &result), E_INVALIDARG);
    // Everything handed out above was released, including the objects from the cases where only
    // some interfaces were given.
    EXPECT_EQ(sample_can_unload_now(), S_OK);
}

// Activation reaches other hosts through the remoting runtime, loaded for it, which refuses before
// connecting while this user has no certificate settings.
TEST_F(activation, another_host_is_refused_without_the_users_certificate_settings) {
    const HRESULT refused = E_ACCESSDENIED;
    // One host by name and one by address, neither of them a name of this machine.
    for (const char16_t* host : {u"server-b.example", u"10.20.30.40"}) {
        SCOPED_TRACE(to_utf8(host));
        std::u16string name = host;
        COSERVERINFO info{0, name.data(), nullptr, 0};
        // Filled with S_OK, the opposite of what is expected, so the refusal must really be
        // written into each entry.
        MULTI_QI results[] = {{&IID_ISample, nullptr, S_OK}, {&IID_IUnknown, nullptr, S_OK}};
        EXPECT_EQ(CoCreateInstanceEx(CLSID_KrxSample, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                     &info, 2, results),
                  refused);
        for (const MULTI_QI& r : results) {
            EXPECT_EQ(r.hr, refused);
            EXPECT_EQ(r.pItf, nullptr);
        }
        com_ptr<IClassFactory> factory;
        // The sample could be served in this process and CLSCTX_ALL allows that, yet the refusal
        // comes back: naming another host rules out a local answer.
        EXPECT_EQ(CoGetClassObject(CLSID_KrxSample, CLSCTX_ALL, &info, IID_IClassFactory, factory.put_void()),
                  refused);
    }
}

TEST_F(activation, clsid_from_progid_follows_cur_ver_only_without_a_clsid) {
    // A class identifier without a registered server. Looking up a ProgID only reads the text
    // under the ProgID, so the class itself need not exist.
    const std::u16string other = guid_text(CLSID_Unregistered);
    set_text(u"Krx.Test.Both\\CLSID", nullptr, other);
    set_text(u"Krx.Test.Both\\CurVer", nullptr, u"Krx.Test.NotRegistered.1");
    set_text(u"Krx.Test.CurVerOnly\\CurVer", nullptr, u"Krx.Sample.1");
    set_text(u"Krx.Test.DanglingCurVer\\CurVer", nullptr, u"Krx.Test.Missing.1");
    // Leads to CurVerOnly, which has no CLSID but a CurVer of its own. Only a second step would
    // reach the sample, and that step is not taken.
    set_text(u"Krx.Test.Chain\\CurVer", nullptr, u"Krx.Test.CurVerOnly");
    set_text(u"Krx.Test.BadClsid\\CLSID", nullptr, u"not a class");
    // A valid CLSID does stand under this path, so the lookup can fail only because a name with a
    // backslash is refused.
    set_text(u"Krx.Test.Nested\\Inner\\CLSID", nullptr, other);

    struct {
        const char16_t* progid;
        HRESULT expected;
        CLSID clsid;
    } const cases[] = {
        {u"Krx.Test.Both", S_OK, CLSID_Unregistered},    // its own CLSID; the CurVer names nothing
        {u"Krx.Test.CurVerOnly", S_OK, CLSID_KrxSample}, // the current version's
        {u"Krx.Test.DanglingCurVer", CO_E_CLASSSTRING, GUID_NULL},
        {u"Krx.Test.Chain", CO_E_CLASSSTRING, GUID_NULL}, // one step of CurVer only
        {u"Krx.Test.BadClsid", CO_E_CLASSSTRING, GUID_NULL},
        {u"Krx.Test.Missing", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
        {u"Krx.Test.Nested\\Inner", CO_E_CLASSSTRING, GUID_NULL}, // a path is no ProgID
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.progid));
        // Starts as a third class, so a failed lookup has to write GUID_NULL and a successful one
        // has to replace the value.
        CLSID clsid = CLSID_KrxSampleShared;
        EXPECT_EQ(CLSIDFromProgID(c.progid, &clsid), c.expected);
        EXPECT_EQ(clsid, c.clsid);
    }
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Krx.Sample", nullptr), E_INVALIDARG);

    // The class was named by ProgIDs above, but it has no CLSID key of its own, and the way back
    // from class to ProgID starts there.
    LPOLESTR progid = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Unregistered, &progid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progid, nullptr);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_KrxSample, nullptr), E_INVALIDARG);
}

TEST_F(activation, load_failures_name_the_library_the_symbol_and_the_loader_text) {
    // expected tells a library that cannot be found from one that loads but lacks the entry point.
    // loader_text is a piece of the system loader's own message, which must come through to the
    // caller.
    struct {
        const char* name;
        std::u16string library;
        HRESULT expected;
        const char* loader_text;
    } const cases[] = {
        {"missing library", u"/nonexistent/krx/krxcom_missing.so", CO_E_DLLNOTFOUND, "No such file"},
        {"library without DllGetClassObject", u"krxcom_no_entry.dll", CO_E_ERRORINDLL, "undefined symbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases write the same key, so the second also relies on a changed registration being
        // read afresh.
        set_text(u"CLSID\\" + guid_text(CLSID_Broken) + u"\\InprocServer32", nullptr, c.library);
        com_ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_Broken, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void()),
                  c.expected);
        // Reading the description takes it from the thread, so the second case cannot pass on the
        // text left by the first.
        std::string text = to_utf8(error_description());
        EXPECT_NE(text.find(to_utf8(c.library)), std::string::npos) << text;
        // The symbol is named even when the library is missing, so the text also tells what the
        // library was wanted for.
        EXPECT_NE(text.find("DllGetClassObject"), std::string::npos) << text;
        EXPECT_NE(text.find(c.loader_text), std::string::npos) << text;
    }
}

TEST(com_initialization, counts_per_thread_and_refuses_another_model) {
    // Initialization is counted per thread, so a new thread starts from 0 whatever the test's main
    // thread has done before.
    std::thread([] {
        struct step {
            bool initialize;
            DWORD model;
            HRESULT expected;
        };
        // The count goes 1, 2, stays 2 at the refused model, and then falls to 1. The other model
        // is still refused there and accepted only at 0, after the second CoUninitialize. The
        // surplus CoUninitialize must not push the count below 0, or the last step would not get
        // S_OK.
        const step steps[] = {
            {true, COINIT_MULTITHREADED, S_OK},
            {true, COINIT_MULTITHREADED, S_FALSE},
            {true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
            {false, 0, S_OK},
            {true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
            {false, 0, S_OK},
            {true, COINIT_APARTMENTTHREADED, S_OK},
            {false, 0, S_OK},
            {false, 0, S_OK}, // one more than the thread has is ignored
            {true, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE, S_OK},
        };
        // Names the failing step in the output, since several steps are equal in their values.
        int index = 0;
        for (const step& s : steps) {
            if (s.initialize)
                EXPECT_EQ(CoInitializeEx(nullptr, s.model), s.expected) << index;
            else
                CoUninitialize();
            ++index;
        }
        // Balances the last step of the table, so the check after it runs on a thread that is not
        // initialized.
        CoUninitialize();
        int reserved = 0;
        // The reserved argument must be null, and a valid pointer is refused as well.
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    }).join();
}

TEST(registration_tool, reports_usage_and_load_errors) {
    // Exit code 2 stands for a wrong command line and 1 for a library that could not be handled.
    // The missing library is named both as it was given and as the .so file that was looked for.
    struct {
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> texts; // in standard output for exit code 0, else in standard error
    } const cases[] = {
        {{}, 2, {"no library", "Usage: krxregsvr"}},
        {{"--help"}, 0, {"Usage: krxregsvr [-u] LIBRARY...", "DllUnregisterServer"}},
        {{"-x", "krxcom_sample.dll"}, 2, {"unknown option -x"}},
        {{"krxcom_missing.dll"}, 1, {"cannot load krxcom_missing.dll", "krxcom_missing.so"}},
        {{"krxcom_no_entry.dll"},
         1,
         {"krxcom_no_entry.dll does not export DllRegisterServer", "undefined symbol"}},
        {{"-u", "krxcom_no_entry.dll"}, 1, {"does not export DllUnregisterServer"}},
    };
    for (const auto& c : cases) {
        auto result = run_regsvr(c.args);
        // Shows the tool's whole error output beside a failed check.
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exit_code, c.exit_code);
        for (const std::string& text : c.texts)
            EXPECT_NE((c.exit_code == 0 ? result.out : result.err).find(text), std::string::npos) << text;
    }
}

// Goes through the tool from registering to unregistering without the fixture, so it makes the
// registration itself and checks the store directly.
TEST(registration_tool, registers_and_unregisters_the_sample) {
    const std::u16string class_key = u"CLSID\\" + guid_text(CLSID_KrxSample);
    // A library that fails does not keep the others from being done.
    auto result = run_regsvr({"krxcom_missing.dll", "krxcom_sample.dll"});
    // The exit code reports the library that failed, while the output shows that the one after it
    // was still registered.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("DllRegisterServer of krxcom_sample.dll succeeded"), std::string::npos)
        << result.out;

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (class_key + u"\\InprocServer32").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char16_t path[1024] = {};
    DWORD bytes = sizeof path - sizeof(char16_t);
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::string registered = to_utf8(path);
    // The tool was given a bare name, but the store holds an absolute path, so an activation does
    // not depend on the current folder.
    EXPECT_EQ(registered.front(), '/') << registered;
    EXPECT_EQ(registered.substr(registered.rfind('/')), "/krxcom_sample.so");
    // The path must also lead to a file that is there and can be read.
    EXPECT_EQ(::access(registered.c_str(), R_OK), 0) << registered;
    EXPECT_TRUE(key_exists(class_key + u"\\Implemented Categories\\" + guid_text(CATID_KrxSample)));

    for (int round = 0; round < 2; ++round) { // unregistering what is gone succeeds
        result = run_regsvr({"-u", "krxcom_sample.dll"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    // The class key and the ProgIDs must go as a whole, both names of the sample and that of the
    // shared class.
    for (const std::u16string& gone :
         {class_key, std::u16string(u"Krx.Sample"), std::u16string(u"Krx.Sample.1"),
          std::u16string(u"Krx.SampleShared.1")})
        EXPECT_FALSE(key_exists(gone)) << to_utf8(gone);
    com_ptr<IUnknown> object;
    // The same answer as for a class that was never registered, so nothing of the old registration
    // is still in effect.
    EXPECT_EQ(CoCreateInstance(CLSID_KrxSample, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void()),
              REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Krx.Sample", &clsid), CO_E_CLASSSTRING);
}

} // namespace
