/*
 * Tests the stand_in_moniker template through a names class defined here, with the prefix thing:
 * and a bind that looks names up in a table. The tests reach it as a client would, through its
 * class object, or make a moniker directly from a name, and then cover parsing, the class factory,
 * binding and comparing, and saving and loading. The table is shared by the whole process and
 * holds plain pointers, so an entry must be erased before its object goes.
 */
#include <krx/testing/stand_in_moniker.h>

#include <krx/com/ptr.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using krx::com::com_ptr;

// {B7E2C5A0-41D3-4F6B-9A8C-2E5D7F1A3C01}
constexpr CLSID CLSID_ThingMoniker = {
    0xB7E2C5A0, 0x41D3, 0x4F6B, {0x9A, 0x8C, 0x2E, 0x5D, 0x7F, 0x1A, 0x3C, 0x01}};

// Allocated once and never destroyed, so its use does not depend on the order in which statics
// end. It takes no reference on the objects.
std::map<std::u16string, IUnknown*>& things() {
    static auto* table = new std::map<std::u16string, IUnknown*>;
    return *table;
}

struct thing_names {
    static constexpr const char16_t* prefix = u"thing:";
    static constexpr CLSID class_id = CLSID_ThingMoniker;
    static HRESULT bind(const std::u16string& name, REFIID iid, void** result) {
        auto it = things().find(name);
        // QueryInterface takes the reference the caller receives; for an unknown name the result
        // is left untouched.
        return it == things().end() ? MK_E_NOOBJECT : it->second->QueryInterface(iid, result);
    }
    static HRESULT update_registry(BOOL) { return S_OK; }
};
using thing_moniker = krx::testing::stand_in_moniker<thing_names>;

// EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; a failure is
// recorded and the pointer is still returned.
com_ptr<IClassFactory> class_object() {
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(krx::com::class_object_of<thing_moniker>(IID_IClassFactory, factory.put_void()), S_OK);
    return factory;
}

com_ptr<IMoniker> moniker_of(const std::u16string& name) {
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(thing_moniker::make(name, moniker.put()), S_OK);
    return moniker;
}

TEST(StandInMoniker, TheClassObjectParsesItsPrefixToTheEndOfTheText) {
    com_ptr<IParseDisplayName> parser;
    ASSERT_EQ(class_object()->QueryInterface(IID_IParseDisplayName, parser.put_void()), S_OK);
    struct row {
        std::u16string text;
        HRESULT expected;
    };
    const row rows[] = {
        {u"thing:alpha", S_OK},
        {u"thing:a:b c", S_OK}, // the rest of the text is the name, whatever it holds
        {u"thing:", S_OK},      // an empty name
        {u"other:alpha", MK_E_SYNTAX},
        {u"thing", MK_E_SYNTAX},
        {u"THING:alpha", MK_E_SYNTAX},
        {u"", MK_E_SYNTAX},
    };
    for (const row& r : rows) {
        // Narrowing each character is enough for the trace, as the rows are plain ASCII.
        SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
        std::u16string text = r.text;
        // No accepted row is 99 characters long, so a count that was never written would show.
        ULONG eaten = 99;
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(parser->ParseDisplayName(nullptr, text.c_str(), &eaten, moniker.put()), r.expected);
        if (r.expected != S_OK)
            continue;
        // The prefix counts as eaten too: 11 for thing:alpha, 6 for thing: alone.
        EXPECT_EQ(eaten, text.size());
        EXPECT_EQ(krx::testing::display_name_of(moniker.get()), text);
        CLSID id{};
        ASSERT_EQ(moniker->GetClassID(&id), S_OK);
        EXPECT_TRUE(IsEqualCLSID(id, CLSID_ThingMoniker));
    }
    ULONG eaten = 0;
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(parser->ParseDisplayName(nullptr, nullptr, &eaten, moniker.put()), E_POINTER);
}

TEST(StandInMoniker, TheClassObjectRefusesAggregationAndLocksTheModule) {
    com_ptr<IClassFactory> factory = class_object();
    com_ptr<IMoniker> made;
    // An instance made by the factory has an empty name, so its display name is the bare prefix.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, made.put_void()), S_OK);
    EXPECT_EQ(krx::testing::display_name_of(made.get()), u"thing:");

    IUnknown* outer = made.get(); // any unknown will do as the would-be outer object
    com_ptr<IUnknown> inner;
    // IID_IUnknown is the one interface COM lets an outer object ask for, so its refusal shows
    // that aggregation itself is refused, not just the interface.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, inner.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IMoniker, inner.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(inner);

    // Compared with the count found here, as other holders may already have locked the module.
    const long before = krx::com::module_lock_count.load();
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(krx::com::module_lock_count.load(), before + 1);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(krx::com::module_lock_count.load(), before);
}

