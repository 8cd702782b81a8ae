/*
 * Implements the COM objects that the remoting tests call, and the sink that records what comes
 * back. register_test_classes publishes a factory for server_object plus one ready args_object and
 * one values_object; server_object hands out more of these and calls sinks during a call or later
 * from a thread. The args and values methods mostly echo or transform their input, so a caller can
 * compare both ends. Two pieces of state are shared by the whole process: the count of live
 * objects, and the set of args object identities guarded by g_own_lock.
 */
#include "test_objects.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <win/atlenum.h>
#include <win/handle.h>
#include <win/message.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace krx::remoting::testing {

namespace {

std::atomic<LONG> g_live{0};

// Copies into task memory, which the receiver of an out parameter frees with CoTaskMemFree. The
// count includes the terminator, so "odd" takes 4 characters. Null stays null, which keeps a
// missing string distinct from an empty one.
LPWSTR task_copy(const char16_t* text) {
    if (!text)
        return nullptr;
    std::size_t n = std::char_traits<char16_t>::length(text) + 1;
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    std::memcpy(p, text, n * sizeof(WCHAR));
    return p;
}

// A SID is one flat block without inner pointers, so copying its bytes is enough.
PSID sid_copy(PSID sid) {
    if (!sid)
        return nullptr;
    DWORD size = GetLengthSid(sid);
    void* p = CoTaskMemAlloc(size);
    std::memcpy(p, sid, size);
    return p;
}

// Test objects counted among the live ones.
template <class Interface, class... Bases>
class counted : public krx::testing::unknown_object<Interface, Bases...> {
public:
    counted() { ++g_live; }
    ~counted() override { --g_live; }
};

// The identities of the live args objects of this process. Never destroyed: pool threads may release
// objects while the process exits.
std::mutex& g_own_lock = *new std::mutex;
std::set<IUnknown*>& g_own = *new std::set<IUnknown*>;

class args_object final : public counted<ITestArgs2, ITestArgs> {
public:
    // Takes the identity out of the set before the memory is freed; otherwise a later object at
    // the same address would pass for an args object.
    ~args_object() override {
        std::lock_guard guard(g_own_lock);
        g_own.erase(static_cast<IUnknown*>(this));
    }

