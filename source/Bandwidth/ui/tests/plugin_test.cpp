// The plug-in as panekit loads it: its two tables and their enumerators, and its UIs over fake inventory
// objects: names from the records read at most once a second (at once on Refresh), descriptions, icons,
// and a UI refused to an object without its class's interface.
#include "renderers.h"
#include "ui_fakes.h"

#include <bandwidth/class_ids.h>
#include <bandwidth/database_record.h>
#include <krx/testing/build_file.h>

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_naming.h>
#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace bandwidth_console_testing;
namespace ids = bandwidth::class_ids;

// Makes one Next call for up to wanted rows, checks its answer against expected, and trims the
// vector to the number fetched. The caller can therefore judge a short or empty answer by size
// alone. Row appears only in the return type, so it cannot be deduced and both template arguments
// are spelled out at each call.
template <class Enumerator, class Row>
std::vector<Row> rows_of(Enumerator* e, ULONG wanted, HRESULT expected) {
    std::vector<Row> rows(wanted);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(wanted, rows.data(), &fetched), expected);
    rows.resize(fetched);
    return rows;
}

// The order the class table must keep. Row i is compared with entry i, and the later steps lean on
// positions too: the satellite is third, and eleven entries make the Skip counts come out. The
// refusal test also walks this list.
const CLSID* const class_order[] = {
    &ids::manager,      &ids::antenna,        &ids::satellite,    &ids::transponder,
    &ids::up_converter, &ids::down_converter, &ids::antenna_link, &ids::modem_link,
    &ids::carrier,      &ids::pool,           &ids::slot,
};

TEST(bandwidth_console_plugin, class_table_in_order_with_one_class_ui_creator) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_BANDWIDTH_CONSOLE;
    ASSERT_NE(p.enum_classes, nullptr);
    ASSERT_NE(p.enum_events, nullptr);
    ASSERT_NE(p.can_unload, nullptr);
    EXPECT_EQ(GetProcAddress(p.module, "DllGetClassObject"), nullptr) << "no creatable class";
    EXPECT_EQ(GetProcAddress(p.module, "DllRegisterServer"), nullptr) << "no registration";

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    // Twenty is more than the table holds, so one call returns the whole table and must say
    // S_FALSE.
    const auto rows = rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 20, S_FALSE);
    ASSERT_EQ(rows.size(), std::size(class_order));
    std::set<void*> instance_creators;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsEqualGUID(rows[i].clsid, *class_order[i]));
        EXPECT_EQ(rows[i].class_ui, rows[0].class_ui);
        ASSERT_NE(rows[i].class_ui, nullptr);
        // A non-null start value proves that the creator clears the out pointer even though it
        // fails.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(rows[i].class_ui(ui::IID_IInformation, &object), E_NOTIMPL);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(rows[i].category_count, 0u);
        EXPECT_EQ(rows[i].categories, nullptr);
        // A set drops duplicates, so its size equals the row count only if no two classes share an
        // instance creator. The class creator is the opposite case: one function for every row.
        instance_creators.insert(reinterpret_cast<void*>(rows[i].instance_ui));
        IUnknown* inner = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(rows[i].instance_ui(nullptr, nullptr, &inner), E_POINTER);
    }
    EXPECT_EQ(instance_creators.size(), rows.size()) << "a creator per class";
    // The enumerator already stands at its end, so one more row gives S_FALSE and nothing fetched.
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_FALSE).empty()));

    // Two single rows, then a clone: its next row is the satellite's; Reset brings it back to the manager.
    ASSERT_EQ(classes->Reset(), S_OK);
    // The rows themselves are dropped; these two calls only move the position to the third entry
    // before it is cloned.
    rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_OK);
    rows_of<IEnumCLASSUI, CLASSUI>(classes.get(), 1, S_OK);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(classes->Clone(clone.put()), S_OK);
    auto next = rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_OK);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(next[0].clsid, ids::satellite));
    ASSERT_EQ(clone->Reset(), S_OK);
    next = rows_of<IEnumCLASSUI, CLASSUI>(clone.get(), 1, S_OK);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(next[0].clsid, ids::manager));
    // The original still stands after two of eleven rows, whatever was done to the clone. Skipping
    // the nine left ends exactly at the end and is S_OK; one further step has nothing to pass and
    // is S_FALSE.
    EXPECT_EQ(classes->Skip(9), S_OK);
    EXPECT_EQ(classes->Skip(1), S_FALSE);

    EXPECT_EQ(p.can_unload(), S_FALSE) << "enumerators are alive";
    // Both enumerators must be released before the plug-in may answer S_OK; either one alone still
    // holds it loaded.
    classes = nullptr;
    clone = nullptr;
    EXPECT_EQ(p.can_unload(), S_OK);
}

