// Bind contexts, MkParseDisplayName and generic composites, over a small moniker class of the test.
//
// Test monikers name nodes: "test:a" is the node "a" under the bind context's "root" object; "!b" on the
// right of another moniker is the node "b" under whatever that moniker names. So "test:a!b" parses into a
// composite of two, and binding it gives the node "<root>:a!b".
#include <krx/testing/stub_moniker.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lets a test read where a bind ended: the path is the text that BindToObject built up on the way
// from the root.
struct ITestNode : IUnknown {
    virtual std::u16string path() const = 0;
};
// Lets one test moniker recognise another and read its name without casting to the class.
struct ITestName : IUnknown {
    virtual std::u16string name() const = 0;
};
inline constexpr IID IID_ITestNode = krx::guid("3B1F6A40-7D2E-4C55-8E10-526A0C913D01");
inline constexpr IID IID_ITestName = krx::guid("3B1F6A40-7D2E-4C55-8E10-526A0C913D02");
inline constexpr CLSID CLSID_TestMoniker = krx::guid("3B1F6A40-7D2E-4C55-8E10-526A0C913D10");
inline constexpr CLSID CLSID_NoParser = krx::guid("3B1F6A40-7D2E-4C55-8E10-526A0C913D11");
// Has a ProgID in the registry but no class object, so that "unreg:a" gets past the ProgID lookup
// and fails at the class.
inline constexpr CLSID CLSID_Unregistered = krx::guid("3B1F6A40-7D2E-4C55-8E10-526A0C913D12");

} // namespace

KRX_UUID(ITestNode, IID_ITestNode)
KRX_UUID(ITestName, IID_ITestName)

namespace {

using krx::com::com_ptr;

// Objects of the test that are alive; every test ends with none.
int live_objects = 0;

// Base of the test's COM classes that keeps live_objects in step with construction and
// destruction. Copying is deleted because an implicit copy would be counted down when destroyed
// without having been counted up.
class counted {
public:
    counted() { ++live_objects; }
    counted(const counted&) = delete;
    ~counted() { --live_objects; }
};

// ATL creates the object with a count of zero, and the returned pointer takes the first reference.
// The check is an EXPECT because an ASSERT returns without a value and so does not compile in a
// function that returns one.
template <class T>
com_ptr<T> make_object() {
    CComObject<T>* raw = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&raw), S_OK);
    return com_ptr<T>(raw);
}

// Copies the text into memory of the COM task allocator, because whoever receives it frees it with
// CoTaskMemFree. The extra element is for the terminator: "!b" takes 3 code units, 6 bytes.
LPOLESTR task_text(const std::u16string& text) {
    auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return p;
}

// The counterpart of task_text: takes over the block, copies the text and then frees it. Null
// gives an empty text, and freeing null does nothing, so a failed call's output can be passed in
// as it is.
std::u16string take_text(LPOLESTR text) {
    std::u16string s = text ? text : u"";
    CoTaskMemFree(text);
    return s;
}

class test_node : public CComObjectRootEx<CComMultiThreadModel>, public ITestNode, counted {
public:
    BEGIN_COM_MAP(test_node)
    COM_INTERFACE_ENTRY(ITestNode)
    END_COM_MAP()

    std::u16string path() const override { return m_path; }
    std::u16string m_path;
};

// The path is set through the class before the object goes out as a plain IUnknown. The returned
// pointer has its own reference, so the node outlives the local one.
com_ptr<IUnknown> make_node(const std::u16string& path) {
    auto node = make_object<test_node>();
    node->m_path = path;
    return com_ptr<IUnknown>(static_cast<ITestNode*>(node.get()));
}

// Counts ASCII letters from the start of the text and stops at the first other character, the
// terminator included: "a!b" gives 1 and "?" gives 0. Both parsers treat 0 as a missing name.
std::size_t name_length(LPCOLESTR text) {
    std::size_t n = 0;
    while ((text[n] >= u'a' && text[n] <= u'z') || (text[n] >= u'A' && text[n] <= u'Z'))
        ++n;
    return n;
}

