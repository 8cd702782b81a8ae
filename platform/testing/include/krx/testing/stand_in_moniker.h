// The moniker "PREFIX:NAME" of a stand-in module, a test-only module that the real server loads: a
// table_moniker that travels by value, hashes its name and composes generically, with a class object that
// also parses "PREFIX:NAME" (to the end of the text) for MkParseDisplayName. Table gives what
// table_moniker's gives and
//     static HRESULT update_registry(BOOL do_register);   the class's keys, the ProgID being the prefix
// and the module lists the class with krx::com::class_entry_of<stand_in_moniker<Table>>(Table::class_id).
// Header only; its users link the COM library themselves.
#pragma once

#include <krx/testing/stub_moniker.h>
#include <win/atlfactory.h>
#include <win/objidl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace krx::testing {

template <class Table>
class stand_in_moniker : public table_moniker<Table> {
public:
    // The longest name a stream may carry, in characters.
    static constexpr std::uint32_t max_name = 1024;

    // Makes monikers (never aggregated) and parses their display names.
    class factory : public CComClassFactory, public IParseDisplayName {
    public:
        BEGIN_COM_MAP(factory)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        END_COM_MAP()

        // The whole text is eaten; MK_E_SYNTAX when it does not start with the prefix.
        HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
            if (!text || !eaten || !result)
                return E_POINTER;
            const std::u16string_view whole(text);
            const std::u16string_view prefix(Table::prefix);
            if (!whole.starts_with(prefix))
                return MK_E_SYNTAX;
            *eaten = static_cast<ULONG>(whole.size());
            return make(std::u16string(whole.substr(prefix.size())), result);
        }
    };
    DECLARE_CLASSFACTORY_EX(factory)
    DECLARE_NOT_AGGREGATABLE(stand_in_moniker)

    static HRESULT UpdateRegistry(BOOL do_register) { return Table::update_registry(do_register); }

    // A new moniker of name.
    static HRESULT make(const std::u16string& name, IMoniker** result) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<stand_in_moniker>* moniker = nullptr;
        HRESULT hr = CComObject<stand_in_moniker>::CreateInstance(&moniker);
        if (FAILED(hr))
            return hr;
        moniker->m_name = name;
        return moniker->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(result));
    }

    HRESULT Hash(DWORD* hash) override {
        if (!hash)
            return E_POINTER;
        *hash = static_cast<DWORD>(std::hash<std::u16string>{}(this->m_name));
        return S_OK;
    }
    // A generic composite, or MK_E_NEEDGENERIC (result untouched) when only a non-generic one would do.
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override {
        if (only_if_not_generic)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, right, result);
    }
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker**) override {
        return MK_E_SYNTAX;
    }

    // The name's length in characters (32 bits), then its UTF-16 characters.
    HRESULT Load(IStream* stream) override {
        if (!stream)
            return E_POINTER;
        std::uint32_t length = 0;
        ULONG read = 0;
        if (FAILED(stream->Read(&length, sizeof length, &read)) || read != sizeof length || length > max_name)
            return E_FAIL;
        std::u16string name(length, u'\0');
        const ULONG bytes = length * static_cast<ULONG>(sizeof(char16_t));
        if (length && (FAILED(stream->Read(name.data(), bytes, &read)) || read != bytes))
            return E_FAIL;
        this->m_name = std::move(name);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream)
            return E_POINTER;
        if (this->m_name.size() > max_name)
            return E_FAIL;
        const auto length = static_cast<std::uint32_t>(this->m_name.size());
        HRESULT hr = stream->Write(&length, sizeof length, nullptr);
        if (SUCCEEDED(hr) && length)
            hr = stream->Write(this->m_name.data(), length * static_cast<ULONG>(sizeof(char16_t)), nullptr);
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        size->QuadPart = sizeof(std::uint32_t) + this->m_name.size() * sizeof(char16_t);
        return S_OK;
    }
};

} // namespace krx::testing
