// The test plug-ins, one per case of the loader and one of the lookup, chosen by KRX_TEST_PLUGIN:
//   1 no DllCanUnloadNow; 2 its event export fails after its classes were read; 3 and 4 two plug-ins with
//   a row for one class, each with a category; 5 the lookup's classes; 6 a row for the built-in kind
//   "Generic Event".
// Each exports test_part_counts, what its parts did.
#include <panekit/testing/test_plugin_ids.h>

#include <panekit/plugin.h>
#include <panekit/testing/recording_parts.h>

using namespace panekit_test;
using panekit::testing::part_counts;

namespace {

// Each plug-in is built as its own module and so has its own counters, which start at zero. The
// creators below all report here.
part_counts counts;

#if KRX_TEST_PLUGIN == 1 || KRX_TEST_PLUGIN == 2 || KRX_TEST_PLUGIN == 3 || KRX_TEST_PLUGIN == 4
#if KRX_TEST_PLUGIN == 3
// Plug-ins 3 and 4 have a row for the same class and differ in this name, so the name an object
// shows tells whose row is in use.
constexpr const WCHAR* name = u"first";
const GUID* row_class = &shared_class;
const GUID categories[] = {first_category};
#elif KRX_TEST_PLUGIN == 4
constexpr const WCHAR* name = u"second";
const GUID* row_class = &shared_class;
const GUID categories[] = {second_category};
#elif KRX_TEST_PLUGIN == 2
constexpr const WCHAR* name = u"dropped";
const GUID* row_class = &dropped_class;
const GUID categories[] = {first_category};
#else
constexpr const WCHAR* name = u"orphan";
const GUID* row_class = &orphan_class;
const GUID categories[] = {first_category};
#endif

HRESULT class_ui(REFIID riid, void** result) {
    return panekit::testing::make_class_ui(riid, result, counts, name);
}
// The object itself is not looked at; the part's name is fixed per plug-in. The part is made
// inside the given outer object.
HRESULT instance_ui(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::naming_part>(outer, inner, counts, name);
}
// Marked because each build puts only one of the two category creators in a row: plug-in 4 uses
// the second, the others the first.
[[maybe_unused]] HRESULT first_category_ui(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::viewable_part>(outer, inner, counts, name);
}
[[maybe_unused]] HRESULT second_category_ui(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::status_part>(outer, inner, counts, name);
}

// The 1 is the length of the categories array and has to change with it.
const panekit::class_row classes[] = {{row_class, class_ui, instance_ui, 1, categories}};
#if KRX_TEST_PLUGIN == 4
// The second category makes a status part and the first a viewable part, so the interfaces an
// object answers show which category joined its UI.
const panekit::category_row category_rows[] = {{&second_category, second_category_ui}};
#else
const panekit::category_row category_rows[] = {{&first_category, first_category_ui}};
#endif
#endif

#if KRX_TEST_PLUGIN == 5
// Serves both plain_class and no_class_ui_class, so instances of either are named "plain".
HRESULT plain_instance(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::naming_part>(outer, inner, counts, u"plain");
}
HRESULT plain_class_ui(REFIID riid, void** result) {
    return panekit::testing::make_class_ui(riid, result, counts, u"plain class");
}
HRESULT events_instance(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::status_part>(outer, inner, counts, u"events");
}
// Counts an attempt in made but leaves live alone, since no part exists. The tests use this to
// tell a repeated attempt from a remembered failure.
HRESULT failing_instance(IUnknown*, IUnknown*, IUnknown**) {
    ++counts.made;
    return failing_creator_result;
}
HRESULT own_category(IUnknown*, IUnknown* outer, IUnknown** inner) {
    return panekit::testing::make_part<panekit::testing::viewable_part>(outer, inner, counts,
                                                                        u"own category");
}

// The rows stop after the instance creator, so these classes name no categories. A null second
// member means that the class has no class UI.
const panekit::class_row classes[] = {
    {&plain_class, plain_class_ui, plain_instance},
    {&events_class, nullptr, events_instance},
    {&failing_class, nullptr, failing_instance},
    {&no_class_ui_class, nullptr, plain_instance},
};
// Filed under the class id instead of a category id, which is how plain_class gets a viewable part
// without listing a category.
const panekit::category_row category_rows[] = {{&plain_class, own_category}};
#endif

#if KRX_TEST_PLUGIN == 6
constexpr GUID generic_event_kind = {
    0xF32C222D, 0x26A4, 0x4409, {0x91, 0x3B, 0xC1, 0xA7, 0x00, 0xC6, 0xF6, 0x2B}};
// Ignores the event's data and writes a fixed text, so a rendered "replaced" can only come from
// this row.
HRESULT render_replaced(const GUID*, ULONG, const BYTE*, WCHAR* buffer, ULONG length) {
    panekit::testing::write_text(u"replaced", buffer, length);
    return S_OK;
}
// The label and the rendered text differ, so a test can tell which of the two it got.
const panekit::event_row events[] = {
    {&generic_event_kind, nullptr, render_replaced, nullptr, u"Replaced Generic"}};
#endif

} // namespace

// Exported with C linkage because the tests look it up by its plain name. The pointer stays valid
// while the module is loaded.
extern "C" KRX_EXPORT part_counts* test_part_counts() {
    return &counts;
}

#if KRX_TEST_PLUGIN == 1
// Rows, but no DllCanUnloadNow: not a UI plug-in.
STDAPI UI_EnumCLASSUI(IEnumCLASSUI** result) {
    return CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), result);
}
#elif KRX_TEST_PLUGIN == 2
STDAPI DllCanUnloadNow() {
    return krx::com::module_can_unload_now();
}
// Classes and categories are listed successfully, so the failure of the event export comes when
// there are already rows to drop.
STDAPI UI_EnumCLASSUI(IEnumCLASSUI** result) {
    return CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), result);
}
STDAPI UI_EnumCATEGORYUI(IEnumCATEGORYUI** result) {
    return CEnumCATEGORYUI::create(std::span<const panekit::category_row>(category_rows), result);
}
STDAPI UI_EnumEVENTUI(IEnumEVENTUI** result) {
    *result = nullptr;
    // The enumerator is set to null first, so a caller has nothing to release after the failure.
    return E_FAIL;
}
#elif KRX_TEST_PLUGIN == 6
// This plug-in brings only its event row; the other two exports list nothing.
KRX_UI_PLUGIN_ENTRY_POINTS(panekit::no_rows<panekit::class_row>, panekit::no_rows<panekit::category_row>,
                           events)
#else
KRX_UI_PLUGIN_ENTRY_POINTS(classes, category_rows, panekit::no_rows<panekit::event_row>)
#endif