    // Each input comes back in the output of the same width, signed values with their bits
    // unchanged: a SHORT of -1 returns as the USHORT 65535. twice is read as well as written, so
    // 21 comes back as 42.
    HRESULT EchoScalars(BYTE a, SHORT b, LONG c, LONGLONG d, HRESULT e, BOOL f, BYTE* oa, USHORT* ob,
                        ULONG* oc, ULONGLONG* od, HRESULT* oe, BOOL* of, LONG* twice) override {
        *oa = a;
        *ob = static_cast<USHORT>(b);
        *oc = static_cast<ULONG>(c);
        *od = static_cast<ULONGLONG>(d);
        *oe = e;
        *of = f;
        *twice = *twice * 2;
        return S_OK;
    }
    HRESULT EchoGuid(REFIID riid, GUID value, const GUID* maybe, GUID* copy, GUID* riid_copy,
                     BOOL* had_maybe) override {
        *copy = value;
        *riid_copy = riid;
        *had_maybe = maybe != nullptr;
        // The outputs are already set at this point, also when a given maybe differs from value
        // and the call fails.
        if (maybe && !IsEqualGUID(*maybe, value))
            return E_INVALIDARG;
        return S_OK;
    }
    // The BSTR is copied by its stored length and keeps embedded nulls, while the wide string ends
    // at its first null.
    HRESULT EchoText(BSTR text, LPCWSTR wide, BSTR* text_copy, LPWSTR* wide_copy) override {
        *text_copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        *wide_copy = task_copy(wide);
        return S_OK;
    }
    HRESULT EchoSid(PSID sid, PSID* copy) override {
        *copy = sid_copy(sid);
        // A null SID gives S_FALSE, a success code other than S_OK that the caller can look for.
        return sid ? S_OK : S_FALSE;
    }
    HRESULT EchoArrays(LONG fixed[3], ULONG count, const LONG* values, LONG sums[2], LONG* doubled,
                       ULONG* made, GUID** made_items) override {
        // As a callee that checks its pointers before the count: an empty array must still come as one.
        if (!values || !doubled)
            return E_POINTER;
        // With fixed {1, 2, 3} and values {5, 7}, sums becomes {6, 12}, doubled {10, 14}, and 3
        // GUIDs are made. A count of 0 still makes one GUID.
        sums[0] = fixed[0] + fixed[1] + fixed[2];
        sums[1] = 0;
        for (ULONG i = 0; i < count; ++i) {
            sums[1] += values[i];
            doubled[i] = values[i] * 2;
        }
        *made = count + 1;
        *made_items = static_cast<GUID*>(CoTaskMemAlloc(*made * sizeof(GUID)));
        // The first field holds the index, so a lost or reordered element shows.
        for (ULONG i = 0; i < *made; ++i)
            (*made_items)[i] = GUID{i, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        return S_OK;
    }
    HRESULT EchoRecord(const TEST_RECORD* record, TEST_RECORD* copy, BOOL* had_record) override {
        *had_record = record != nullptr;
        // Without a record, copy is not written and had_record is the only result.
        if (record)
            deep_copy(*record, *copy);
        return S_OK;
    }
    HRESULT GetRecords(ULONG wanted, ULONG* count, TEST_RECORD** records) override {
        // The limit bounds the memory: record i carries i items, so 1000 records already hold
        // 499500 of them.
        if (wanted > 1000)
            return E_INVALIDARG;
        *count = wanted;
        *records = wanted ? static_cast<TEST_RECORD*>(CoTaskMemAlloc(wanted * sizeof(TEST_RECORD))) : nullptr;
        for (ULONG i = 0; i < wanted; ++i) {
            TEST_RECORD& r = (*records)[i];
            // The allocation is uninitialised. Clearing the record makes the pointers not set
            // below null, so that whoever frees it does not follow garbage.
            r = TEST_RECORD{};
            r.number = static_cast<LONG>(i);
            r.name = task_copy(i % 2 ? u"odd" : u"even");
            r.count = i;
            // For wanted = 3 the records are "even" with no items, "odd" with 1 and "even" with 2;
            // the first has a null items pointer.
            r.items = i ? static_cast<TEST_ITEM*>(CoTaskMemAlloc(i * sizeof(TEST_ITEM))) : nullptr;
            for (ULONG k = 0; k < i; ++k)
                r.items[k] = TEST_ITEM{k, GUID{}};
        }
        return S_OK;
    }
    HRESULT Fail(HRESULT result, LPCWSTR description) override {
        krx::com::com_ptr<ICreateErrorInfo> info;
        CreateErrorInfo(info.put());
        info->SetDescription(const_cast<LPOLESTR>(description));
        // Error info belongs to the thread, so it is set on the one that runs this call, just
        // before returning. result goes back unchanged.
        SetErrorInfo(0, info.as<IErrorInfo>().get());
        return result;
    }
    HRESULT CallerSid(LPWSTR* sid) override {
        *sid = nullptr;
        HRESULT hr = CoImpersonateClient();
        if (FAILED(hr))
            return hr;
        HANDLE token = nullptr;
        // TRUE has the access check made as the process rather than as the impersonated caller,
        // who may have no right to open the token.
        BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        // Reverting comes before the check of opened, so the thread gets its own identity back on
        // the failure path too.
        CoRevertToSelf();
        if (!opened)
            return HRESULT_FROM_WIN32(GetLastError());
        // TokenUser writes a TOKEN_USER followed by the SID its pointer refers to, so the buffer
        // needs pointer alignment and must outlive the conversion below.
        alignas(8) BYTE buffer[256];
        DWORD bytes = 0;
        BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes);
        CloseHandle(token);
        if (!got)
            return HRESULT_FROM_WIN32(GetLastError());
        LPWSTR text = nullptr;
        if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
            return HRESULT_FROM_WIN32(GetLastError());
        *sid = task_copy(text);
        // The converted string comes from LocalAlloc; the caller gets a task memory copy, so the
        // original is freed here.
        LocalFree(text);
        return S_OK;
    }

