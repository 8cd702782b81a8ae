// The test module as the server's tests use it: registered by its DllRegisterServer, created through the
// registry, driven through its contract, watched through its log and steered through its settings.
#include "ryn_test_module.h"

#include <krx/com/ptr.h>
#include <krx/platform/library.h>
#include <krx/platform/root.h>
#include <modulekit/server_interfaces.h>
#include <modulekit/testing/module_testing.h>
#include <win/atlcom.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;

namespace {

using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_site;

std::string log_path() {
    return krx::platform::krx_root() + "/" + ryn_test_module::log_name;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::u16string settings_key(int index) {
    return std::u16string(ryn_test_module::settings_key_prefix) + char16_t(ryn_test_module::letters[index]);
}

void set_setting(int index, const WCHAR* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, settings_key(index).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void set_fail(int index, const std::u16string& steps) {
    set_setting(index, ryn_test_module::fail_value, REG_SZ, steps.c_str(),
                static_cast<DWORD>((steps.size() + 1) * sizeof(WCHAR)));
}

void set_data(int index, const std::vector<BYTE>& data) {
    set_setting(index, ryn_test_module::data_value, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

// The value's bytes, or nothing when it is missing.
std::optional<std::vector<BYTE>> read_value(HKEY root, const std::u16string& path, const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0;
    std::optional<std::vector<BYTE>> bytes;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        bytes.emplace(size);
        if (RegQueryValueExW(key, name, nullptr, nullptr, bytes->data(), &size) == ERROR_SUCCESS)
            bytes->resize(size);
        else
            bytes.reset();
    }
    RegCloseKey(key);
    return bytes;
}

std::u16string text_of(const std::optional<std::vector<BYTE>>& bytes) {
    if (!bytes)
        return u"(missing)";
    std::u16string text(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2);
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

std::vector<BYTE> stream_bytes(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    EXPECT_EQ(stream->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    }
    bytes.resize(read);
    return bytes;
}

com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    EXPECT_EQ(stream->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

using entry_point = HRESULT (*)();

class test_module : public ::testing::Test {
protected:
    void SetUp() override {
        m_library = LoadLibraryW(u"ryn_test_module.dll");
        ASSERT_NE(m_library, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
        std::filesystem::remove(log_path());
        site = make_site();
    }
    void TearDown() override {
        site.reset();
        if (m_library) {
            // No object of the module outlives its test.
            EXPECT_EQ(entry("DllCanUnloadNow")(), S_OK);
            EXPECT_EQ(entry("DllUnregisterServer")(), S_OK);
            FreeLibrary(m_library);
        }
    }

    entry_point entry(const char* name) {
        auto function = reinterpret_cast<entry_point>(GetProcAddress(m_library, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    static com_ptr<IServiceSite> make_site() {
        CComObject<fake_site>* raw = nullptr;
        EXPECT_EQ(CComObject<fake_site>::CreateInstance(&raw), S_OK);
        return com_ptr<IServiceSite>(raw);
    }

    template <class I>
    static com_ptr<I> create(int index) {
        com_ptr<I> object;
        EXPECT_EQ(CoCreateInstance(ryn_test_module::clsids[index], nullptr, CLSCTX_INPROC_SERVER,
                                   krx::com::uuid_of<I>(), object.put_void()),
                  S_OK);
        return object;
    }

    com_ptr<IServiceSite> site;

private:
    HMODULE m_library = nullptr;
};

TEST_F(test_module, registers_and_unregisters_its_four_classes) {
    for (int i = 0; i < ryn_test_module::class_count; ++i) {
        const std::u16string key =
            u"CLSID\\" + std::u16string(ryn_test_module::clsid_texts[i]) + u"\\InprocServer32";
        const std::u16string path = text_of(read_value(HKEY_CLASSES_ROOT, key, nullptr));
        EXPECT_TRUE(path.ends_with(u"/ryn_test_module.so")) << krx::platform::to_utf8(path);
        EXPECT_EQ(text_of(read_value(HKEY_CLASSES_ROOT, key, u"ThreadingModel")), u"Both");
    }
    ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);
    for (int i = 0; i < ryn_test_module::class_count; ++i) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                                (u"CLSID\\" + std::u16string(ryn_test_module::clsid_texts[i])).c_str(), 0,
                                KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND)
            << i;
    }
    ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
}

TEST_F(test_module, logs_every_call_with_its_letter_and_argument) {
    auto a = create<IServiceControl>(0);
    auto d = create<IServiceControl>(3);
    ASSERT_TRUE(a && d);
    EXPECT_EQ(entry("DllCanUnloadNow")(), S_FALSE);
    auto a_database = a.as<IServiceDatabase>();
    auto a_redundancy = a.as<IServiceRedundancy>();
    com_ptr<IStream> stream = stream_of({});
    BYTE update[5] = {};

    // Refused for want of a site, but logged all the same.
    EXPECT_EQ(a->Connect(), E_UNEXPECTED);
    EXPECT_EQ(a->Initialize(site), S_OK);
    EXPECT_EQ(d->Initialize(site), S_OK);
    EXPECT_EQ(a_database->Load(), S_OK);
    EXPECT_EQ(a->Bind(nullptr), S_OK);
    EXPECT_EQ(a->Connect(), S_OK);
    EXPECT_EQ(a->Update(), S_OK);
    EXPECT_EQ(a->Start(), S_OK);
    EXPECT_EQ(a_redundancy->Activate(SERVICE_DEACTIVATE_MANUAL_SWITCH), S_OK);
    EXPECT_EQ(a_redundancy->ApplyRedundantUpdate(5, update), S_OK);
    BYTE printable[] = {'A', '1', ' ', '~'};
    EXPECT_EQ(a_redundancy->ApplyRedundantUpdate(4, printable), S_OK);
    EXPECT_EQ(a_redundancy->ApplyRedundantUpdate(0, nullptr), S_OK);
    EXPECT_EQ(a_redundancy->Deactivate(SERVICE_DEACTIVATE_AUTOMATIC_SWITCH), S_OK);
    EXPECT_EQ(a->Stop(), S_OK);
    EXPECT_EQ(a_database->Backup(1, stream), S_OK);
    EXPECT_EQ(a->Disconnect(), S_OK);
    EXPECT_EQ(a->Unbind(), S_OK);
    EXPECT_EQ(a_database->Unload(), S_OK);
    EXPECT_EQ(stream->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(a_database->Restore(0, stream), S_OK);
    EXPECT_EQ(a_database->Save(), S_OK);
    EXPECT_EQ(a->Terminate(), S_OK);
    EXPECT_EQ(d->Terminate(), S_OK);

    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"A connect",      "A initialize", "D initialize",   "A load",
                                        "A bind",         "A connect",    "A update",       "A start",
                                        "A activate 3",   "A apply 5",    "A apply 4 A1 ~", "A apply 0",
                                        "A deactivate 4", "A stop",       "A backup 1",     "A disconnect",
                                        "A unbind",       "A unload",     "A restore 0",    "A save",
                                        "A terminate",    "D terminate"}));
}

TEST_F(test_module, listed_steps_fail_with_their_refusal) {
    set_fail(1, u"connect, initialize,backup");
    auto a = create<IServiceControl>(0);
    auto b = create<IServiceControl>(1);
    EXPECT_EQ(b->Initialize(site), E_FAIL);
    EXPECT_EQ(error_description(), u"test module B: initialize refused");
    // The refused Initialize kept no site.
    com_ptr<IServiceSite> held;
    EXPECT_EQ(b->GetSite(held.put()), S_OK);
    EXPECT_FALSE(held);

    set_fail(1, u"connect,backup");
    ASSERT_EQ(a->Initialize(site), S_OK);
    ASSERT_EQ(b->Initialize(site), S_OK);
    EXPECT_EQ(b->Connect(), E_FAIL);
    EXPECT_EQ(error_description(), u"test module B: connect refused");
    EXPECT_EQ(a->Connect(), S_OK);
    EXPECT_EQ(b->Bind(nullptr), S_OK);
    com_ptr<IStream> stream = stream_of({});
    EXPECT_EQ(b.as<IServiceDatabase>()->Backup(0, stream), E_FAIL);
    EXPECT_EQ(error_description(), u"test module B: backup refused");
    EXPECT_TRUE(stream_bytes(stream).empty());

    // The list is read at every step.
    set_fail(1, u"");
    EXPECT_EQ(b->Connect(), S_OK);
    EXPECT_EQ(b->Terminate(), S_OK);
    EXPECT_EQ(a->Terminate(), S_OK);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"B initialize", "A initialize", "B initialize",
                                                     "B connect", "A connect", "B bind", "B backup 0",
                                                     "B connect", "B terminate", "A terminate"}));
}

TEST_F(test_module, data_goes_from_the_registry_through_backup_and_restore_and_back) {
    const std::vector<BYTE> data = {0x10, 0x00, 0xFF, 0x7F};
    set_data(2, data);
    auto c = create<IServiceControl>(2);
    auto database = c.as<IServiceDatabase>();
    ASSERT_EQ(c->Initialize(site), S_OK);

    ASSERT_EQ(database->Load(), S_OK);
    auto backup = stream_of({});
    ASSERT_EQ(database->Backup(1, backup), S_OK);
    EXPECT_EQ(stream_bytes(backup), (std::vector<BYTE>{4, 0, 0, 0, 0x10, 0x00, 0xFF, 0x7F}));

    // Unloaded memory is empty: saving it empties the value.
    ASSERT_EQ(database->Unload(), S_OK);
    ASSERT_EQ(database->Save(), S_OK);
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, settings_key(2), ryn_test_module::data_value),
              std::vector<BYTE>{});

