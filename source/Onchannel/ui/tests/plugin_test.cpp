// The plug-in as panekit loads it, with no display and no toolkit: its three tables and their enumerators,
// one event of each kind rendered through the loaded rows, the filter's and the extension's class UIs, and
// the extension's part shown under its subnet's name (refused when the subnet has no UI).
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/testing/fake_objects.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <Onchannel/onchannel.h>
#include <bandwidth_console/testing/payload.h>
#include <krx/com/ptr.h>
#include <win/text.h>
#include <subnet/subnet.h>
#include <subnet/subnet_objects.h>
#include <subnet/testing/subnet_objects_notimpl.h>
#include <win/atlcom.h>
#include <win/guid.h>
#include <win/library.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_ONCHANNEL_UI)};
        return loaded;
    }
};

template <class Enumerator, class Row>
std::vector<Row> rows_of(Enumerator* e, ULONG wanted, HRESULT expected) {
    std::vector<Row> rows(wanted);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(wanted, rows.data(), &fetched), expected);
    rows.resize(fetched);
    return rows;
}

std::vector<CLASSUI> class_rows() {
    com_ptr<IEnumCLASSUI> classes;
    EXPECT_EQ(plugin::get().enum_classes(classes.put()), S_OK);
    return rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 10, S_FALSE);
}

std::u16string name_of(ui::IInformation* information, DWORD kind, HRESULT expected = S_OK,
                       UINT length = 260) {
    std::vector<WCHAR> buffer(length + 4, u'#');
    EXPECT_EQ(information->QueryName(kind, buffer.data(), length), expected) << kind;
    for (std::size_t i = length; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past the buffer";
    if (expected != S_OK || length == 0)
        return {};
    return std::u16string(buffer.data());
}

TEST(onchannel_console_plugin, tables_and_their_enumerators) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_ONCHANNEL_UI;
    ASSERT_NE(p.enum_classes, nullptr);
    ASSERT_NE(p.enum_categories, nullptr);
    ASSERT_NE(p.enum_events, nullptr);
    ASSERT_NE(p.can_unload, nullptr);
    EXPECT_EQ(GetProcAddress(p.module, "DllGetClassObject"), nullptr) << "no creatable class";

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    auto rows = rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 10, S_FALSE);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_SwitchFilter));
    EXPECT_TRUE(IsEqualGUID(rows[1].clsid, CLSID_OnchannelSubnet));
    EXPECT_TRUE(IsEqualGUID(rows[2].clsid, CLSID_OnchannelManager));
    EXPECT_NE(rows[0].class_ui, nullptr);
    EXPECT_NE(rows[1].class_ui, nullptr);
    EXPECT_EQ(rows[2].class_ui, nullptr) << "the manager has no class UI";
    for (const CLASSUI& row : rows) {
        EXPECT_NE(row.instance_ui, nullptr);
        EXPECT_EQ(row.category_count, 0u);
        EXPECT_EQ(row.categories, nullptr);
    }
    EXPECT_TRUE((rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_FALSE).empty()));

    // After two single rows a clone goes on with the manager's; its Reset goes back to the filter's.
    ASSERT_EQ(classes->Reset(), S_OK);
    rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_OK);
    rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_OK);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(classes->Clone(clone.put()), S_OK);
    rows = rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_OK);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_OnchannelManager));
    ASSERT_EQ(clone->Reset(), S_OK);
    rows = rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_OK);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_SwitchFilter));
    EXPECT_EQ(clone->Skip(2), S_OK);
    EXPECT_EQ(clone->Skip(1), S_FALSE);

    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(p.enum_categories(categories.put()), S_OK);
    const auto category = rows_of<IEnumCATEGORYUI, CATEGORYUI>(categories.get(), 1, S_OK);
    ASSERT_EQ(category.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(category[0].category, CLSID_ManagedSubnet));
    EXPECT_NE(category[0].instance_ui, nullptr);
    EXPECT_TRUE((rows_of<IEnumCATEGORYUI, CATEGORYUI>(categories.get(), 1, S_FALSE).empty()));

    EXPECT_EQ(p.can_unload(), S_FALSE) << "enumerators are alive";
    classes = nullptr;
    clone = nullptr;
    categories = nullptr;
    EXPECT_EQ(p.can_unload(), S_OK);
}

