// ryn_test_module: the stand-in service module that the server's tests load. It lives in the test tree and
// is never installed. What the tests may rely on:
//
// - Four classes, A to D (ryn_test_module.h), with one implementation on CKrxServiceImpl. DllRegisterServer
//   writes HKCR\CLSID\{class} with InprocServer32 = this library's path and ThreadingModel "Both" for each;
//   DllUnregisterServer removes them.
// - Every call of IServiceControl, IServiceDatabase and IServiceRedundancy appends one line to
//   $KRX_ROOT/test_module.log when it arrives, before anything can fail: "<letter> <step>" or
//   "<letter> <step> <arg>", with the steps initialize, load, bind, connect, start, update, stop,
//   disconnect, unbind, terminate, backup <System>, restore <System>, save, unload,
//   activate <reason number>, deactivate <reason number>, apply <byte count>. An update whose bytes are
//   all printable ASCII (0x20 to 0x7E, at least one) is logged as "apply <byte count> <bytes as text>".
//   Each line is one write() to a file opened with O_APPEND, so processes and threads interleave whole
//   lines.
// - Before it runs a step, the class reads the REG_SZ "Fail" of its key
//   HKLM\Software\Tarnwick\KRX\3.0\TestModule<letter> (missing: nothing fails), a comma-separated list
//   of step names; a listed step fails with E_FAIL and the error information
//   "test module <letter>: <step> refused". A step named in the REG_SZ "Throw" of that key throws
//   std::out_of_range instead, an exception from outside the system's error hierarchy.
// - Load reads the REG_BINARY "Data" of that key into memory (missing: empty); Backup writes its length
//   (u32, little-endian) and the bytes; Restore reads exactly that back (a short stream:
//   STG_E_INCOMPLETE, memory unchanged); Save writes memory to "Data"; Unload empties memory.
//   ApplyRedundantUpdate only logs.
// - As an agent inside a server, steered by REG_SZ values of the same key (missing or "0": off). Each runs
//   on a thread of its own after the step that starts it has returned, through the module's site:
//   - "ActivateServer" = "1": after the first Connect of the object, IObjectService::Activate(FALSE).
//   - "SendUpdates" = "<n>": after every Activate whose reason is not 1 (the reactivation after a backup),
//     once the server reports itself active, n redundant updates "<letter>1" ... "<letter><n>" (ASCII,
//     no terminator), in order.
//   - "SynchronizeServer" = "1": after the first such Activate of the object, once the server reports
//     itself active, IObjectService::Synchronize, before that Activate's updates are sent.
//   What these calls return is logged: "<letter> agent <call> <hresult as 8 hex digits>".
// - The ordinary contract otherwise: steps without a site fail with E_UNEXPECTED (after their line).
#include "ryn_test_module.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <krx/com/ptr.h>
#include <krx/platform/library.h>
#include <krx/platform/root.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <system/object_service.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/oleauto.h>
#include <win/registry.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The names the registration calls the classes by ("<name> Object").
constexpr const WCHAR* class_names[ryn_test_module::class_count] = {u"CTestModuleA", u"CTestModuleB",
                                                                    u"CTestModuleC", u"CTestModuleD"};

// MODULEGUID of the library.
constexpr GUID module_guid = krx::guid("43A501D4-7266-4CA4-A464-0BE95BA861C4");