// A moniker that is nothing but a name. What it does not override comes from stub_moniker; the
// overrides cover what composites, parsing and streams ask of it in these tests.
class test_moniker : public CComObjectRootEx<CComMultiThreadModel>,
                     public krx::testing::stub_moniker<>,
                     public ITestName,
                     counted {
public:
    // IPersistStream and IPersist are bases of IMoniker, so their entries reach them through that
    // interface; ITestName is a separate branch with an IUnknown of its own.
    BEGIN_COM_MAP(test_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    COM_INTERFACE_ENTRY(ITestName)
    END_COM_MAP()

    static com_ptr<IMoniker> make(const std::u16string& name) {
        // CreateInstance passes no arguments to the constructor, so the name is filled in
        // afterwards, before anyone else sees the object.
        auto moniker = make_object<test_moniker>();
        moniker->m_name = name;
        return com_ptr<IMoniker>(static_cast<IMoniker*>(moniker.get()));
    }

    std::u16string name() const override { return m_name; }

    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_TestMoniker;
        return S_OK;
    }
    // Saved as one byte of length and that many UTF-16 code units.
    HRESULT Load(IStream* stream) override {
        BYTE length = 0;
        ULONG read = 0;
        // A stream may report success and still deliver fewer bytes at its end, so the count is
        // checked as well as the result.
        if (FAILED(stream->Read(&length, 1, &read)) || read != 1)
            return STG_E_INCOMPLETE;
        // The text is read into a local and stored once it is complete, so a failed load leaves
        // the old name in place. A length of 0 is valid and reads nothing more.
        std::u16string name(length, u'\0');
        if (length &&
            (FAILED(stream->Read(name.data(), 2 * ULONG(length), &read)) || read != 2 * ULONG(length)))
            return STG_E_INCOMPLETE;
        m_name = name;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        // The length has to fit in one byte, so the saved form covers names of up to 255 code
        // units. The name "a" is written as 3 bytes: 1, then the letter's two bytes.
        const auto length = static_cast<BYTE>(m_name.size());
        HRESULT hr = stream->Write(&length, 1, nullptr);
        if (SUCCEEDED(hr) && length)
            hr = stream->Write(m_name.data(), 2 * ULONG(length), nullptr);
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        // Counts what Save writes and no more, so "a" gives 1 + 2 = 3. The class id in front of it
        // in a stream is written by others and is not included.
        size->QuadPart = 1 + 2 * m_name.size();
        return S_OK;
    }

    // Without a left moniker the node hangs under the bind context's "root"; with one, under its node.
    HRESULT BindToObject(IBindCtx* pbc, IMoniker* left, REFIID iid, void** result) override {
        *result = nullptr;
        // Whatever is on the left is bound first, and its path becomes the front of the new one.
        // For "b" with "a" on its left, "a" binds to "r:a" under the root "r", and this moniker
        // then makes "r:a!b".
        com_ptr<ITestNode> parent;
        HRESULT hr;
        std::u16string separator;
        if (left) {
            // The left moniker gets no left of its own: it is the whole context, and a composite
            // passed here works out its inner order itself.
            hr = left->BindToObject(pbc, nullptr, IID_ITestNode, parent.put_void());
            separator = u"!";
        } else {
            com_ptr<IUnknown> root;
            hr = pbc->GetObjectParam(u"root", root.put());
            if (SUCCEEDED(hr))
                hr = root.query(parent);
            separator = u":";
        }
        // Covers both branches, the left moniker's failure and a missing or unsuitable root;
        // parent is not set then and must not be used below.
        if (FAILED(hr))
            return hr;
        // The temporary pointer keeps the new node alive during QueryInterface. If iid is not
        // supported, nobody else holds the node and it goes away with the temporary.
        return make_node(parent->path() + separator + m_name)->QueryInterface(iid, result);
    }
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override {
        *result = nullptr;
        // This class has no way of its own to join with a neighbour, so a caller that rules out a
        // generic composite is told that one is needed.
        if (only_if_not_generic)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, right, result);
    }
    // Success with a null enumerator says that the moniker has no parts; a caller has to test the
    // pointer as well as the result.
    HRESULT Enum(BOOL, IEnumMoniker** result) override {
        *result = nullptr;
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        // A moniker without ITestName is of another kind and simply unequal, not an error, and
        // null is treated the same way.
        com_ptr<ITestName> named;
        if (!other || FAILED(other->QueryInterface(IID_ITestName, named.put_void())))
            return S_FALSE;
        return named->name() == m_name ? S_OK : S_FALSE;
    }
    // Built from the name alone, which is also all that IsEqual compares, so equal monikers get
    // equal hashes.
    HRESULT Hash(DWORD* hash) override {
        *hash = static_cast<DWORD>(std::hash<std::u16string>()(m_name));
        return S_OK;
    }
    // The left moniker is not asked for its text; its presence decides the prefix. A composite can
    // therefore string the pieces together: "test:a" and "!b" give "test:a!b".
    HRESULT GetDisplayName(IBindCtx*, IMoniker* left, LPOLESTR* text) override {
        *text = task_text((left ? u"!" : u"test:") + m_name);
        return S_OK;
    }
    // Takes "!name"; "!" without a name is its own error, other text it does not parse at all.
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *result = nullptr;
        // The code matters: MkParseDisplayName is expected to turn E_NOTIMPL into MK_E_SYNTAX,
        // while the error for a lone "!" must reach its caller unchanged.
        if (text[0] != u'!')
            return E_NOTIMPL;
        // The name starts after the "!", and the count reported as eaten includes that mark: "!b?"
        // eats 2 characters and leaves "?" to the caller.
        std::size_t n = name_length(text + 1);
        if (n == 0)
            return DISP_E_EXCEPTION;
        *result = make(std::u16string(text + 1, n)).detach();
        *eaten = static_cast<ULONG>(n + 1);
        return S_OK;
    }

