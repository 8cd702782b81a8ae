#include "onchannel_testing.h"

#include <modulekit/module_path.h>
#include <krx/testing/prog_id.h>
#include <krx/testing/stub_moniker.h>
#include <win/registry.h>
#include <krx/testing/ole_notimpl.h>

#include <cstring>
#include <map>

namespace onchannel_test {

namespace {

inline constexpr CLSID CLSID_GlueMoniker = {
    0x5D0C2A7E, 0x91B4, 0x4F3A, {0xA2, 0x6E, 0x13, 0x8C, 0x4B, 0x70, 0xE5, 0x77}};

// A managed subnet as far as a lookup sees it: only its identity counts.
class stand_in_subnet : public CComObjectRootEx<CComMultiThreadModel>,
                        public krx::testing::notimpl<IPersist> {
public:
    BEGIN_COM_MAP(stand_in_subnet)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY_IID(IID_IManagedSubnet, IPersist)
    END_COM_MAP()
};

std::map<std::u16string, com_ptr<IPersist>> subnets;
std::map<std::u16string, com_ptr<IUnknown>> named_objects;

IUnknown* subnet_of(const std::u16string& name) {
    if (auto found = named_objects.find(name); found != named_objects.end())
        return found->second.get();
    auto& held = subnets[name];
    if (!held) {
        CComObject<stand_in_subnet>* made = nullptr;
        CComObject<stand_in_subnet>::CreateInstance(&made);
        held = made;
    }
    return held.get();
}

class glue_moniker : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::stub_moniker<> {
public:
    BEGIN_COM_MAP(glue_moniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY2(IPersistStream, IMoniker)
    COM_INTERFACE_ENTRY2(IPersist, IMoniker)
    END_COM_MAP()

    std::u16string m_name;

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        *result = nullptr;
        if (m_name == u"missing")
            return MK_E_NOOBJECT;
        return subnet_of(m_name)->QueryInterface(iid, result);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* text) override {
        return krx::testing::display_text(u"glue:" + m_name, text);
    }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID_GlueMoniker;
        return S_OK;
    }
};

com_ptr<IMoniker> make_glue(const std::u16string& name) {
    CComObject<glue_moniker>* made = nullptr;
    CComObject<glue_moniker>::CreateInstance(&made);
    made->m_name = name;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(made));
}

// "glue:" and letters.
class glue_class_object : public CComObjectRootEx<CComMultiThreadModel>, public IParseDisplayName {
public:
    BEGIN_COM_MAP(glue_class_object)
    COM_INTERFACE_ENTRY(IParseDisplayName)
    END_COM_MAP()

    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        *result = nullptr;
        std::size_t n = 5;
        while ((text[n] >= u'a' && text[n] <= u'z') || (text[n] >= u'A' && text[n] <= u'Z'))
            ++n;
        if (n == 5)
            return MK_E_SYNTAX;
        *result = make_glue(std::u16string(text + 5, n - 5)).detach();
        *eaten = static_cast<ULONG>(n);
        return S_OK;
    }
};

} // namespace

com_ptr<IStream> stream_of(const bytes& content) {
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ULONG written = 0;
    if (!content.empty()) {
        EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
    }
    LARGE_INTEGER start{};
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

bytes content_of(IStream* stream) {
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    EXPECT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &end), S_OK);
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
    bytes content(data, data + end.QuadPart);
    GlobalUnlock(block);
    return content;
}

std::uint64_t unread(IStream* stream) {
    ULARGE_INTEGER here{};
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    stream->Seek(none, STREAM_SEEK_CUR, &here);
    stream->Seek(none, STREAM_SEEK_END, &end);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return end.QuadPart - here.QuadPart;
}

void fresh_key(krx::registry::_key& key, const char16_t* name) {
    krx::registry::_key system;
    system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
    system.delete_key(name, false);
    key.create(system.get(), name);
}

std::u16string text_value(HKEY key, const char16_t* sub_path, const char16_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, sub_path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return u"(absent)";
    WCHAR text[1024];
    DWORD size = sizeof text;
    DWORD type = 0;
    const LSTATUS result =
        RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return u"(absent)";
    return std::u16string(text);
}

bool key_exists(HKEY key, const char16_t* sub_path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, sub_path, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

glue_monikers::glue_monikers() {
    EXPECT_TRUE(krx::testing::register_prog_id(u"glue", CLSID_GlueMoniker));
    CComObject<glue_class_object>* parser = nullptr;
    CComObject<glue_class_object>::CreateInstance(&parser);
    com_ptr<IParseDisplayName> held(parser);
    EXPECT_EQ(CoRegisterClassObject(CLSID_GlueMoniker, held.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_cookie),
              S_OK);
}

glue_monikers::~glue_monikers() {
    CoRevokeClassObject(m_cookie);
    subnets.clear();
    named_objects.clear();
}

com_ptr<IMoniker> glue_monikers::make(const std::u16string& name) {
    return make_glue(name);
}

void glue_monikers::name_object(const std::u16string& name, IUnknown* object) {
    named_objects[name] = com_ptr<IUnknown>(object);
}

IUnknown* glue_monikers::subnet(const std::u16string& name) {
    return subnet_of(name);
}

} // namespace onchannel_test