TEST(StandInMoniker, BindsTheTablesObjectAndComparesByName) {
    com_ptr<IMoniker> alpha = moniker_of(u"alpha");
    // The table adds no reference, so alpha must outlive the entry. Only EXPECT checks stand
    // before the erase, so a failing one cannot skip it and leave a dangling pointer.
    things()[u"alpha"] = alpha.get(); // the moniker itself stands for the named object
    com_ptr<IUnknown> bound;
    EXPECT_EQ(alpha->BindToObject(nullptr, nullptr, IID_IUnknown, bound.put_void()), S_OK);
    EXPECT_TRUE(bound);
    com_ptr<IUnknown> none;
    EXPECT_EQ(moniker_of(u"beta")->BindToObject(nullptr, nullptr, IID_IUnknown, none.put_void()),
              MK_E_NOOBJECT);
    things().erase(u"alpha");

    // A second object with the same name: equality and the hash must come from the name, not from
    // the object's address.
    com_ptr<IMoniker> again = moniker_of(u"alpha");
    EXPECT_EQ(alpha->IsEqual(again.get()), S_OK);
    EXPECT_EQ(alpha->IsEqual(moniker_of(u"beta").get()), S_FALSE);
    DWORD first = 0, second = 0;
    ASSERT_EQ(alpha->Hash(&first), S_OK);
    ASSERT_EQ(again->Hash(&second), S_OK);
    EXPECT_EQ(first, second);

    // TRUE asks for a composition only if no generic composite is needed, and these two would need
    // one. The result starts non-null so that any write to it would show.
    IMoniker* result = again.get();
    EXPECT_EQ(alpha->ComposeWith(again.get(), TRUE, &result), MK_E_NEEDGENERIC);
    EXPECT_EQ(result, again.get());
}

// What Save writes Load reads back, names of every length up to the longest; a stream that claims a longer
// name, or ends before its characters, is refused.
TEST(StandInMoniker, TravelsAsItsSavedName) {
    // The empty name and the longest allowed are the two ends of the accepted range.
    const std::u16string names[] = {u"", u"a", u"antenna-b", std::u16string(thing_moniker::max_name, u'x')};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(name.size());
        com_ptr<IMoniker> saved = moniker_of(name);
        com_ptr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        ASSERT_EQ(saved->Save(stream.get(), FALSE), S_OK);
        ULARGE_INTEGER size{}, end{};
        LARGE_INTEGER zero{};
        ASSERT_EQ(saved->GetSizeMax(&size), S_OK);
        // The position after Save is the number of bytes written, so GetSizeMax has to be exact
        // here and not just an upper bound.
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &end), S_OK);
        EXPECT_EQ(size.QuadPart, end.QuadPart);
        // Load reads from the current position, which Save left at the end.
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        // Starts with another name, so a Load that returned S_OK without reading anything would be
        // noticed.
        com_ptr<IMoniker> loaded = moniker_of(u"before");
        ASSERT_EQ(loaded->Load(stream.get()), S_OK);
        EXPECT_EQ(krx::testing::display_name_of(loaded.get()), u"thing:" + name);
    }

    struct row {
        const char* what;
        std::uint32_t length;
        std::u16string characters;
    };
    // The first row does supply every character it claims, so only the limit can refuse it. The
    // second claims 3 characters, 6 bytes, and supplies 4 bytes.
    const row refused[] = {
        {"too long", thing_moniker::max_name + 1, std::u16string(thing_moniker::max_name + 1, u'x')},
        {"ends early", 3, u"ab"},
    };
    for (const row& r : refused) {
        SCOPED_TRACE(r.what);
        com_ptr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        // Written by hand in the saved form: a 32-bit count of characters, then the characters at
        // two bytes each.
        ASSERT_EQ(stream->Write(&r.length, sizeof r.length, nullptr), S_OK);
        ASSERT_EQ(stream->Write(r.characters.data(), static_cast<ULONG>(r.characters.size() * 2), nullptr),
                  S_OK);
        LARGE_INTEGER zero{};
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        com_ptr<IMoniker> loaded = moniker_of(u"kept");
        EXPECT_EQ(loaded->Load(stream.get()), E_FAIL);
        // A refused Load must leave the old name whole, not cleared or half replaced.
        EXPECT_EQ(krx::testing::display_name_of(loaded.get()), u"thing:kept");
    }
    // Here not even the count can be read.
    com_ptr<IStream> empty;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, empty.put()), S_OK);
    EXPECT_EQ(moniker_of(u"kept")->Load(empty.get()), E_FAIL);
}

} // namespace
