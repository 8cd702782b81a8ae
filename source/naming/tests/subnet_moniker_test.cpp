/*
 * Checks the subnet moniker from text to bound object. Names are parsed into monikers, read back
 * through ISubnetMoniker and as display names, saved, loaded and composed, and at last bound
 * against a fake subnet manager that records its calls. The first tests work on the moniker alone
 * and begin with register_classes; the binding tests create a server_process instead and parse and
 * bind in its context. Most tests run a table of rows through one loop, so a new case is usually a
 * new row.
 */
#include "fake_modules.h"

using namespace na_test;

namespace {

// EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a value.
// A failed creation is therefore reported, but the caller still goes on with whatever the pointer
// holds.
com_ptr<IMoniker> make_subnet(ULONG address, ULONG mask, const CLSID& extension) {
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(factory<ICreateSubnetMoniker>(CLSID_SubnetMoniker)
                  ->CreateSubnetMoniker(address, mask, extension, moniker.put()),
              S_OK);
    return moniker;
}

struct subnet_data {
    ULONG address;
    ULONG mask;
    CLSID extension;
};

// Reads the fields back through the moniker's own interface, so a parse is checked apart from the
// display name. The result starts zeroed, which keeps the comparisons defined if the call fails.
subnet_data data_of(IMoniker* moniker) {
    com_ptr<ISubnetMoniker> data;
    EXPECT_EQ(moniker->QueryInterface(IID_ISubnetMoniker, data.put_void()), S_OK);
    subnet_data result{};
    EXPECT_EQ(data->GetBindingData(&result.address, &result.mask, &result.extension), S_OK);
    return result;
}

} // namespace

TEST(subnet_moniker, parses_and_writes_display_names) {
    register_classes();
    const std::u16string extension = guid_text(CLSID_InbandExtension);
    // Only the hexadecimal letters are lowered. The row that uses this text expects the extension
    // back as guid_text writes it, so parsing must ignore the case and the display name must not
    // echo the input.
    std::u16string lower = extension;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'F')
            c = static_cast<char16_t>(c - u'A' + u'a');
    struct row {
        std::u16string text;
        ULONG eaten;
        subnet_data data;
        std::u16string display;
    } rows[] = {
        {u"subnet:10.1.0.0:255.255.0.0",
         27,
         {subnet_address, subnet_mask, GUID_NULL},
         u"subnet:10.1.0.0:255.255.0.0"},
        {u"subnet:10.1.0.0:255.255.0.0>" + lower,
         66,
         {subnet_address, subnet_mask, CLSID_InbandExtension},
         u"subnet:10.1.0.0:255.255.0.0>" + extension},
        {u"subnet:0.0.0.0:0.0.0.0>" + extension,
         61,
         {0, 0, CLSID_InbandExtension},
         u"subnet:0.0.0.0:0.0.0.0>" + extension},
        {u"subnet:255.255.255.255:255.255.255.255>" + extension + u"tail",
         77,
         {0xFFFFFFFF, 0xFFFFFFFF, CLSID_InbandExtension},
         u"subnet:255.255.255.255:255.255.255.255>" + extension},
        {u"subnet:10.1.0.0:255.255.0.0x",
         27,
         {subnet_address, subnet_mask, GUID_NULL},
         u"subnet:10.1.0.0:255.255.0.0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_SubnetMoniker, r.text);
        ASSERT_EQ(p.hr, S_OK);
        EXPECT_EQ(p.eaten, r.eaten);
        subnet_data got = data_of(p.moniker);
        EXPECT_EQ(got.address, r.data.address);
        EXPECT_EQ(got.mask, r.data.mask);
        EXPECT_EQ(guid_text(got.extension), guid_text(r.data.extension));
        EXPECT_EQ(display_name(p.moniker), r.display);
    }
}

