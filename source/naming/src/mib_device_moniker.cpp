#include <naming/mib_device_moniker.h>

#include "display_name_readers.h"

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>

#include <iterator>

namespace {

struct kind_word {
    const char16_t* word;
    DWORD kind;
};

// The first row of each kind is the word that display names are written with.
constexpr kind_word kind_words[] = {
    {u"snmp_unit", mib_unit},
    {u"snmp_modulator", mib_modulator},
    {u"snmp_demodulator", mib_demodulator},
    {u"snmp_up_converter", mib_up_converter},
    {u"snmp_down_converter", mib_down_converter},
    {u"QX520", mib_unit},
    {u"QX520MOD", mib_modulator},
    {u"QX520DEM", mib_demodulator},
};

char16_t fold(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool equal_no_case(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

const char16_t* word_of(DWORD kind) noexcept {
    for (const kind_word& row : kind_words) {
        if (row.kind == kind)
            return row.word;
    }
    return nullptr;
}

} // namespace

HRESULT CMoniker::CFactory::CreateDeviceMoniker(DWORD kind, DWORD address, IMoniker** moniker) {
    return make_moniker(moniker, [&](CMoniker& m) {
        m.m_kind = kind;
        m.m_address = address;
    });
}

void CMoniker::load(com::stream_reader& in) {
    const DWORD kind = in.read_u32();
    const DWORD address = in.read_u32();
    m_kind = kind;
    m_address = address;
}

void CMoniker::save(com::stream_writer& out) const {
    out.write_u32(m_kind);
    out.write_u32(m_address);
}

void CMoniker::parse(io::text::input& in) {
    const std::u16string_view word = naming::readers::read_identifier(in);
    io::text::require(in, ':');
    const kind_word* found = nullptr;
    for (const kind_word& row : kind_words) {
        if (equal_no_case(word, row.word)) {
            found = &row;
            break;
        }
    }
    if (!found)
        throw com::error(MK_E_SYNTAX, nullptr);
    const DWORD address = io::text::read_dotted_quad(in);
    m_kind = found->kind;
    m_address = address;
}

HRESULT CMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    IMibDeviceBinder* binder = nullptr;
    HRESULT hr = naming::get_binder(context, left, CLSID_MibDeviceManager, IID_IMibDeviceBinder,
                                    reinterpret_cast<void**>(&binder));
    if (FAILED(hr))
        return hr;
    hr = binder->BindDevice(m_kind, m_address, iid, result);
    binder->Release();
    return hr;
}

HRESULT CMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    IMibDeviceMoniker* device = nullptr;
    if (FAILED(other->QueryInterface(IID_IMibDeviceMoniker, reinterpret_cast<void**>(&device))) || !device)
        return S_FALSE;
    DWORD kind = 0;
    DWORD address = 0;
    HRESULT hr = device->GetBindingData(&kind, &address);
    device->Release();
    if (FAILED(hr))
        return hr;
    return kind == m_kind && address == m_address ? S_OK : S_FALSE;
}

HRESULT CMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    return naming::make_display_name(name, naming::module_display_name_size,
                                     [&](io::text::output_stream<WCHAR>& out) {
                                         const char16_t* word = word_of(m_kind);
                                         if (!word)
                                             throw not_expected{};
                                         out << word << ':';
                                         io::text::write_dotted_quad(out, m_address);
                                         return S_OK;
                                     });
}

HRESULT CMoniker::GetBindingData(DWORD* kind, DWORD* address) {
    if (!kind || !address)
        return E_POINTER;
    *kind = m_kind;
    *address = m_address;
    return S_OK;
}
