// The stored-configurations page of a XOLM node's sheet over an in-process node, the fake backend playing
// the user: the list read on every activation with its sizes and 12-hour local dates, the commands with
// their captions (new, delete, properties with rename, edit, backup, restore with the write options),
// whole configurations exported and imported through the configuration's IPersistStream and single files
// as raw bytes, and the column widths kept for the same user.
#include "plugin_fakes.h"

#include <krx/testing/scratch.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <panekit/testing/sheet.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/objidl.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>
#include <xolm/xolm.h>
#include <xolm/testing/xolm_notimpl.h>
#include <krx/testing/build_file.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pelc_testing;

constexpr int IDC_CONFIGS_LIST = 1863, IDC_NEW = 1891, IDC_DELETE = 1892, IDC_EXPORT = 1893,
              IDC_IMPORT = 1894, IDC_BACKUP = 1895, IDC_RESTORE = 1896, IDC_EDIT = 1897,
              IDC_PROPERTIES = 1898;
constexpr int IDC_NEW_NAME = 1405, IDC_WRITE_FLASH = 1990, IDC_WRITE_BASE = 1991;
constexpr int IDC_CONFIG_NAME = 1405, IDC_CONFIG_FILES = 1907, IDC_CONFIG_TOTAL = 1905,
              IDC_FILE_EXPORT = 1970, IDC_FILE_IMPORT = 1969, IDC_CONFIG_CREATED = 1906,
              IDC_CONFIG_ACCESSED = 1823, IDC_CONFIG_MODIFIED = 1824;

WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

// One stored configuration of the node: its files, times and transfers, and its bytes as IPersistStream
// writes them (each file: its name, a zero, four size bytes, the data).
class stored_config : public CComObjectRootEx<CComMultiThreadModel>,
                      public krx::testing::notimpl<IUnitConfigEx>,
                      public krx::testing::notimpl<IPersistStream> {
public:
    BEGIN_COM_MAP(stored_config)
    COM_INTERFACE_ENTRY(IUnitConfig)
    COM_INTERFACE_ENTRY(IUnitConfigEx)
    COM_INTERFACE_ENTRY(IPersistStream)
    END_COM_MAP()

    std::u16string name;
    std::vector<std::pair<std::u16string, std::string>> files;
    SYSTEMTIME created{}, modified{}, accessed{};
    std::vector<std::string>* log = nullptr;
    bool legacy = true;

    std::string bytes() const {
        std::string out;
        for (const auto& [file, data] : files) {
            out += narrow(file);
            out.push_back('\0');
            const auto size = static_cast<std::uint32_t>(data.size());
            out.append(reinterpret_cast<const char*>(&size), 4);
            out += data;
        }
        return out;
    }

    HRESULT GetInfo(UNITCONFIG_INFO* info) override {
        *info = UNITCONFIG_INFO{};
        info->Name = task_text(name);
        info->Count = static_cast<ULONG>(files.size());
        info->Items = static_cast<UNITCONFIG_FILE_INFO*>(
            CoTaskMemAlloc(sizeof(UNITCONFIG_FILE_INFO) * (files.size() + 1)));
        for (std::size_t i = 0; i < files.size(); ++i)
            info->Items[i] = {static_cast<ULONG>(files[i].second.size()), task_text(files[i].first)};
        info->Created = created;
        info->ReadTime = modified;
        info->SyncTime = accessed;
        return S_OK;
    }
    HRESULT GetFile(LPCWSTR wanted, UNITCONFIG_FILE* file) override {
        for (const auto& [file_name, data] : files)
            if (file_name == wanted) {
                file->Size = static_cast<ULONG>(data.size());
                file->Name = task_text(file_name);
                file->Data = static_cast<BYTE*>(CoTaskMemAlloc(data.size() + 1));
                std::copy(data.begin(), data.end(), file->Data);
                log->push_back("get " + narrow(wanted));
                return S_OK;
            }
        return refuse(u"No such file.", E_INVALIDARG);
    }
    HRESULT PutFile(LPCWSTR wanted, const UNITCONFIG_FILE* file) override {
        for (auto& [file_name, data] : files)
            if (file_name == wanted) {
                data.assign(reinterpret_cast<const char*>(file->Data), file->Size);
                log->push_back("put " + narrow(wanted) + " " + std::to_string(file->Size));
                return S_OK;
            }
        return refuse(u"No such file.", E_INVALIDARG);
    }
    HRESULT ReadFromUnit(ICallProgress* progress, ITask2** task) override {
        log->push_back("backup " + narrow(name));
        *task = nullptr;
        progress->OnComplete(S_OK);
        return S_OK;
    }
    HRESULT GetFirmwareVersion(LONG* version) override {
        *version = 7 << 16 | 1;
        return S_OK;
    }
    HRESULT GetModelName(LPWSTR* model) override {
        *model = task_text(u"QX4XX");
        return S_OK;
    }
    HRESULT IsLegacyUnit() override { return legacy ? S_OK : S_FALSE; }
    HRESULT WriteToUnitEx(LONG flags, ICallProgress* progress, ITask2** task) override {
        log->push_back("restore " + narrow(name) + " " + std::to_string(flags));
        *task = nullptr;
        progress->OnComplete(S_OK);
        return S_OK;
    }

    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        std::string read;
        char chunk[256];
        for (ULONG done = 1; done != 0;) {
            if (FAILED(stream->Read(chunk, sizeof chunk, &done)))
                return E_FAIL;
            read.append(chunk, done);
        }
        std::vector<std::pair<std::u16string, std::string>> loaded;
        for (std::size_t at = 0; at < read.size();) {
            const std::size_t end = read.find('\0', at);
            if (end == std::string::npos || end + 5 > read.size())
                return refuse(u"The configuration cannot be read.", E_FAIL);
            std::uint32_t size = 0;
            std::copy_n(read.data() + end + 1, 4, reinterpret_cast<char*>(&size));
            if (end + 5 + size > read.size())
                return refuse(u"The configuration cannot be read.", E_FAIL);
            const std::string file = read.substr(at, end - at);
            loaded.emplace_back(std::u16string(file.begin(), file.end()), read.substr(end + 5, size));
            at = end + 5 + size;
        }
        files = std::move(loaded);
        log->push_back("load " + narrow(name));
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL clear) override {
        const std::string out = bytes();
        ULONG done = 0;
        log->push_back("save " + narrow(name) + (clear ? " clear" : ""));
        return stream->Write(out.data(), static_cast<ULONG>(out.size()), &done);
    }
};

