/*
 * Stands in for service modules and hosts the object service that loads them. fake_modules
 * registers a class factory per row, and each module made there points at that row's config, so an
 * edit through config() also reaches modules already running. Lifecycle, database and redundancy
 * calls go through step(), which logs the call, runs the row's callback and then picks the answer.
 * The call log and the service's records are process-wide, each behind its own mutex, and readers
 * get copies. Rows must outlive the modules, so a test creates fake_modules before the server,
 * which destroys them after it.
 */
#include "fake_module.h"

#include <ryn/records.h>

#include <krx/com/ptr.h>
#include <foundation/com/error.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <win/atlcom.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using krx::com::com_ptr;

namespace ryn::testing {

namespace {

// Guards g_log and is held just for one append, copy or clear. The mutex is not recursive, and
// step() has let go of it before on_call runs, so a callback can read the log itself.
std::mutex g_log_lock;
std::vector<std::string> g_log;

void log_call(const std::string& letter, const std::string& text) {
    std::lock_guard guard(g_log_lock);
    g_log.push_back(letter + " " + text);
}

// Leaves the reason on the calling thread as COM error information, where error_text() finds it:
// letter A and step start give "A: start refused". The answer is E_FAIL even when no error object
// could be created.
HRESULT refuse(const std::string& letter, const std::string& step) {
    com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string text = krx::platform::to_utf16(letter + ": " + step + " refused");
        create->SetDescription(text.c_str());
        com_ptr<IErrorInfo> info;
        create->QueryInterface(IID_IErrorInfo, info.put_void());
        SetErrorInfo(0, info.get());
    }
    return E_FAIL;
}

// One module object; its configuration belongs to the test's table.
class fake_module final : public IServiceControl,
                          public IServiceDatabase,
                          public IServiceRedundancy,
                          public IPersist {
public:
    fake_module(fake_config* config, const CLSID& clsid) : m_config(config), m_clsid(clsid) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The class has four COM bases and so four IUnknown parts. IUnknown is answered with the
        // IServiceControl one every time, because COM compares object identity by that pointer.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IServiceControl))
            *object = static_cast<IServiceControl*>(this);
        else if (IsEqualIID(iid, IID_IServiceDatabase) && m_config->database)
            *object = static_cast<IServiceDatabase*>(this);
        else if (IsEqualIID(iid, IID_IServiceRedundancy) && m_config->redundancy)
            *object = static_cast<IServiceRedundancy*>(this);
        else if (IsEqualIID(iid, IID_IPersist))
            *object = static_cast<IPersist*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT Initialize(IServiceSite* site) override {
        HRESULT hr = step("initialize");
        // A refused initialize leaves m_site as it was; while none is set, GetSite answers S_OK
        // with a null site.
        if (SUCCEEDED(hr))
            m_site = site;
        return hr;
    }
    HRESULT Bind(IBindCtx*) override { return step("bind"); }
    HRESULT Connect() override { return step("connect"); }
    HRESULT Start() override { return step("start"); }
    HRESULT Update() override { return step("update"); }
    HRESULT Stop() override { return step("stop"); }
    HRESULT Disconnect() override { return step("disconnect"); }
    HRESULT Unbind() override { return step("unbind"); }
    HRESULT Terminate() override {
        // Dropped ahead of step(), so the site is let go even when terminate is set to fail.
        m_site.reset();
        return step("terminate");
    }
    HRESULT GetSite(IServiceSite** site) override {
        if (!site)
            return E_POINTER;
        *site = m_site.get();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }

    HRESULT Load() override { return step("load"); }
    HRESULT Save() override { return step("save"); }
    HRESULT Unload() override { return step("unload"); }
    HRESULT Backup(LONG system, IStream* stream) override {
        HRESULT hr = step("backup", std::to_string(system));
        if (FAILED(hr))
            return hr;
        // Exceptions must not cross the COM boundary: a com::error gives back its own HRESULT,
        // anything else becomes STG_E_WRITEFAULT. A refused step returned above, before a byte was
        // written.
        try {
            if (!m_config->length_by_seek) {
                com::stream_write_u32(stream, static_cast<std::uint32_t>(m_config->data.size()));
                com::stream_write_exact(stream, m_config->data.data(),
                                        static_cast<ULONG>(m_config->data.size()));
            } else {
                write_length_by_seek(stream);
            }
            if (!m_config->kept.empty()) {
                krx::registry::write_section_mark(stream, fake_kept_mark);
                com::stream_write_u32(stream, static_cast<std::uint32_t>(m_config->kept.size()));
                com::stream_write_exact(stream, m_config->kept.data(),
                                        static_cast<ULONG>(m_config->kept.size()));
            }
        } catch (const com::error& e) {
            return e.hr;
        } catch (...) {
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }
    // Writes a zero length, then the data, then goes back to fill in the real length. With start
    // at 10 and 3 bytes of data, the length takes 10 to 13, the data ends at 17, and 17 - 10 - 4
    // gives 3. The last seek returns to the end, since Backup may write the kept section next and
    // would otherwise overwrite the data.
    void write_length_by_seek(IStream* stream) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER start{};
        com::check(stream->Seek(zero, STREAM_SEEK_CUR, &start));
        com::stream_write_u32(stream, 0);
        com::stream_write_exact(stream, m_config->data.data(), static_cast<ULONG>(m_config->data.size()));
        ULARGE_INTEGER end{};
        com::check(stream->Seek(zero, STREAM_SEEK_CUR, &end));
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(start.QuadPart);
        com::check(stream->Seek(at, STREAM_SEEK_SET, nullptr));
        com::stream_write_u32(stream, static_cast<std::uint32_t>(end.QuadPart - start.QuadPart - 4));
        at.QuadPart = static_cast<LONGLONG>(end.QuadPart);
        com::check(stream->Seek(at, STREAM_SEEK_SET, nullptr));
    }
    HRESULT Restore(LONG system, IStream* stream) override {
        HRESULT hr = step("restore", std::to_string(system));
        if (FAILED(hr))
            return hr;
        try {
            std::uint32_t size = com::stream_read_u32(stream);
            // Bounds the length before it sizes a buffer: 4096 passes, 4097 is refused, and the
            // row's data stays as it was.
            if (size > 4096)
                return E_INVALIDARG;
            if (m_config->length_by_seek) {
                LARGE_INTEGER zero{};
                ULARGE_INTEGER here{};
                ULARGE_INTEGER end{};
                com::check(stream->Seek(zero, STREAM_SEEK_CUR, &here));
                com::check(stream->Seek(zero, STREAM_SEEK_END, &end));
                LARGE_INTEGER back{};
                back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
                com::check(stream->Seek(back, STREAM_SEEK_SET, nullptr));
                // Only a length beyond the rest of the stream is refused. More bytes than size are
                // fine, as a kept section or other content may follow.
                if (size > end.QuadPart - here.QuadPart)
                    return E_INVALIDARG;
            }
            std::string data(size, '\0');
            com::stream_read_exact(stream, data.data(), size);
            m_config->data = data;
            std::string kept;
            if (krx::registry::read_section_mark(stream, fake_kept_mark)) {
                kept.resize(com::stream_read_u32(stream));
                com::stream_read_exact(stream, kept.data(), static_cast<ULONG>(kept.size()));
            }
            // Assigned even when no mark was found, so restoring a record without the section
            // clears what the module kept before.
            m_config->kept = kept;
        } catch (...) {
            return STG_E_INCOMPLETE;
        }
        return S_OK;
    }

    HRESULT Activate(SERVICE_DEACTIVATE_REASON reason) override {
        return step("activate", std::to_string(reason));
    }
    HRESULT Deactivate(SERVICE_DEACTIVATE_REASON reason) override {
        return step("deactivate", std::to_string(reason));
    }
    HRESULT ApplyRedundantUpdate(ULONG, BYTE*) override { return step("apply"); }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = m_clsid;
        return S_OK;
    }

private:
    // Logs first, so refused calls appear in the log too. on_call gets the bare name and runs
    // before the fail set is read, so it can still change the outcome of this very call. The set
    // is matched without the argument: "activate" refuses activate for every reason.
    HRESULT step(const std::string& name, const std::string& argument = {}) {
        log_call(m_config->letter, argument.empty() ? name : name + " " + argument);
        if (m_config->on_call)
            m_config->on_call(name);
        return m_config->fail.count(name) ? refuse(m_config->letter, name) : S_OK;
    }

