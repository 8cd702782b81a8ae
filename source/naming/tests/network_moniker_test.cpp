/*
 * Checks the network moniker at two levels: the class's own parser and factory, called directly,
 * and the runtime's parse and bind inside a fake server process. Monikers come either from text or
 * from make_network, which skips the parser, and their content is then read back through binding
 * data, display name, stored bytes and the object they bind to. Content that neither route is
 * asked for, such as an unknown kind, is brought in through Load. Tests that use no server_process
 * call register_classes first, because the factories and parsers are looked up by CLSID.
 */
#include "fake_modules.h"

using namespace na_test;

namespace {

// Builds the moniker through its creation interface, so tests of storage, equality and binding do
// not depend on the parser. A failure is recorded, but the pointer is returned all the same.
com_ptr<IMoniker> make_network(NETWORK_OBJECT_TYPE kind, ULONG binding) {
    com_ptr<IMoniker> moniker;
    EXPECT_EQ(factory<ICreateNetworkMoniker>(CLSID_NetworkMoniker)
                  ->CreateNetworkMoniker(kind, binding, moniker.put()),
              S_OK);
    return moniker;
}

} // namespace

// Prefix and kind are read without case and a plus sign is accepted before the number; the display
// name drops both liberties. 4294967295 is the largest binding that a ULONG holds.
TEST(network_moniker, parses_and_writes_display_names) {
    register_classes();
    struct row {
        std::u16string text;
        NETWORK_OBJECT_TYPE kind;
        ULONG binding;
        std::u16string display;
    } rows[] = {
        {u"NETWORK:GROUP,12", NETWORK_OBJECT_TYPE_GROUP, 12, u"network:group,12"},
        {u"network:network,0", NETWORK_OBJECT_TYPE_NETWORK, 0, u"network:network,0"},
        {u"network:Site,+4294967295", NETWORK_OBJECT_TYPE_SITE, 4294967295u, u"network:site,4294967295"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_NetworkMoniker, r.text);
        ASSERT_EQ(p.hr, S_OK);
        EXPECT_EQ(p.eaten, r.text.size());
        com_ptr<INetworkMoniker> data;
        ASSERT_EQ(p.moniker->QueryInterface(IID_INetworkMoniker, data.put_void()), S_OK);
        NETWORK_OBJECT_TYPE kind{};
        ULONG binding = 0;
        ASSERT_EQ(data->GetBindingData(&kind, &binding), S_OK);
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(binding, r.binding);
        EXPECT_EQ(display_name(p.moniker), r.display);
    }
    // The class's parser stops before trailing text; the whole name then does not parse.
    parsed p = parse_with(CLSID_NetworkMoniker, u"network:group,12x");
    EXPECT_EQ(p.hr, S_OK);
    // "network:" is 8 characters, "group," 6 and "12" 2, so the parser stops at 16, just before
    // the "x".
    EXPECT_EQ(p.eaten, 16u);
    server_process server;
    EXPECT_EQ(mk_parse(server.context, u"network:group,12x").hr, MK_E_SYNTAX);
}

// The kind must match as a whole word, so "groups" is refused although it begins with "group". The
// last two rows lie just outside the range of a ULONG, at -1 and at 4294967296.
TEST(network_moniker, refuses_malformed_names) {
    register_classes();
    struct row {
        std::u16string text;
        std::u16string description;
    } rows[] = {
        {u"net:group,1", u"unexpected network moniker format"},
        {u"network;group,1", u"unexpected network moniker format"},
        {u"network:planet,3", u"unexpected network object kind"},
        {u"network:groups,3", u"unexpected network object kind"},
        {u"network:,3", u"Expected a identifier<wchar_t>."},
        {u"network:group 3", u"Expected a char with a value of ','."},
        {u"network:group,", u""},
        {u"network:group,-1", u""},
        {u"network:group,4294967296", u""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(krx::platform::to_utf8(r.text));
        parsed p = parse_with(CLSID_NetworkMoniker, r.text);
        EXPECT_EQ(p.hr, DISP_E_EXCEPTION);
        EXPECT_FALSE(p.moniker);
        std::u16string description = error_description();
        // An empty description in a row means that the wording is left open, but some error text
        // must still have been set.
        if (!r.description.empty())
            EXPECT_EQ(description, r.description);
        else
            EXPECT_FALSE(description.empty() || description == u"(none)");
    }
}

TEST(network_moniker, stored_form_and_dirty_flag) {
    register_classes();
    com_ptr<IMoniker> moniker = make_network(NETWORK_OBJECT_TYPE_GROUP, 0x01020304);
    // A moniker that was created and not yet saved counts as changed.
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 4, 3, 2, 1};
    // Saving with FALSE writes the same bytes but leaves the dirty flag set; only the save with
    // TRUE below clears it.
    EXPECT_EQ(saved_bytes(moniker, FALSE), expected);
    EXPECT_EQ(moniker->IsDirty(), S_OK);
    EXPECT_EQ(saved_bytes(moniker, TRUE), expected);
    EXPECT_EQ(moniker->IsDirty(), S_FALSE);

    // Starts with another kind and number, so the later equality can only come from Load replacing
    // both.
    com_ptr<IMoniker> loaded = make_network(NETWORK_OBJECT_TYPE_SITE, 9);
    EXPECT_EQ(loaded->IsEqual(moniker), S_FALSE);
    ASSERT_EQ(loaded->Load(stream_of(expected)), S_OK);
    EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    EXPECT_EQ(loaded->IsEqual(moniker), S_OK);
    // Five bytes hold the kind but only one of the binding's four, and a short read must fail.
    EXPECT_EQ(make_network(NETWORK_OBJECT_TYPE_SITE, 9)->Load(stream_of({1, 0, 0, 0, 4})), STG_E_INCOMPLETE);

    ULARGE_INTEGER size{};
    EXPECT_EQ(moniker->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 8u);
    CLSID clsid{};
    EXPECT_EQ(moniker->GetClassID(&clsid), S_OK);
    EXPECT_EQ(guid_text(clsid), guid_text(CLSID_NetworkMoniker));

    // A kind that only foreign data can hold has no display name.
    com_ptr<IMoniker> foreign = make_network(NETWORK_OBJECT_TYPE_SITE, 9);
    // Load takes the kind as it stands without checking its range, so the refusal comes later,
    // when a name is asked for.
    ASSERT_EQ(foreign->Load(stream_of({7, 0, 0, 0, 1, 0, 0, 0})), S_OK);
    // The non-null start value shows that the failing call clears the result, so a caller may free
    // it without harm.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(foreign->GetDisplayName(nullptr, nullptr, &name), E_UNEXPECTED);
    EXPECT_EQ(name, nullptr);
}

