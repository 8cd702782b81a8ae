// The insert-object wizard over UiTestPlugin's class UIs (items and folders) and a categories manager that
// answers a fixed list of classes, the user played by the fake backend.
#include <panekit/panekit.h>
#include <panekit/testing/ui_test_tree.h>
#include <krx/testing/build_file.h>

#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/comcat.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::ui::testing::fake_backend;
using namespace panekit_test;

constexpr int IDC_CLASSES = 1000;
constexpr int IDC_DESCRIPTION = 1003;
constexpr int IDC_SHOW_PAGES = 1012;
constexpr int IDC_NAME = 1013;

constexpr CLSID unknown_class = {
    0x7D3E0001, 0x2C4B, 0x4F11, {0x8A, 0x61, 0x0B, 0x72, 0x33, 0x50, 0x10, 0x01}};
constexpr CATID asked_category = {
    0x7D3E0101, 0x2C4B, 0x4F11, {0x8A, 0x61, 0x0B, 0x72, 0x33, 0x50, 0x11, 0x01}};

class class_list final : public krx::testing::notimpl<IEnumGUID> {
public:
    explicit class_list(std::vector<CLSID> ids, ULONG* batches) : m_ids(std::move(ids)), m_batches(batches) {}
    HRESULT QueryInterface(REFIID, void** result) override {
        *result = static_cast<IEnumGUID*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG left = --m_references;
        if (!left)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, GUID* out, ULONG* fetched) override {
        ++*m_batches;
        ULONG n = 0;
        while (n < count && m_next < m_ids.size())
            out[n++] = m_ids[m_next++];
        *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

private:
    ULONG m_references = 1;
    std::vector<CLSID> m_ids;
    std::size_t m_next = 0;
    ULONG* m_batches;
};

// The container's services: a categories manager over `ids`, or none.
class services final : public IServiceProvider, public krx::testing::notimpl<ICatInformation> {
public:
    bool has_manager = true;
    std::vector<CLSID> ids;
    ULONG batches = 0;
    std::vector<CATID> implemented_asked;

    HRESULT QueryInterface(REFIID, void** result) override {
        *result = static_cast<IServiceProvider*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT QueryService(REFGUID service, REFIID iid, void** result) override {
        *result = nullptr;
        if (!has_manager || !IsEqualGUID(service, CLSID_StdComponentCategoriesMgr) ||
            !IsEqualGUID(iid, IID_ICatInformation))
            return E_NOINTERFACE;
        *result = static_cast<ICatInformation*>(this);
        return S_OK;
    }
    HRESULT EnumClassesOfCategories(ULONG implemented, const CATID ids_implemented[], ULONG, const CATID[],
                                    IEnumGUID** result) override {
        implemented_asked.assign(ids_implemented, ids_implemented + implemented);
        *result = new class_list(ids, &batches);
        return S_OK;
    }
};

std::vector<std::u16string> first_cells(const std::vector<std::vector<std::u16string>>& rows) {
    std::vector<std::u16string> names;
    for (const auto& row : rows)
        names.push_back(row.empty() ? u"" : row[0]);
    return names;
}

class panekit_insert_wizard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16(KRX_UI_TEST_PLUGIN);
        ASSERT_EQ(RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(InitPanekit(), S_OK);
    }

    INSERTWIZARDINFO request() {
        return INSERTWIZARDINFO{nullptr, 0, nullptr, 0, &asked_category, 1, &container};
    }

    fake_backend ui;
    services container;
};

TEST_F(panekit_insert_wizard,
       lists_the_classes_with_a_class_ui_over_batches_and_finishes_with_the_chosen_one) {
    // Two batches of 16; the last class of the first batch has no class UI.
    container.ids.assign(18, unknown_class);
    container.ids[2] = CLSID_UiTestItem;
    container.ids[16] = CLSID_UiTestFolder;
    ui.on_sheet = [&](HWND sheet) {
        HWND page = krx::ui::sheet_page(sheet, 0);
        ASSERT_TRUE(page);
        EXPECT_EQ(ui.columns(page, IDC_CLASSES), (std::vector<std::u16string>{u"Name"}));
        EXPECT_EQ(first_cells(ui.rows(page, IDC_CLASSES)),
                  (std::vector<std::u16string>{u"UI test item", u"UI test folder"}));
        EXPECT_EQ(ui.check(page, IDC_SHOW_PAGES), BST_CHECKED);
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_SHOW_PAGES)));
        krx::ui::testing::pump();
        EXPECT_EQ(krx::ui::wizard_buttons(sheet), PSWIZB_DISABLEDFINISH);
        EXPECT_FALSE(krx::ui::press_button(sheet, PSBTN_FINISH)) << "finished with no class chosen";

        ui.choose(page, IDC_CLASSES, 1);
        EXPECT_EQ(ui.text(page, IDC_NAME), u"UI test folder");
        EXPECT_EQ(ui.text(page, IDC_DESCRIPTION), u"folder of the UI tests");
        krx::ui::testing::pump();
        EXPECT_EQ(krx::ui::wizard_buttons(sheet), PSWIZB_FINISH);
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_SHOW_PAGES)));
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_FINISH));
    };
    INSERTWIZARDINFO info = request();
    CLSID chosen = GUID_NULL;
    ui::IObjectProperties* properties = reinterpret_cast<ui::IObjectProperties*>(0x1);
    ASSERT_EQ(ObjectInsertWizard(&info, &chosen, &properties), S_OK);
    EXPECT_TRUE(IsEqualGUID(chosen, CLSID_UiTestFolder));
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(container.batches, 2u);
    ASSERT_EQ(container.implemented_asked.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(container.implemented_asked[0], asked_category));
    ASSERT_EQ(ui.sheets.size(), 1u);
    EXPECT_NE(ui.sheets[0].flags & PSH_WIZARD, 0u);
}

TEST_F(panekit_insert_wizard, without_a_categories_manager_the_list_is_empty_and_cancel_keeps_the_class) {
    container.has_manager = false;
    ui.on_sheet = [&](HWND sheet) {
        EXPECT_TRUE(ui.rows(krx::ui::sheet_page(sheet, 0), IDC_CLASSES).empty());
        krx::ui::testing::pump();
        EXPECT_EQ(krx::ui::wizard_buttons(sheet), PSWIZB_DISABLEDFINISH);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    INSERTWIZARDINFO info = request();
    CLSID chosen = unknown_class;
    EXPECT_EQ(ObjectInsertWizard(&info, &chosen, nullptr), S_FALSE);
    EXPECT_TRUE(IsEqualGUID(chosen, unknown_class));

    info.services = nullptr;
    EXPECT_EQ(ObjectInsertWizard(&info, &chosen, nullptr), E_POINTER);
    EXPECT_EQ(ObjectInsertWizard(nullptr, &chosen, nullptr), E_POINTER);
    info = request();
    EXPECT_EQ(ObjectInsertWizard(&info, nullptr, nullptr), E_POINTER);
}

} // namespace
