#include <tuneboard/ui/testing/fake_unit.h>

#include <krx/ui/testing/fake_backend.h>
#include <krx/platform/library.h>
#include <win/library.h>
#include <win/text.h>
#include <krx/testing/build_file.h>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace tuneboard {
namespace {

using edit_configuration_fn = HRESULT (*)(HWND, const char*, IUnitConfigEx*);

// The symbols a shared object defines in its dynamic symbol table.
std::set<std::string> defined_dynamic_symbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
        for (std::size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
            if (symbols[s].st_shndx == SHN_UNDEF || symbols[s].st_name == 0)
                continue;
            names.insert(file.data() + strings.sh_offset + symbols[s].st_name);
        }
    }
    return names;
}

// The editor where pelc looks for it: "bin" of the install path, by the name it formats for a QX4XX unit
// of firmware 7.1.
class TuneboardEditorExport : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        std::filesystem::create_directories(std::filesystem::path(root) / "bin");
        std::filesystem::path link = std::filesystem::path(root) / "bin" / "Tuneboard-QX4XX-7.1.so";
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(KRX_EDITOR_LIBRARY, link);
        std::u16string name = krx::platform::to_utf16(root) + u"\\bin\\Tuneboard-QX4XX-7.1.dll";
        module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr) << krx::platform::to_utf8(krx::platform::last_load_error());
        edit = reinterpret_cast<edit_configuration_fn>(GetProcAddress(module, "EditConfiguration"));
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        if (module)
            FreeLibrary(module);
    }

    HMODULE module = nullptr;
    edit_configuration_fn edit = nullptr;
    testing::fake_unit unit;
};

TEST_F(TuneboardEditorExport, ExportsOnlyEditConfiguration) {
    EXPECT_EQ(defined_dynamic_symbols(KRX_EDITOR_LIBRARY), (std::set<std::string>{"EditConfiguration"}));
}

TEST_F(TuneboardEditorExport, MissingParamFileFailsBeforeAnyWindow) {
    krx::ui::testing::fake_backend ui;
    int dialogs = 0;
    ui.on_modal = [&](HWND) { ++dialogs; };
    unit.files[u"Other"] = "x";
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), DISP_E_EXCEPTION);
    EXPECT_EQ(testing::error_description(), u"File 'Param File' not found.");
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(unit.puts, 0);
}

TEST_F(TuneboardEditorExport, DrawsTheTransferDialogOnlyForABadLineAndTheEditorWindow) {
    struct row {
        const char* name;
        std::string text;
        std::vector<std::u16string> captions; // of the modal dialogs, in order
        HRESULT result;
    };
    const row rows[] = {
        {"good text, editor OK without a change",
         "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\n",
         {u"QX410L Configuration"},
         S_FALSE},
        {"bad line, Skip, editor OK",
         "Param File\nPARAM_MODEL_NUM#0 = 52:1:1:QX410L\nBOGUS#0 = 1\n",
         {u"Reading Text File", u"QX410L Configuration"},
         S_FALSE},
    };
    for (const row& r : rows) {
        krx::ui::testing::fake_backend ui;
        std::vector<std::u16string> captions;
        ui.on_modal = [&](HWND dialog) {
            captions.push_back(ui.text(dialog));
            ui.click(dialog, IDOK);
        };
        unit = {};
        unit.files[u"Param File"] = r.text;
        EXPECT_EQ(edit(nullptr, "Configuration", &unit), r.result) << r.name;
        EXPECT_EQ(captions, r.captions) << r.name;
        EXPECT_EQ(unit.puts, 0) << r.name;
    }
}

TEST_F(TuneboardEditorExport, CancelInTheTransferDialogStoresNothing) {
    krx::ui::testing::fake_backend ui;
    int dialogs = 0;
    ui.on_modal = [&](HWND dialog) {
        ++dialogs;
        ui.click(dialog, IDCANCEL);
    };
    unit.files[u"Param File"] = "Param File\nBOGUS#0 = 1\n";
    EXPECT_EQ(edit(nullptr, "Configuration", &unit), S_FALSE);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(unit.puts, 0);
}

} // namespace
} // namespace tuneboard
