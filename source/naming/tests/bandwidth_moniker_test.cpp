// The bandwidth moniker's own rules: its grammar and errors, its creation interface, the kinds without a
// label, the dirty flag and its stored form.
#include "moniker_fixture.h"

#include <naming/bandwidth_moniker.h>

#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/text/errors.h>
#include <win/atlfactory.h>
#include <win/objbase.h>
#include <win/text.h>

#include <gtest/gtest.h>

namespace {

using namespace naming_test;

// Gets the text from the error object itself, so expected messages in the tests follow the error
// classes instead of repeating their wording.
std::u16string message_of(const ::error& e) {
    WCHAR text[256];
    e.describe(text, 256);
    return text;
}

// Each test starts from the registered class object: m_parser is its parsing interface and
// m_create the creation interface of the same object. Monikers therefore come from text, from a
// creation method or, through loaded, from raw bytes.
class bandwidth_moniker : public ::testing::Test {
protected:
    // Registration has to come before CoGetClassObject, which looks the class up. A fatal failure
    // here keeps the test body from running with null interfaces.
    void SetUp() override {
        register_moniker_classes();
        ASSERT_EQ(CoGetClassObject(CLSID_BandwidthMoniker, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IParseDisplayName, m_parser.put_void()),
                  S_OK);
        ASSERT_EQ(m_parser->QueryInterface(IID_ICreateBandwidthMoniker, m_create.put_void()), S_OK);
    }

    static std::pair<std::uint32_t, std::uint32_t> data_of(IMoniker* moniker) {
        com_ptr<IBandwidthMoniker> data;
        EXPECT_EQ(moniker->QueryInterface(IID_IBandwidthMoniker, data.put_void()), S_OK);
        // 99 is not a kind used in these tests, so a GetBindingData that reports success without
        // writing shows up in the comparison. Checks here are EXPECT because ASSERT needs a
        // function that returns void.
        std::uint32_t kind = 99, binding = 99;
        EXPECT_EQ(data->GetBindingData(&kind, &binding), S_OK);
        return {kind, binding};
    }

    // Makes an empty moniker through the class factory and loads the bytes into it, which allows
    // states that neither the parser nor the creation methods give. The stored form is eight
    // bytes: the kind, then the binding, each 32 bits with the low byte first.
    com_ptr<IMoniker> loaded(const std::vector<std::uint8_t>& bytes) {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(m_parser->QueryInterface(IID_IClassFactory, factory.put_void()), S_OK);
        com_ptr<IMoniker> moniker;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, moniker.put_void()), S_OK);
        EXPECT_EQ(moniker->Load(stream_of(bytes).get()), S_OK);
        return moniker;
    }

    com_ptr<IParseDisplayName> m_parser;
    com_ptr<ICreateBandwidthMoniker> m_create;
};

