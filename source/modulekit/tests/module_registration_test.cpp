// The module's replacements and the registration of a class by its program: in this process, and through
// krxregsvr running a module's DllRegisterServer and DllUnregisterServer.
#include "../src/executable_file.h"
#include "registration_sample.h"
#include "registry_tree.h"

#include <krx/platform/library.h>
#include <krx/testing/scratch.h>
#include <modulekit/class_registration.h>
#include <modulekit/module_registration.h>
#include <win/library.h>
#include <win/objbase.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using krx::platform::to_utf16;
using krx::platform::to_utf8;
using registry_tree::read_value;
using registry_tree::text_value;

namespace {

// Records the pairs it is given; the call numbered fail_at fails with `failure` and keeps nothing.
class recording_registrar : public IRegistrarBase {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item) override {
        if (m_calls++ == fail_at)
            return failure;
        pairs.emplace_back(key, item);
        return S_OK;
    }
    HRESULT ClearReplacements() override {
        pairs.clear();
        return S_OK;
    }

    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    int fail_at = -1;
    HRESULT failure = E_OUTOFMEMORY;

private:
    int m_calls = 0;
};

HMODULE this_program() {
    return GetModuleHandleW(nullptr);
}
HMODULE base_library() {
    return krx::platform::module_from_address(reinterpret_cast<const void*>(&StringFromGUID2));
}

std::u16string file_of(HMODULE module) {
    WCHAR path[4096];
    DWORD length = GetModuleFileNameW(module, path, 4096);
    return std::u16string(path, length);
}

bool ends_with(const std::u16string& text, std::u16string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

ATL::registration_module sample_module(HMODULE instance) {
    return {instance, LIBID_KrxRegistrationSample, &registration_sample::add_app_id};
}

TEST(module_replacements, names_the_module_its_guid_and_its_type) {
    struct case_row {
        const char* name;
        HMODULE module;
        const char16_t* file_name;
        bool quoted;
        const char16_t* type;
    };
    const case_row cases[] = {
        {"the program", this_program(), u"/modulekit_registration_test", true, u"LocalServer32"},
        {"a shared object", base_library(), u"/libkrxbase.so", false, u"InprocServer32"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.module, nullptr);
        recording_registrar registrar;
        ASSERT_EQ(ATL::AddModuleReplacements(&registrar, sample_module(row.module)), S_OK);
        ASSERT_EQ(registrar.pairs.size(), 5u);
        const std::u16string path = registrar.pairs[1].second;
        EXPECT_TRUE(ends_with(path, row.file_name)) << to_utf8(path);
        const std::vector<std::pair<std::u16string, std::u16string>> expected = {
            {u"Module", row.quoted ? u"\"" + path + u"\"" : path},
            {u"Module_Raw", path},
            {u"MODULEGUID", registration_sample::libid_text},
            {u"MODULETYPE", row.type},
            {u"APPID", registration_sample::app_id},
        };
        EXPECT_EQ(registrar.pairs, expected);
    }
}

TEST(module_replacements, stops_at_the_first_failure) {
    for (int fail_at = 0; fail_at < 5; ++fail_at) {
        SCOPED_TRACE(fail_at);
        recording_registrar registrar;
        registrar.fail_at = fail_at;
        EXPECT_EQ(ATL::AddModuleReplacements(&registrar, sample_module(this_program())), E_OUTOFMEMORY);
        EXPECT_EQ(registrar.pairs.size(), static_cast<std::size_t>(fail_at));
    }
    recording_registrar registrar;
    EXPECT_EQ(ATL::AddModuleReplacements(nullptr, sample_module(this_program())), E_INVALIDARG);
    EXPECT_EQ(ATL::AddModuleReplacements(&registrar, sample_module(nullptr)), E_INVALIDARG);
    EXPECT_TRUE(registrar.pairs.empty());
}

// The kind of a module comes from its contents, whatever its name.
class executable_file : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::string path = m_dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string copy(const std::u16string& from, const std::string& name) {
        std::string path = m_dir.path() + "/" + name;
        std::filesystem::copy_file(to_utf8(from), path);
        return path;
    }

    // A 64-bit ELF header of the given type, with program headers of the given types after it.
    static std::vector<unsigned char> elf64(unsigned type, std::vector<Elf64_Word> segments,
                                            unsigned count_claimed) {
        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = static_cast<Elf64_Half>(type);
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof(Elf64_Phdr);
        header.e_phnum = static_cast<Elf64_Half>(count_claimed);
        std::vector<unsigned char> bytes(sizeof header);
        std::memcpy(bytes.data(), &header, sizeof header);
        for (Elf64_Word segment : segments) {
            Elf64_Phdr program_header{};
            program_header.p_type = segment;
            const auto* raw = reinterpret_cast<const unsigned char*>(&program_header);
            bytes.insert(bytes.end(), raw, raw + sizeof program_header);
        }
        return bytes;
    }
    static std::vector<unsigned char> elf32(unsigned type, std::vector<Elf32_Word> segments) {
        Elf32_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_type = static_cast<Elf32_Half>(type);
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof(Elf32_Phdr);
        header.e_phnum = static_cast<Elf32_Half>(segments.size());
        std::vector<unsigned char> bytes(sizeof header);
        std::memcpy(bytes.data(), &header, sizeof header);
        for (Elf32_Word segment : segments) {
            Elf32_Phdr program_header{};
            program_header.p_type = segment;
            const auto* raw = reinterpret_cast<const unsigned char*>(&program_header);
            bytes.insert(bytes.end(), raw, raw + sizeof program_header);
        }
        return bytes;
    }

    krx::testing::scratch_dir m_dir;
};

