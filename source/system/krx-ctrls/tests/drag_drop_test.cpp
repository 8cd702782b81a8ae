// Drag and drop without a toolkit: what a drag carries, what a drop in this process and in another one
// takes from it, and the effects of a drop on containers that accept, refuse or fail.
#include <krx-ctrls/drag_drop.h>

#include <modulekit/service_contract.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <win/atlcom.h>
#include <win/moniker.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using namespace krx_ctrls;

// A container that answers CanInsert with can_insert and records what it inserted.
class fake_container : public CComObjectRootEx<CComSingleThreadModel>,
                       public krx::testing::notimpl<IContainer> {
public:
    // QueryInterface on this fake answers for IContainer and IUnknown alone. The first test
    // depends on that: with no IMonikerSource to find, the drag carries the object token and no
    // moniker name.
    BEGIN_COM_MAP(fake_container)
    COM_INTERFACE_ENTRY(IContainer)
    END_COM_MAP()

    static com_ptr<fake_container> make(HRESULT can_insert, HRESULT insert = S_OK) {
        // ATL's CreateInstance returns the object with a reference count of zero, so it belongs to
        // nobody until the com_ptr in the return statement takes hold of it.
        CComObject<fake_container>* made = nullptr;
        CComObject<fake_container>::CreateInstance(&made);
        made->can_insert = can_insert;
        made->insert = insert;
        return com_ptr<fake_container>(made);
    }

    HRESULT CanInsert(IUnknown*) override { return can_insert; }
    HRESULT Insert(IUnknown* object) override {
        // Recorded before the result is returned, so an Insert that fails still counts: the "fails
        // to insert" case expects one entry together with no drop effect.
        inserted.push_back(com_ptr<IUnknown>(object));
        return insert;
    }

    HRESULT can_insert = S_OK;
    HRESULT insert = S_OK;
    std::vector<com_ptr<IUnknown>> inserted;
};

// COM promises one stable pointer per object only for IUnknown, so both sides of an identity check
// go through this query; pointers to other interfaces of the same object may differ.
com_ptr<IUnknown> unknown_of(IUnknown* object) {
    com_ptr<IUnknown> result;
    object->QueryInterface(IID_IUnknown, result.put_void());
    return result;
}

// A failed query is reported without ending the test, since ASSERT_EQ cannot be used in a function
// that returns a value.
com_ptr<IUnknown> object_of(IDropObject* dropped) {
    com_ptr<IUnknown> object;
    EXPECT_EQ(dropped->QueryObject(object.put()), S_OK);
    return object;
}

// Fails every name, for drops that must succeed without binding or be refused because binding
// fails.
const name_binder no_binding = [](IUnknown*, const std::u16string&, IUnknown**) { return E_UNEXPECTED; };

TEST(drag_and_drop, a_drop_in_this_process_takes_the_data_object_as_it_is_while_the_drag_lasts) {
    auto dragged = fake_container::make(S_OK);
    // Declared outside the block so that the formats outlive the drag and can be dropped again
    // once it has ended.
    drag_formats carried;
    {
        drag started(static_cast<IContainer*>(dragged.get()));
        carried = started.formats();
        ASSERT_TRUE(carried.contains(drag_object_type));
        EXPECT_FALSE(carried.contains(drag_moniker_type)); // no IMonikerSource
        auto dropped = dropped_object(carried, nullptr, no_binding);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(object_of(dropped.get()).get(), unknown_of(dragged.get()).get());
    }
    // Over: the token names nothing any more.
    EXPECT_FALSE(dropped_object(carried, nullptr, no_binding));
}

TEST(drag_and_drop, a_drop_elsewhere_binds_the_moniker_name_and_data_with_neither_is_refused) {
    auto named = fake_container::make(S_OK);
    std::u16string asked;
    IUnknown* asked_root = nullptr;
    const name_binder binder = [&](IUnknown* root, const std::u16string& name, IUnknown** object) {
        asked = name;
        asked_root = root;
        // The query adds the reference that the caller of the binder receives with the pointer.
        return named->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    };
    auto root = fake_container::make(S_OK);
    const std::u16string name = u"uitest:alpha";
    std::vector<std::uint8_t> name_bytes;
    // The name travels as UTF-16 with the low byte first and no terminator: 'u' (0x75) becomes 75
    // 00, and the 12 characters make 24 bytes.
    for (char16_t c : name)
        name_bytes.insert(name_bytes.end(),
                          {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});

    const struct {
        const char* what;
        drag_formats formats;
        bool binds;
    } cases[] = {
        {"a moniker name only", {{drag_moniker_type, name_bytes}}, true},
        {"another process's token and a name",
         {{drag_object_type, {'1', ':', '7'}}, {drag_moniker_type, name_bytes}},
         true},
        {"another process's token only", {{drag_object_type, {'1', ':', '7'}}}, false},
        {"neither", {{"text/plain", {'h', 'i'}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a name left by the case before cannot satisfy the check below.
        asked.clear();
        auto dropped = dropped_object(c.formats, static_cast<IContainer*>(root.get()), binder);
        EXPECT_EQ(static_cast<bool>(dropped), c.binds);
        if (c.binds) {
            EXPECT_EQ(asked, name);
            EXPECT_EQ(asked_root, static_cast<IContainer*>(root.get()));
            EXPECT_EQ(object_of(dropped.get()).get(), unknown_of(named.get()).get());
        }
    }
    // A name that does not bind: refused.
    EXPECT_FALSE(dropped_object({{drag_moniker_type, name_bytes}}, nullptr, no_binding));
}

TEST(drag_and_drop, a_drop_links_only_where_the_container_accepts) {
    auto dragged = fake_container::make(S_OK);
    com_ptr<IDropObject> data;
    ASSERT_EQ(create_drop_object(static_cast<IContainer*>(dragged.get()), data.put()), S_OK);
    const struct {
        const char* what;
        HRESULT can_insert;
        HRESULT insert;
        DWORD effect;
        // Counts the calls to Insert, not the successful ones.
        std::size_t inserted;
    } cases[] = {
        {"accepts", S_OK, S_OK, drop_effect_link, 1},
        {"refuses", S_FALSE, S_OK, drop_effect_none, 0},
        {"fails to answer", E_FAIL, S_OK, drop_effect_none, 0},
        {"fails to insert", S_OK, E_FAIL, drop_effect_none, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = fake_container::make(c.can_insert, c.insert);
        IUnknown* container = static_cast<IContainer*>(target.get());
        // Hovering asks only CanInsert, so "fails to insert" still shows a link here and loses it
        // on the real drop below. S_FALSE is a success code in COM, so "refuses" also checks that
        // only S_OK counts as acceptance.
        EXPECT_EQ(drop_on(container, data.get(), false),
                  c.can_insert == S_OK ? drop_effect_link : drop_effect_none);
        EXPECT_TRUE(target->inserted.empty()); // hovering inserts nothing
        EXPECT_EQ(drop_on(container, data.get(), true), c.effect);
        EXPECT_EQ(target->inserted.size(), c.inserted);
    }
    // No item under the cursor, or an item whose object is no container.
    EXPECT_EQ(drop_on(nullptr, data.get(), true), drop_effect_none);
    EXPECT_EQ(drop_on(data.get(), data.get(), true), drop_effect_none);
}

} // namespace