// A node with stored configurations, in the server's order.
class configs_node : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::notimpl<IXolmX>,
                     public krx::testing::notimpl<IUnitConfigs> {
public:
    BEGIN_COM_MAP(configs_node)
    COM_INTERFACE_ENTRY(IXolmX)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    END_COM_MAP()

    std::vector<com_ptr<stored_config>> configs;
    std::vector<std::string> log;
    int listings = 0;

    stored_config& add(const std::u16string& name, std::vector<std::pair<std::u16string, std::string>> files,
                       SYSTEMTIME modified = at(2006, 3, 7, 14, 5)) {
        auto made = make_object<stored_config>();
        made->name = name;
        made->files = std::move(files);
        made->created = at(2006, 1, 2, 3, 4);
        made->modified = modified;
        made->accessed = at(2006, 3, 8, 0, 30);
        made->log = &log;
        configs.push_back(made);
        return *made;
    }
    stored_config* find(const std::u16string& name) {
        for (auto& c : configs)
            if (c->name == name)
                return c.get();
        return nullptr;
    }
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> all;
        for (const auto& c : configs)
            all.push_back(c->name);
        return all;
    }

    HRESULT GetConfigurations(ULONG* count, UNITCONFIG_INFO** items) override {
        ++listings;
        *count = static_cast<ULONG>(configs.size());
        *items =
            static_cast<UNITCONFIG_INFO*>(CoTaskMemAlloc(sizeof(UNITCONFIG_INFO) * (configs.size() + 1)));
        for (std::size_t i = 0; i < configs.size(); ++i)
            configs[i]->GetInfo(&(*items)[i]);
        return S_OK;
    }
    HRESULT OpenConfiguration(LPCWSTR name, IUnitConfig** out) override {
        if (stored_config* c = find(name)) {
            *out = c;
            c->AddRef();
            return S_OK;
        }
        return refuse(u"The specified configuration does not exsist.", E_INVALIDARG);
    }
    HRESULT CreateConfiguration(LPCWSTR name, IUnitConfig** out) override {
        if (find(name))
            return refuse(u"The specified configuration already exists", E_INVALIDARG);
        log.push_back("create " + narrow(name));
        stored_config& made = add(name, {{u"Param File", "P"}});
        *out = &made;
        made.AddRef();
        return S_OK;
    }
    HRESULT RenameConfiguration(LPCWSTR from, LPCWSTR to) override {
        if (find(to))
            return refuse(u"The specified configuration already exists", E_INVALIDARG);
        stored_config* c = find(from);
        if (!c)
            return refuse(u"The specified configuration does not exsist.", E_INVALIDARG);
        log.push_back("rename " + narrow(from) + " " + narrow(to));
        c->name = to;
        return S_OK;
    }
    HRESULT DeleteConfiguration(LPCWSTR name) override {
        log.push_back("delete " + narrow(name));
        std::erase_if(configs, [&](const com_ptr<stored_config>& c) { return c->name == name; });
        return S_OK;
    }

    HRESULT ReadStatus(XOLMSTATUS* out) override {
        *out = XOLMSTATUS{};
        out->Type = 10;
        out->Data.Name = task_text(u"Hub 3");
        return S_OK;
    }
};