TEST_F(executable_file, decides_from_the_contents_not_the_name) {
    struct case_row {
        const char* name;
        std::string path;
        bool executable;
    };
    const std::vector<unsigned char> elf_header = elf64(ET_DYN, {PT_LOAD, PT_INTERP}, 2);
    const case_row cases[] = {
        {"this program named as a library", copy(file_of(this_program()), "program.so"), true},
        {"a shared object named as a program", copy(file_of(base_library()), "library"), false},
        {"fixed-address program", write("fixed", elf64(ET_EXEC, {}, 0)), true},
        {"position-independent program", write("pie", elf64(ET_DYN, {PT_PHDR, PT_INTERP, PT_LOAD}, 3)), true},
        {"shared object", write("shared.so", elf64(ET_DYN, {PT_LOAD, PT_DYNAMIC}, 2)), false},
        {"32-bit program", write("program32", elf32(ET_DYN, {PT_INTERP})), true},
        {"32-bit shared object", write("shared32.so", elf32(ET_DYN, {PT_LOAD})), false},
        {"relocatable object", write("object.o", elf64(ET_REL, {}, 0)), false},
        {"program headers past the end", write("short", elf64(ET_DYN, {PT_LOAD}, 40)), false},
        {"cut inside the header", write("cut", {elf_header.begin(), elf_header.begin() + 20}), false},
        {"script", write("script", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}), false},
        {"empty file", write("empty", {}), false},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        bool executable = !row.executable;
        ASSERT_EQ(krx::registration::is_executable_file(to_utf16(row.path).c_str(), executable), S_OK);
        EXPECT_EQ(executable, row.executable);
    }
    bool executable = true;
    EXPECT_EQ(krx::registration::is_executable_file(to_utf16(m_dir.path() + "/none").c_str(), executable),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

class class_registration : public ::testing::Test {
protected:
    void SetUp() override { registry_tree::clear_store(); }

    // Keys of other classes, which registering and unregistering the sample must leave alone.
    static void add_neighbours() {
        for (const char16_t* path :
             {u"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", u"Other.Class.1\\CLSID"}) {
            HKEY key = nullptr;
            ASSERT_EQ(
                RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
            const char16_t text[] = u"other";
            ASSERT_EQ(
                RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
                ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }

    static std::u16string class_key(std::u16string_view below = {}) {
        std::u16string path = u"CLSID\\" + std::u16string(registration_sample::clsid_text);
        if (!below.empty())
            path += u"\\" + std::u16string(below);
        return path;
    }

    // The entries the sample's program writes, for a module of the given path and kind.
    static void expect_registered(const std::u16string& module_value, const char16_t* server_key,
                                  const char16_t* other_server_key) {
        using namespace registration_sample;
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, progid, nullptr), text_value(friendly_name));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, (std::u16string(progid) + u"\\CLSID").c_str(), nullptr),
                  text_value(clsid_text));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, version_independent_progid, nullptr),
                  text_value(friendly_name));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT,
                             (std::u16string(version_independent_progid) + u"\\CLSID").c_str(), nullptr),
                  text_value(clsid_text));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT,
                             (std::u16string(version_independent_progid) + u"\\CurVer").c_str(), nullptr),
                  text_value(progid));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key().c_str(), nullptr), text_value(friendly_name));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key().c_str(), u"AppID"), text_value(app_id));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(u"ProgID").c_str(), nullptr), text_value(progid));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(u"VersionIndependentProgID").c_str(), nullptr),
                  text_value(version_independent_progid));
        EXPECT_TRUE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(u"Programmable").c_str()));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(server_key).c_str(), nullptr),
                  text_value(module_value));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(server_key).c_str(), u"ThreadingModel"),
                  text_value(u"free"));
        EXPECT_FALSE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(other_server_key).c_str()));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(u"TypeLib").c_str(), nullptr),
                  text_value(libid_text));
    }
};