private:
    std::u16string m_name;
};

// The class object: "test:" in exactly that case, then a name of letters.
class test_class_object : public CComObjectRootEx<CComMultiThreadModel>,
                          public IParseDisplayName,
                          public IClassFactory,
                          counted {
public:
    // One object serves both uses of the class: IParseDisplayName starts a display name, and
    // IClassFactory makes the monikers that are loaded from a stream.
    BEGIN_COM_MAP(test_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    // An unnamed moniker, for loading.
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** result) override {
        // The name stays empty until Load fills it. QueryInterface adds the caller's reference
        // before the temporary pointer gives up its own.
        return test_moniker::make(u"")->QueryInterface(iid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *result = nullptr;
        // On a text shorter than five characters substr gives what there is, which does not match,
        // so text + 5 below stays within the string. The comparison minds case, which is why
        // "TEST:a" is refused here although its ProgID is found.
        if (std::u16string_view(text).substr(0, 5) != u"test:")
            return E_UNEXPECTED;
        std::size_t n = name_length(text + 5);
        if (n == 0)
            return MK_E_SYNTAX;
        *result = test_moniker::make(std::u16string(text + 5, n)).detach();
        *eaten = static_cast<ULONG>(n + 5);
        return S_OK;
    }
};

// Writes the class id as the default value of the ProgID's CLSID key. The function returns void
// because the ASSERT macros need that; a failed one leaves this function but not its caller.
void register_progid(const std::u16string& progid, const CLSID& clsid) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (progid + u"\\CLSID").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A class id in braces has 38 characters, and the terminator makes 39, which is also what
    // StringFromGUID2 returns. The value is stored with its terminator, 78 bytes in all.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(clsid, text, 39), 39);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The module's lock count stands for the runtime's own objects (bind contexts, composites, enumerators).
class monikers : public ::testing::Test {
protected:
    // Runs once, since the registry entries are the same for all tests here, while class objects
    // are registered anew for each test. The second ProgID leads to the same class, so a name can
    // reach the parser under a prefix that it refuses.
    static void SetUpTestSuite() {
        register_progid(u"test", CLSID_TestMoniker);
        register_progid(u"my_test.1", CLSID_TestMoniker);
        register_progid(u"noparse", CLSID_NoParser);
        register_progid(u"unreg", CLSID_Unregistered);
    }

    void SetUp() override {
        // Taken before the first object is made, so that TearDown can demand exactly this count
        // again.
        m_locks_before = krx::com::module_lock_count.load();
        {
            auto parser = make_object<test_class_object>();
            ASSERT_EQ(CoRegisterClassObject(CLSID_TestMoniker, static_cast<IParseDisplayName*>(parser.get()),
                                            CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_parser_cookie),
                      S_OK);
            // A plain node as the class object: it has no IParseDisplayName, which is what the
            // "noparse:a" row needs.
            ASSERT_EQ(CoRegisterClassObject(CLSID_NoParser, make_node(u"x"), CLSCTX_INPROC_SERVER,
                                            REGCLS_MULTIPLEUSE, &m_noparse_cookie),
                      S_OK);
        }
        // Two at this point, the parser and the node registered for CLSID_NoParser. The root is
        // made afterwards, so live() counts it and starts at 1.
        m_class_objects = live_objects;
        ASSERT_EQ(CreateBindCtx(0, m_bc.put()), S_OK);
        ASSERT_EQ(m_bc->RegisterObjectParam(u"root", make_node(u"r")), S_OK);
    }

    void TearDown() override {
        // The context holds the root node and the registrations hold the class objects; all of
        // them have to be let go before the counts are compared. Some tests have already reset the
        // context, which does no harm here.
        m_bc.reset();
        EXPECT_EQ(CoRevokeClassObject(m_parser_cookie), S_OK);
        EXPECT_EQ(CoRevokeClassObject(m_noparse_cookie), S_OK);
        EXPECT_EQ(live_objects, 0);
        EXPECT_EQ(krx::com::module_lock_count.load(), m_locks_before);
    }

    // For names that must parse to their end, so the number of characters eaten has to be the full
    // length. After a failure the result can be null, and callers check it before use.
    com_ptr<IMoniker> parse(const std::u16string& name) {
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(MkParseDisplayName(m_bc, name.c_str(), &eaten, moniker.put()), S_OK)
            << krx::platform::to_utf8(name);
        EXPECT_EQ(eaten, name.size());
        return moniker;
    }

    // Joins the names from left to right. The first step has no left side and gives back the
    // moniker itself, so a single name yields a plain test moniker, and a composite starts with
    // the second name.
    com_ptr<IMoniker> compose(const std::vector<std::u16string>& names) {
        com_ptr<IMoniker> result;
        for (const auto& name : names) {
            // A separate output is used because result is still the left operand of the same call.
            com_ptr<IMoniker> next;
            EXPECT_EQ(CreateGenericComposite(result, test_moniker::make(name), next.put()), S_OK);
            result = next;
        }
        return result;
    }

    std::u16string display_name(IMoniker* moniker) {
        LPOLESTR text = nullptr;
        EXPECT_EQ(moniker->GetDisplayName(m_bc, nullptr, &text), S_OK);
        return take_text(text);
    }

    // Lists the names from left to right, or from right to left when forward is FALSE. A moniker
    // without parts gives an empty list.
    std::vector<std::u16string> elements(IMoniker* moniker, BOOL forward) {
        com_ptr<IEnumMoniker> e;
        EXPECT_EQ(moniker->Enum(forward, e.put()), S_OK);
        std::vector<std::u16string> names;
        IMoniker* item = nullptr;
        while (e && e->Next(1, &item, nullptr) == S_OK) {
            // Next passes over a reference, so the item is attached without adding another; an
            // extra one would keep the moniker alive and fail the count in TearDown.
            names.push_back(com_ptr<IMoniker>::attach(item).as<ITestName>()->name());
        }
        return names;
    }

    // A failed bind is reported by the check and gives an empty path, so the test can go on
    // without touching a null node.
    std::u16string bound_path(IMoniker* moniker) {
        com_ptr<ITestNode> node;
        EXPECT_EQ(moniker->BindToObject(m_bc, nullptr, IID_ITestNode, node.put_void()), S_OK);
        return node ? node->path() : u"";
    }

    // Test objects alive apart from the two registered class objects.
    int live() const { return live_objects - m_class_objects; }

    LONG m_locks_before = 0;
    int m_class_objects = 0;
    DWORD m_parser_cookie = 0;
    DWORD m_noparse_cookie = 0;
    com_ptr<IBindCtx> m_bc;
};

TEST_F(monikers, parse_display_names_into_monikers_and_composites) {
    struct row {
        std::u16string name;
        std::vector<std::u16string> elements; // empty: a single test moniker
        std::u16string path;
    };
    const row rows[] = {
        {u"test:a", {}, u"r:a"},
        {u"test:a!b", {u"a", u"b"}, u"r:a!b"},
        // The third piece is parsed by the composite, which hands it to its last element.
        {u"test:abc!de!f", {u"abc", u"de", u"f"}, u"r:abc!de!f"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.name));
        com_ptr<IMoniker> moniker = parse(r.name);
        ASSERT_TRUE(moniker);
        DWORD kind = 0;
        if (r.elements.empty()) {
            EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_FALSE);
        } else {
            EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_OK);
            EXPECT_EQ(kind, MKSYS_GENERICCOMPOSITE);
            EXPECT_EQ(elements(moniker, TRUE), r.elements);
            // Compared with a composite put together by hand, so the parser has to reach the same
            // structure and not just the same text.
            EXPECT_EQ(moniker->IsEqual(compose(r.elements)), S_OK);
        }
        EXPECT_EQ(display_name(moniker), r.name);
        EXPECT_EQ(bound_path(moniker), r.path);
    }
}