    static void deep_copy(const TEST_RECORD& from, TEST_RECORD& to) {
        // The assignment brings over the plain fields and, for a moment, the source's pointers.
        // Each pointer is then replaced by a copy, since otherwise freeing both records would free
        // the same memory twice. A count above 0 requires items to be set.
        to = from;
        to.name = task_copy(from.name);
        to.note = from.note ? SysAllocStringLen(from.note, SysStringLen(from.note)) : nullptr;
        to.owner = sid_copy(from.owner);
        to.items =
            from.items ? static_cast<TEST_ITEM*>(CoTaskMemAlloc(from.count * sizeof(TEST_ITEM))) : nullptr;
        if (from.count)
            std::memcpy(to.items, from.items, from.count * sizeof(TEST_ITEM));
    }
};

// Names an item; everything but naming, comparing and persisting is refused.
class item_moniker final : public krx::testing::unknown_object<IMoniker, IPersistStream, IPersist> {
public:
    item_moniker(std::u16string item, const CLSID& clsid) : m_item(std::move(item)), m_clsid(clsid) {}

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = m_clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Reads what Save writes: a 4-byte length in UTF-16 units, then the text without a terminator.
    // The 1024 limit is checked before allocating. A short read that reports success becomes
    // STG_E_READFAULT, and m_item is replaced only once both reads have succeeded.
    HRESULT Load(IStream* stream) override {
        ULONG length = 0, read = 0;
        HRESULT hr = stream->Read(&length, sizeof length, &read);
        if (FAILED(hr) || read != sizeof length || length > 1024)
            return FAILED(hr) ? hr : STG_E_READFAULT;
        std::u16string item(length, u'\0');
        hr = stream->Read(item.data(), length * 2, &read);
        if (FAILED(hr) || read != length * 2)
            return FAILED(hr) ? hr : STG_E_READFAULT;
        m_item = std::move(item);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG length = static_cast<ULONG>(m_item.size());
        HRESULT hr = stream->Write(&length, sizeof length, nullptr);
        return SUCCEEDED(hr) ? stream->Write(m_item.data(), length * 2, nullptr) : hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        // Must match Save: the item "ab" takes 4 + 2 * 2 = 8 bytes.
        size->QuadPart = 4 + 2 * m_item.size();
        return S_OK;
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** result) override { return refuse(result); }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** result) override { return refuse(result); }
    HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override { return refuse(reduced); }
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override {
        *result = nullptr;
        return only_if_not_generic ? MK_E_NEEDGENERIC : CreateGenericComposite(this, right, result);
    }
    HRESULT Enum(BOOL, IEnumMoniker** result) override {
        *result = nullptr;
        // Success with a null enumerator is how a moniker says that it has no parts.
        return S_OK;
    }
    // Compares through the interface only, by class and display name, so other may be a proxy or
    // another implementation. A failure to get either counts as not equal.
    HRESULT IsEqual(IMoniker* other) override {
        CLSID clsid{};
        LPOLESTR name = nullptr;
        if (!other || FAILED(other->GetClassID(&clsid)) || !IsEqualCLSID(clsid, m_clsid) ||
            FAILED(other->GetDisplayName(nullptr, nullptr, &name)))
            return S_FALSE;
        bool same = name && name == u"!" + m_item;
        CoTaskMemFree(name);
        return same ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        *hash = static_cast<DWORD>(m_item.size());
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    HRESULT Inverse(IMoniker** result) override { return refuse(result); }
    HRESULT CommonPrefixWith(IMoniker*, IMoniker** result) override { return refuse(result); }
    HRESULT RelativePathTo(IMoniker*, IMoniker** result) override { return refuse(result); }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        *name = task_copy((u"!" + m_item).c_str());
        return S_OK;
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker** result) override {
        return refuse(result);
    }
    HRESULT IsSystemMoniker(DWORD* kind) override {
        *kind = MKSYS_NONE;
        return S_FALSE;
    }

private:
    template <class T>
    static HRESULT refuse(T** result) {
        // Clears the output so that a caller never releases an uninitialised pointer.
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }

    std::u16string m_item;
    CLSID m_clsid;
};

// Lives as long as the process, outside the count of live test objects.
class item_moniker_factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The counts are constants because the only instance is a static in register_test_monikers.
    // For the same reason QueryInterface does not count the reference it gives out.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* made = new item_moniker(u"", CLSID_TestItemMoniker);
        HRESULT hr = made->QueryInterface(iid, object);
        // Drops the creation reference. After a successful query the caller's reference remains;
        // after a failed one this destroys the moniker.
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

class values_object final : public counted<ITestValues> {
public:
    HRESULT EchoMoniker(IMoniker* moniker, IMoniker** copy, LPWSTR* display_name) override {
        *copy = nullptr;
        *display_name = nullptr;
        if (!moniker)
            return S_FALSE;
        HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, display_name);
        if (FAILED(hr))
            return hr;
        // The caller gets the same pointer back, not a new moniker, and so needs a reference of
        // its own.
        moniker->AddRef();
        *copy = moniker;
        return S_OK;
    }
    // Reads the whole source from its start, wherever the caller left the position, and returns
    // the bytes in reverse order. A source of "abc" gives "cba" and itself ends up as "abcdone",
    // which lets the caller see that writes reach its stream.
    HRESULT Reverse(IStream* source, IStream** reversed) override {
        *reversed = nullptr;
        LARGE_INTEGER zero{};
        HRESULT hr = source->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr))
            return hr;
        std::vector<BYTE> bytes;
        std::vector<BYTE> chunk(64 * 1024);
        for (;;) {
            ULONG read = 0;
            hr = source->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read);
            if (FAILED(hr))
                return hr;
            // Only a read of zero bytes ends the loop; a short chunk does not.
            if (read == 0)
                break;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
        }
        STATSTG stat{};
        // The size is compared before the write below, which would add 4 bytes to it.
        hr = source->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr))
            return hr;
        if (stat.cbSize.QuadPart != bytes.size())
            return E_UNEXPECTED;
        ULONG written = 0;
        hr = source->Write("done", 4, &written);
        if (FAILED(hr) || written != 4)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        std::reverse(bytes.begin(), bytes.end());
        krx::com::com_ptr<IStream> made;
        hr = CreateStreamOnHGlobal(nullptr, TRUE, made.put());
        if (SUCCEEDED(hr))
            hr = made->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        if (SUCCEEDED(hr))
            hr = made->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr))
            *reversed = made.detach();
        return hr;
    }
    // needed is set even when the buffer is too small, so the caller can retry with that size. The
    // bytes count up and wrap at 256: index 257 holds 1.
    HRESULT Fill(ULONG wanted, BYTE* buffer, ULONG size, ULONG* needed) override {
        *needed = wanted;
        if (size < wanted)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        for (ULONG i = 0; i < wanted; ++i)
            buffer[i] = static_cast<BYTE>(i & 0xFF);
        return S_OK;
    }
    HRESULT EchoHolder(TEST_HOLDER* holder, TEST_HOLDER* copy) override {
        *copy = TEST_HOLDER{};
        if (!holder)
            return E_POINTER;
        copy->moniker = holder->moniker;
        if (copy->moniker)
            copy->moniker->AddRef();
        copy->object = holder->object;
        if (copy->object)
            copy->object->AddRef();
        copy->count = holder->count;
        copy->monikers = holder->monikers
                             ? static_cast<IMoniker**>(alloc_array(holder->count, sizeof(IMoniker*)))
                             : nullptr;
        // The array is new but its entries are the same monikers, each with a reference added for
        // copy. Null entries stay null; a count above 0 requires the array.
        for (ULONG i = 0; i < holder->count; ++i) {
            copy->monikers[i] = holder->monikers[i];
            if (copy->monikers[i])
                copy->monikers[i]->AddRef();
        }
        return S_OK;
    }
    HRESULT UseBindContext(IBindCtx* context, LPCOLESTR key, DWORD* mode, IUnknown** parameter) override {
        *mode = 0;
        *parameter = nullptr;
        if (!context)
            return E_POINTER;
        // The structure's size must be filled in first, as GetBindOptions uses it to tell how much
        // to write.
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        HRESULT hr = context->GetBindOptions(&options);
        if (SUCCEEDED(hr))
            hr = context->RegisterObjectParam(u"values", static_cast<ITestValues*>(this));
        if (SUCCEEDED(hr))
            hr = context->GetObjectParam(key, parameter);
        if (SUCCEEDED(hr))
            *mode = options.grfMode;
        return hr;
    }
};

