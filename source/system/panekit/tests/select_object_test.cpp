// The select-object dialog over a small tree of objects that answer their UI interfaces themselves, the
// user played by the fake backend; and the default enumerator's batches.
#include <panekit/panekit.h>

#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/objidl.h>
#include <krx/testing/ole_notimpl.h>
#include <panekit/testing/ui_notimpl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krx::ui::testing::fake_backend;

// The tests reach the dialog's controls by these numbers, so they have to agree with the ones the
// dialog uses.
constexpr int IDC_OBJECTS = 1007;
constexpr int IDC_LOOK_IN = 1008;
constexpr int IDC_TYPES = 1010;
constexpr int IDC_NAME = 1013;

// The two classes differ in their last byte alone, so a match has to compare the whole identifier.
constexpr CLSID gps_class = {0x5A0D1C31, 0x1B7E, 0x4C55, {0x9E, 0x12, 0x6F, 0x30, 0x88, 0x21, 0x40, 0x01}};
constexpr CLSID other_class = {0x5A0D1C31, 0x1B7E, 0x4C55, {0x9E, 0x12, 0x6F, 0x30, 0x88, 0x21, 0x40, 0x02}};

// The two classes need each other: a node creates the enumerator, which hands out nodes. Next
// calls into node and is therefore defined after it.
class node;

// The children of a node, handed out in order.
class child_enumerator final : public krx::testing::notimpl<IEnumUnknown> {
public:
    // Keeps its own list of plain pointers without taking references, so the nodes must outlive
    // the enumerator.
    explicit child_enumerator(std::vector<node*> children) : m_children(std::move(children)) {}
    HRESULT QueryInterface(REFIID iid, void** result) override;
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        // The count is copied first because the member is gone once the object has deleted itself.
        ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override;
    ULONG batches = 0;

private:
    // The first reference belongs to whoever receives the enumerator from EnumChildren.
    ULONG m_references = 1;
    std::vector<node*> m_children;
    std::size_t m_next = 0;
};

// An object with a name and a class (GUID_NULL: no IPersist); a container when it has children or says so.
class node final : public krx::testing::notimpl<ui::INode2>,
                   public krx::testing::notimpl<ui::IInformation>,
                   public IPersist {
public:
    node(std::u16string n, CLSID c = GUID_NULL, bool is_container = false)
        : name(std::move(n)), clsid(c), container(is_container) {}

    std::u16string name;
    CLSID clsid;
    bool container;
    std::vector<node*> children;
    long references = 0; // beyond the test's own

    // IUnknown is reached by several bases, so one path has to be named. It is the one
    // QueryInterface uses for IID_IUnknown, which lets the tests compare object identity by
    // pointer.
    IUnknown* unknown() { return static_cast<ui::INode2*>(this); }

    HRESULT QueryInterface(REFIID iid, void** result) override {
        *result = nullptr;
        // An object that is no container refuses INode2; this is how the dialog can tell what may
        // be opened.
        if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, ui::IID_INode2) && container))
            *result = static_cast<ui::INode2*>(this);
        else if (IsEqualGUID(iid, ui::IID_IInformation))
            *result = static_cast<ui::IInformation*>(this);
        else if (IsEqualGUID(iid, IID_IPersist) && !IsEqualGUID(clsid, GUID_NULL))
            *result = static_cast<IPersist*>(this);
        if (!*result)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching zero deletes nothing, since the nodes belong to the tests. The counter exists so
    // that a test can find references that were not given back.
    ULONG Release() override { return static_cast<ULONG>(--references); }

    HRESULT EnumChildren(DWORD, IEnumUnknown** result) override {
        *result = new child_enumerator(children);
        return S_OK;
    }
    HRESULT QueryName(DWORD, LPWSTR buffer, UINT length) override {
        // The length includes the terminator and must be at least 1, because length - 1 is
        // unsigned. Longer names are cut: with a length of 4, "GPS 2" becomes "GPS".
        std::u16string text = name.substr(0, length - 1);
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return S_OK;
    }
    HRESULT GetClassID(CLSID* result) override {
        *result = clsid;
        return S_OK;
    }
};

HRESULT child_enumerator::QueryInterface(REFIID iid, void** result) {
    *result = nullptr;
    // Asking for anything else leaves the null written above in the result.
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IEnumUnknown))
        return E_NOINTERFACE;
    *result = static_cast<IEnumUnknown*>(this);
    AddRef();
    return S_OK;
}

