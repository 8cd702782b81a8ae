// The enumerators over a plug-in's static tables (<panekit/plugin.h>): rows handed out by value, the
// answers at the end, and clones that keep their position.
#include <panekit/plugin.h>

#include <krx/com/ptr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

constexpr GUID a = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID b = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID c = {0x33333333, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

// Serves as a recognisable address: the tests compare the pointer and do not call it.
HRESULT creator(IUnknown*, IUnknown*, IUnknown**) {
    return E_NOTIMPL;
}

const GUID categories[] = {b, c};
// The expected rows below rely on this order: a, b, c.
const panekit::class_row classes[] = {
    {&a, nullptr, creator},
    {&b, nullptr, creator, 2, categories},
    {&c, nullptr, creator, 0, categories}, // a count of 0: the array is not handed out
};

std::vector<GUID> ids(const std::vector<CLASSUI>& rows) {
    std::vector<GUID> out;
    for (auto& r : rows)
        out.push_back(r.clsid);
    return out;
}

// Runs steps on one enumerator and its clone: "n<count>" Next, "s<count>" Skip, "r" Reset, "c" Clone (the
// clone takes the later steps); each Next's rows are collected, each step's answer recorded.
struct trace {
    std::vector<HRESULT> answers;
    std::vector<GUID> rows;
};

trace run(const std::string& steps) {
    com_ptr<IEnumCLASSUI> enumerator;
    EXPECT_EQ(CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), enumerator.put()), S_OK);
    trace t;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        char step = steps[i];
        ULONG count = 0;
        // Joins the digits after the letter into one number, so n12 gives 1 * 10 + 2 = 12. Without
        // digits the count is 0.
        while (i + 1 < steps.size() && steps[i + 1] >= '0' && steps[i + 1] <= '9')
            count = count * 10 + static_cast<ULONG>(steps[++i] - '0');
        if (step == 'n') {
            // One spare row keeps data() from being null for n0, where Next is still given an
            // array.
            std::vector<CLASSUI> rows(count + 1);
            // Next must overwrite this 99 even when it fetches nothing; otherwise the resize below
            // would yield 99 rows and the size check would fail.
            ULONG fetched = 99;
            t.answers.push_back(enumerator->Next(count, rows.data(), &fetched));
            rows.resize(fetched);
            for (GUID g : ids(rows))
                t.rows.push_back(g);
        } else if (step == 's') {
            t.answers.push_back(enumerator->Skip(count));
        } else if (step == 'r') {
            t.answers.push_back(enumerator->Reset());
        } else if (step == 'c') {
            com_ptr<IEnumCLASSUI> clone;
            t.answers.push_back(enumerator->Clone(clone.put()));
            // Drops the original, so the remaining steps show where the clone stands.
            enumerator = clone;
        }
    }
    return t;
}

TEST(panekit_enumerators, next_skip_reset_and_clone_over_a_static_table) {
    struct row {
        const char* steps;
        std::vector<HRESULT> answers;
        std::vector<GUID> rows;
    };
    // S_FALSE means fewer rows than asked for, not none: the second Next of n2n2 still delivers c.
    // Skipping exactly 3 rows is S_OK, while skipping 4 gives S_FALSE and leaves the enumerator at
    // the end.
    const row rows[] = {
        {"n1n1n1n1", {S_OK, S_OK, S_OK, S_FALSE}, {a, b, c}},
        {"n2n2", {S_OK, S_FALSE}, {a, b, c}},
        {"n0", {S_OK}, {}},
        {"s2n1", {S_OK, S_OK}, {c}},
        {"s4n1", {S_FALSE, S_FALSE}, {}},
        {"n1rn1", {S_OK, S_OK, S_OK}, {a, a}},
        {"n1cn1", {S_OK, S_OK, S_OK}, {a, b}}, // the clone goes on from the original's position
        {"s3cn1", {S_OK, S_OK, S_FALSE}, {}},
        {"n1crn3", {S_OK, S_OK, S_OK, S_OK}, {a, a, b, c}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.steps);
        trace t = run(r.steps);
        EXPECT_EQ(t.answers, r.answers);
        // Has to stop the test on a mismatch, as the loop indexes both lists by the expected size.
        ASSERT_EQ(t.rows.size(), r.rows.size());
        for (std::size_t i = 0; i < r.rows.size(); ++i)
            EXPECT_TRUE(IsEqualGUID(t.rows[i], r.rows[i])) << i;
    }
}

TEST(panekit_enumerators, rows_are_handed_out_by_value_with_their_categories) {
    com_ptr<IEnumCLASSUI> enumerator;
    ASSERT_EQ(CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), enumerator.put()), S_OK);
    CLASSUI row[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(3, row, &fetched), S_OK);
    EXPECT_EQ(row[0].category_count, 0u);
    EXPECT_EQ(row[0].categories, nullptr);
    EXPECT_EQ(row[1].category_count, 2u);
    // The row is a copy, but its pointer leads to the static array itself, so that array must
    // outlive the rows.
    EXPECT_EQ(row[1].categories, categories);
    // Row c has an array with a count of 0, and the caller must see null in its place.
    EXPECT_EQ(row[2].categories, nullptr);
    EXPECT_EQ(row[2].instance_ui, creator);

    const panekit::event_row events[] = {{&a, nullptr, nullptr, nullptr, u"label"}};
    com_ptr<IEnumEVENTUI> event_rows;
    ASSERT_EQ(CEnumEVENTUI::create(std::span<const panekit::event_row>(events), event_rows.put()), S_OK);
    EVENTUI event{};
    // The fetched count may be null when one row is asked for.
    EXPECT_EQ(event_rows->Next(1, &event, nullptr), S_OK);
    EXPECT_EQ(std::u16string(event.label), u"label");
    EXPECT_EQ(event_rows->Next(1, &event, nullptr), S_FALSE);

    com_ptr<IEnumCATEGORYUI> none;
    // An empty table is a valid source: Next is at the end from the start, while skipping no rows
    // still succeeds.
    ASSERT_EQ(CEnumCATEGORYUI::create(panekit::no_rows<panekit::category_row>, none.put()), S_OK);
    CATEGORYUI category{};
    EXPECT_EQ(none->Next(1, &category, nullptr), S_FALSE);
    EXPECT_EQ(none->Skip(0), S_OK);
}

} // namespace