class server_object final : public counted<ITestServer> {
public:
    ~server_object() override {
        if (m_sink)
            m_sink->Release();
    }
    HRESULT NewObject(ITestArgs** object) override {
        ITestArgs2* made = make_args_object();
        *object = made;
        return S_OK;
    }
    HRESULT Bounce(REFIID riid, IUnknown* object, void** same) override {
        *same = nullptr;
        return object ? object->QueryInterface(riid, same) : S_FALSE;
    }
    HRESULT IsOwnObject(IUnknown* object, BOOL* own) override {
        // COM identity is the IUnknown pointer, so every interface of an object leads to the same
        // key, while a proxy has an identity of its own that is not in the set. Declared before
        // the guard, identity is released after the unlock; a last release under the lock would
        // deadlock in ~args_object.
        krx::com::com_ptr<IUnknown> identity;
        if (object)
            object->QueryInterface(IID_IUnknown, identity.put_void());
        std::lock_guard guard(g_own_lock);
        *own = identity && g_own.count(identity.get());
        return S_OK;
    }
    // Calls back into the sink while the caller is still waiting for this method. The BSTR stays
    // ours, so it is freed after the call.
    HRESULT CallSink(ITestSink* sink, LONG value) override {
        BSTR text = SysAllocString(u"during");
        HRESULT hr = sink ? sink->OnEvent(value, text) : E_POINTER;
        SysFreeString(text);
        return hr;
    }
    HRESULT Advise(ITestSink* sink) override {
        std::lock_guard guard(m_lock);
        if (sink)
            sink->AddRef();
        if (m_sink)
            m_sink->Release();
        m_sink = sink;
        return S_OK;
    }
    HRESULT FireLater(LONG value) override {
        ITestSink* sink;
        {
            std::lock_guard guard(m_lock);
            sink = m_sink;
            if (!sink)
                return E_UNEXPECTED;
            // This reference belongs to the thread, which releases it after the event. The thread
            // captures no this, so a later Advise or the end of the server object does not affect
            // it.
            sink->AddRef();
        }
        // Fired from another thread once this call has returned.
        std::thread([sink, value] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            BSTR text = SysAllocString(u"later");
            sink->OnEvent(value, text);
            SysFreeString(text);
            sink->Release();
        }).detach();
        return S_OK;
    }
    HRESULT LiveObjects(LONG* count) override {
        *count = live_objects();
        return S_OK;
    }
    HRESULT Disconnect(IUnknown* object) override { return CoDisconnectObject(object, 0); }
    // Makes a second call from within the first, on an object that may itself live in another
    // process. Only twice matters, but EchoScalars writes through its other output pointers too,
    // so each needs a variable.
    HRESULT Relay(ITestArgs* object, LONG value, LONG* twice) override {
        if (!object)
            return E_POINTER;
        BYTE oa;
        USHORT ob;
        ULONG oc;
        ULONGLONG od;
        HRESULT oe;
        BOOL of;
        *twice = value;
        return object->EchoScalars(0, 0, 0, 0, 0, 0, &oa, &ob, &oc, &od, &oe, &of, twice);
    }
    HRESULT Values(ITestValues** values) override {
        *values = new values_object;
        return S_OK;
    }
    HRESULT NewObjects(ULONG count, IEnumUnknown** objects) override {
        // made owns the creation references and keeps the objects alive until create_enumerator
        // has returned; items only borrows the pointers.
        std::vector<krx::com::com_ptr<IUnknown>> made;
        for (ULONG i = 0; i < count; ++i)
            made.push_back(krx::com::com_ptr<IUnknown>::attach(make_args_object()));
        std::vector<IUnknown*> items;
        for (auto& object : made)
            items.push_back(object.get());
        return krx::com::create_enumerator(items, objects);
    }
    HRESULT TakeSink(IUnknown* object, HRESULT* answer, ULONGLONG* calls) override {
        // calls is how far calls_sent moves across this single query, so the caller can see
        // whether asking for ITestSink cost a call. The method returns S_OK either way and reports
        // the query's own result in answer.
        const std::uint64_t before = krx::remoting::calls_sent();
        krx::com::com_ptr<ITestSink> sink;
        *answer = object ? object->QueryInterface(IID_ITestSink, sink.put_void()) : E_POINTER;
        *calls = krx::remoting::calls_sent() - before;
        return S_OK;
    }