TEST(onchannel_console_plugin, event_rows_render_one_event_of_each_kind) {
    using bandwidth_console::testing::payload;
    struct {
        GUID kind;
        const char16_t* label;
        payload p;
        const char16_t* text;
        COLORREF colour;
    } kinds[] = {
        {krx::guid("6367CB8C-16A4-4387-9F0C-EFF0766D2A2D"), u"Switch Event(deprecated)",
         payload{}.u32(0).u32(0), u"!!unexpected!!", 0xFF00},
        {EVENT_OnchannelSwitch, u"Onchannel Switch Event", payload{}.u32(0).u32(0), u"Switch", 0xFF00},
        {EVENT_OnchannelPolicyChanged, u"Onchannel Policy Saved",
         payload{}.u32(0).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(0),
         u"Onchannel Manager global policy saved to KRX data base", 0xFFFF80},
        {EVENT_OnchannelSubnetData, u"Onchannel Subnet Saved",
         payload{}
             .u32(0x0A000000)
             .u32(0xFF000000)
             .u32(0)
             .i16(0)
             .u32(0)
             .i64(0)
             .text(u"")
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .text(u"(none)"),
         u"Subnet 10.0.0.0/8 Onchannel properties saved to KRX data base.", 0xFFFF80},
        {krx::guid("670F18A2-1F4E-410F-9719-1A091D9180A0"), u"Onchannel Subnet Saved KRX 3.0",
         [] {
             payload p = payload{}.u32(0x0A000000).u32(0xFF000000);
             p.bytes.resize(80);
             return p;
         }(),
         u"Subnet 10.0.0.0/8 Onchannel properties saved to KRX data base.", 0xFFFF80},
    };
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(plugin::get().enum_events(events.put()), S_OK);
    const auto rows = rows_of<IEnumEVENTUI, EVENTUI>(events.get(), 10, S_FALSE);
    ASSERT_EQ(rows.size(), sizeof kinds / sizeof kinds[0]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsEqualGUID(rows[i].kind, kinds[i].kind));
        EXPECT_EQ(std::u16string(rows[i].label), kinds[i].label);
        EXPECT_EQ(rows[i].text, nullptr);
        ASSERT_NE(rows[i].colored_text, nullptr);
        ASSERT_NE(rows[i].xml, nullptr);
        WCHAR buffer[260];
        COLORREF colour = 0;
        const auto& bytes = kinds[i].p.bytes;
        ASSERT_EQ(rows[i].colored_text(&rows[i].kind, static_cast<ULONG>(bytes.size()), bytes.data(), buffer,
                                       260, &colour),
                  S_OK);
        EXPECT_EQ(std::u16string(buffer), kinds[i].text);
        EXPECT_EQ(colour, kinds[i].colour);
        WCHAR xml[2048];
        EXPECT_EQ(rows[i].xml(&rows[i].kind, static_cast<ULONG>(bytes.size()), bytes.data(), xml, 2048),
                  S_OK);
    }
}