TEST(network_moniker, binding_data_composition_and_equality) {
    register_classes();
    com_ptr<IMoniker> moniker = make_network(NETWORK_OBJECT_TYPE_SITE, 3);
    com_ptr<INetworkMoniker> data;
    ASSERT_EQ(moniker->QueryInterface(IID_INetworkMoniker, data.put_void()), S_OK);
    ULONG binding = 0;
    NETWORK_OBJECT_TYPE kind{};
    // Both results are required; asking for just one of them is an error.
    EXPECT_EQ(data->GetBindingData(nullptr, &binding), E_UNEXPECTED);
    EXPECT_EQ(data->GetBindingData(&kind, nullptr), E_UNEXPECTED);

    com_ptr<IMoniker> composite;
    // A network moniker accepts no other one to its right, whichever way the flag is set. It can
    // still be the right part of a composite, as the server moniker below shows.
    EXPECT_EQ(moniker->ComposeWith(moniker, FALSE, composite.put()), E_FAIL);
    EXPECT_EQ(moniker->ComposeWith(moniker, TRUE, composite.put()), E_FAIL);
    com_ptr<IMoniker> server;
    ASSERT_EQ(factory<ICreateRynMoniker>(CLSID_RynMoniker)->CreateMoniker(u"far.example", server.put()),
              S_OK);
    EXPECT_EQ(server->ComposeWith(moniker, FALSE, composite.put()), S_OK);
    EXPECT_TRUE(composite);

    EXPECT_EQ(moniker->IsEqual(make_network(NETWORK_OBJECT_TYPE_SITE, 3)), S_OK);
    EXPECT_EQ(moniker->IsEqual(make_network(NETWORK_OBJECT_TYPE_GROUP, 3)), S_FALSE);
    EXPECT_EQ(moniker->IsEqual(make_network(NETWORK_OBJECT_TYPE_SITE, 4)), S_FALSE);
    EXPECT_EQ(moniker->IsEqual(server), S_FALSE);
    DWORD hash = 0;
    EXPECT_EQ(moniker->Hash(&hash), E_NOTIMPL);
}

TEST(network_moniker, binds_through_the_network_module) {
    server_process server;
    parsed p = mk_parse(server.context, u"network:group,12");
    ASSERT_EQ(p.hr, S_OK);
    EXPECT_EQ(p.eaten, 16u);
    EXPECT_EQ(bound_name(p.moniker, server.context), u"group 12");
    EXPECT_EQ(bound_name(make_network(NETWORK_OBJECT_TYPE_NETWORK, 5), server.context), u"network 5");
    // 0x80020009 is DISP_E_EXCEPTION, the answer for a binding that the fake module does not know.
    EXPECT_EQ(bound_name(make_network(NETWORK_OBJECT_TYPE_SITE, 1000), server.context), u"hr 0x80020009");

    com_ptr<IMoniker> foreign = make_network(NETWORK_OBJECT_TYPE_SITE, 9);
    // Kind 3 lies beyond network 0, group 1 and site 2. It loads, but binding refuses it with
    // 0x80070057, E_INVALIDARG.
    ASSERT_EQ(foreign->Load(stream_of({3, 0, 0, 0, 1, 0, 0, 0})), S_OK);
    EXPECT_EQ(bound_name(foreign, server.context), u"hr 0x80070057");

    // Through a server moniker to the left, as inside a composite.
    com_ptr<IMoniker> here;
    ASSERT_EQ(
        factory<ICreateRynMoniker>(CLSID_RynMoniker)->CreateServiceMoniker(nullptr, GUID_NULL, here.put()),
        S_OK);
    EXPECT_EQ(bound_name(make_network(NETWORK_OBJECT_TYPE_SITE, 7), server.context, here), u"site 7");

    // A context without a service provider gives E_FAIL, and no context at all gives E_UNEXPECTED;
    // the same moniker bound successfully above.
    com_ptr<IBindCtx> plain;
    ASSERT_EQ(CreateBindCtx(0, plain.put()), S_OK);
    EXPECT_EQ(bound_name(p.moniker, plain), u"hr 0x80004005");
    EXPECT_EQ(bound_name(p.moniker, nullptr), u"hr 0x8000FFFF");
}