private:
    std::mutex m_lock;
    ITestSink* m_sink = nullptr;
};

class server_factory final : public counted<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* made = new server_object;
        HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

LONG live_objects() {
    return g_live.load();
}

// Creates an args object and enters its identity in the set, which the constructor does not do;
// one made with plain new would not be recognised by IsOwnObject. The caller receives the creation
// reference.
ITestArgs2* make_args_object() {
    auto* made = new args_object;
    std::lock_guard guard(g_own_lock);
    g_own.insert(static_cast<IUnknown*>(made));
    return made;
}

void register_test_monikers() {
    static item_moniker_factory factory;
    DWORD cookie = 0;
    // The cookie is dropped because the class is never revoked; the static factory has to stay
    // valid as long as it is registered.
    CoRegisterClassObject(CLSID_TestItemMoniker, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
}

IMoniker* make_item_moniker(const char16_t* item, const CLSID& clsid) {
    return new item_moniker(item, clsid);
}

void register_test_classes() {
    test_interfaces_register_interfaces();
    register_test_monikers();
    // The registrations hold their objects for the life of the process.
    DWORD cookie = 0;
    auto* factory = new server_factory;
    CoRegisterClassObject(CLSID_TestServer, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    // This object is itself what is registered, not a factory: clients asking for the class object
    // all reach this one instance. The same holds for values below. With the server factory, three
    // objects are therefore live before any client creates one.
    ITestArgs2* args = make_args_object();
    CoRegisterClassObject(CLSID_TestArgs, args, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    args->Release();
    auto* values = new values_object;
    CoRegisterClassObject(CLSID_TestValues, values, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    values->Release();
}

HRESULT recording_sink::OnEvent(LONG value, BSTR text) {
    // Calls the server from inside its own event. This happens before m_lock is taken, so the lock
    // is not held during a call that may be slow, and before the event is stored, so whoever sees
    // the event also finds m_during_event set.
    if (m_server) {
        LONG count = 0;
        m_during_event = m_server->LiveObjects(&count);
    }
    std::lock_guard guard(m_lock);
    m_events.push_back({value, text ? std::u16string(text, SysStringLen(text)) : std::u16string(),
                        std::this_thread::get_id()});
    m_changed.notify_all();
    return S_OK;
}

// Counts all events since the sink was made, not just new ones, and returns at once if enough are
// there. After 60 seconds it returns a copy of what has arrived, so callers must check the size.
std::vector<recording_sink::event> recording_sink::wait_for(std::size_t count) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_events.size() >= count; });
    return m_events;
}

} // namespace krx::remoting::testing