void append_log_line(const std::string& line) {
    const std::string path = krx::platform::krx_root() + "/" + ryn_test_module::log_name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a test that cannot write its log finds the lines missing
    const std::string text = line + "\n";
    while (::write(fd, text.data(), text.size()) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

// One class's settings key and its memory. The memory changes only in steps run under the module lock.
class test_module_core {
public:
    explicit test_module_core(int index) : m_letter(ryn_test_module::letters[index]) {
        m_key_path = std::u16string(ryn_test_module::settings_key_prefix) + char16_t(m_letter);
    }

    void log(const char* step, const std::string& argument = {}) const {
        std::string line = std::string(1, m_letter) + " " + step;
        if (!argument.empty())
            line += " " + argument;
        append_log_line(line);
    }

    // Throws the refusal when the class's "Fail" list names step, std::out_of_range when its "Throw" list
    // does.
    void check(const char* step) const {
        if (lists(ryn_test_module::fail_value, step))
            refuse(step);
        if (lists(ryn_test_module::throw_value, step))
            throw std::out_of_range(std::string("test module ") + m_letter + ": " + step);
    }

    // A REG_SZ count of the key ("12"); 0 when missing, empty or not a plain decimal number.
    unsigned setting(const WCHAR* name) const {
        try {
            const std::u16string text = read_text(name);
            unsigned value = 0;
            if (text.empty() || text.size() > 6)
                return 0;
            for (char16_t c : text) {
                if (c < u'0' || c > u'9')
                    return 0;
                value = value * 10 + static_cast<unsigned>(c - u'0');
            }
            return value;
        } catch (...) {
            return 0;
        }
    }

    char letter() const noexcept { return m_letter; }

    void load() { m_data = read_bytes(ryn_test_module::data_value); }
    void save() const {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_key_path.c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            win32::raise(static_cast<DWORD>(status));
        status = RegSetValueExW(key, ryn_test_module::data_value, 0, REG_BINARY, m_data.data(),
                                static_cast<DWORD>(m_data.size()));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            win32::raise(static_cast<DWORD>(status));
    }
    void unload() { m_data.clear(); }

    void backup(IStream* stream) const {
        com::stream_writer out(stream);
        out.write_u32(static_cast<std::uint32_t>(m_data.size()));
        if (!m_data.empty())
            out.write_exact(m_data.data(), static_cast<ULONG>(m_data.size()));
    }
    // Read in pieces, so that a corrupt length costs no more memory than the stream really holds.
    void restore(IStream* stream) {
        com::stream_reader in(stream);
        std::uint32_t left = in.read_u32();
        std::vector<BYTE> data;
        while (left > 0) {
            const ULONG piece = std::min<std::uint32_t>(left, 65536);
            const std::size_t at = data.size();
            data.resize(at + piece);
            in.read_exact(data.data() + at, piece);
            left -= piece;
        }
        m_data = std::move(data);
    }

private:
    // Whether the comma-separated list in the REG_SZ value name holds step.
    bool lists(const WCHAR* name, const char* step) const {
        const std::u16string list = read_text(name);
        std::size_t begin = 0;
        while (begin <= list.size()) {
            std::size_t end = std::min(list.find(u',', begin), list.size());
            std::u16string item = list.substr(begin, end - begin);
            item.erase(0, item.find_first_not_of(u' '));
            item.erase(item.find_last_not_of(u' ') + 1);
            if (item == widen(step))
                return true;
            begin = end + 1;
        }
        return false;
    }

    static std::u16string widen(const char* text) {
        return std::u16string(text, text + std::char_traits<char>::length(text));
    }

    [[noreturn]] void refuse(const char* step) const {
        const std::u16string text =
            u"test module " + std::u16string(1, char16_t(m_letter)) + u": " + widen(step) + u" refused";
        krx::com::com_ptr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(create.put())))
            throw std::bad_alloc();
        create->SetDescription(text.c_str());
        com::raise(E_FAIL, create.as<IErrorInfo>().get());
    }

    // The value's bytes and type; empty when the key or the value is missing.
    std::vector<BYTE> query(const WCHAR* name, DWORD expected_type) const {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_key_path.c_str(), 0, KEY_QUERY_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND)
            return {};
        if (status != ERROR_SUCCESS)
            win32::raise(static_cast<DWORD>(status));
        std::vector<BYTE> bytes;
        DWORD type = 0;
        DWORD size = 0;
        do {
            status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
            if (status != ERROR_SUCCESS)
                break;
            bytes.resize(size);
            status = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
        } while (status == ERROR_MORE_DATA);
        RegCloseKey(key);
        if (status == ERROR_FILE_NOT_FOUND)
            return {};
        if (status != ERROR_SUCCESS)
            win32::raise(static_cast<DWORD>(status));
        if (type != expected_type)
            win32::raise(ERROR_INVALID_DATA);
        bytes.resize(size);
        return bytes;
    }
    std::vector<BYTE> read_bytes(const WCHAR* name) const { return query(name, REG_BINARY); }
    std::u16string read_text(const WCHAR* name) const {
        const std::vector<BYTE> bytes = query(name, REG_SZ);
        std::u16string text(bytes.size() / sizeof(WCHAR), u'\0');
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(WCHAR)),
                  reinterpret_cast<BYTE*>(text.data()));
        text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
        return text;
    }

    char m_letter;
    std::u16string m_key_path;
    std::vector<BYTE> m_data;
};

