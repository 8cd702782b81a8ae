/*
 * Implements a moniker that names a subnet by address and mask, with an optional extension class
 * id. The creation method, load, parse and ComposeWith all fill it through set, and a null
 * extension id stands for the subnet itself. Binding asks the subnet manager for the subnet, then
 * goes on to the extension if one is named. save and load share one field order, and
 * GetDisplayName and parse share one text grammar, so a change on one side needs its match on the
 * other.
 */
#include <naming/subnet_moniker.h>

#include "guid_bytes.h"

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/io/text/read.h>
#include <foundation/io/type_name.h>
#include <krx/com/ptr.h>

#include <string>

using krx::com::com_ptr;

namespace {

// Only named in messages: a display name lacked a braced GUID.
struct guid_text;

} // namespace

// guid_text is a mere tag and needs no definition. The specialization has to be seen before any
// code that would instantiate the general template for it, so it stands above read_braced_guid.
template <>
struct io::type_name<guid_text> {
    static constexpr const char* value = "_GUID";
};

namespace {

// "{", then at most 64 characters up to and including the first "}", converted as a braced CLSID.
GUID read_braced_guid(io::text::input& in) {
    constexpr std::size_t max_length = 64;
    if (in.peek() != u'{')
        throw io::expected_type<guid_text>{};
    // length is the index of the character being tested, starting just past the "{". For the usual
    // 38-character GUID text the loop stops at 37, the closing brace, and length + 1 characters
    // are copied and skipped.
    std::size_t length = 1;
    while (length < max_length && length < in.remaining() && in.peek(length) != u'}')
        ++length;
    // Tells a found brace from the two other ways out of the loop, end of input and the length
    // limit. The remaining() test comes first so that peek is not asked for a position past the
    // end.
    if (length >= in.remaining() || in.peek(length) != u'}')
        throw io::expected_type<guid_text>{};
    std::u16string text(in.position(), length + 1);
    GUID guid = GUID_NULL;
    if (FAILED(CLSIDFromString(text.c_str(), &guid)))
        throw io::expected_type<guid_text>{};
    // The input moves on after the conversion has succeeded, so a throw from this function leaves
    // the position at the opening brace.
    in.advance(length + 1);
    return guid;
}

} // namespace

HRESULT CSubnetMoniker::CFactory::CreateSubnetMoniker(ULONG address, ULONG mask, REFCLSID extension,
                                                      IMoniker** result) {
    return make_moniker(result, [&](CSubnetMoniker& moniker) { moniker.set(address, mask, extension); });
}

void CSubnetMoniker::set(ULONG address, ULONG mask, const CLSID& extension) {
    m_address = address;
    m_mask = mask;
    m_extension = extension;
}

void CSubnetMoniker::load(com::stream_reader& in) {
    // The values go to locals first: if a read throws, the moniker keeps its earlier address, mask
    // and extension.
    ULONG address = in.read_u32();
    ULONG mask = in.read_u32();
    CLSID extension = naming::read_guid(in);
    set(address, mask, extension);
}

void CSubnetMoniker::save(com::stream_writer& out) const {
    out.write_u32(m_address);
    out.write_u32(m_mask);
    naming::write_guid(out, m_extension);
}

void CSubnetMoniker::parse(io::text::input& in) {
    if (!in.match(u"subnet:"))
        throw generic_error(u"unexpected subnet moniker format");
    ULONG address = io::text::read_dotted_quad(in);
    io::text::require(in, ':');
    ULONG mask = io::text::read_dotted_quad(in);
    CLSID extension = GUID_NULL;
    if (in.peek() == u'>') {
        in.advance(1);
        extension = read_braced_guid(in);
    }
    set(address, mask, extension);
}

HRESULT CSubnetMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    com_ptr<ISubnetManager> manager;
    HRESULT hr =
        naming::get_binder(context, left, CLSID_SubnetManager, IID_ISubnetManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    bool whole_subnet = IsEqualGUID(m_extension, GUID_NULL);
    // The manager already returns this interface, so its result goes straight to the caller
    // without a QueryInterface.
    if (whole_subnet && IsEqualIID(iid, IID_IManagedSubnet))
        return manager->FindSubnet(m_address, m_mask, reinterpret_cast<IManagedSubnet**>(result));
    com_ptr<IManagedSubnet> subnet;
    hr = manager->FindSubnet(m_address, m_mask, subnet.put());
    if (FAILED(hr))
        return hr;
    // Success with a null subnet becomes an error here, because both calls below go through the
    // pointer.
    if (!subnet)
        return E_POINTER;
    if (whole_subnet)
        return subnet->QueryInterface(iid, result);
    return subnet->FindExtension(m_extension, iid, result);
}

HRESULT CSubnetMoniker::ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    com_ptr<ISubnetMoniker> other;
    // A right side that is not a subnet moniker cannot be merged. MK_E_NEEDGENERIC tells the
    // caller to build a generic composite instead; with the flag FALSE the answer is E_FAIL.
    if (!right || FAILED(right->QueryInterface(IID_ISubnetMoniker, other.put_void())) || !other)
        return only_if_not_generic ? MK_E_NEEDGENERIC : E_FAIL;
    ULONG address = 0;
    ULONG mask = 0;
    CLSID extension = GUID_NULL;
    HRESULT hr = other->GetBindingData(&address, &mask, &extension);
    if (FAILED(hr))
        return hr;
    if (address != 0 || mask != 0 || !IsEqualGUID(m_extension, GUID_NULL))
        return E_FAIL;
    CComObject<CSubnetMoniker>* combined = nullptr;
    hr = CComObject<CSubnetMoniker>::CreateInstance(&combined);
    if (FAILED(hr))
        return hr;
    combined->set(m_address, m_mask, extension);
    // CreateInstance hands back an object with a reference count of zero; this is the reference
    // the caller will own.
    combined->AddRef();
    *result = static_cast<IMoniker*>(combined);
    return S_OK;
}

HRESULT CSubnetMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    com_ptr<ISubnetMoniker> subnet;
    if (FAILED(other->QueryInterface(IID_ISubnetMoniker, subnet.put_void())) || !subnet)
        return S_FALSE;
    ULONG address = 0;
    ULONG mask = 0;
    CLSID extension = GUID_NULL;
    if (FAILED(subnet->GetBindingData(&address, &mask, &extension)))
        return S_FALSE;
    return address == m_address && mask == m_mask && IsEqualGUID(extension, m_extension) ? S_OK : S_FALSE;
}

HRESULT CSubnetMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    return naming::make_display_name(name, naming::module_display_name_size,
                                     [&](io::text::output_stream<WCHAR>& out) {
                                         out << u"subnet:";
                                         io::text::write_dotted_quad(out, m_address);
                                         out << ':';
                                         io::text::write_dotted_quad(out, m_mask);
                                         if (!IsEqualGUID(m_extension, GUID_NULL)) {
                                             // 38 characters of braced GUID text plus the
                                             // terminating null.
                                             WCHAR text[39];
                                             StringFromGUID2(m_extension, text, 39);
                                             out << '>' << text;
                                         }
                                         return S_OK;
                                     });
}

// Each out pointer is optional, so a caller can ask for one value and pass null for the others.
HRESULT CSubnetMoniker::GetBindingData(ULONG* address, ULONG* mask, CLSID* extension) {
    if (address)
        *address = m_address;
    if (mask)
        *mask = m_mask;
    if (extension)
        *extension = m_extension;
    return S_OK;
}