class pelc_stored_configurations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        zone("UTC");
        ASSERT_EQ(node_part.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(node.get())), S_OK);
        node->add(u"Alpha", {{u"Param File", "abc"}, {u"Notes", "12345"}});
        // 'F': the stand-in editor, where an install path has one, refuses it.
        node->add(u"Beta", {{u"Param File", "F"}}, at(2006, 3, 7, 0, 30));
        node->add(u"Gamma", {{u"Param File", ""}}, at(2006, 3, 7, 12, 0));
    }

    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

    // The configurations page of a fresh sheet with the user's part played by play.
    void show(const std::function<void(HWND sheet, HWND page)>& play) {
        com_ptr<ui::IObjectProperties> p;
        ASSERT_EQ(
            node_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
            S_OK);
        ASSERT_EQ(p->Revert(), S_OK);
        // A configuration's own sheet, opened from the page, is played by config_sheet.
        int depth = 0;
        ui.on_sheet = [&](HWND sheet) {
            if (depth++ > 0) {
                if (config_sheet)
                    config_sheet(sheet);
            } else {
                EXPECT_TRUE(krx::ui::select_page(sheet, 1));
                play(sheet, krx::ui::sheet_page(sheet, 1));
                krx::ui::press_button(sheet, PSBTN_CANCEL);
            }
            --depth;
        };
        panekit::testing::show_sheet(p.get(), 2, u"Hub 3 Properties");
        ui.on_sheet = nullptr;
    }

    // Selects the configuration's row and presses the button.
    void command(HWND page, const std::u16string& name, int button) {
        const auto rows = ui.rows(page, IDC_CONFIGS_LIST);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].at(0) == name)
                ui.choose(page, IDC_CONFIGS_LIST, static_cast<int>(i));
        ui.click(page, button);
    }

    std::vector<std::u16string> listed(HWND page) {
        std::vector<std::u16string> names;
        for (const auto& row : ui.rows(page, IDC_CONFIGS_LIST))
            names.push_back(row.at(0));
        return names;
    }

    std::vector<std::u16string> boxes() {
        std::vector<std::u16string> shown;
        for (const auto& b : ui.boxes)
            shown.push_back(b.caption + u": " + b.text);
        ui.boxes.clear();
        return shown;
    }

    krx::ui::testing::fake_backend ui;
    std::function<void(HWND sheet)> config_sheet;
    com_ptr<configs_node> node = make_object<configs_node>();
    part node_part;
};