template <int Index>
class test_service : public CComObjectRootGlobalCS,
                     public CComCoClass<test_service<Index>, &ryn_test_module::clsids[Index]>,
                     public CKrxServiceImpl<test_service<Index>> {
    using control = IServiceControlImpl<test_service, IServiceControl>;
    using database = IServiceDatabaseImpl<test_service, IServiceDatabase>;
    using redundancy = IServiceRedundancyImpl<test_service, IServiceRedundancy>;

public:
    DECLARE_NOT_AGGREGATABLE(test_service)

    BEGIN_COM_MAP(test_service)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), module_guid, class_names[Index],
            {.clsid = ryn_test_module::clsid_texts[Index]}, do_register);
    }

    // Each slot logs its arrival first; the template then takes the lock, checks the site and runs the step.
    // Initialize and Terminate have no step of their own, so they are refused here.
    HRESULT Initialize(IServiceSite* site) override {
        m_core.log("initialize");
        if (HRESULT hr = refusal("initialize"); FAILED(hr))
            return hr;
        return control::Initialize(site);
    }
    HRESULT Bind(IBindCtx* bindContext) override {
        arrive("bind");
        return control::Bind(bindContext);
    }
    HRESULT Connect() override {
        arrive("connect");
        const HRESULT hr = control::Connect();
        if (SUCCEEDED(hr) && !m_connected_once.exchange(true)) {
            if (m_core.setting(ryn_test_module::activate_server_value) == 1)
                run_agent([](char, IServiceSite* site, const agent_log& log) {
                    krx::com::com_ptr<IObjectService> service;
                    HRESULT result = site->GetObjectService(IID_IObjectService, service.put_void());
                    if (SUCCEEDED(result))
                        result = service->Activate(FALSE);
                    log("Activate", result);
                });
        }
        return hr;
    }
    HRESULT Start() override {
        arrive("start");
        return control::Start();
    }
    HRESULT Update() override {
        arrive("update");
        return control::Update();
    }
    HRESULT Stop() override {
        arrive("stop");
        return control::Stop();
    }
    HRESULT Disconnect() override {
        arrive("disconnect");
        return control::Disconnect();
    }
    HRESULT Unbind() override {
        arrive("unbind");
        return control::Unbind();
    }
    HRESULT Terminate() override {
        m_core.log("terminate");
        if (HRESULT hr = refusal("terminate"); FAILED(hr))
            return hr;
        return control::Terminate();
    }
    HRESULT Load() override {
        arrive("load");
        return database::Load();
    }
    HRESULT Backup(LONG System, IStream* stream) override {
        arrive("backup", std::to_string(System));
        return database::Backup(System, stream);
    }
    HRESULT Restore(LONG System, IStream* stream) override {
        arrive("restore", std::to_string(System));
        return database::Restore(System, stream);
    }
    HRESULT Save() override {
        arrive("save");
        return database::Save();
    }
    HRESULT Unload() override {
        arrive("unload");
        return database::Unload();
    }
    HRESULT Activate(SERVICE_DEACTIVATE_REASON reason) override {
        arrive("activate", std::to_string(reason));
        const HRESULT hr = redundancy::Activate(reason);
        if (SUCCEEDED(hr) && reason != SERVICE_DEACTIVATE_BACKUP) {
            const unsigned updates = m_core.setting(ryn_test_module::send_updates_value);
            const bool synchronize = m_core.setting(ryn_test_module::synchronize_server_value) == 1 &&
                                     !m_synchronized_once.exchange(true);
            if (updates > 0 || synchronize)
                run_agent([updates, synchronize](char letter, IServiceSite* site, const agent_log& log) {
                    krx::com::com_ptr<IObjectService> service;
                    if (const HRESULT hr = site->GetObjectService(IID_IObjectService, service.put_void());
                        FAILED(hr)) {
                        log("GetObjectService", hr);
                        return;
                    }
                    // The server counts as active only after all its modules were activated.
                    if (!wait_until_active(service.get())) {
                        log("ReadStatus", E_FAIL);
                        return;
                    }
                    // The synchronisation first: updates sent before it and not yet out when it is taken are
                    // covered by its stream and never reach a standby one by one; those after it always do.
                    if (synchronize)
                        log("Synchronize", service->Synchronize());
                    for (unsigned i = 1; i <= updates; ++i) {
                        std::string payload = std::string(1, letter) + std::to_string(i);
                        log("SendRedundantUpdate",
                            site->SendRedundantUpdate(static_cast<ULONG>(payload.size()),
                                                      reinterpret_cast<BYTE*>(payload.data())));
                    }
                });
        }
        return hr;
    }
    HRESULT Deactivate(SERVICE_DEACTIVATE_REASON reason) override {
        arrive("deactivate", std::to_string(reason));
        return redundancy::Deactivate(reason);
    }
    HRESULT ApplyRedundantUpdate(ULONG cb, BYTE* pb) override {
        std::string argument = std::to_string(cb);
        if (cb > 0 && pb && std::all_of(pb, pb + cb, [](BYTE b) { return b >= 0x20 && b <= 0x7E; }))
            argument += " " + std::string(reinterpret_cast<const char*>(pb), cb);
        arrive("apply", argument);
        return redundancy::ApplyRedundantUpdate(cb, pb);
    }

    // The agent's threads end before the object goes; they hold the site, not the object.
    void FinalRelease() {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(m_agents_lock);
            threads.swap(m_agents);
        }
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    void on_bind(IBindCtx*) { m_core.check("bind"); }
    void on_connect() { m_core.check("connect"); }
    void on_start() { m_core.check("start"); }
    void on_update() { m_core.check("update"); }
    void on_stop() { m_core.check("stop"); }
    void on_disconnect() { m_core.check("disconnect"); }
    void on_unbind() { m_core.check("unbind"); }
    void on_load() {
        m_core.check("load");
        m_core.load();
    }
    void on_backup(bool, IStream* stream) {
        m_core.check("backup");
        m_core.backup(stream);
    }
    void on_restore(bool, IStream* stream) {
        m_core.check("restore");
        m_core.restore(stream);
    }
    void on_save() {
        m_core.check("save");
        m_core.save();
    }
    void on_unload() {
        m_core.check("unload");
        m_core.unload();
    }
    void on_activate(SERVICE_DEACTIVATE_REASON) { m_core.check("activate"); }
    void on_deactivate(SERVICE_DEACTIVATE_REASON) { m_core.check("deactivate"); }
    void on_apply_redundant_update(ULONG, BYTE*) { m_core.check("apply"); }