TEST(onchannel_console_plugin, class_uis_name_the_filter_and_the_extension) {
    const auto rows = class_rows();
    ASSERT_EQ(rows.size(), 3u);

    com_ptr<ui::IInformation> filter;
    ASSERT_EQ(rows[0].class_ui(ui::IID_IInformation, filter.put_void()), S_OK);
    EXPECT_EQ(name_of(filter.get(), 0), u"Switch Event Filter");
    EXPECT_EQ(name_of(filter.get(), 0x80000000), u"Switch Event Filter");
    EXPECT_EQ(name_of(filter.get(), 1), u"Event filter to filter Onchannel switches");
    EXPECT_EQ(name_of(filter.get(), 2), u"Onchannel.SwitchFilter.1");
    name_of(filter.get(), 3, E_UNEXPECTED);
    HICON icon = nullptr;
    EXPECT_EQ(filter->QueryIcon(0, 16, 16, &icon), S_OK);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(filter->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(rows[0].class_ui(ui::IID_IMenu2, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // Every filter object gets the same names, without looking at the object.
    panekit::testing::outer_object outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(
        rows[0].instance_ui(panekit::testing::fake_object::make(CLSID_SwitchFilter).get(), &outer, &inner),
        S_OK);
    outer.inner = inner;
    com_ptr<ui::IInformation> filter_part;
    ASSERT_EQ(outer.QueryInterface(ui::IID_IInformation, filter_part.put_void()), S_OK);
    EXPECT_EQ(name_of(filter_part.get(), 1), u"Event filter to filter Onchannel switches");
    filter_part = nullptr;
    outer.inner = nullptr;
    inner->Release();

    com_ptr<ui::IInformation> extension;
    ASSERT_EQ(rows[1].class_ui(ui::IID_IInformation, extension.put_void()), S_OK);
    EXPECT_EQ(name_of(extension.get(), 0), u"Onchannel Management");
    EXPECT_EQ(name_of(extension.get(), 0x80000000), u"Onchannel Subnet Management Extension");
    EXPECT_EQ(name_of(extension.get(), 0, S_OK, 10), u"Onchannel");
    name_of(extension.get(), 0, S_OK, 0);
    name_of(extension.get(), 1, E_NOTIMPL);
    name_of(extension.get(), 2, E_NOTIMPL);
    name_of(extension.get(), 3, E_UNEXPECTED);
    EXPECT_EQ(extension->QueryIcon(0, 16, 16, &icon), E_NOTIMPL);
}

// An extension object of a subnet; GetSubnet hands out the object it was given, of which the UI reaches
// only IUnknown.
class fake_extension : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<ISubnetExtension> {
public:
    BEGIN_COM_MAP(fake_extension)
    COM_INTERFACE_ENTRY(ISubnetExtension)
    END_COM_MAP()

    HRESULT GetSubnet(IManagedSubnet** subnet) override {
        if (!subnet)
            return E_POINTER;
        *subnet = nullptr;
        if (FAILED(subnet_result))
            return subnet_result;
        if (subnet_object)
            subnet_object->AddRef();
        *subnet = reinterpret_cast<IManagedSubnet*>(subnet_object.get());
        return S_OK;
    }

    static com_ptr<IUnknown> make(com_ptr<IUnknown> subnet, HRESULT result = S_OK) {
        CComObject<fake_extension>* object = nullptr;
        CComObject<fake_extension>::CreateInstance(&object);
        object->subnet_object = std::move(subnet);
        object->subnet_result = result;
        com_ptr<IUnknown> made;
        object->QueryInterface(IID_IUnknown, made.put_void());
        return made;
    }

    com_ptr<IUnknown> subnet_object;
    HRESULT subnet_result = S_OK;
};

TEST(onchannel_console_plugin, extension_shown_under_its_subnets_name_or_not_at_all) {
    const auto rows = class_rows();
    ASSERT_EQ(rows.size(), 3u);
    const UI_INSTANCE_CREATOR create = rows[1].instance_ui;
    using panekit::testing::fake_object;
    // What the host answers for a subnet with no UI is what the creator answers.
    const com_ptr<IUnknown> no_ui = fake_object::make(GUID_NULL);
    com_ptr<ui::IInformation> none;
    const HRESULT no_ui_answer = QueryInstanceUI(no_ui.get(), ui::IID_IInformation, none.put_void());
    ASSERT_TRUE(FAILED(no_ui_answer));

    struct {
        const char* what;
        com_ptr<IUnknown> object;
        HRESULT want;
    } cases[] = {
        {"a subnet that names itself", fake_extension::make(panekit::testing::self_naming_object::make()),
         S_OK},
        {"not an extension", fake_object::make(CLSID_OnchannelSubnet), E_NOINTERFACE},
        {"its subnet not to be had", fake_extension::make(nullptr, E_ACCESSDENIED), E_ACCESSDENIED},
        {"no subnet", fake_extension::make(nullptr), E_POINTER},
        {"a subnet without UI", fake_extension::make(no_ui), no_ui_answer},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        panekit::testing::outer_object outer;
        IUnknown* inner = reinterpret_cast<IUnknown*>(1);
        const HRESULT hr = create(c.object.get(), &outer, &inner);
        if (c.want == S_OK) {
            ASSERT_EQ(hr, S_OK);
        } else {
            EXPECT_EQ(hr, c.want) << std::hex << hr;
            EXPECT_EQ(inner, reinterpret_cast<IUnknown*>(1)) << "nothing handed out";
            EXPECT_EQ(outer.refs, 1u);
            continue;
        }
        outer.inner = inner;
        com_ptr<ui::IInformation> information;
        ASSERT_EQ(outer.QueryInterface(ui::IID_IInformation, information.put_void()), S_OK);
        EXPECT_EQ(name_of(information.get(), 0), u"self");
        HICON icon = nullptr;
        EXPECT_EQ(information->QueryIcon(0, 16, 16, &icon), E_NOTIMPL) << "the subnet's answer";
        information = nullptr;
        outer.inner = nullptr;
        inner->Release();
    }
}

// An object that is no in-band manager gets no manager UI (tests/manager_ui_test.cpp has the one made).
TEST(onchannel_console_plugin, no_manager_part_for_an_object_without_the_manager_interface) {
    const auto rows = class_rows();
    ASSERT_EQ(rows.size(), 3u);
    panekit::testing::outer_object outer;
    IUnknown* inner = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(rows[2].instance_ui(panekit::testing::fake_object::make(CLSID_OnchannelManager).get(), &outer,
                                  &inner),
              E_NOINTERFACE);
    EXPECT_EQ(inner, reinterpret_cast<IUnknown*>(1)) << "nothing made";
    EXPECT_EQ(outer.refs, 1u);
}

} // namespace