TEST_F(class_registration, registers_and_unregisters_leaving_the_store_as_it_was) {
    struct case_row {
        const char* name;
        HMODULE module;
        bool quoted;
        const char16_t* server_key;
        const char16_t* other_server_key;
    };
    const case_row cases[] = {
        {"program", this_program(), true, u"LocalServer32", u"InprocServer32"},
        {"shared object", base_library(), false, u"InprocServer32", u"LocalServer32"},
    };
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        registry_tree::clear_store();
        add_neighbours();
        const auto before = registry_tree::export_store();
        const auto module = sample_module(row.module);
        ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                             registration_sample::program, TRUE),
                  S_OK);
        const std::u16string path = file_of(row.module);
        expect_registered(row.quoted ? u"\"" + path + u"\"" : path, row.server_key, row.other_server_key);

        ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                             registration_sample::program, FALSE),
                  S_OK);
        EXPECT_EQ(registry_tree::export_store(), before);
    }
}

TEST_F(class_registration, keeps_only_the_kept_keys_of_a_store_that_had_none) {
    const auto module = sample_module(base_library());
    // Unregistering a class that was never registered touches nothing.
    ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                         registration_sample::program, FALSE),
              S_OK);
    EXPECT_EQ(registry_tree::export_store(), (std::vector<std::string>{"HKLM", "HKU", "HKCU"}));

    ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                         registration_sample::program, TRUE),
              S_OK);
    ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                         registration_sample::program, FALSE),
              S_OK);
    // CLSID is marked keep; Software\Classes holds the class root.
    EXPECT_EQ(registry_tree::export_store(),
              (std::vector<std::string>{"HKLM", "HKLM\\Software", "HKLM\\Software\\Classes",
                                        "HKLM\\Software\\Classes\\CLSID", "HKU", "HKCU"}));
}

// Registering again replaces the class key with everything below it, and writes the other keys over.
TEST_F(class_registration, registering_again_replaces_the_class_key) {
    const auto module = sample_module(base_library());
    ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                         registration_sample::program, TRUE),
              S_OK);
    for (const std::u16string& stale : {class_key(u"Programmable\\Stale"), class_key(u"Stale"),
                                        std::u16string(registration_sample::progid) + u"\\Extra"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ASSERT_EQ(ATL::update_class_registry(module, registration_sample::class_name,
                                         registration_sample::program, TRUE),
              S_OK);
    EXPECT_FALSE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(u"Stale").c_str()));
    EXPECT_FALSE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(u"Programmable\\Stale").c_str()));
    EXPECT_TRUE(registry_tree::key_exists(
        HKEY_CLASSES_ROOT, (std::u16string(registration_sample::progid) + u"\\Extra").c_str()));
    expect_registered(file_of(base_library()), u"InprocServer32", u"LocalServer32");
}

TEST_F(class_registration, fails_without_a_class_name_or_a_module) {
    EXPECT_EQ(ATL::update_class_registry(sample_module(base_library()), nullptr, registration_sample::program,
                                         TRUE),
              E_INVALIDARG);
    EXPECT_EQ(ATL::update_class_registry(sample_module(nullptr), registration_sample::class_name,
                                         registration_sample::program, TRUE),
              E_INVALIDARG);
    EXPECT_EQ(registry_tree::export_store(), (std::vector<std::string>{"HKLM", "HKU", "HKCU"}));
}

// The class keys of the sample write what its hand-compiled program writes, and remove it all again.
TEST_F(class_registration, the_class_keys_write_what_the_compiled_program_writes) {
    using namespace registration_sample;
    const krx::modulekit::class_keys keys{.clsid = clsid_text,
                                          .progid = progid,
                                          .version_independent_progid = version_independent_progid,
                                          .threading_model = u"free",
                                          .app_id = true,
                                          .type_library = u"%MODULEGUID%"};
    add_neighbours();
    const auto before = registry_tree::export_store();
    const auto module = sample_module(base_library());
    ASSERT_EQ(ATL::update_class_registry(module, class_name, program, TRUE), S_OK);
    const auto by_program = registry_tree::export_store();
    ASSERT_EQ(ATL::update_class_registry(module, class_name, program, FALSE), S_OK);
    ASSERT_EQ(registry_tree::export_store(), before);

    ASSERT_EQ(krx::modulekit::update_class(module, class_name, keys, TRUE), S_OK);
    EXPECT_EQ(registry_tree::export_store(), by_program);
    expect_registered(file_of(base_library()), u"InprocServer32", u"LocalServer32");
    ASSERT_EQ(krx::modulekit::update_class(module, class_name, keys, FALSE), S_OK);
    EXPECT_EQ(registry_tree::export_store(), before);
}