TEST_F(monikers, parse_failures_report_where_parsing_stopped) {
    // For a text that parses in part, eaten is the offset of the first character nobody took:
    // "test:a!b?" stops at 8, after "test:a" with 6 and "!b" with 2. When the first piece itself
    // fails it is 0.
    struct row {
        std::u16string name;
        HRESULT hr;
        ULONG eaten;
    } const rows[] = {
        {u"test:a?", MK_E_SYNTAX, 6},        // the moniker does not parse further text at all (E_NOTIMPL)
        {u"test:a!b?", MK_E_SYNTAX, 8},      // nor does the composite's last element
        {u"test:a!b!", DISP_E_EXCEPTION, 8}, // the moniker's own parse failure is passed on
        {u"test:", MK_E_SYNTAX, 0},          // the class's failure is passed on
        {u"TEST:a", E_UNEXPECTED, 0},      // the ProgID is found without case; the class refuses the spelling
        {u"my_test.1:a", E_UNEXPECTED, 0}, // "_", "." and digits belong to the ProgID
        {u"nothing:a", MK_E_SYNTAX, 0},    // no such ProgID
        {u"noparse:a", MK_E_SYNTAX, 0},    // the class object cannot parse names
        {u"unreg:a", REGDB_E_CLASSNOTREG, 0},
        {u"test", MK_E_SYNTAX, 0},
        {u":a", MK_E_SYNTAX, 0},
        {u"1test:a", MK_E_SYNTAX, 0},
        {u"te-st:a", MK_E_SYNTAX, 0},
        {u"", MK_E_SYNTAX, 0},
        {u"abcdefghijabcdefghijabcdefghijabcdefghij:a", MK_E_SYNTAX, 0}, // 40 characters: too long
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.name));
        // Neither 99 nor the fixture's address is a possible result, so the checks show that both
        // outputs are written on failure too. The false pointer is compared and not followed.
        ULONG eaten = 99;
        IMoniker* moniker = reinterpret_cast<IMoniker*>(this);
        EXPECT_EQ(MkParseDisplayName(m_bc, r.name.c_str(), &eaten, &moniker), r.hr);
        EXPECT_EQ(eaten, r.eaten);
        EXPECT_EQ(moniker, nullptr);
    }
    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(nullptr, u"test:a", &eaten, moniker.put()), E_INVALIDARG);
    EXPECT_EQ(MkParseDisplayName(m_bc, nullptr, &eaten, moniker.put()), E_INVALIDARG);
    EXPECT_EQ(MkParseDisplayName(m_bc, u"test:a", nullptr, moniker.put()), E_POINTER);
}

