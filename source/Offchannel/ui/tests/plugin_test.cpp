// The plug-in as panekit loads it, with no display: its three tables and their enumerators, one event of
// each kind rendered through the loaded rows, the manager's UI (names by kind, icon sizes, its one view)
// and its creator's refusal of an object that is no out-of-band manager, the antenna part's refusal of
// an object without IAntenna, and DllCanUnloadNow while any of them lives.
#include "offchannel_ui_fakes.h"

#include <panekit/testing/fake_objects.h>
#include <krx/testing/build_file.h>

#include <bandwidth_console/testing/payload.h>
#include <Offchannel/offchannel.h>
#include <Bandwidth/bandwidth_naming.h>
#include <win/guid.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace offchannel_console_testing;
using panekit::testing::outer_object;

// Asks the enumerator for wanted rows in one call, checks the HRESULT and returns just the rows it
// delivered. Asking for 4 where the table holds 1 must be expected as S_FALSE and gives a vector
// of size 1; asking for exactly what is left gives S_OK.
template <class Enumerator, class Row>
std::vector<Row> rows_of(Enumerator* e, ULONG wanted, HRESULT expected) {
    std::vector<Row> rows(wanted);
    // Starts at 0, so a call that fails without writing the count yields an empty vector, not
    // blank rows.
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(wanted, rows.data(), &fetched), expected);
    rows.resize(fetched);
    return rows;
}

// A part made by a row's creator under an outer object, and its interfaces.
struct made_part {
    // Declared before inner so that it is destroyed after it: the aggregated part's reference goes
    // while its outer object still exists.
    outer_object outer;
    com_ptr<IUnknown> inner;
    HRESULT made = E_FAIL;

    // Checks nothing itself, because some tests expect a refusal: read made before using the part.
    // The raw pointer is attached without another AddRef, since the creator hands over its
    // reference; when it stays null, inner is empty.
    made_part(UI_INSTANCE_CREATOR create, IUnknown* object) {
        IUnknown* raw = nullptr;
        made = create(object, &outer, &raw);
        inner = com_ptr<IUnknown>::attach(raw);
        outer.inner = inner.get();
    }
    template <class I>
    com_ptr<I> as() {
        // The HRESULT is dropped, so a null result is how a caller learns that the part lacks the
        // interface. Keep the results in variables declared after the part, so they are released
        // before it.
        com_ptr<I> p;
        if (inner)
            inner->QueryInterface(krx::com::uuid_of<I>(), p.put_void());
        return p;
    }
};

// Reads the creator from the first class row. The function pointer may outlive the enumerator
// because the plug-in stays loaded in a static. EXPECT is used since ASSERT cannot return from a
// function with a value; an empty table gives null.
UI_INSTANCE_CREATOR manager_creator() {
    com_ptr<IEnumCLASSUI> classes;
    EXPECT_EQ(plugin::get().enum_classes(classes.put()), S_OK);
    const auto rows = rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_OK);
    return rows.empty() ? nullptr : rows[0].instance_ui;
}

// Same as manager_creator, but from the first row of the category table.
UI_INSTANCE_CREATOR antenna_creator() {
    com_ptr<IEnumCATEGORYUI> categories;
    EXPECT_EQ(plugin::get().enum_categories(categories.put()), S_OK);
    const auto rows = rows_of<IEnumCATEGORYUI, CATEGORYUI>(categories.get(), 1, S_OK);
    return rows.empty() ? nullptr : rows[0].instance_ui;
}

// Each test doubles as a leak check: the locals of the test body are gone by the time TearDown
// asks the plug-in whether it can unload, so a reference still held then fails the test.
class offchannel_console_plugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_OFFCHANNEL_UI;
        ASSERT_NE(plugin::get().can_unload, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(plugin::get().can_unload(), S_OK) << "an object of the plug-in lives on";
    }
};

