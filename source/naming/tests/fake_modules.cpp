/*
 * Sets up the class registrations for the moniker tests and turns monikers into values that are
 * easy to compare. register_classes must have run before a class is looked up or a prefix is
 * parsed; parse_with calls it itself, while mk_parse relies on its caller. The other helpers bind,
 * name, save and load monikers, reporting trouble through test expectations or marker strings.
 */
#include "fake_modules.h"

#include <win/atlfactory.h>
#include <win/objbase.h>

#include <cstring>

namespace na_test {

namespace {

// Returns void because ASSERT_EQ leaves the function with a plain return. The multiple-use flag
// lets one registration answer any number of lookups.
template <class T>
void register_class_object(const CLSID& clsid) {
    com_ptr<IUnknown> object;
    ASSERT_EQ(krx::com::class_object_of<T>(IID_IUnknown, object.put_void()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, object.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
}

} // namespace

void register_classes() {
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a failed registration is reported once and not tried again by
    // later tests.
    done = true;
    // COM takes the text before the colon as a ProgID, so "subnet:..." leads through this kind of
    // key to the class that parses it.
    set_default_value(u"ryn\\CLSID", guid_text(CLSID_RynMoniker));
    set_default_value(u"network\\CLSID", guid_text(CLSID_NetworkMoniker));
    set_default_value(u"subnet\\CLSID", guid_text(CLSID_SubnetMoniker));
    set_default_value(u"Tarnwick.Object.Server\\CLSID", guid_text(CLSID_ObjectService));
    set_default_value(u"CLSID\\" + guid_text(CLSID_ObjectService) + u"\\ProgID", u"Tarnwick.Object.Server");
    register_class_object<CRynMoniker>(CLSID_RynMoniker);
    register_class_object<CNetworkMoniker>(CLSID_NetworkMoniker);
    register_class_object<CSubnetMoniker>(CLSID_SubnetMoniker);
}

std::u16string bound_name(IMoniker* moniker, IBindCtx* context, IMoniker* left) {
    com_ptr<IBoundObject> object;
    HRESULT hr = moniker->BindToObject(context, left, IID_IBoundObject, object.put_void());
    if (FAILED(hr)) {
        char text[32];
        // E_FAIL, for example, becomes "hr 0x80004005", which lets a test compare failures and
        // names in the same way.
        std::snprintf(text, sizeof text, "hr 0x%08X", static_cast<unsigned>(hr));
        return krx::platform::to_utf16(text);
    }
    return object ? object->name() : u"(null)";
}

std::u16string display_name(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &name);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr) || !name)
        return u"(failed)";
    // The name is task memory owned by the caller, so it is copied before being freed.
    std::u16string result = name;
    CoTaskMemFree(name);
    return result;
}

std::vector<std::uint8_t> saved_bytes(IPersistStream* object, BOOL clear_dirty) {
    com_ptr<IStream> stream;
    // TRUE makes the stream own its memory, so the bytes have to be copied out while the stream is
    // still alive.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    EXPECT_EQ(object->Save(stream, clear_dirty), S_OK);
    HGLOBAL memory = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
    std::vector<std::uint8_t> bytes(GlobalSize(memory));
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), GlobalLock(memory), bytes.size());
        GlobalUnlock(memory);
    }
    return bytes;
}

com_ptr<IStream> stream_of(const std::vector<std::uint8_t>& bytes) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    }
    // Writing leaves the position at the end; without this rewind a Load would find nothing to
    // read.
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

parsed parse_with(const CLSID& clsid, const std::u16string& text) {
    register_classes();
    // The eaten marker 0xFFFF lets a test see whether a failed parse wrote to it.
    parsed result{E_FAIL, 0xFFFF, nullptr};
    com_ptr<IParseDisplayName> parser;
    EXPECT_EQ(
        CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName, parser.put_void()),
        S_OK);
    com_ptr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
    result.hr = parser->ParseDisplayName(context, text.c_str(), &result.eaten, result.moniker.put());
    return result;
}

// Goes through the system's prefix lookup instead of a chosen class. Building a server_process
// first registers the prefixes and also supplies a context.
parsed mk_parse(IBindCtx* context, const std::u16string& text) {
    parsed result{E_FAIL, 0, nullptr};
    result.hr = MkParseDisplayName(context, text.c_str(), &result.eaten, result.moniker.put());
    return result;
}

} // namespace na_test