    // Starts at zero, so the first holder of a new module must add a reference; the Release that
    // returns it to zero deletes the object.
    std::atomic<ULONG> m_references{0};
    fake_config* m_config;
    CLSID m_clsid;
    com_ptr<IServiceSite> m_site;
};

class fake_factory final : public IClassFactory {
public:
    fake_factory(fake_config* config, const CLSID& clsid) : m_config(config), m_clsid(clsid) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Holds the module during the query. If the interface is refused, letting go of this
        // reference destroys the module.
        com_ptr<IServiceControl> module(new fake_module(m_config, m_clsid));
        return module->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_references{0};
    fake_config* m_config;
    CLSID m_clsid;
};

} // namespace

std::vector<std::string> calls() {
    std::lock_guard guard(g_log_lock);
    return g_log;
}

void clear_calls() {
    std::lock_guard guard(g_log_lock);
    g_log.clear();
}

// Matches the letter together with the space after it, so "B activate 3" yields "activate 3" for
// B, and a longer name that merely starts with B is passed over.
std::vector<std::string> calls_of(const std::string& letter) {
    std::vector<std::string> mine;
    for (const std::string& call : calls())
        if (call.compare(0, letter.size() + 1, letter + " ") == 0)
            mine.push_back(call.substr(letter.size() + 1));
    return mine;
}