TEST_F(offchannel_console_plugin, tables_and_their_enumerators) {
    const plugin& p = plugin::get();
    EXPECT_EQ(GetProcAddress(p.module, "DllGetClassObject"), nullptr) << "no creatable class";
    EXPECT_EQ(GetProcAddress(p.module, "DllRegisterServer"), nullptr) << "no registration";

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    auto rows = rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 4, S_FALSE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(rows[0].clsid, CLSID_OffchannelManager));
    EXPECT_EQ(rows[0].class_ui, nullptr);
    EXPECT_NE(rows[0].instance_ui, nullptr);
    EXPECT_EQ(rows[0].category_count, 0u);
    EXPECT_EQ(rows[0].categories, nullptr);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_FALSE).empty()));
    // Past the end: S_FALSE, and Next gives nothing; a clone keeps the position, Reset goes back.
    EXPECT_EQ(classes->Skip(1), S_FALSE);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(classes->Clone(clone.put()), S_OK);
    EXPECT_TRUE((rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_FALSE).empty()));
    ASSERT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ((rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_OK).size()), 1u);

    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(p.enum_categories(categories.put()), S_OK);
    const auto category = rows_of<IEnumCATEGORYUI, CATEGORYUI>(categories.get(), 2, S_FALSE);
    ASSERT_EQ(category.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(category[0].category, CLSID_BandwidthAntenna));
    EXPECT_NE(category[0].instance_ui, nullptr);

    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(p.enum_events(events.put()), S_OK);
    const auto kinds = rows_of<IEnumEVENTUI, EVENTUI>(events.get(), 4, S_FALSE);
    ASSERT_EQ(kinds.size(), 3u);
    // Parallel to labels and to the order of the rows. The rendering test picks its rows by these
    // positions: 0 for the deprecated switch, 2 for the remote one.
    const GUID guids[] = {krx::guid("95AF7FC0-18CD-4294-828B-25964CFAC4A2"), EVENT_OffchannelSwitch,
                          EVENT_OffchannelRemoteSwitch};
    const char16_t* labels[] = {u"OoB Switch (Deprecated)", u"OoB Internal Switch", u"OoB PELP Switch"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsEqualGUID(kinds[i].kind, guids[i])) << i;
        EXPECT_EQ(std::u16string(kinds[i].label), labels[i]);
        EXPECT_EQ(kinds[i].text, nullptr);
    }

    // The enumerators and the clone are still in scope here; they are released before TearDown
    // expects S_OK.
    EXPECT_EQ(p.can_unload(), S_FALSE) << "enumerators are alive";
}

TEST_F(offchannel_console_plugin, event_rows_render_through_the_loaded_plugin) {
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(plugin::get().enum_events(events.put()), S_OK);
    const auto kinds = rows_of<IEnumEVENTUI, EVENTUI>(events.get(), 3, S_OK);
    ASSERT_EQ(kinds.size(), 3u);
    bandwidth_console::testing::payload sw;
    // A result of 0 followed by a channel count of 2, which the row renders as a 2 channel switch
    // that succeeded, in green.
    sw.u32(0).u8(2);
    WCHAR text[260];
    COLORREF colour = 0;
    ASSERT_EQ(kinds[2].colored_text(&kinds[2].kind, static_cast<ULONG>(sw.bytes.size()), sw.bytes.data(),
                                    text, 260, &colour),
              S_OK);
    EXPECT_EQ(std::u16string(text), u"A 2 channel Out of Band switch succeeded.");
    EXPECT_EQ(colour, 0x00FF00u);
    bandwidth_console::testing::payload legacy;
    // The result is printed as a signed hexadecimal number: 0x80004005 is negative as 32 bits, and
    // 0x100000000 - 0x80004005 = 0x7FFFBFFB, hence -7FFFBFFB. The zero count leaves the channels
    // element empty.
    legacy.u32(0x80004005).u8(0);
    ASSERT_EQ(
        kinds[0].xml(&kinds[0].kind, static_cast<ULONG>(legacy.bytes.size()), legacy.bytes.data(), text, 260),
        S_OK);
    EXPECT_EQ(std::u16string(text), u"   <result>-7FFFBFFB</result>\n   <channels>\n   </channels>");
}