TEST_F(bandwidth_moniker, parses_kinds_by_longest_prefix) {
    struct parse_case {
        const char16_t* text;
        std::uint32_t kind;
        std::uint32_t binding;
        ULONG eaten;
    };
    // eaten counts the characters used up to the last digit. "bw:sat,2" is 3 for the prefix, 3 for
    // the label, 1 for the comma and 1 for the digit, so 8; in the last row the trailing space is
    // left over, 17 of 18. Labels ignore case and may be shortened, and numbers may have a plus
    // sign or leading zeros.
    const parse_case cases[] = {
        {u"bw:slot,17", 1, 17, 10},
        {u"BW:SLOT,17", 1, 17, 10},
        {u"Bw:Satellite,1", 7, 1, 14},
        {u"bw:s,1", 1, 1, 6}, // ties with "satellite" at one character: the earlier row
        {u"bw:sat,2", 7, 2, 8},
        {u"bw:up,4", 4, 4, 7},
        {u"bw:d,5", 5, 5, 6},
        {u"bw:none,0", 0, 0, 9},
        {u"bw:p,+8", 2, 8, 7},
        {u"bw:antenna,007", 6, 7, 14},
        {u"bw:transponder,12 ", 3, 12, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        ASSERT_EQ(m_parser->ParseDisplayName(nullptr, c.text, &eaten, moniker.put()), S_OK);
        EXPECT_EQ(eaten, c.eaten);
        EXPECT_EQ(data_of(moniker.get()), std::make_pair(c.kind, c.binding));
        // For IsDirty, S_OK means changed since the last save. A freshly parsed moniker has never
        // been saved, so it counts as dirty.
        EXPECT_EQ(moniker->IsDirty(), S_OK);
    }
}

// Grammar errors reach the caller as DISP_E_EXCEPTION, with the reason in the error description.
// Both out parameters must stay untouched.
TEST_F(bandwidth_moniker, parse_errors_describe_what_was_expected) {
    struct error_case {
        const char16_t* text;
        std::u16string description; // empty: any description
    };
    // "bw:slots,3" fails at the comma, not at the label: "slot" matches and the extra "s" stands
    // where the comma should be. With "bw:,1" no character matches a label, so the label itself is
    // reported. 4294967296 is one more than 32 bits can hold.
    const error_case cases[] = {
        {u"bx:slot,1", u""},
        {u"bw", u""},
        {u"", u""},
        {u"bw:xyz,1", u"Expected a enumeration<struct mktype_traits>."},
        {u"bw:,1", u"Expected a enumeration<struct mktype_traits>."},
        {u"bw:slot;1", u"expected a comma after moniker type"},
        {u"bw:slot", u"expected a comma after moniker type"},
        {u"bw:slots,3", u"expected a comma after moniker type"},
        {u"bw:slot,4294967296", message_of(text::integer_overflow{})},
        {u"bw:slot,-1", message_of(io::unexpected_value<char>('-'))},
        {u"bw:slot,", message_of(io::expected_type<integer<unsigned int, 10, 0, default_tag>>{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.text));
        ULONG eaten = 55;
        // A marker that is compared but never dereferenced. It is a raw pointer because a smart
        // pointer would try to release it.
        IMoniker* moniker = reinterpret_cast<IMoniker*>(0x1);
        EXPECT_EQ(m_parser->ParseDisplayName(nullptr, c.text, &eaten, &moniker), DISP_E_EXCEPTION);
        EXPECT_EQ(eaten, 55u);
        EXPECT_EQ(moniker, reinterpret_cast<IMoniker*>(0x1));
        std::u16string description = error_description();
        if (c.description.empty()) {
            // "(none)" is refused along with empty text, so a case with no fixed wording still has
            // to supply a real description.
            EXPECT_FALSE(description.empty() || description == u"(none)");
        } else {
            EXPECT_EQ(description, c.description);
        }
    }
}

TEST_F(bandwidth_moniker, creation_methods_name_and_bind_each_kind) {
    using create_method = HRESULT (ICreateBandwidthMoniker::*)(std::uint32_t, IMoniker**);
    struct create_case {
        create_method create;
        std::uint32_t kind;
        const char16_t* name;
        const char16_t* bound;
    };
    // All rows share binding 41, so a creation method wired to the wrong kind shows in the kind,
    // the display name and the bound object. Kind 0, which the parser accepts as "none", has no
    // row here.
    const create_case cases[] = {
        {&ICreateBandwidthMoniker::CreateSlotMoniker, 1, u"bw:slot,41", u"slot 41"},
        {&ICreateBandwidthMoniker::CreatePoolMoniker, 2, u"bw:pool,41", u"pool 41"},
        {&ICreateBandwidthMoniker::CreateTransponderMoniker, 3, u"bw:transponder,41", u"transponder 41"},
        {&ICreateBandwidthMoniker::CreateUpConverterMoniker, 4, u"bw:up-converter,41", u"up-converter 41"},
        {&ICreateBandwidthMoniker::CreateDownConverterMoniker, 5, u"bw:down-converter,41",
         u"down-converter 41"},
        {&ICreateBandwidthMoniker::CreateAntennaMoniker, 6, u"bw:antenna,41", u"antenna 41"},
        {&ICreateBandwidthMoniker::CreateSatelliteMoniker, 7, u"bw:satellite,41", u"satellite 41"},
    };
    auto context = make_bind_context();
    for (const auto& c : cases) {
        SCOPED_TRACE(krx::platform::to_utf8(c.name));
        com_ptr<IMoniker> moniker;
        // The member pointer selects the creation method. The outer parentheses are needed because
        // a call binds tighter than ->*.
        ASSERT_EQ((m_create.get()->*c.create)(41, moniker.put()), S_OK);
        EXPECT_EQ(data_of(moniker.get()), std::make_pair(c.kind, 41u));
        EXPECT_EQ(display_name(moniker.get()), c.name);
        EXPECT_EQ(bound_name(moniker.get(), context.get()), c.bound);
        EXPECT_EQ(moniker->IsDirty(), S_OK);
    }
    EXPECT_EQ(m_create->CreateSlotMoniker(1, nullptr), E_POINTER);
}

// Kinds outside the table, possible only through foreign stored data.
TEST_F(bandwidth_moniker, kinds_without_label_show_invalid_and_bind_to_a_slot) {
    auto context = make_bind_context();
    // 8 is the first value past satellite, 7, the highest labelled kind in these tests. Each value
    // fits in the low byte, so {8, 0, 0, 0, 5, 0, 0, 0} loads as kind 8, binding 5.
    for (std::uint8_t kind : {8, 9, 0xFF}) {
        auto moniker = loaded({kind, 0, 0, 0, 5, 0, 0, 0});
        EXPECT_EQ(display_name(moniker.get()), u"bw:(invalid),5");
        EXPECT_EQ(bound_name(moniker.get(), context.get()), u"slot 5");
    }
    // The largest values show that the binding is printed as unsigned, 4294967295 and not -1, and
    // that an unknown kind is kept as stored.
    auto highest = loaded({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(display_name(highest.get()), u"bw:(invalid),4294967295");
    EXPECT_EQ(data_of(highest.get()), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
}

// Walks the flag through its changes: set at creation, kept by a save that does not clear it,
// cleared by one that does, and cleared again by a complete load.
TEST_F(bandwidth_moniker, dirty_flag_follows_save_and_load) {
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(m_create->CreatePoolMoniker(3, moniker.put()), S_OK);
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    saved_bytes(moniker.get(), FALSE);
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    saved_bytes(moniker.get(), TRUE);
    EXPECT_EQ(moniker->IsDirty(), S_FALSE);

    // A failed Load leaves the flag as it was.
    com_ptr<IMoniker> fresh;
    ASSERT_EQ(m_create->CreatePoolMoniker(3, fresh.put()), S_OK);
    // Six of the eight bytes: the kind is whole, but the binding breaks off after two.
    EXPECT_EQ(fresh->Load(stream_of({1, 0, 0, 0, 2, 0}).get()), STG_E_INCOMPLETE);
    EXPECT_EQ(fresh->IsDirty(), S_OK);
    EXPECT_EQ(fresh->Load(stream_of({1, 0, 0, 0, 2, 0, 0, 0}).get()), S_OK);
    EXPECT_EQ(fresh->IsDirty(), S_FALSE);
}

TEST_F(bandwidth_moniker, pointer_and_stream_errors) {
    com_ptr<IMoniker> moniker;
    ASSERT_EQ(m_create->CreateSlotMoniker(1, moniker.put()), S_OK);
    EXPECT_EQ(moniker->Load(nullptr), E_POINTER);
    EXPECT_EQ(moniker->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(moniker->GetSizeMax(nullptr), E_POINTER);
    ULARGE_INTEGER size{};
    // Starts with all 64 bits set, so the result is 8 only if the high half is written too. Eight
    // bytes is the whole stored form, two 32-bit numbers.
    size.QuadPart = ~0ull;
    EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 8u);
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, nullptr), E_POINTER);

    com_ptr<IBandwidthMoniker> data;
    ASSERT_EQ(moniker->QueryInterface(IID_IBandwidthMoniker, data.put_void()), S_OK);
    std::uint32_t value = 0;
    // Both out pointers are required here, unlike in the subnet moniker, where each may be null.
    EXPECT_EQ(data->GetBindingData(nullptr, &value), E_POINTER);
    EXPECT_EQ(data->GetBindingData(&value, nullptr), E_POINTER);
    EXPECT_EQ(moniker->Load(stream_of({}).get()), STG_E_INCOMPLETE);
}

TEST_F(bandwidth_moniker, equality_is_kind_and_binding) {
    com_ptr<IMoniker> slot, same, other_binding, pool;
    ASSERT_EQ(m_create->CreateSlotMoniker(7, slot.put()), S_OK);
    ASSERT_EQ(m_create->CreateSlotMoniker(7, same.put()), S_OK);
    ASSERT_EQ(m_create->CreateSlotMoniker(8, other_binding.put()), S_OK);
    // The same binding as slot with another kind, so equality cannot rest on the number alone.
    ASSERT_EQ(m_create->CreatePoolMoniker(7, pool.put()), S_OK);
    EXPECT_EQ(slot->IsEqual(same.get()), S_OK);
    EXPECT_EQ(slot->IsEqual(other_binding.get()), S_FALSE);
    EXPECT_EQ(slot->IsEqual(pool.get()), S_FALSE);
    com_ptr<IMoniker> composite;
    // A composite is not equal to its own first part.
    ASSERT_EQ(CreateGenericComposite(slot.get(), pool.get(), composite.put()), S_OK);
    EXPECT_EQ(slot->IsEqual(composite.get()), S_FALSE);
}

} // namespace