TEST(bandwidth_console_plugin, event_table_of_the_current_and_the_deprecated_kind) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_BANDWIDTH_CONSOLE;
    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(p.enum_events(events.put()), S_OK);
    const auto rows = rows_of<IEnumEVENTUI, EVENTUI>(events.get(), 5, S_FALSE);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(rows[0].kind, bandwidth::database_event_kind));
    EXPECT_TRUE(IsEqualGUID(rows[1].kind, EVENT_BandwidthDatabaseDeprecated));
    EXPECT_EQ(std::u16string(rows[0].label), u"Bandwidth Database Event");
    EXPECT_EQ(std::u16string(rows[1].label), u"Bandwidth Database Event (deprecated)");
    for (const EVENTUI& row : rows) {
        EXPECT_EQ(row.text, nullptr);
        ASSERT_NE(row.colored_text, nullptr);
        ASSERT_NE(row.xml, nullptr);
        // One event of each kind rendered by the loaded plug-in, with no display and no toolkit.
        const BYTE inserted[] = {8, 0, 0, 0, 0, 0};
        WCHAR text[64];
        COLORREF colour = 0;
        // The renderer is given its own row's kind, and both kinds must turn the same bytes into
        // the same text and colour.
        EXPECT_EQ(row.colored_text(&row.kind, sizeof inserted, inserted, text, 64, &colour), S_OK);
        EXPECT_EQ(std::u16string(text), u"'demodulator' inserted");
        // A COLORREF holds blue, green and red from the high byte down, so this is blue 255, green
        // 255, red 128: a light cyan.
        EXPECT_EQ(colour, 0xFFFF80u);
        EXPECT_EQ(row.xml(&row.kind, sizeof inserted, inserted, text, 64), S_OK);
        EXPECT_EQ(std::u16string(text), u"   <type>demodulator-inserted</type>\n   demodulator");
    }
}

class bandwidth_console_uis : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests of this fixture need
    // no check of the module themselves.
    void SetUp() override { ASSERT_NE(plugin::get().module, nullptr) << KRX_BANDWIDTH_CONSOLE; }

    // Time moves only when a test advances it, so the one-second rule is checked without sleeping.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
};