// The prefix is matched with its case and its colon. A GUID is refused when cut to 37 of its 38
// characters and also when far too long, here 72 with the braces.
TEST(subnet_moniker, refuses_malformed_names) {
    register_classes();
    const std::u16string extension = guid_text(CLSID_InbandExtension);
    struct row {
        std::u16string text;
        std::u16string description;
    } rows[] = {
        {u"Subnet:10.1.0.0:255.255.0.0", u"unexpected subnet moniker format"},
        {u"subnet 10.1.0.0:255.255.0.0", u"unexpected subnet moniker format"},
        {u"subnet:10.1.0.0>255.255.0.0", u"Expected a char with a value of ':'."},
        {u"subnet:10.1.0.0:255.255.0.0>", u"Expected a _GUID."},
        {u"subnet:10.1.0.0:255.255.0.0>{1234}", u"Expected a _GUID."},
        {u"subnet:10.1.0.0:255.255.0.0>" + extension.substr(0, 37), u"Expected a _GUID."},
        {u"subnet:10.1.0.0:255.255.0.0>{" + std::u16string(70, u'0') + u"}", u"Expected a _GUID."},
        {u"subnet:10.1.0:255.255.0.0", u""},
        {u"subnet:256.1.0.0:255.255.0.0", u""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_SubnetMoniker, r.text);
        // The result code is the same for each row, so only the description tells one failure from
        // another.
        EXPECT_EQ(p.hr, DISP_E_EXCEPTION);
        EXPECT_FALSE(p.moniker);
        std::u16string description = error_description();
        // A row with an empty description leaves the wording open, but some error text must still
        // have been set.
        if (!r.description.empty())
            EXPECT_EQ(description, r.description);
        else
            EXPECT_FALSE(description.empty() || description == u"(none)");
    }
}

TEST(subnet_moniker, stored_form_and_binding_data) {
    register_classes();
    com_ptr<IMoniker> moniker = make_subnet(subnet_address, subnet_mask, CLSID_InbandExtension);
    // Address, mask, then the GUID, 4 + 4 + 16 = 24 bytes with the integers little-endian:
    // 0x0A010000 is stored as 0, 0, 1, 10. The GUID's first three fields are swapped likewise,
    // while its last eight bytes keep their order.
    const std::vector<std::uint8_t> expected = {0,    0,    1,    10,   0,    0,    255,  255,
                                                0x4E, 0x3D, 0x2C, 0x1B, 0x60, 0x5F, 0x18, 0x47,
                                                0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0};
    EXPECT_EQ(saved_bytes(moniker), expected);
    // Starts from other values, so the equality below can only come from what Load read.
    com_ptr<IMoniker> loaded = make_subnet(0, 0, GUID_NULL);
    ASSERT_EQ(loaded->Load(stream_of(expected)), S_OK);
    EXPECT_EQ(loaded->IsEqual(moniker), S_OK);
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    // One byte short, 23 of 24, must be reported rather than loaded in part.
    EXPECT_EQ(make_subnet(0, 0, GUID_NULL)->Load(stream_of({expected.begin(), expected.end() - 1})),
              STG_E_INCOMPLETE);
    ULARGE_INTEGER size{};
    EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 24u);

    com_ptr<ISubnetMoniker> data;
    ASSERT_EQ(moniker->QueryInterface(IID_ISubnetMoniker, data.put_void()), S_OK);
    // Each out pointer is optional: a caller may ask for the mask alone, or for nothing.
    EXPECT_EQ(data->GetBindingData(nullptr, nullptr, nullptr), S_OK);
    ULONG mask = 0;
    EXPECT_EQ(data->GetBindingData(nullptr, &mask, nullptr), S_OK);
    EXPECT_EQ(mask, subnet_mask);

    // Each comparison changes a single field, so equality has to cover the extension, the mask and
    // the address.
    EXPECT_EQ(moniker->IsEqual(make_subnet(subnet_address, subnet_mask, GUID_NULL)), S_FALSE);
    EXPECT_EQ(moniker->IsEqual(make_subnet(subnet_address, 0xFFFFFF00, CLSID_InbandExtension)), S_FALSE);
    EXPECT_EQ(moniker->IsEqual(make_subnet(0x0A020000, subnet_mask, CLSID_InbandExtension)), S_FALSE);
}

