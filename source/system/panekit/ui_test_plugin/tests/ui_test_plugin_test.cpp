// UiTestPlugin's parts over in-process stand-ins of UiTestTree's objects, the user played by the fake
// backend.
#include <panekit/panekit.h>
#include <panekit/testing/ui_test_tree.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <krx/testing/stub_moniker.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/fake_security.h>
#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <win/aclui.h>
#include <win/atlcom.h>
#include <win/error.h>
#include <win/message.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::ui::testing::fake_backend;
using krx::ui::testing::fake_security;
using namespace panekit_test;
namespace page_ids = krx::ui::security_page;

class name_moniker final : public krx::testing::stub_moniker<IMoniker> {
public:
    explicit name_moniker(std::u16string name) : m_name(std::move(name)) {}
    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IMoniker))
            return E_NOINTERFACE;
        *result = static_cast<IMoniker*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (!left)
            delete this;
        return left;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        return krx::testing::display_text(u"uitest:" + m_name, text);
    }

private:
    ULONG m_references = 1;
    std::u16string m_name;
};

// An item as UiTestTree makes it: its class, its moniker, its descriptor kept as given and its alarm
// count, set through its own IAlarmStatusEvents (a negative one refused with a text).
class test_item : public CComObjectRootEx<CComSingleThreadModel>,
                  public IPersist,
                  public IMonikerSource,
                  public krx::testing::notimpl<ISecureObject2>,
                  public krx::testing::notimpl<IAlarmStatus>,
                  public IAlarmStatusEvents {
public:
    BEGIN_COM_MAP(test_item)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(ISecureObject2)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IAlarmStatusEvents)
    END_COM_MAP()

    std::u16string name = u"alpha";
    std::vector<BYTE> descriptor;
    int writes = 0;
    HRESULT write_answer = S_OK;
    LONG alarms = 2;
    int count_writes = 0;

    HRESULT GetAlarmCount(LONG* count) override {
        *count = alarms;
        return S_OK;
    }
    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        ++count_writes;
        if (count < 0) {
            com_ptr<ICreateErrorInfo> info;
            CreateErrorInfo(info.put());
            info->SetDescription(u"Negative counts are refused here.");
            SetErrorInfo(0, info.as<IErrorInfo>().get());
            return E_INVALIDARG;
        }
        alarms = count;
        return S_OK;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_UiTestItem;
        return S_OK;
    }
    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = new name_moniker(name);
        return S_OK;
    }
    HRESULT GetSecurity(SECURITY_INFORMATION, BYTE* buffer, ULONG size, ULONG* needed) override {
        if (needed)
            *needed = static_cast<ULONG>(descriptor.size());
        if (size < descriptor.size())
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::copy(descriptor.begin(), descriptor.end(), buffer);
        return S_OK;
    }
    HRESULT SetSecurity(SECURITY_INFORMATION, BYTE* bytes, ULONG length, ULONG reserved) override {
        ++writes;
        if (reserved)
            return E_UNEXPECTED;
        if (FAILED(write_answer))
            return write_answer;
        descriptor.assign(bytes, bytes + length);
        return S_OK;
    }

    static com_ptr<test_item> make() {
        CComObject<test_item>* made = nullptr;
        CComObject<test_item>::CreateInstance(&made);
        return com_ptr<test_item>(made);
    }
};

// A folder or the service object: its class, no descriptor and no alarm count.
class test_container : public CComObjectRootEx<CComSingleThreadModel>, public IPersist {
public:
    BEGIN_COM_MAP(test_container)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    CLSID class_id = CLSID_UiTestFolder;
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = class_id;
        return S_OK;
    }
};

class window_owner final : public ui::IWindow {
public:
    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, ui::IID_IWindow))
            return E_NOINTERFACE;
        *result = static_cast<ui::IWindow*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetWindow(HWND* window) override {
        *window = nullptr;
        return S_OK;
    }
};

// A self-relative descriptor whose DACL grants mask to the SID.
std::vector<BYTE> granting(const char16_t* sid_text, ACCESS_MASK mask) {
    fake_security holder;
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(sid_text, &sid));
    holder.grant(sid, mask);
    LocalFree(sid);
    return holder.descriptor;
}

// A self-relative descriptor whose DACL grants Read to count users (S-1-5-21-1-2-3-<1000 + i>).
std::vector<BYTE> granting_users(int count) {
    std::vector<PSID> sids(count);
    DWORD bytes = sizeof(ACL);
    for (int i = 0; i < count; ++i) {
        const std::u16string text = u"S-1-5-21-1-2-3-" + krx::platform::to_utf16(std::to_string(1000 + i));
        EXPECT_TRUE(ConvertStringSidToSidW(text.c_str(), &sids[i]));
        bytes += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sids[i]);
    }
    std::vector<BYTE> acl((bytes + 3) & ~3u);
    InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION);
    for (PSID sid : sids) {
        AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, 0x1, sid);
        LocalFree(sid);
    }
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
    DWORD size = GetSecurityDescriptorLength(&absolute);
    std::vector<BYTE> relative(size);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &size));
    return relative;
}