TEST_F(bandwidth_console_uis, names_descriptions_and_icons_by_class) {
    auto pool = make_object<fake_pool>();
    auto transponder = make_object<fake_transponder>();
    auto carrier = make_object<fake_carrier>();
    auto allocator = make_object<fake_allocator>();
    auto slot = make_object<fake_slot>();
    // The slot holds this pointer without a reference of its own: the count is 1 at the end with
    // both objects alive. The test's com_ptr must therefore outlive the reads.
    slot->allocator = allocator.get();

    const struct {
        const CLSID* clsid;
        IUnknown* object;
        const char16_t* name;
        const char16_t* description;
        const char16_t* alternative;
    } cases[] = {
        {&ids::pool, pool.get(), u"-500KHz-500KHz", u"A pool on a transponder of a satellite",
         u"A bandwidth pool on a transponder element of a communications satellite"},
        {&ids::transponder, transponder.get(), u"transponder", u"A transponder of a satellite",
         u"A transponder element of a communications sattelite"},
        {&ids::carrier, carrier.get(), u"14.25GHz",
         u"A set of modulators & demodulators tuned to a specific frequency.",
         u"A set of modulators & demodulators tuned to a specific frequency."},
        {&ids::slot, static_cast<ISlot*>(slot.get()), u"1KHz-2.5KHz",
         u"A slot in a pool on a transponder of a satellite",
         u"An allocated slot in a bandwidth pool on a transponder element of a communications satellite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.name));
        part ui_part(*c.clsid, c.object);
        ASSERT_EQ(ui_part.made, S_OK);
        auto info = ui_part.information();
        EXPECT_EQ(name_of(info.get(), 0), c.name);
        // The high bit asks for the alternative text. These four classes have no alternative name,
        // so the plain one comes back; their descriptions below do take the bit into account.
        EXPECT_EQ(name_of(info.get(), 0x80000000u), c.name);
        EXPECT_EQ(name_of(info.get(), 1), c.description);
        EXPECT_EQ(name_of(info.get(), 1 | 0x80000000u), c.alternative);
        // Index 2 is a known text that is not provided, while 3 is out of range, and the two
        // errors must stay distinct.
        EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
        // A buffer of length zero has no room even for a terminator, so the call must refuse it
        // before writing; the marker shows that it did.
        WCHAR untouched = u'#';
        EXPECT_EQ(info->QueryName(0, &untouched, 0), E_INVALIDARG);
        EXPECT_EQ(untouched, u'#');
        for (int size : {16, 32}) {
            HICON icon = nullptr;
            EXPECT_EQ(info->QueryIcon(0, size, size, &icon), S_OK);
            EXPECT_NE(icon, nullptr);
        }
        HICON icon = nullptr;
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        EXPECT_EQ(plugin::get().can_unload(), S_FALSE) << "a UI is alive";
    }
    EXPECT_EQ(allocator->m_dwRef, 1) << "the slot's allocator given back after each read";
}

TEST_F(bandwidth_console_uis, a_name_that_does_not_fit_fails_and_a_fixed_one_is_cut) {
    auto transponder = make_object<fake_transponder>();
    transponder->name = u"a long transponder name";
    part ui_part(ids::transponder, transponder.get());
    ASSERT_EQ(ui_part.made, S_OK);
    EXPECT_EQ(name_of(ui_part.information().get(), 0, DISP_E_EXCEPTION, 8), u"");
    // The name has 23 characters, so 24 is the smallest buffer that holds it with its terminator.
    // With 8 the call above fails and leaves no part of the name.
    EXPECT_EQ(name_of(ui_part.information().get(), 0, S_OK, 24), u"a long transponder name");
}

TEST_F(bandwidth_console_uis, the_record_is_read_at_most_once_a_second_and_at_once_on_refresh) {
    auto pool = make_object<fake_pool>();
    part ui_part(ids::pool, pool.get());
    ASSERT_EQ(ui_part.made, S_OK);
    EXPECT_EQ(pool->reads, 0) << "nothing read at creation";
    auto info = ui_part.information();
    EXPECT_EQ(name_of(info.get(), 0), u"-500KHz-500KHz");
    // The record changes behind the UI's back, so an old name shows that the cache answered and a
    // new one that the record was read again.
    pool->range = RANGE{-1000000, 1000000};
    EXPECT_EQ(name_of(info.get(), 0), u"-500KHz-500KHz") << "within the second: the cache";
    EXPECT_EQ(name_of(info.get(), 1), u"A pool on a transponder of a satellite");
    EXPECT_EQ(pool->reads, 1);

    com_ptr<ui::IUIObject> object;
    ASSERT_EQ(ui_part.inner->QueryInterface(ui::IID_IUIObject, object.put_void()), S_OK);
    // The clock has not moved, so only Refresh can explain the second read. The name query after
    // it uses what Refresh read: the count goes to 3 only once the second has passed.
    EXPECT_EQ(object->Refresh(), S_OK);
    EXPECT_EQ(pool->reads, 2);
    EXPECT_EQ(name_of(info.get(), 0), u"-1MHz-1MHz");

    pool->range = RANGE{0, 1};
    // 900 ms after the refresh the old range still shows; 200 ms more make 1100 ms, past the
    // second, and the next query reads.
    clock.advance(std::chrono::milliseconds(900));
    EXPECT_EQ(name_of(info.get(), 0), u"-1MHz-1MHz");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(name_of(info.get(), 0), u"0Hz-1Hz") << "a second old: read again";
    EXPECT_EQ(pool->reads, 3);

    // A failed read is the call's answer; the next call tries again.
    pool->answer = E_ACCESSDENIED;
    EXPECT_EQ(object->Refresh(), E_ACCESSDENIED);
    // Two seconds make the cached record too old, so the query has to read for itself. It must
    // pass on the error and not fall back to the last good name.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(name_of(info.get(), 0, E_ACCESSDENIED), u"");
    pool->answer = S_OK;
    // The clock stands still between the failure and this call, so a failed read must not start a
    // new second of caching.
    EXPECT_EQ(name_of(info.get(), 0), u"0Hz-1Hz");
}

TEST_F(bandwidth_console_uis, an_object_without_the_class_interface_gets_no_ui) {
    auto pool = make_object<fake_pool>();
    // One pool is offered to the other ten classes; each must refuse it with E_NOINTERFACE and
    // leave no inner object.
    for (const CLSID* clsid : class_order) {
        if (IsEqualGUID(*clsid, ids::pool))
            continue;
        part ui_part(*clsid, pool.get());
        EXPECT_EQ(ui_part.made, E_NOINTERFACE);
        EXPECT_EQ(ui_part.inner, nullptr);
    }
    // A reference leaked by any one of the ten refusals would leave the count above 1.
    EXPECT_EQ(pool->m_dwRef, 1) << "no reference kept";
}

TEST_F(bandwidth_console_uis, the_links_and_the_manager_have_fixed_names) {
    auto links = make_object<fake_links>();
    const struct {
        const CLSID* clsid;
        const char16_t* name;
        const char16_t* alternative_name;
        const char16_t* description;
        const char16_t* alternative;
    } cases[] = {
        {&ids::antenna_link, u"AntennaLink", u"AntennaLink", u"A link between a pair of antennas",
         u"Represents a collection of modem links between two antennas pointed at a satellite"},
        {&ids::modem_link, u"ModemLink", u"ModemLink", u"A link between a pair of modems",
         u"Represents a link between a modulator and and a demodulator connected through a pieces of RF "
         u"equipment."},
        {&ids::manager, u"Bandwidth Manager", u"Tarnwick Bandwidth Management Service",
         u"Manages bandwidth for satellite networks.",
         u"The bandwidth manager provides management services to track and allocate bandwidth on one or more "
         u"satellites in a network."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.name));
        // One fake stands in for all three classes. It has several COM bases, and the cast picks
        // the one through which it is handed over.
        part ui_part(*c.clsid, static_cast<IModemLink*>(links.get()));
        ASSERT_EQ(ui_part.made, S_OK);
        auto info = ui_part.information();
        EXPECT_EQ(name_of(info.get(), 0), c.name);
        EXPECT_EQ(name_of(info.get(), 0x80000000u), c.alternative_name);
        EXPECT_EQ(name_of(info.get(), 1), c.description);
        EXPECT_EQ(name_of(info.get(), 1 | 0x80000000u), c.alternative);
        EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
        // Five units hold four characters and the terminator, so "AntennaLink" becomes "Ante". A
        // fixed name is cut with S_OK, where a name read from a record fails.
        EXPECT_EQ(name_of(info.get(), 0, S_OK, 5), std::u16string(c.name).substr(0, 4))
            << "cut to the buffer";
        HICON icon = nullptr;
        EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
    }
    // The clock never moves in this test, so the repeated queries of one UI share one read. The
    // two links make two reads and the manager adds none.
    EXPECT_EQ(links->reads, 2) << "each link's record read once under the refresh rule";

    // A link the server no longer knows: its name fails with the server's error.
    links->refusal = u"The ModemLink, 'x' was invalid.";
    // A fresh UI has nothing cached, so its first name query must read and meets the refusal. The
    // name is fixed text, yet it is given only when the read succeeds.
    part gone(ids::modem_link, static_cast<IModemLink*>(links.get()));
    ASSERT_EQ(gone.made, S_OK);
    EXPECT_EQ(name_of(gone.information().get(), 0, E_FAIL), u"");
}

} // namespace