// The letter's character code becomes the last byte: A is 0x41, so its CLSID ends in 41.
CLSID fake_clsid(char letter) {
    return {
        0x7E5C0A99, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<BYTE>(letter)}};
}

std::u16string clsid_text(const CLSID& clsid) {
    // A GUID in braces takes 38 characters and a terminating null, so 40 is enough.
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// Allocated one by one because factories and modules keep the address of config, which must not
// move when the vector grows.
struct fake_modules::registration {
    fake_config config;
    DWORD cookie = 0;
};

fake_modules::fake_modules(std::initializer_list<fake_config> rows) {
    for (const fake_config& row : rows) {
        auto entry = std::make_unique<registration>();
        entry->config = row;
        CLSID clsid = fake_clsid(entry->config.letter.at(0));
        com_ptr<IClassFactory> factory(new fake_factory(&entry->config, clsid));
        EXPECT_EQ(CoRegisterClassObject(clsid, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &entry->cookie),
                  S_OK);
        m_registrations.push_back(std::move(entry));
    }
}

// The classes are revoked while the rows still exist; the vector frees them after this body.
fake_modules::~fake_modules() {
    for (auto& entry : m_registrations)
        CoRevokeClassObject(entry->cookie);
}

// Returns the registered copy, not the row the test passed in. With two rows of one letter the
// first is found.
fake_config& fake_modules::config(char letter) {
    for (auto& entry : m_registrations)
        if (entry->config.letter.at(0) == letter)
            return entry->config;
    throw std::out_of_range("no fake module of that letter");
}

namespace {

std::mutex g_records_lock;
std::vector<std::u16string> g_records;

} // namespace

server::server(const std::string& folder, bool map_state) {
    {
        std::lock_guard guard(g_records_lock);
        g_records.clear();
    }
    // Captures nothing and writes to the global list, so the observer does not depend on the
    // address of this server object.
    set_record_observer([](record_kind, const std::u16string& text) {
        std::lock_guard guard(g_records_lock);
        g_records.push_back(text);
    });
    CComObject<CObjectService>* made = nullptr;
    EXPECT_EQ(CComObject<CObjectService>::CreateInstance(&made), S_OK);
    m_object = made;
    // CComObject's CreateInstance hands out an object with a count of zero; this is the reference
    // the destructor releases.
    m_object->AddRef();
    if (map_state)
        m_object->map_state_file(std::filesystem::path(folder) / "state");
}

server::~server() {
    // Deliveries hold the object: let them finish so the next test gets a process without one.
    WaitForSingleObject(event_work_done_event(), 30000);
    if (m_object)
        m_object->Release();
    // Removed last, so that records written while the object is released are still collected.
    set_record_observer({});
}

std::vector<std::u16string> server::records() const {
    std::lock_guard guard(g_records_lock);
    return g_records;
}

// A failed load is reported with its letter and the loop goes on with the next one.
void server::load(const std::string& letters) {
    for (char letter : letters) {
        std::u16string name(1, static_cast<char16_t>(letter));
        EXPECT_EQ(m_object->load_module(name, fake_clsid(letter)), S_OK) << letter;
    }
}

// GetErrorInfo takes the information off the thread, so a second call in a row returns an empty
// text.
std::u16string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::u16string text = description ? description : u"";
    SysFreeString(description);
    return text;
}

} // namespace ryn::testing