// The entries of a self-relative descriptor's DACL, read as the editor's fake reads them.
std::vector<fake_security::entry> entries_of(const std::vector<BYTE>& descriptor) {
    fake_security reader;
    reader.descriptor = descriptor;
    return reader.entries();
}

class ui_test_plugin : public ::testing::Test {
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

    fake_backend ui;
    window_owner owner;
};

// The item's permissions read the object's descriptor and write the edited one back through
// ISecureObject2, which the next sheet shows.
TEST_F(ui_test_plugin, the_security_page_writes_the_items_descriptor_and_reads_it_back) {
    auto item = test_item::make();
    item->descriptor = granting(u"S-1-1-0", 0x1);
    constexpr int security_page = 2; // after the plug-in's own two

    com_ptr<ISecurityInformation> security;
    ASSERT_EQ(QueryInstanceUI(item->GetUnknown(), IID_ISecurityInformation, security.put_void()), S_OK);
    SI_OBJECT_INFO information{};
    ASSERT_EQ(security->GetObjectInformation(&information), S_OK);
    EXPECT_EQ(std::u16string(information.pszObjectName), u"alpha");
    EXPECT_EQ(information.dwFlags, SI_EDIT_PERMS);
    security.reset();

    // Everyone's Read shown; the user adds Write and the descriptor goes to the object on OK.
    ui.on_sheet = [&](HWND sheet) {
        ASSERT_EQ(krx::ui::page_count(sheet), security_page + 1);
        EXPECT_EQ(krx::ui::page_title(sheet, security_page), u"Security");
        ASSERT_TRUE(krx::ui::select_page(sheet, security_page));
        HWND page = krx::ui::sheet_page(sheet, security_page);
        EXPECT_EQ(ui.rows(page, page_ids::principals),
                  (std::vector<std::vector<std::u16string>>{{u"Everyone"}}));
        EXPECT_EQ(ui.rows(page, page_ids::rights),
                  (std::vector<std::vector<std::u16string>>{
                      {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write", u"", u""}}));
        ui.choose(page, page_ids::principals, 0);
        ui.choose(page, page_ids::rights, 2);
        ui.click(page, page_ids::allow);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_EQ(ObjectPropertySheet(&owner, item->GetUnknown()), S_OK);
    EXPECT_EQ(item->writes, 1);
    EXPECT_EQ(entries_of(item->descriptor),
              (std::vector<fake_security::entry>{{ACCESS_ALLOWED_ACE_TYPE, 0, 0x3, u"S-1-1-0"}}));

    // The next sheet shows what the object gave back.
    std::vector<std::vector<std::u16string>> shown;
    ui.on_sheet = [&](HWND sheet) {
        ASSERT_TRUE(krx::ui::select_page(sheet, security_page));
        HWND page = krx::ui::sheet_page(sheet, security_page);
        ui.choose(page, page_ids::principals, 0);
        shown = ui.rows(page, page_ids::rights);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_EQ(ObjectPropertySheet(&owner, item->GetUnknown()), S_OK);
    EXPECT_EQ(shown, (std::vector<std::vector<std::u16string>>{
                         {u"Full Control", u"", u""}, {u"Read", u"Yes", u""}, {u"Write", u"Yes", u""}}));
    EXPECT_EQ(item->writes, 1);
}

// The folder and the service object: named, of their kinds, without permissions or properties.
TEST_F(ui_test_plugin, containers_are_named_and_have_neither_permissions_nor_properties) {
    struct container {
        const CLSID* class_id;
        std::u16string kind;
        std::u16string name;
    };
    const container cases[] = {{&CLSID_UiTestFolder, u"folder", u"(unnamed)"},
                               {&CLSID_UiTestTree, u"tree", u"ui-test"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.kind));
        CComObject<test_container>* made = nullptr;
        ASSERT_EQ(CComObject<test_container>::CreateInstance(&made), S_OK);
        made->class_id = *c.class_id;
        com_ptr<IUnknown> object(made->GetUnknown());
        com_ptr<ui::IInformation> information;
        ASSERT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()), S_OK);
        WCHAR name[64] = {};
        ASSERT_EQ(information->QueryName(0, name, 64), S_OK);
        EXPECT_EQ(std::u16string(name), c.name);
        com_ptr<ui::IItemStatus> status;
        ASSERT_EQ(QueryInstanceUI(object.get(), ui::IID_IItemStatus, status.put_void()), S_OK);
        WCHAR kind[64] = {};
        ASSERT_EQ(status->GetColumnText(0, kind, 64), S_OK);
        EXPECT_EQ(std::u16string(kind), c.kind);
        com_ptr<IUnknown> none;
        EXPECT_EQ(QueryInstanceUI(object.get(), IID_ISecurityInformation, none.put_void()), E_NOINTERFACE);
        EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_ICreateObjectProperties, none.put_void()),
                  E_NOINTERFACE);
    }
}

constexpr int IDC_NAME = 201;
constexpr int IDC_KIND = 202;
constexpr int IDC_ALARMS = 211;

// The item's two pages: General shows its name and kind; Alarms keeps its tab for a count that does not
// read (a pop-up under the field), and Apply of a count the server refuses shows "Apply Failed" with the
// server's text and changes nothing; a good count is written on Apply.
TEST_F(ui_test_plugin, the_items_pages_show_a_value_error_and_the_servers_refusal_of_apply) {
    auto item = test_item::make();
    ui.on_sheet = [&](HWND sheet) {
        ASSERT_EQ(krx::ui::page_count(sheet), 3);
        EXPECT_EQ(krx::ui::page_title(sheet, 0), u"General");
        EXPECT_EQ(krx::ui::page_title(sheet, 1), u"Alarms");
        HWND general = krx::ui::sheet_page(sheet, 0);
        EXPECT_EQ(ui.text(general, IDC_NAME), u"alpha");
        EXPECT_EQ(ui.text(general, IDC_KIND), u"item");

        ASSERT_TRUE(krx::ui::select_page(sheet, 1));
        HWND alarms = krx::ui::sheet_page(sheet, 1);
        EXPECT_EQ(ui.text(alarms, IDC_ALARMS), u"2");
        ui.type(alarms, IDC_ALARMS, u"many");
        EXPECT_FALSE(krx::ui::select_page(sheet, 0));
        EXPECT_EQ(krx::ui::current_page(sheet), 1);
        ASSERT_FALSE(ui.help.empty());
        EXPECT_EQ(ui.help.back().command, HH_DISPLAY_TEXT_POPUP);
        EXPECT_FALSE(ui.help.back().text.empty());
        EXPECT_EQ(ui.focus(), GetDlgItem(alarms, IDC_ALARMS));

        ui.type(alarms, IDC_ALARMS, u"-1");
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_OK));
    };
    ASSERT_EQ(ObjectPropertySheet(&owner, item->GetUnknown()), S_OK);
    EXPECT_EQ(item->count_writes, 1);
    EXPECT_EQ(item->alarms, 2);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Apply Failed");
    EXPECT_NE(ui.boxes[0].text.find(u"Negative counts are refused here."), std::u16string::npos)
        << krx::platform::to_utf8(ui.boxes[0].text);

    ui.on_sheet = [&](HWND sheet) {
        ASSERT_TRUE(krx::ui::select_page(sheet, 1));
        HWND alarms = krx::ui::sheet_page(sheet, 1);
        ui.type(alarms, IDC_ALARMS, u"7");
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_APPLYNOW));
        EXPECT_EQ(item->alarms, 7);
        EXPECT_TRUE(krx::ui::press_button(sheet, PSBTN_CANCEL));
    };
    ASSERT_EQ(ObjectPropertySheet(&owner, item->GetUnknown()), S_OK);
    EXPECT_EQ(item->count_writes, 2);
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// What the object holds is outside input: none gives an empty descriptor, a damaged one is refused, and
// a refused write fails the editor's SetSecurity.
TEST_F(ui_test_plugin, the_permissions_give_an_empty_descriptor_refuse_a_damaged_one_and_pass_write_errors) {
    auto item = test_item::make();
    com_ptr<ISecurityInformation> security;
    ASSERT_EQ(QueryInstanceUI(item->GetUnknown(), IID_ISecurityInformation, security.put_void()), S_OK);

    PSECURITY_DESCRIPTOR given = nullptr;
    ASSERT_EQ(security->GetSecurity(DACL_SECURITY_INFORMATION, &given, FALSE), S_OK);
    ASSERT_TRUE(given);
    EXPECT_TRUE(IsValidSecurityDescriptor(given));
    BOOL present = TRUE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(given, &present, &dacl, &defaulted));
    EXPECT_FALSE(present);
    LocalFree(given);

    // A descriptor longer than the first read's buffer is read whole.
    item->descriptor = granting_users(40);
    ASSERT_GT(item->descriptor.size(), 1000u);
    ASSERT_EQ(security->GetSecurity(DACL_SECURITY_INFORMATION, &given, FALSE), S_OK);
    ASSERT_EQ(GetSecurityDescriptorLength(given), item->descriptor.size());
    EXPECT_EQ(
        std::vector<BYTE>(static_cast<BYTE*>(given), static_cast<BYTE*>(given) + item->descriptor.size()),
        item->descriptor);
    LocalFree(given);

    item->descriptor.assign(24, 0xFF);
    given = reinterpret_cast<PSECURITY_DESCRIPTOR>(0x1);
    EXPECT_TRUE(FAILED(security->GetSecurity(DACL_SECURITY_INFORMATION, &given, FALSE)));
    EXPECT_EQ(given, nullptr);

    item->write_answer = E_ACCESSDENIED;
    std::vector<BYTE> edited = granting(u"S-1-1-0", 0x2);
    EXPECT_EQ(security->SetSecurity(DACL_SECURITY_INFORMATION, edited.data()), E_ACCESSDENIED);
    item->write_answer = S_OK;
    EXPECT_EQ(security->SetSecurity(DACL_SECURITY_INFORMATION, edited.data()), S_OK);
    EXPECT_EQ(item->descriptor, edited);
    EXPECT_EQ(security->SetSecurity(DACL_SECURITY_INFORMATION, nullptr), E_POINTER);
}

} // namespace