// Hands out up to count children and remembers where it stopped. With three children and a count
// of 2, the first call gives two and S_OK, the second gives one and S_FALSE. A last batch that is
// exactly full still returns S_OK, so the caller learns of the end from a further call that
// fetches none.
HRESULT child_enumerator::Next(ULONG count, IUnknown** items, ULONG* fetched) {
    ++batches;
    ULONG n = 0;
    while (n < count && m_next < m_children.size()) {
        items[n] = m_children[m_next++]->unknown();
        // Every object handed out carries a reference that the receiver has to release.
        items[n]->AddRef();
        ++n;
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

// A row without cells gives an empty name, so positions in the result still match the rows of the
// list.
std::vector<std::u16string> first_cells(const std::vector<std::vector<std::u16string>>& rows) {
    std::vector<std::u16string> names;
    for (const auto& row : rows)
        names.push_back(row.empty() ? u"" : row[0]);
    return names;
}

using names = std::vector<std::u16string>;

class panekit_select_object : public ::testing::Test {
protected:
    // The tree is Root with Site, GPS and Other, and GPS 2 inside Site. Other has a class of its
    // own, while Root and Site have none and are containers.
    void SetUp() override {
        root.children = {&site, &gps, &other};
        site.children = {&gps2};
    }

    fake_backend ui;
    node root{u"Root", GUID_NULL, true};
    node site{u"Site", GUID_NULL, true};
    node gps{u"GPS", gps_class};
    node other{u"Other", other_class};
    node gps2{u"GPS 2", gps_class};
};

// With no types given, the dialog shows a single "Any Object" entry and accepts whatever is
// selected. The double click therefore returns Site itself, although it is a container that could
// be opened.
TEST_F(panekit_select_object, without_types_every_object_is_selectable_and_a_container_is_chosen_not_opened) {
    SELECTOBJECTINFO info{root.unknown(), 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The handler plays the user while the dialog is modal, so it must be in place before
    // SelectObjectDialog is called.
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(first_cells(ui.rows(dialog, IDC_OBJECTS)), (names{u"Site", u"GPS", u"Other"}));
        EXPECT_EQ(ui.items(dialog, IDC_TYPES), (names{u"Any Object"}));
        EXPECT_EQ(ui.items(dialog, IDC_LOOK_IN), (names{u"Root"}));
        ui.choose(dialog, IDC_OBJECTS, 0);
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"Site");
        ui.notify(dialog, IDC_OBJECTS, NM_DBLCLK);
    };
    IUnknown* result = nullptr;
    ASSERT_EQ(SelectObjectDialog(nullptr, &info, &result), S_OK);
    EXPECT_EQ(result, site.unknown());
    // The enumerator was passed as null, and the dialog has written the default one into the
    // caller's structure.
    EXPECT_EQ(info.enumerator, DefaultSelectObjectEnumerator);
    // The result comes with a reference owned by the caller; after giving it back, the count must
    // be at zero, or the dialog kept one.
    result->Release();
    EXPECT_EQ(site.references, 0);
    EXPECT_EQ(root.references, 0);
}

// With a type filter a container is listed so that it can be opened, even when its class does not
// match. A double click then goes into it, where the test above had it chosen.
TEST_F(panekit_select_object, the_first_type_filters_containers_open_and_look_in_goes_back) {
    const SELECTOBJECTTYPE types[] = {{gps_class, u"GPS sources", nullptr, nullptr},
                                      {other_class, u"Another", nullptr, nullptr}};
    SELECTOBJECTINFO info{root.unknown(), 2, types, nullptr, nullptr, nullptr, nullptr};
    ui.on_modal = [&](HWND dialog) {
        // The first of the two types applies from the start: Other matches only the second and is
        // missing, while Site stays as a container.
        EXPECT_EQ(first_cells(ui.rows(dialog, IDC_OBJECTS)), (names{u"Site", u"GPS"}));

        // A container of another class cannot be chosen: OK refuses and the dialog stays.
        ui.choose(dialog, IDC_OBJECTS, 0);
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"");
        // The selected container has no matching class, so OK shows a message box and leaves the
        // dialog open, with its name field still empty.
        ui.click(dialog, IDOK);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, u"Please select an object");
        EXPECT_EQ(ui.boxes[0].caption, u"Cannot Accept");
        EXPECT_EQ(ui.dialogs().size(), 1u);

        // Activating it opens it one level deeper.
        ui.notify(dialog, IDC_OBJECTS, NM_DBLCLK);
        EXPECT_EQ(ui.items(dialog, IDC_LOOK_IN), (names{u"Root", u"Site"}));
        EXPECT_EQ(ui.selection(dialog, IDC_LOOK_IN), 1);
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_LOOK_IN, CB_GETITEMDATA, 0, 0), 0) << "the root's depth";
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_LOOK_IN, CB_GETITEMDATA, 1, 0), 1) << "one level below";
        EXPECT_EQ(first_cells(ui.rows(dialog, IDC_OBJECTS)), (names{u"GPS 2"}));
        ui.choose(dialog, IDC_OBJECTS, 0);
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"GPS 2");

        // Back to the root: the deeper entry goes and so does the selection.
        ui.choose(dialog, IDC_LOOK_IN, 0);
        EXPECT_EQ(ui.items(dialog, IDC_LOOK_IN), (names{u"Root"}));
        EXPECT_EQ(ui.text(dialog, IDC_NAME), u"");
        EXPECT_EQ(first_cells(ui.rows(dialog, IDC_OBJECTS)), (names{u"Site", u"GPS"}));
        ui.click(dialog, IDOK);
        // A second box proves that GPS 2, chosen inside Site, did not remain the answer after
        // going back.
        EXPECT_EQ(ui.boxes.size(), 2u) << "the selection was dropped";

        // Row 1 is GPS, after Site in row 0. This time OK has a valid choice and closes the
        // dialog.
        ui.choose(dialog, IDC_OBJECTS, 1);
        ui.click(dialog, IDOK);
    };
    IUnknown* result = nullptr;
    ASSERT_EQ(SelectObjectDialog(nullptr, &info, &result), S_OK);
    EXPECT_EQ(result, gps.unknown());
    result->Release();
    for (node* n : {&root, &site, &gps, &other, &gps2})
        EXPECT_EQ(n->references, 0) << "held after the dialog";
}