TEST_F(monikers, composites_flatten_and_bind_the_right_against_the_left) {
    com_ptr<IMoniker> ab = compose({u"a", u"b"});
    com_ptr<IMoniker> cd = compose({u"c", u"d"});
    com_ptr<IMoniker> abcd;
    // Both sides are composites themselves; the result must list four single elements, not two
    // pairs.
    ASSERT_EQ(CreateGenericComposite(ab, cd, abcd.put()), S_OK);
    EXPECT_EQ(elements(abcd, TRUE), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(elements(abcd, FALSE), (std::vector<std::u16string>{u"d", u"c", u"b", u"a"}));
    EXPECT_EQ(display_name(abcd), u"test:a!b!c!d");
    EXPECT_EQ(bound_path(abcd), u"r:a!b!c!d");

    // A moniker to the left of the whole composite is the context of its first element.
    com_ptr<ITestNode> node;
    EXPECT_EQ(ab->BindToObject(m_bc, test_moniker::make(u"z"), IID_ITestNode, node.put_void()), S_OK);
    EXPECT_EQ(node->path(), u"r:z!a!b");
    LPOLESTR text = nullptr;
    // With a moniker on the left, the first element writes "!a" instead of "test:a"; the text of
    // "z" itself is not part of the answer.
    EXPECT_EQ(ab->GetDisplayName(m_bc, test_moniker::make(u"z"), &text), S_OK);
    EXPECT_EQ(take_text(text), u"!a!b");

    // A failure of the left part's bind is the composite's failure.
    EXPECT_EQ(m_bc->RevokeObjectParam(u"root"), S_OK);
    node.reset();
    // The code is GetObjectParam's own for the missing "root". It is met in the bind of the
    // leftmost element "a" and has to reach the caller unchanged.
    EXPECT_EQ(abcd->BindToObject(m_bc, nullptr, IID_ITestNode, node.put_void()), E_FAIL);
    EXPECT_FALSE(node);

    com_ptr<IMoniker> joined;
    EXPECT_EQ(ab->ComposeWith(cd, TRUE, joined.put()), MK_E_NEEDGENERIC);
    EXPECT_FALSE(joined);
    EXPECT_EQ(ab->ComposeWith(test_moniker::make(u"e"), FALSE, joined.put()), S_OK);
    EXPECT_EQ(elements(joined, TRUE), (std::vector<std::u16string>{u"a", u"b", u"e"}));

    // A null side gives the other side itself.
    com_ptr<IMoniker> same;
    EXPECT_EQ(CreateGenericComposite(nullptr, ab, same.put()), S_OK);
    // The pointers themselves are compared: no new composite may be wrapped around a single side.
    EXPECT_EQ(same.get(), ab.get());
    EXPECT_EQ(CreateGenericComposite(ab, nullptr, same.put()), S_OK);
    EXPECT_EQ(same.get(), ab.get());
    EXPECT_EQ(CreateGenericComposite(nullptr, nullptr, same.put()), E_INVALIDARG);
    EXPECT_FALSE(same);

    CLSID clsid{};
    EXPECT_EQ(ab->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CompositeMoniker);
}

TEST_F(monikers, composite_equality_is_element_by_element) {
    using names = std::vector<std::u16string>;
    struct row {
        names left;
        names right;
        HRESULT equal;
    } const rows[] = {
        {{u"a", u"b"}, {u"a", u"b"}, S_OK},          {{u"a", u"b", u"c"}, {u"a", u"b", u"c"}, S_OK},
        {{u"a", u"b"}, {u"a", u"c"}, S_FALSE},       {{u"a", u"b"}, {u"b", u"a"}, S_FALSE},
        {{u"a", u"b"}, {u"a", u"b", u"c"}, S_FALSE}, {{u"a", u"b"}, {u"a"}, S_FALSE},
    };
    for (const auto& r : rows) {
        com_ptr<IMoniker> left = compose(r.left);
        com_ptr<IMoniker> right = compose(r.right);
        // Asked in both directions, because with lists of different length one side runs out
        // first, and neither may take a common beginning for equality.
        EXPECT_EQ(left->IsEqual(right), r.equal);
        EXPECT_EQ(right->IsEqual(left), r.equal);
        if (r.equal == S_OK) {
            // The start values differ, so the comparison cannot pass on hashes that were not
            // written.
            DWORD a = 0, b = 1;
            EXPECT_EQ(left->Hash(&a), S_OK);
            EXPECT_EQ(right->Hash(&b), S_OK);
            EXPECT_EQ(a, b);
        }
    }
    EXPECT_EQ(compose({u"a", u"b"})->IsEqual(nullptr), S_FALSE);
}

// Saved forms written byte by byte: a class id as it lies in a stream, a test moniker's own saved form.
const std::vector<BYTE> composite_class = {0x09, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
const std::vector<BYTE> test_class = {0x40, 0x6a, 0x1f, 0x3b, 0x2e, 0x7d, 0x55, 0x4c,
                                      0x8e, 0x10, 0x52, 0x6a, 0x0c, 0x91, 0x3d, 0x10};

// The bytes that test_moniker::Save gives for a one-letter name, behind its class id: 16 + 1 + 2 =
// 19. The high byte is a fixed 0, which suits the plain letters used here.
std::vector<BYTE> saved_test_moniker(char16_t letter) {
    std::vector<BYTE> bytes = test_class;
    bytes.insert(bytes.end(), {1, static_cast<BYTE>(letter), 0});
    return bytes;
}

// Splits the count into four bytes with the lowest first, whatever the machine's own order: 3
// becomes 3, 0, 0, 0.
std::vector<BYTE> saved_count(ULONG count) {
    return {static_cast<BYTE>(count), static_cast<BYTE>(count >> 8), static_cast<BYTE>(count >> 16),
            static_cast<BYTE>(count >> 24)};
}

std::vector<BYTE> joined(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writing leaves the position at the end, where a load would find nothing, so the stream is wound
// back. With TRUE it frees its memory when the last reference goes.
com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

// Takes the size from Stat, so the result covers the whole stream wherever its position was.
// STATFLAG_NONAME spares a name that would have to be freed. Afterwards the position is at the
// end.
std::vector<BYTE> contents(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

TEST_F(monikers, composites_save_their_elements_in_order_and_load_back) {
    com_ptr<IMoniker> abc = compose({u"a", u"b", u"c"});
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(OleSaveToStream(abc, stream), S_OK);
    // Each element brings its own class id, so that loading can create the right class for it. The
    // whole is 16 + 4 + 3 * 19 = 77 bytes.
    const std::vector<BYTE> expected = joined({composite_class, saved_count(3), saved_test_moniker(u'a'),
                                               saved_test_moniker(u'b'), saved_test_moniker(u'c')});
    EXPECT_EQ(contents(stream), expected);
    ULARGE_INTEGER size{};
    ASSERT_EQ(abc->GetSizeMax(&size), S_OK);
    // OleSaveToStream writes the composite's own class id, so GetSizeMax leaves it out: 77 - 16 =
    // 61. The class ids of the elements do count.
    EXPECT_EQ(size.QuadPart, expected.size() - composite_class.size());

    com_ptr<IMoniker> loaded;
    // Loads the bytes written by hand and not the stream just saved, so an error made alike in
    // saving and loading cannot cancel itself out.
    ASSERT_EQ(OleLoadFromStream(stream_of(expected), IID_IMoniker, loaded.put_void()), S_OK);
    EXPECT_EQ(elements(loaded, TRUE), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(loaded->IsEqual(abc), S_OK);
    EXPECT_EQ(display_name(loaded), u"test:a!b!c");
    EXPECT_EQ(bound_path(loaded), u"r:a!b!c");
}

TEST_F(monikers, composites_refuse_saved_forms_that_hold_no_composite) {
    // The expected codes separate three cases: data that ends too early, data that is complete but
    // no flat list of at least two elements, and an element whose class cannot be created. The
    // huge count has to end as cut data once the one element present has been read.
    struct row {
        const char* name;
        std::vector<BYTE> saved; // after the composite's own class id
        HRESULT expected;
    } const rows[] = {
        {"no count", {1, 0}, STG_E_INCOMPLETE},
        {"one element", joined({saved_count(1), saved_test_moniker(u'a')}), E_UNEXPECTED},
        {"fewer elements than counted",
         joined({saved_count(3), saved_test_moniker(u'a'), saved_test_moniker(u'b')}), STG_E_INCOMPLETE},
        {"a huge count", joined({saved_count(0xFFFFFFFF), saved_test_moniker(u'a')}), STG_E_INCOMPLETE},
        {"a cut class id", joined({saved_count(2), saved_test_moniker(u'a'), {0x40, 0x6a}}),
         STG_E_INCOMPLETE},
        {"a composite inside",
         joined({saved_count(2), saved_test_moniker(u'a'), composite_class, saved_count(2),
                 saved_test_moniker(u'b'), saved_test_moniker(u'c')}),
         E_UNEXPECTED},
        {"an unregistered class",
         joined({saved_count(2), saved_test_moniker(u'a'), std::vector<BYTE>(16, 0x77)}),
         REGDB_E_CLASSNOTREG},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IMoniker> loaded;
        EXPECT_EQ(
            OleLoadFromStream(stream_of(joined({composite_class, r.saved})), IID_IMoniker, loaded.put_void()),
            r.expected);
        // A refused load must not hand out a composite filled in part, even when some elements
        // were read.
        EXPECT_FALSE(loaded);
    }

    // A composite that was never loaded names nothing, and says so instead of touching elements it lacks.
    com_ptr<IMoniker> empty;
    // Creating the class directly gives the state an object has before Load has run.
    ASSERT_EQ(CoCreateInstance(CLSID_CompositeMoniker, nullptr, CLSCTX_INPROC_SERVER, IID_IMoniker,
                               empty.put_void()),
              S_OK);
    LPOLESTR text = nullptr;
    EXPECT_EQ(empty->GetDisplayName(m_bc, nullptr, &text), E_UNEXPECTED);
    com_ptr<ITestNode> node;
    EXPECT_EQ(empty->BindToObject(m_bc, nullptr, IID_ITestNode, node.put_void()), E_UNEXPECTED);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(empty->Save(stream, TRUE), E_UNEXPECTED);
    com_ptr<IMoniker> joined_with_empty;
    // An unloaded composite adds no elements, so what remains is the single moniker on the right,
    // with the "test:" that goes with having nothing on its left.
    EXPECT_EQ(CreateGenericComposite(empty, test_moniker::make(u"a"), joined_with_empty.put()), S_OK);
    EXPECT_EQ(display_name(joined_with_empty), u"test:a");
}

TEST_F(monikers, bind_context_object_parameters_by_exact_name) {
    com_ptr<IUnknown> provider = make_node(u"p");
    EXPECT_EQ(m_bc->RegisterObjectParam(u"ServiceProvider", provider), S_OK);

    com_ptr<IUnknown> found;
    EXPECT_EQ(m_bc->GetObjectParam(u"ServiceProvider", found.put()), S_OK);
    EXPECT_EQ(found.get(), provider.get());
    // found still holds the provider before this call, so the check below also shows that a failed
    // lookup sets the output to null.
    EXPECT_EQ(m_bc->GetObjectParam(u"serviceprovider", found.put()), E_FAIL);
    EXPECT_FALSE(found);

    // Registering a name again replaces the object and releases the old one.
    provider.reset();
    // These are the root and "p", which now lives by the context's reference alone. After the
    // replacement the root and "q" make 2 again; a "p" that was kept would make 3.
    EXPECT_EQ(live(), 2);
    EXPECT_EQ(m_bc->RegisterObjectParam(u"ServiceProvider", make_node(u"q")), S_OK);
    EXPECT_EQ(live(), 2);
    EXPECT_EQ(m_bc->GetObjectParam(u"ServiceProvider", found.put()), S_OK);
    EXPECT_EQ(found.as<ITestNode>()->path(), u"q");
    // found shares ownership of "q"; left set, it would keep the node alive past the revoke below,
    // and live() would still be 2.
    found.reset();

    com_ptr<IEnumString> keys;
    ASSERT_EQ(m_bc->EnumObjectParam(keys.put()), S_OK);
    LPOLESTR key[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call succeeds in part with S_FALSE and fetched
    // tells how many entries are filled. The texts belong to the caller, and take_text frees them.
    EXPECT_EQ(keys->Next(3, key, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(take_text(key[0]), u"root");
    EXPECT_EQ(take_text(key[1]), u"ServiceProvider");
    keys.reset();

    EXPECT_EQ(m_bc->RevokeObjectParam(u"ServiceProvider"), S_OK);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(m_bc->RevokeObjectParam(u"ServiceProvider"), S_FALSE);
    EXPECT_EQ(m_bc->GetObjectParam(u"ServiceProvider", found.put()), E_FAIL);
    EXPECT_EQ(m_bc->RegisterObjectParam(u"x", nullptr), E_INVALIDARG);

    // The bind context's end releases what it still holds.
    EXPECT_EQ(m_bc->RegisterObjectParam(u"other", make_node(u"o")), S_OK);
    m_bc.reset();
    EXPECT_EQ(live(), 0);
}

TEST_F(monikers, bind_context_holds_bound_objects_until_released) {
    com_ptr<IUnknown> first = make_node(u"1");
    EXPECT_EQ(m_bc->RegisterObjectBound(first), S_OK);
    EXPECT_EQ(m_bc->RegisterObjectBound(make_node(u"2")), S_OK);
    EXPECT_EQ(m_bc->RegisterObjectBound(make_node(u"3")), S_OK);
    EXPECT_EQ(live(), 4); // with the root

    EXPECT_EQ(m_bc->RevokeObjectBound(first), S_OK);
    EXPECT_EQ(m_bc->RevokeObjectBound(first), MK_E_NOTBOUND);
    // The context has already given up "1", so this is its last reference: the count goes from 4
    // to 3, the root with "2" and "3".
    first.reset();
    EXPECT_EQ(live(), 3);

    EXPECT_EQ(m_bc->ReleaseBoundObjects(), S_OK);
    // The root remains, because releasing bound objects leaves the named object parameters alone.
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(m_bc->RegisterObjectBound(nullptr), E_INVALIDARG);

    EXPECT_EQ(m_bc->RegisterObjectBound(make_node(u"4")), S_OK);
    // Here ReleaseBoundObjects is not called, so the context's own end has to release both "4" and
    // the root.
    m_bc.reset();
    EXPECT_EQ(live(), 0);
}

TEST_F(monikers, bind_context_options_and_creation) {
    // The caller states the record's size in the first member; the nines make visible that the
    // defaults are really written over them.
    BIND_OPTS options{sizeof(BIND_OPTS), 9, 9, 9};
    EXPECT_EQ(m_bc->GetBindOptions(&options), S_OK);
    EXPECT_EQ(options.cbStruct, sizeof(BIND_OPTS));
    EXPECT_EQ(options.grfFlags, 0u);
    EXPECT_EQ(options.grfMode, STGM_READWRITE);
    EXPECT_EQ(options.dwTickCountDeadline, 0u);

    BIND_OPTS set{sizeof(BIND_OPTS), 1, STGM_READ, 5000};
    EXPECT_EQ(m_bc->SetBindOptions(&set), S_OK);
    // A larger record (a later version of it) is filled as far as this one goes.
    struct {
        BIND_OPTS head;
        DWORD more;
    } larger{{sizeof(larger), 0, 0, 0}, 7};
    EXPECT_EQ(m_bc->GetBindOptions(&larger.head), S_OK);
    // The size comes back as the part that was filled, not as the one passed in, so a caller can
    // tell which members are valid.
    EXPECT_EQ(larger.head.cbStruct, sizeof(BIND_OPTS));
    EXPECT_EQ(larger.head.grfFlags, 1u);
    EXPECT_EQ(larger.head.grfMode, STGM_READ);
    EXPECT_EQ(larger.head.dwTickCountDeadline, 5000u);
    EXPECT_EQ(larger.more, 7u);

    // One byte short is enough to be refused in both directions, as the record would not hold all
    // the members.
    BIND_OPTS small{sizeof(BIND_OPTS) - 1, 0, 0, 0};
    EXPECT_EQ(m_bc->SetBindOptions(&small), E_INVALIDARG);
    EXPECT_EQ(m_bc->GetBindOptions(&small), E_INVALIDARG);

    // Some non-null address, to show that the output is set to null although the call is not
    // implemented.
    IRunningObjectTable* table = reinterpret_cast<IRunningObjectTable*>(this);
    EXPECT_EQ(m_bc->GetRunningObjectTable(&table), E_NOTIMPL);
    EXPECT_EQ(table, nullptr);

    IBindCtx* bc = reinterpret_cast<IBindCtx*>(this);
    // The first argument is reserved and must be 0; the refusal also has to clear the output.
    EXPECT_EQ(CreateBindCtx(1, &bc), E_INVALIDARG);
    EXPECT_EQ(bc, nullptr);
    EXPECT_EQ(CreateBindCtx(0, nullptr), E_POINTER);
}

} // namespace
