/*
 * Drives the enumerators made by krx::com::create_enumerator over GUIDs, interface pointers and
 * strings. The tests fill a source vector, receive the enumerator through a com_ptr, then call it
 * and compare both the HRESULT and the delivered elements. Changing or clearing the source
 * afterwards shows what the enumerator keeps for itself. The interface test also relies on
 * live_items, a global count that CItem objects raise and lower, being zero when it starts.
 */
#include <krx/com/ptr.h>
#include <win/atlenum.h>
#include <win/combaseapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

// Only Data1 varies, so comparing that field is enough to identify an element.
GUID guid(DWORD n) {
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// One call on an enumerator and what it answers.
struct enum_step {
    const char* what;
    enum { next, next_no_count, skip, reset } op;
    ULONG count;
    HRESULT hr;
    std::vector<DWORD> items; // Data1 of what Next gives
};

TEST(enumerator, next_skip_reset) {
    // All rows run on one enumerator, so each starts where the previous one stopped. After a
    // reset, skipping 2 leaves the position at 2, and the next single fetch gives 12. Inserting or
    // reordering rows changes what later ones must expect.
    const enum_step steps[] = {
        {"two of three", enum_step::next, 2, S_OK, {10, 11}},
        {"fewer than asked", enum_step::next, 2, S_FALSE, {12}},
        {"nothing left", enum_step::next, 1, S_FALSE, {}},
        {"none asked", enum_step::next, 0, S_OK, {}},
        {"reset", enum_step::reset, 0, S_OK, {}},
        {"skip within", enum_step::skip, 2, S_OK, {}},
        {"one without a count", enum_step::next_no_count, 1, S_OK, {12}},
        {"reset again", enum_step::reset, 0, S_OK, {}},
        {"skip too far", enum_step::skip, 5, S_FALSE, {}},
        {"skipping too far ends at the end", enum_step::next, 1, S_FALSE, {}},
        {"reset once more", enum_step::reset, 0, S_OK, {}},
        {"several need a count", enum_step::next_no_count, 2, E_POINTER, {}},
        {"a refused call moves nothing", enum_step::next, 3, S_OK, {10, 11, 12}},
    };
    const std::vector<GUID> source = {guid(10), guid(11), guid(12)};
    com_ptr<IEnumGUID> e;
    ASSERT_EQ(krx::com::create_enumerator(source, e.put()), S_OK);
    for (const enum_step& s : steps) {
        SCOPED_TRACE(s.what);
        GUID out[4] = {};
        // No row expects 99, so a Next that leaves the count unwritten is caught even where zero
        // is expected.
        ULONG fetched = 99;
        switch (s.op) {
        case enum_step::next:
            EXPECT_EQ(e->Next(s.count, out, &fetched), s.hr);
            // This must stop the test on a mismatch, because the loop below indexes s.items up to
            // fetched.
            ASSERT_EQ(fetched, s.items.size());
            break;
        case enum_step::next_no_count:
            EXPECT_EQ(e->Next(s.count, out, nullptr), s.hr);
            // No count comes back here, so the expected size bounds the comparison; for the
            // refused call it is zero.
            fetched = static_cast<ULONG>(s.items.size());
            break;
        case enum_step::skip:
            EXPECT_EQ(e->Skip(s.count), s.hr);
            fetched = 0;
            break;
        case enum_step::reset:
            EXPECT_EQ(e->Reset(), s.hr);
            fetched = 0;
            break;
        }
        for (ULONG i = 0; i < fetched; ++i)
            EXPECT_EQ(out[i].Data1, s.items[i]);
    }
    // The last row left the position at the end, yet a null array must give E_POINTER, not
    // S_FALSE.
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
}

TEST(enumerator, snapshot_and_clones_are_independent) {
    std::vector<GUID> source = {guid(1), guid(2), guid(3)};
    com_ptr<IEnumGUID> e;
    ASSERT_EQ(krx::com::create_enumerator(source, e.put()), S_OK);
    source[0] = guid(99); // the snapshot was taken at creation
    source.push_back(guid(100));

    GUID out[4];
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].Data1, 1u);

    com_ptr<IEnumGUID> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    // One of three was taken, so asking for four yields the remaining two. The clone must not move
    // with this call.
    ASSERT_EQ(e->Next(4, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(out[1].Data1, 3u);

    // The clone is where the original was when cloned, and outlives it.
    e.reset();
    ASSERT_EQ(clone->Next(4, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(out[0].Data1, 2u);
    EXPECT_EQ(out[1].Data1, 3u);
}

int live_items = 0;

class CItem : public CComObjectRootEx<CComSingleThreadModel>, public IUnknown {
public:
    CItem() { ++live_items; }
    ~CItem() { --live_items; }
    BEGIN_COM_MAP(CItem)
    COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
    LONG references() const { return m_dwRef; }
};

TEST(enumerator, interfaces_are_held_by_the_snapshot_and_handed_out_with_a_reference) {
    std::vector<com_ptr<IUnknown>> items;
    std::vector<CComObject<CItem>*> raw;
    for (int i = 0; i < 3; ++i) {
        CComObject<CItem>* item = nullptr;
        // CreateInstance returns an object with a reference count of zero; the com_ptr added to
        // items takes the first reference, while raw only observes.
        ASSERT_EQ(CComObject<CItem>::CreateInstance(&item), S_OK);
        raw.push_back(item);
        items.emplace_back(item->GetUnknown());
    }
    com_ptr<IEnumUnknown> e;
    ASSERT_EQ(krx::com::create_enumerator(items, e.put()), S_OK);
    com_ptr<IEnumUnknown> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    for (CComObject<CItem>* item : raw)
        EXPECT_EQ(item->references(), 2); // ours and the shared snapshot's
    // Drops our references, leaving the snapshot's as the only thing keeping the items alive.
    items.clear();
    EXPECT_EQ(live_items, 3);

    IUnknown* out[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(3, out, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(out[1], raw[1]->GetUnknown());
    // One reference is the snapshot's, the other came with the pointer from Next and is ours to
    // release.
    EXPECT_EQ(raw[1]->references(), 2);
    for (IUnknown* p : out)
        p->Release();

    // The clone still holds the shared snapshot, so the items die only when it goes too.
    e.reset();
    EXPECT_EQ(live_items, 3);
    clone.reset();
    EXPECT_EQ(live_items, 0);
}

TEST(enumerator, strings_are_copies_in_task_memory) {
    OLECHAR first[] = u"alpha";
    OLECHAR second[] = u"beta";
    std::vector<LPOLESTR> source = {first, second, nullptr};
    com_ptr<IEnumString> e;
    ASSERT_EQ(krx::com::create_enumerator(source, e.put()), S_OK);
    // Changes the source buffer after creation; the lower-case result below shows that the
    // characters were copied, not just the pointer.
    first[0] = u'A';

    LPOLESTR out[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(3, out, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(std::u16string(out[0]), u"alpha");
    EXPECT_NE(out[0], first);
    EXPECT_EQ(std::u16string(out[1]), u"beta");
    // A null entry counts as an element and comes out as null.
    EXPECT_EQ(out[2], nullptr);
    // The caller owns each returned string; CoTaskMemFree accepts the null one.
    for (LPOLESTR s : out)
        CoTaskMemFree(s);
}

TEST(enumerator, empty) {
    com_ptr<IEnumGUID> e;
    ASSERT_EQ(krx::com::create_enumerator(std::vector<GUID>{}, e.put()), S_OK);
    GUID out;
    ULONG fetched = 5;
    EXPECT_EQ(e->Next(1, &out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // With nothing to enumerate, skipping zero still succeeds, while skipping one falls short.
    EXPECT_EQ(e->Skip(0), S_OK);
    EXPECT_EQ(e->Skip(1), S_FALSE);
    // The cast gives the null argument an interface type, which a bare nullptr lacks.
    EXPECT_EQ(krx::com::create_enumerator(std::vector<GUID>{}, static_cast<IEnumGUID**>(nullptr)), E_POINTER);
}

} // namespace