// Uses the object's displayed name and rejects the object if the name cannot be had. The buffer of
// 16 includes the terminator, ample for the names in this tree.
BOOL CALLBACK named_other(void*, IUnknown* object) {
    WCHAR name[16] = {};
    return SUCCEEDED(QueryName(object, TRUE, name, 16)) && std::u16string(name) == u"Other";
}

TEST_F(panekit_select_object, a_filter_of_any_class_lists_what_it_accepts_plus_the_containers) {
    // GUID_NULL sets no condition on the class, so the callback alone decides: it turns GPS down
    // and takes Other. Site is listed without its approval because it is a container.
    const SELECTOBJECTTYPE types[] = {{GUID_NULL, u"Named", named_other, nullptr}};
    SELECTOBJECTINFO info{root.unknown(), 1, types, nullptr, nullptr, nullptr, nullptr};
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(first_cells(ui.rows(dialog, IDC_OBJECTS)), (names{u"Site", u"Other"}));
        ui.click(dialog, IDCANCEL);
    };
    // A marker that is no real object. Cancelling returns S_FALSE and must leave the caller's
    // pointer as it was, so there is nothing to release here.
    IUnknown* result = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(SelectObjectDialog(nullptr, &info, &result), S_FALSE);
    EXPECT_EQ(result, reinterpret_cast<IUnknown*>(0x1));
}

// A list that records what it is given and answers as told.
class recording_list final : public ISelectObjectList {
public:
    HRESULT answer = S_OK;
    int fail_at = -1;
    int added = 0;
    // The comparison uses the count before this call: a fail_at of 5 aborts the sixth object and
    // leaves added at 6. The default of -1 matches no call.
    HRESULT add(IUnknown*) override { return added++ == fail_at ? E_ABORT : answer; }
};

TEST_F(panekit_select_object, the_default_enumerator_hands_on_every_child_in_batches) {
    std::vector<node> many;
    many.reserve(130);
    for (int i = 0; i < 130; ++i)
        many.emplace_back(u"child");
    node parent{u"Parent", GUID_NULL, true};
    // The addresses are taken once the vector is complete, so no later growth can move the nodes.
    for (node& n : many)
        parent.children.push_back(&n);

    // S_FALSE from the list means that an object was not taken, not that the walk should end, so
    // all 130 are still offered.
    recording_list refusing;
    refusing.answer = S_FALSE;
    EXPECT_EQ(DefaultSelectObjectEnumerator(nullptr, TRUE, parent.unknown(), &refusing), S_OK);
    EXPECT_EQ(refusing.added, 130);

    recording_list failing;
    failing.fail_at = 5;
    EXPECT_EQ(DefaultSelectObjectEnumerator(nullptr, TRUE, parent.unknown(), &failing), E_ABORT);
    EXPECT_EQ(failing.added, 6);
    // The enumerator stops in the middle of its work here, and whatever it had already fetched
    // must be released as well, including children the list did not see.
    for (const node& n : many)
        EXPECT_EQ(n.references, 0) << "a child fetched but not handed on stays held";

    // GPS does not answer INode2; having no children to list counts as success, not as an error.
    recording_list nothing;
    EXPECT_EQ(DefaultSelectObjectEnumerator(nullptr, TRUE, gps.unknown(), &nothing), S_OK);
    EXPECT_EQ(nothing.added, 0);
}

} // namespace