    // A stream that ends early is refused and leaves memory as it was.
    auto short_stream = stream_of({4, 0, 0, 0, 0x10, 0x00});
    EXPECT_EQ(database->Restore(1, short_stream), STG_E_INCOMPLETE);
    auto huge_length = stream_of({0xFF, 0xFF, 0xFF, 0xFF, 1});
    EXPECT_EQ(database->Restore(1, huge_length), STG_E_INCOMPLETE);

    // Restore reads exactly its record, so a following one stays in the stream.
    auto two_records = stream_of({4, 0, 0, 0, 0x10, 0x00, 0xFF, 0x7F, 0xAB});
    ASSERT_EQ(database->Restore(1, two_records), S_OK);
    ULARGE_INTEGER position{};
    ASSERT_EQ(two_records->Seek({}, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 8u);
    ASSERT_EQ(database->Save(), S_OK);
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, settings_key(2), ryn_test_module::data_value), data);

    // Another class keeps its own data: none.
    auto a = create<IServiceDatabase>(0);
    ASSERT_EQ(a.as<IServiceControl>()->Initialize(site), S_OK);
    ASSERT_EQ(a->Load(), S_OK);
    auto empty = stream_of({});
    ASSERT_EQ(a->Backup(0, empty), S_OK);
    EXPECT_EQ(stream_bytes(empty), (std::vector<BYTE>{0, 0, 0, 0}));
    ASSERT_EQ(a.as<IServiceControl>()->Terminate(), S_OK);
    ASSERT_EQ(c->Terminate(), S_OK);
}

TEST_F(test_module, threads_write_whole_lines) {
    auto b = create<IServiceControl>(1);
    ASSERT_EQ(b->Initialize(site), S_OK);
    auto redundancy = b.as<IServiceRedundancy>();
    constexpr int per_thread = 200;
    std::vector<std::thread> threads;
    for (ULONG t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BYTE> zeros(1000 + t);
            for (int i = 0; i < per_thread; ++i)
                redundancy->ApplyRedundantUpdate(1000 + t, zeros.data());
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(b->Terminate(), S_OK);

    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u + 4 * per_thread);
    int counts[4] = {};
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].substr(0, 9), "B apply 1") << lines[i];
        ASSERT_EQ(lines[i].size(), 12u) << lines[i];
        ++counts[lines[i].back() - '0'];
    }
    for (int count : counts)
        EXPECT_EQ(count, per_thread);
}

} // namespace