TEST(subnet_moniker, composes_only_a_subnet_with_an_extension) {
    register_classes();
    com_ptr<IMoniker> subnet = make_subnet(subnet_address, subnet_mask, GUID_NULL);
    // Address and mask both zero mark a moniker that carries just an extension, the one kind of
    // right side that composes here.
    com_ptr<IMoniker> extension_only = make_subnet(0, 0, CLSID_InbandExtension);
    com_ptr<IMoniker> combined;
    ASSERT_EQ(subnet->ComposeWith(extension_only, TRUE, combined.put()), S_OK);
    EXPECT_EQ(combined->IsEqual(make_subnet(subnet_address, subnet_mask, CLSID_InbandExtension)), S_OK);

    com_ptr<IMoniker> network;
    ASSERT_EQ(factory<ICreateNetworkMoniker>(CLSID_NetworkMoniker)
                  ->CreateNetworkMoniker(NETWORK_OBJECT_TYPE_SITE, 1, network.put()),
              S_OK);
    // A mask of 1 is enough to make it a subnet of its own, so it no longer counts as a bare
    // extension.
    com_ptr<IMoniker> masked_extension = make_subnet(0, 1, CLSID_InbandExtension);
    // MK_E_NEEDGENERIC is due only when the right side is another kind of moniker and the flag is
    // TRUE. Two subnet monikers that do not fit give E_FAIL even with TRUE, as does a left side
    // that already has an extension.
    struct row {
        IMoniker* left;
        IMoniker* right;
        BOOL only_if_not_generic;
        HRESULT expected;
    } rows[] = {
        {subnet, network, FALSE, E_FAIL},          {subnet, network, TRUE, MK_E_NEEDGENERIC},
        {subnet, subnet, FALSE, E_FAIL},           {subnet, masked_extension, TRUE, E_FAIL},
        {combined, extension_only, FALSE, E_FAIL},
    };
    for (const row& r : rows) {
        com_ptr<IMoniker> result;
        EXPECT_EQ(r.left->ComposeWith(r.right, r.only_if_not_generic, result.put()), r.expected);
        EXPECT_FALSE(result);
    }
}

TEST(subnet_moniker, binds_through_the_subnet_manager) {
    server_process server;
    const std::u16string extension = guid_text(CLSID_InbandExtension);

    parsed p = mk_parse(server.context, u"subnet:10.1.0.0:255.255.0.0");
    ASSERT_EQ(p.hr, S_OK);
    com_ptr<IManagedSubnet> subnet;
    ASSERT_EQ(p.moniker->BindToObject(server.context, nullptr, IID_IManagedSubnet, subnet.put_void()), S_OK);
    // Without an extension the caller gets the manager's own object, not a wrapper around it.
    EXPECT_EQ(subnet.get(), server.subnet_manager->last_subnet);

    // The last two names parse in full and fail only when bound: an unknown extension gives
    // E_FAIL, an unknown subnet DISP_E_EXCEPTION.
    struct row {
        std::u16string text;
        std::u16string bound;
    } rows[] = {
        {u"subnet:10.1.0.0:255.255.0.0", u"subnet 10.1.0.0"},
        {u"subnet:10.1.0.0:255.255.0.0>" + extension, u"in-band extension"},
        {u"subnet:10.1.0.0:255.255.0.0>{00000000-0000-0000-0000-000000000001}", u"hr 0x80004005"},
        {u"subnet:10.2.0.0:255.255.0.0", u"hr 0x80020009"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed q = mk_parse(server.context, r.text);
        ASSERT_EQ(q.hr, S_OK);
        EXPECT_EQ(q.eaten, r.text.size());
        EXPECT_EQ(bound_name(q.moniker, server.context), r.bound);
    }
}

// The moniker calls the manager and the subnet through the slots of their full interfaces: a call through
// a wrong slot would land in another method of the fakes, which record every call.
TEST(subnet_moniker, calls_find_subnet_and_find_extension_in_their_slots) {
    server_process server;
    struct row {
        std::u16string text;
        REFIID iid;
        std::vector<std::string> subnet_calls;
    } rows[] = {
        {u"subnet:10.1.0.0:255.255.0.0", IID_IManagedSubnet, {}},
        {u"subnet:10.1.0.0:255.255.0.0", IID_IUnknown, {}},
        {u"subnet:10.1.0.0:255.255.0.0>" + guid_text(CLSID_InbandExtension), IID_IUnknown, {"FindExtension"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        fake_subnet_manager* manager = server.subnet_manager;
        // The manager serves all the rows, so its record is emptied first. Clearing before the
        // parse also means that parsing may not call the manager: the single FindSubnet must cover
        // both steps.
        manager->calls.clear();
        parsed p = mk_parse(server.context, r.text);
        ASSERT_EQ(p.hr, S_OK);
        com_ptr<IUnknown> object;
        ASSERT_EQ(p.moniker->BindToObject(server.context, nullptr, r.iid, object.put_void()), S_OK);
        EXPECT_EQ(manager->calls, std::vector<std::string>{"FindSubnet"});
        ASSERT_TRUE(manager->last_subnet);
        // FindExtension is expected only where the name has an extension; a plain subnet is
        // returned without a recorded call on it, even when IUnknown is asked for.
        EXPECT_EQ(manager->last_subnet->calls, r.subnet_calls);
    }
}