// What each choice of the class keys writes, and what registering again over a stale key leaves.
TEST_F(class_registration, the_class_keys_choose_the_texts_appid_type_library_and_replacement) {
    using namespace registration_sample;
    struct case_row {
        const char* name;
        const char16_t* description;
        bool app_id;
        const char16_t* type_library;
        bool replace_class_key;
        const char16_t* text;     // of the ProgIDs and the class key
        const char16_t* type_lib; // TypeLib's text, null: no key
        bool stale_stays;
    };
    const case_row cases[] = {
        {"the friendly name, no AppID, no type library", nullptr, false, nullptr, true, friendly_name,
         nullptr, false},
        {"a description and a type library of its own", u"Sample Class", true,
         u"{11111111-2222-3333-4444-555555555555}", true, u"Sample Class",
         u"{11111111-2222-3333-4444-555555555555}", false},
        {"the module's type library, the class key kept", nullptr, true, u"%MODULEGUID%", false,
         friendly_name, libid_text, true},
    };
    const auto module = sample_module(base_library());
    const std::u16string class_path = class_key();
    const std::u16string stale = class_key(u"Stale");
    for (const case_row& row : cases) {
        SCOPED_TRACE(row.name);
        registry_tree::clear_store();
        const krx::modulekit::class_keys keys{.clsid = clsid_text,
                                              .progid = progid,
                                              .version_independent_progid = version_independent_progid,
                                              .threading_model = u"Both",
                                              .description = row.description,
                                              .app_id = row.app_id,
                                              .type_library = row.type_library,
                                              .replace_class_key = row.replace_class_key};
        ASSERT_EQ(krx::modulekit::update_class(module, class_name, keys, TRUE), S_OK);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(krx::modulekit::update_class(module, class_name, keys, TRUE), S_OK);

        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, progid, nullptr), text_value(row.text));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, version_independent_progid, nullptr), text_value(row.text));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_path.c_str(), nullptr), text_value(row.text));
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(u"InprocServer32").c_str(), u"ThreadingModel"),
                  text_value(u"Both"));
        EXPECT_TRUE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(u"Programmable").c_str()));
        if (row.app_id)
            EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_path.c_str(), u"AppID"), text_value(app_id));
        else
            EXPECT_FALSE(read_value(HKEY_CLASSES_ROOT, class_path.c_str(), u"AppID"));
        if (row.type_lib)
            EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, class_key(u"TypeLib").c_str(), nullptr),
                      text_value(row.type_lib));
        else
            EXPECT_FALSE(registry_tree::key_exists(HKEY_CLASSES_ROOT, class_key(u"TypeLib").c_str()));
        EXPECT_EQ(registry_tree::key_exists(HKEY_CLASSES_ROOT, stale.c_str()), row.stale_stays);
    }
}

// A module's DllRegisterServer and DllUnregisterServer, run by the registration tool, as an installation
// does; the class then activates through what was written.
TEST_F(class_registration, a_module_registers_through_the_tool_and_activates) {
    add_neighbours();
    const auto before = registry_tree::export_store();
    const std::string module = "modulekit_registration_sample.dll";

    auto registered = krx::testing::run_program("krxregsvr", {module});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
    const auto path = read_value(HKEY_CLASSES_ROOT, class_key(u"InprocServer32").c_str(), nullptr);
    ASSERT_TRUE(path);
    const std::u16string module_path(reinterpret_cast<const char16_t*>(path->bytes.data()),
                                     path->bytes.size() / 2 - 1);
    EXPECT_TRUE(ends_with(module_path, u"/modulekit_registration_sample.so")) << to_utf8(module_path);
    expect_registered(module_path, u"InprocServer32", u"LocalServer32");

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(registration_sample::version_independent_progid, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KrxRegistrationSample);
    IRegistrationSample* sample = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrationSample,
                               reinterpret_cast<void**>(&sample)),
              S_OK);
    LONG answer = 0;
    EXPECT_EQ(sample->Answer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
    sample->Release();

    auto unregistered = krx::testing::run_program("krxregsvr", {"-u", module});
    ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
    EXPECT_EQ(registry_tree::export_store(), before);
}

} // namespace
