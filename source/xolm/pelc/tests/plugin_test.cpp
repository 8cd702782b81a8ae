// pelc as panekit loads it: the three tables in their order, the shared device creator, the renderers'
// columns, and every creator refusing null pointers.
#include "plugin_fakes.h"
#include "renderers.h"

#include <panekit/rows.h>
#include <panekit/ui.h>
#include <krx/testing/build_file.h>

#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/library.h>
#include <win/text.h>
#include <xolm/class_ids.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>
#include <subnet/subnet.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using krx::com::com_ptr;
using pelc_testing::plugin;

// Reads a whole table with one Next call. S_FALSE means fewer rows came back than were asked for,
// so it proves the table ended inside the buffer. The enumerator is left at its end, and the
// checks after the class rows rely on that.
template <class Enumerator, class Row>
std::vector<Row> all_rows(Enumerator* e) {
    // 40 is more than the longest table read here, the 26 event kinds. A table of 40 rows or more
    // would fail the S_FALSE check and would need a larger buffer.
    std::vector<Row> rows(40);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(static_cast<ULONG>(rows.size()), rows.data(), &fetched), S_FALSE);
    rows.resize(fetched);
    return rows;
}

// Row order is part of what is tested: the rows are compared by index, so inserting or moving a
// class in the table means changing the expected list and the fixed indices 7 to 11 below.
TEST(pelc_plugin, class_table_in_order_with_one_creator_for_the_devices) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_PELC;
    ASSERT_NE(p.enum_classes, nullptr);
    ASSERT_NE(p.enum_categories, nullptr);
    ASSERT_NE(p.enum_events, nullptr);
    ASSERT_NE(p.can_unload, nullptr);

    com_ptr<IEnumCLASSUI> classes;
    ASSERT_EQ(p.enum_classes(classes.put()), S_OK);
    const auto rows = all_rows<IEnumCLASSUI, CLASSUI>(classes.get());
    const struct {
        const CLSID* clsid;
        bool class_ui;
    } expected[] = {
        {&xolm::CLSID_Moka, false},
        {&xolm::CLSID_RT3180, false},
        {&xolm::CLSID_RT3180_Mod, false},
        {&xolm::CLSID_RT3180_Demod, false},
        {&CLSID_Xolm, true},
        {&CLSID_PelManager, true},
        {&CLSID_XolmNetwork, false},
        {&xolm::CLSID_Device, false},
        {&xolm::CLSID_Modulator, false},
        {&xolm::CLSID_Demodulator, false},
        {&CLSID_XolmFaultStatusFilter, true},
        {nullptr, false},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    // Collects the distinct instance creators by address, so sharing shows up as a smaller count
    // than the number of rows.
    std::set<void*> creators;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The last expected entry has no named constant; its class id is compared by value after
        // the loop.
        if (expected[i].clsid) {
            EXPECT_TRUE(IsEqualGUID(rows[i].clsid, *expected[i].clsid));
        }
        EXPECT_EQ(rows[i].class_ui != nullptr, expected[i].class_ui);
        ASSERT_NE(rows[i].instance_ui, nullptr);
        EXPECT_EQ(rows[i].category_count, 0u);
        EXPECT_EQ(rows[i].categories, nullptr);
        creators.insert(reinterpret_cast<void*>(rows[i].instance_ui));
    }
    EXPECT_TRUE(IsEqualGUID(rows[11].clsid, krx::guid("066236D9-B500-4EF2-9240-32C2714E86C5")));
    EXPECT_EQ(rows[7].instance_ui, rows[8].instance_ui);
    EXPECT_EQ(rows[8].instance_ui, rows[9].instance_ui);
    // Twelve rows with three devices on one creator leave 12 - 2 = 10 addresses. A creator shared
    // by any other pair would lower this number.
    EXPECT_EQ(creators.size(), 10u) << "every other UI has a creator of its own";

    // Every row's UI is built (their own tests show them); each creator refuses a null object or out
    // pointer.
    for (const auto& row : rows) {
        IUnknown* inner = nullptr;
        EXPECT_EQ(row.instance_ui(nullptr, nullptr, &inner), E_POINTER);
        EXPECT_EQ(inner, nullptr);
        EXPECT_EQ(row.instance_ui(nullptr, nullptr, nullptr), E_POINTER);
        // Only the rows marked true in the expected list have a class creator; calling it on the
        // others would call through null.
        if (row.class_ui) {
            EXPECT_EQ(row.class_ui(IID_IUnknown, nullptr), E_POINTER);
        }
    }

    // The enumerator: Next past the end, Skip, Reset, and a clone that keeps the position.
    CLASSUI row{};
    // Starts at a nonzero value, so the zero expected below must have been written by Next.
    ULONG fetched = 7;
    EXPECT_EQ(classes->Next(1, &row, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(classes->Reset(), S_OK);
    // Of twelve rows, skipping 11 leaves one, so the next Skip(2) runs past the end and reports
    // S_FALSE.
    EXPECT_EQ(classes->Skip(11), S_OK);
    EXPECT_EQ(classes->Skip(2), S_FALSE);
    EXPECT_EQ(classes->Reset(), S_OK);
    // A refused Next must not move the position: Skip(4) then has to land on index 4, the row the
    // clone reads as CLSID_Xolm.
    EXPECT_EQ(classes->Next(2, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(classes->Skip(4), S_OK);
    com_ptr<IEnumCLASSUI> clone;
    ASSERT_EQ(classes->Clone(clone.put()), S_OK);
    // The fetched count may be null here because a single row is requested.
    EXPECT_EQ(clone->Next(1, &row, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(row.clsid, CLSID_Xolm));
    EXPECT_EQ(classes->Clone(nullptr), E_POINTER);

    EXPECT_EQ(p.can_unload(), S_FALSE) << "enumerators are alive";
    // Both enumerators hold the module, so both must be released before it reports that it can
    // unload.
    classes = nullptr;
    clone = nullptr;
    EXPECT_EQ(p.can_unload(), S_OK);
}

TEST(pelc_plugin, category_and_event_tables) {
    const plugin& p = plugin::get();
    ASSERT_NE(p.module, nullptr) << KRX_PELC;

    com_ptr<IEnumCATEGORYUI> categories;
    ASSERT_EQ(p.enum_categories(categories.put()), S_OK);
    const auto category_rows = all_rows<IEnumCATEGORYUI, CATEGORYUI>(categories.get());
    ASSERT_EQ(category_rows.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(category_rows[0].category, CLSID_ManagedSubnet));
    IUnknown* inner = nullptr;
    EXPECT_EQ(category_rows[0].instance_ui(nullptr, nullptr, &inner), E_POINTER) << "no object";

    com_ptr<IEnumEVENTUI> events;
    ASSERT_EQ(p.enum_events(events.put()), S_OK);
    const auto rows = all_rows<IEnumEVENTUI, EVENTUI>(events.get());
    // In table order, since each row is matched by index; a new event kind has to be added here at
    // the same place.
    const GUID* kinds[] = {
        &pelc::KIND_RemovalRequested,     &pelc::KIND_NodeInserted,        &pelc::KIND_NodeRemoved,
        &pelc::KIND_UnitSettingsSaved,    &pelc::KIND_AlarmStateChanged,   &pelc::KIND_ConfigurationChanged,
        &pelc::KIND_NetworkRegistration,  &pelc::KIND_ParamFileWritten,    &pelc::KIND_StatusChanged,
        &pelc::KIND_PortFailure,          &pelc::KIND_UnitReset,           &pelc::KIND_SubnetReset,
        &pelc::KIND_SavedToFlash,         &pelc::KIND_ForceRegistration,   &pelc::KIND_UnitRemoved,
        &pelc::KIND_ModemDeclared,        &pelc::KIND_UnitInserted,        &pelc::KIND_NetworkIdAdded,
        &pelc::KIND_NetworkIdRemoved,     &pelc::KIND_GlobalReinit,        &pelc::KIND_ScanNetwork,
        &pelc::KIND_ManagerSettingsSaved, &pelc::KIND_UnitPropertiesSaved, &pelc::KIND_DevicePropertiesSaved,
        &pelc::KIND_ModemFlagToggled,     &pelc::KIND_DeviceUnavailable,
    };
    ASSERT_EQ(rows.size(), std::size(kinds));
    // GUID has no operator<, so the set orders by raw bytes. The order itself has no meaning; it
    // only has to be consistent for duplicates to be found.
    std::set<GUID, bool (*)(const GUID&, const GUID&)> distinct(
        [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Counts from one, so a failure at index 9 is traced as 10.
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(IsEqualGUID(rows[i].kind, *kinds[i]));
        distinct.insert(rows[i].kind);
        EXPECT_EQ(rows[i].text, nullptr);
        EXPECT_EQ(rows[i].label, nullptr);
        EXPECT_NE(rows[i].colored_text, nullptr);
        // Exactly two kinds carry no xml: index 9, KIND_PortFailure, and index 25,
        // KIND_DeviceUnavailable.
        EXPECT_EQ(rows[i].xml == nullptr, i == 9 || i == 25);
    }
    // The loop would still pass if two of the named kinds had equal values; this count would not.
    EXPECT_EQ(distinct.size(), 26u);
}

} // namespace