TEST_F(offchannel_console_plugin, manager_ui_names_icons_and_view) {
    // Lives outside the block below, so its connected sinks can be counted once the part and the
    // view are gone.
    auto manager = make_object<fake_manager>();
    {
        made_part part(manager_creator(), static_cast<IOffchannelManager*>(manager.get()));
        ASSERT_EQ(part.made, S_OK);
        auto information = part.as<ui::IInformation>();
        ASSERT_TRUE(information);
        struct name_case {
            DWORD kind;
            HRESULT answer;
            const char16_t* text;
        };
        // The high bit selects the alternative wording, which here equals the plain one:
        // 0x80000001 answers like 1. Kind 2 is known but not offered, while 3 and 0x10004 are out
        // of range.
        const name_case names[] = {
            {0, S_OK, u"Out of Band Manager"},
            {0x80000000, S_OK, u"Out of Band Manager"},
            {1, S_OK, u"Manages out of band switching"},
            {0x80000001, S_OK, u"Manages out of band switching"},
            {2, E_NOTIMPL, nullptr},
            {3, E_UNEXPECTED, nullptr},
            {0x10004, E_UNEXPECTED, nullptr},
        };
        for (const name_case& c : names) {
            WCHAR buffer[260] = {};
            EXPECT_EQ(information->QueryName(c.kind, buffer, 260), c.answer) << c.kind;
            if (c.text) {
                EXPECT_EQ(std::u16string(buffer), c.text) << c.kind;
            }
        }
        for (int size : {16, 32, 48, 64}) {
            HICON icon = nullptr;
            EXPECT_EQ(information->QueryIcon(0, size, size, &icon), S_OK) << size;
            EXPECT_NE(icon, nullptr);
        }
        HICON icon = nullptr;
        EXPECT_EQ(information->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);

        auto viewable = part.as<ui::IViewable>();
        ASSERT_TRUE(viewable);
        ULONG count = 0;
        EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(viewable->GetViewCount(nullptr), E_POINTER);
        com_ptr<IUnknown> view;
        // Views are numbered from 0, so with a count of 1 the index 1 is already past the end.
        EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, view.put_void()), E_UNEXPECTED);
        EXPECT_EQ(viewable->CreateView(0, IID_IUnknown, nullptr), E_POINTER);
        EXPECT_EQ(viewable->CreateView(0, IID_IStream, view.put_void()), E_NOINTERFACE);
        // The refused calls must leave the pointer empty, which also lets the next call fill it
        // without losing a reference.
        EXPECT_FALSE(view);
        ASSERT_EQ(viewable->CreateView(0, ui::IID_IView, view.put_void()), S_OK);
        com_ptr<IPersistStream> persist;
        ASSERT_EQ(view->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        CLSID id{};
        EXPECT_EQ(persist->GetClassID(&id), S_OK);
        EXPECT_TRUE(IsEqualGUID(id, krx::guid("CAB1E0E2-D590-4D07-941B-DD4888FFD7F2")));
        ULARGE_INTEGER size{};
        EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
        EXPECT_EQ(size.QuadPart, 28u);
        // For IPersistStream S_OK means changed, so a view just created already reports itself as
        // needing a save.
        EXPECT_EQ(persist->IsDirty(), S_OK);
        void* info = nullptr;
        EXPECT_EQ(viewable->GetViewInfo(0, 0, &info), E_NOTIMPL);
        EXPECT_EQ(plugin::get().can_unload(), S_FALSE) << "a view lives";
    }
    EXPECT_EQ(manager->listeners(), 0u);
}

TEST_F(offchannel_console_plugin, creators_refuse_objects_without_their_interface) {
    // Of the manager's class but no out-of-band manager: the object's own answer, nothing made.
    auto plain = panekit::testing::fake_object::make(CLSID_OffchannelManager);
    {
        made_part part(manager_creator(), plain.get());
        EXPECT_EQ(part.made, E_NOINTERFACE);
        EXPECT_FALSE(part.inner);
    }
    // The refused creation must leave no object of the plug-in behind, so this is asked before
    // anything else is made.
    EXPECT_EQ(plugin::get().can_unload(), S_OK);
    IUnknown* inner = nullptr;
    outer_object outer;
    // The object would be refused with E_NOINTERFACE, so E_POINTER shows that the null result
    // pointer is checked first.
    EXPECT_EQ(manager_creator()(plain.get(), &outer, nullptr), E_POINTER);
    EXPECT_EQ(antenna_creator()(plain.get(), &outer, nullptr), E_POINTER);

    // The antenna part is made on any object; its properties need IAntenna.
    made_part part(antenna_creator(), plain.get());
    ASSERT_EQ(part.made, S_OK);
    auto create = part.as<ui::ICreateObjectProperties>();
    ASSERT_TRUE(create);
    EXPECT_FALSE(part.as<ui::IInformation>()) << "no name of its own";
    EXPECT_FALSE(part.as<ui::IMenu2>());
    com_ptr<ui::IObjectProperties> properties;
    // This is where the missing IAntenna shows: creating the part succeeded, and the refusal comes
    // only when properties are asked for.
    EXPECT_EQ(create->CreateObjectProperties(nullptr, nullptr, properties.put()), E_NOINTERFACE);
    EXPECT_FALSE(properties);
    // Again the null result pointer wins over the missing interface.
    EXPECT_EQ(create->CreateObjectProperties(nullptr, nullptr, nullptr), E_POINTER);
    (void)inner;
}

} // namespace