TEST_F(pelc_stored_configurations,
       the_list_is_read_on_every_activation_with_sizes_and_local_twelve_hour_dates) {
    const struct {
        const char* tz;
        std::vector<std::u16string> modified;
    } zones[] = {
        {"UTC", {u"3/7/2006 2:05PM", u"3/7/2006 12:30AM", u"3/7/2006 12:00PM"}},
        {"EST5", {u"3/7/2006 9:05AM", u"3/6/2006 7:30PM", u"3/7/2006 7:00AM"}},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        zone(z.tz);
        show([&](HWND sheet, HWND page) {
            EXPECT_EQ(ui.columns(page, IDC_CONFIGS_LIST),
                      (std::vector<std::u16string>{u"Name", u"Size", u"Modified"}));
            const auto rows = ui.rows(page, IDC_CONFIGS_LIST);
            ASSERT_EQ(rows.size(), 3u);
            std::vector<std::u16string> sizes, modified;
            for (const auto& row : rows) {
                sizes.push_back(row.at(1));
                modified.push_back(row.at(2));
            }
            EXPECT_EQ(sizes, (std::vector<std::u16string>{u"8", u"1", u"0"})) << "the files' sizes summed";
            EXPECT_EQ(modified, z.modified);
            // Nothing selected: only New acts, and the others do nothing.
            for (int id :
                 {IDC_DELETE, IDC_PROPERTIES, IDC_EDIT, IDC_BACKUP, IDC_RESTORE, IDC_IMPORT, IDC_EXPORT}) {
                EXPECT_FALSE(ui.enabled(GetDlgItem(page, id))) << id;
                ui.click(page, id);
            }
            EXPECT_TRUE(ui.enabled(GetDlgItem(page, IDC_NEW)));
            EXPECT_TRUE(node->log.empty());
            EXPECT_TRUE(ui.boxes.empty());
            ui.choose(page, IDC_CONFIGS_LIST, 1);
            EXPECT_TRUE(ui.enabled(GetDlgItem(page, IDC_RESTORE)));
            // Another page and back: the list is read again.
            node->add(u"Delta", {});
            const int listings = node->listings;
            EXPECT_TRUE(krx::ui::select_page(sheet, 0));
            EXPECT_TRUE(krx::ui::select_page(sheet, 1));
            EXPECT_EQ(node->listings, listings + 1);
            EXPECT_EQ(listed(page), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma", u"Delta"}));
        });
        node->configs.pop_back();
    }
}

TEST_F(pelc_stored_configurations,
       commands_create_delete_rename_and_show_their_failures_under_their_captions) {
    show([&](HWND, HWND page) {
        // New: "unnamed" preset; the second time the server's refusal.
        std::u16string preset;
        ui.on_modal = [&](HWND dialog) {
            preset = ui.text(dialog, IDC_NEW_NAME);
            ui.click(dialog, IDOK);
        };
        ui.click(page, IDC_NEW);
        ui.click(page, IDC_NEW);
        EXPECT_EQ(preset, u"unnamed");
        EXPECT_EQ(boxes(), (std::vector<std::u16string>{
                               u"New Config Failure: The specified configuration already exists"}));
        ui.on_modal = [&](HWND dialog) {
            ui.type(dialog, IDC_NEW_NAME, u"Night");
            ui.click(dialog, IDOK);
        };
        ui.click(page, IDC_NEW);
        EXPECT_EQ(listed(page),
                  (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma", u"unnamed", u"Night"}));

        // Delete asks first; No deletes nothing.
        ui.box_answers = {IDNO};
        command(page, u"unnamed", IDC_DELETE);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, u"Confirm Delete");
        EXPECT_EQ(ui.boxes[0].text, u"You are about to delete the selected configuration.\nAre you sure?");
        ui.boxes.clear();
        ui.box_answers = {IDYES};
        command(page, u"unnamed", IDC_DELETE);
        boxes();
        EXPECT_EQ(listed(page), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma", u"Night"}));

        // Properties: the configuration's sheet; only OK with a new name renames.
        struct step {
            const char16_t* typed; // null: the name left
            bool ok;
        };
        std::vector<std::u16string> shown;
        for (const step& s : {step{nullptr, true}, step{u"Dusk", false}, step{u"Dusk", true}}) {
            config_sheet = [&](HWND sheet) {
                HWND general = krx::ui::sheet_page(sheet, 0);
                shown = {ui.text(general, IDC_CONFIG_NAME), ui.text(general, IDC_CONFIG_TOTAL),
                         ui.text(general, IDC_CONFIG_CREATED), ui.text(general, IDC_CONFIG_ACCESSED),
                         ui.text(general, IDC_CONFIG_MODIFIED)};
                if (s.typed)
                    ui.type(general, IDC_CONFIG_NAME, s.typed);
                krx::ui::press_button(sheet, s.ok ? PSBTN_OK : PSBTN_CANCEL);
            };
            command(page, u"Night", IDC_PROPERTIES);
        }
        EXPECT_EQ(ui.sheets.back().caption, u"Configuration File Properties");
        EXPECT_TRUE(ui.sheets.back().flags & PSH_NOAPPLYNOW);
        EXPECT_EQ(shown, (std::vector<std::u16string>{u"Night", u"1", u"1/2/2006 3:04AM", u"3/8/2006 12:30AM",
                                                      u"3/7/2006 2:05PM"}));
        EXPECT_EQ(listed(page), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma", u"Dusk"}));
        // A name the server refuses: its text in the box.
        config_sheet = [&](HWND sheet) {
            ui.type(krx::ui::sheet_page(sheet, 0), IDC_CONFIG_NAME, u"Alpha");
            krx::ui::press_button(sheet, PSBTN_OK);
        };
        command(page, u"Dusk", IDC_PROPERTIES);
        EXPECT_EQ(boxes(), (std::vector<std::u16string>{
                               u"Config Properties Failure: The specified configuration already exists"}));

        // Edit without an install path: the loader's failure under the command's caption.
        command(page, u"Beta", IDC_EDIT);
        const auto shown_boxes = boxes();
        ASSERT_EQ(shown_boxes.size(), 1u);
        EXPECT_EQ(narrow(shown_boxes[0]).rfind("Edit Config Failure: ", 0), 0u) << narrow(shown_boxes[0]);

        // A configuration that went meanwhile: the server's text.
        node->configs.erase(node->configs.begin());
        command(page, u"Alpha", IDC_BACKUP);
        EXPECT_EQ(boxes(), (std::vector<std::u16string>{
                               u"Backup Config Failure: The specified configuration does not exsist."}));
    });
    // An editor that an earlier case's install path gives reads the file it refuses.
    std::erase(node->log, "get Param File");
    EXPECT_EQ(node->log, (std::vector<std::string>{"create unnamed", "create Night", "delete unnamed",
                                                   "rename Night Dusk"}));
}

TEST_F(pelc_stored_configurations, backup_and_restore_run_the_transfer_with_the_chosen_write_options) {
    const struct {
        bool legacy;
        bool flash, base; // ticked by the operator
        bool ok;
        const char* sent; // what reached the unit, or none
    } cases[] = {
        {true, false, false, true, "restore Beta 0"}, {true, true, false, true, "restore Beta 1"},
        {true, false, true, true, "restore Beta 2"},  {true, true, true, true, "restore Beta 3"},
        {false, true, false, true, "restore Beta 1"}, {true, true, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.legacy ? "legacy " : "") + (c.flash ? "flash " : "") +
                     (c.base ? "base " : "") + (c.ok ? "OK" : "Cancel"));
        node->find(u"Beta")->legacy = c.legacy;
        node->log.clear();
        bool base_enabled = false, flash_shown = true, base_shown = true;
        show([&](HWND, HWND page) {
            ui.on_modal = [&](HWND dialog) {
                EXPECT_EQ(ui.text(dialog), u"Configuration Write Options");
                base_enabled = ui.enabled(GetDlgItem(dialog, IDC_WRITE_BASE));
                flash_shown = ui.check(dialog, IDC_WRITE_FLASH) == BST_CHECKED;
                base_shown = ui.check(dialog, IDC_WRITE_BASE) == BST_CHECKED;
                if (c.flash)
                    ui.click(dialog, IDC_WRITE_FLASH);
                if (c.base && base_enabled)
                    ui.click(dialog, IDC_WRITE_BASE);
                ui.click(dialog, c.ok ? IDOK : IDCANCEL);
            };
            const int listings = node->listings;
            command(page, u"Beta", IDC_RESTORE);
            EXPECT_EQ(node->listings, listings + 1) << "the list is read again either way";
            ui.on_modal = nullptr;
        });
        EXPECT_EQ(base_enabled, c.legacy);
        EXPECT_FALSE(flash_shown);
        EXPECT_FALSE(base_shown);
        EXPECT_EQ(node->log, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        EXPECT_TRUE(ui.boxes.empty());
    }

    node->log.clear();
    show([&](HWND, HWND page) {
        const int listings = node->listings;
        command(page, u"Alpha", IDC_BACKUP);
        EXPECT_EQ(node->listings, listings + 1);
    });
    EXPECT_EQ(node->log, (std::vector<std::string>{"backup Alpha"}));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(pelc_stored_configurations, configurations_and_files_go_to_files_and_back_as_raw_bytes) {
    krx::testing::scratch_dir folder("pelc-configs");
    const auto path = [&](const char* name) { return folder.path() + "/" + name; };
    const auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    const auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    stored_config& alpha = *node->find(u"Alpha");
    alpha.files[1].second = std::string("line\r\nnext\nNUL\0 and \xFF", 22);
    const std::string alpha_bytes = alpha.bytes();

    show([&](HWND, HWND page) {
        // The whole configuration, through its IPersistStream.
        ui.file_answers = {wide(path("alpha.tarnwick-modem-config"))};
        command(page, u"Alpha", IDC_EXPORT);
        ASSERT_FALSE(ui.files.empty());
        EXPECT_TRUE(ui.files.back().save);
        EXPECT_EQ(ui.files.back().extension, u"tarnwick-modem-config");
        EXPECT_TRUE(ui.files.back().flags & OFN_OVERWRITEPROMPT);
        ui.file_answers = {wide(path("alpha.tarnwick-modem-config"))};
        command(page, u"Beta", IDC_IMPORT);
        // Leaving the chooser does nothing.
        command(page, u"Beta", IDC_IMPORT);
        // A file that is no configuration: the server's text, the configuration as it was.
        std::ofstream(path("broken.tarnwick-modem-config"), std::ios::binary) << "junk";
        ui.file_answers = {wide(path("broken.tarnwick-modem-config"))};
        command(page, u"Beta", IDC_IMPORT);

        // One file of it, exported and imported as its bytes.
        config_sheet = [&](HWND sheet) {
            HWND general = krx::ui::sheet_page(sheet, 0);
            EXPECT_EQ(ui.rows(general, IDC_CONFIG_FILES),
                      (std::vector<std::vector<std::u16string>>{{u"Param File", u"3 bytes"},
                                                                {u"Notes", u"22 bytes"}}));
            EXPECT_FALSE(ui.enabled(GetDlgItem(general, IDC_FILE_EXPORT))) << "no file chosen yet";
            ui.choose(general, IDC_CONFIG_FILES, 1);
            EXPECT_TRUE(ui.enabled(GetDlgItem(general, IDC_FILE_EXPORT)));
            ui.file_answers = {wide(path("notes.txt"))};
            ui.click(general, IDC_FILE_EXPORT);
            std::ofstream(path("empty.txt"), std::ios::binary).flush();
            ui.choose(general, IDC_CONFIG_FILES, 0);
            ui.file_answers = {wide(path("empty.txt"))};
            ui.click(general, IDC_FILE_IMPORT);
            EXPECT_EQ(ui.rows(general, IDC_CONFIG_FILES).at(0).at(1), u"0 bytes") << "the page read again";
            ui.file_answers = {wide(path("missing.txt"))};
            ui.choose(general, IDC_CONFIG_FILES, 0);
            ui.click(general, IDC_FILE_IMPORT);
            krx::ui::press_button(sheet, PSBTN_CANCEL);
        };
        command(page, u"Alpha", IDC_PROPERTIES);
    });
    EXPECT_EQ(read(path("alpha.tarnwick-modem-config")), alpha_bytes) << "what the server's Save wrote";
    stored_config& beta = *node->find(u"Beta");
    ASSERT_EQ(beta.files.size(), 2u) << "Beta took Alpha's content";
    EXPECT_EQ(beta.files[1].second, std::string("line\r\nnext\nNUL\0 and \xFF", 22));
    EXPECT_EQ(read(path("notes.txt")), std::string("line\r\nnext\nNUL\0 and \xFF", 22));
    EXPECT_EQ(alpha.files[0].second, "") << "an empty file stored";
    EXPECT_EQ(node->log,
              (std::vector<std::string>{"save Alpha", "load Beta", "get Notes", "put Param File 0"}));
    std::vector<std::u16string> captions;
    for (const auto& b : ui.boxes)
        captions.push_back(b.caption + u": " + b.text);
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0], u"Import Config Failure: The configuration cannot be read.");
    EXPECT_EQ(narrow(captions[1]).rfind("Import Failure: ", 0), 0u) << narrow(captions[1]);
}

TEST_F(pelc_stored_configurations, column_widths_are_kept_for_the_next_opening_by_the_same_user) {
    // No widths kept yet (an earlier run in this process may have left some).
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0\\pelc\\configs_page");
    std::vector<int> first, second;
    const auto widths = [&](HWND page) {
        std::vector<int> shown;
        for (int i = 0; i < 3; ++i)
            shown.push_back(
                static_cast<int>(SendDlgItemMessageW(page, IDC_CONFIGS_LIST, LVM_GETCOLUMNWIDTH, i, 0)));
        return shown;
    };
    show([&](HWND, HWND page) {
        first = widths(page);
        SendDlgItemMessageW(page, IDC_CONFIGS_LIST, LVM_SETCOLUMNWIDTH, 0, 200);
        SendDlgItemMessageW(page, IDC_CONFIGS_LIST, LVM_SETCOLUMNWIDTH, 2, 90);
    });
    show([&](HWND, HWND page) { second = widths(page); });
    EXPECT_EQ(first, (std::vector<int>{128, 64, 64}));
    EXPECT_EQ(second, (std::vector<int>{200, 64, 90}));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0\\pelc\\configs_page", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExW(key, u"NameColumnWidth", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 200u);
    RegCloseKey(key);
}

} // namespace