private:
    using agent_log = std::function<void(const char* call, HRESULT result)>;

    void arrive(const char* step, const std::string& argument = {}) { m_core.log(step, argument); }

    // Polls the server's status until it is active; false when that has not come within a minute.
    static bool wait_until_active(IObjectService* service) {
        for (int round = 0; round < 6000; ++round) {
            RYN_STATUS status{};
            if (SUCCEEDED(service->ReadStatus(&status))) {
                const bool active = status.Redundancy.Local == RYN_STATUS_ACTIVE;
                CoTaskMemFree(status.Version);
                CoTaskMemFree(status.Redundancy.Peers.Items);
                if (active)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs work on a thread of its own with the current site.
    template <class Work>
    void run_agent(Work work) {
        krx::com::com_ptr<IServiceSite> site;
        {
            ObjectLock lock(this);
            site = this->site();
        }
        if (!site)
            return;
        const char letter = m_core.letter();
        std::lock_guard guard(m_agents_lock);
        m_agents.emplace_back([work = std::move(work), site, letter] {
            const agent_log log = [letter](const char* call, HRESULT result) {
                char code[9];
                std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
                append_log_line(std::string(1, letter) + " agent " + call + " " + code);
            };
            work(letter, site.get(), log);
        });
    }

    // The check of a slot that has no step of T, under the module lock like the steps.
    HRESULT refusal(const char* step) {
        return com::guarded([&] {
            ObjectLock lock(this);
            m_core.check(step);
        });
    }

    test_module_core m_core{Index};
    std::atomic<bool> m_connected_once{false};
    std::atomic<bool> m_synchronized_once{false};
    std::mutex m_agents_lock;
    std::vector<std::thread> m_agents;
};

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<test_service<0>>(ryn_test_module::clsids[0]),
    krx::com::class_entry_of<test_service<1>>(ryn_test_module::clsids[1]),
    krx::com::class_entry_of<test_service<2>>(ryn_test_module::clsids[2]),
    krx::com::class_entry_of<test_service<3>>(ryn_test_module::clsids[3]),
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
