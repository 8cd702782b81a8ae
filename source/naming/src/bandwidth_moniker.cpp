#include <naming/bandwidth_moniker.h>

#include <naming/label_reader.h>

#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <foundation/text/match_prefix_nocase.h>
#include <krx/com/ptr.h>

using krx::com::com_ptr;

namespace {

// A display name whose next character is not the comma after the kind.
struct missing_comma : static_error_impl<missing_comma> {
    static constexpr const WCHAR* text = u"expected a comma after moniker type";
};

// A display name that does not begin with the class's prefix.
struct missing_prefix : static_error_impl<missing_prefix> {
    static constexpr const WCHAR* text = u"expected the bandwidth moniker prefix \"bw:\"";
};

} // namespace

// Class object

HRESULT CBandwidthMoniker::CFactory::create(std::uint32_t kind, std::uint32_t binding, IMoniker** result) {
    return make_moniker(result, [&](CBandwidthMoniker& moniker) { moniker.set(kind, binding); });
}

HRESULT CBandwidthMoniker::CFactory::CreateSlotMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_slot, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreatePoolMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_pool, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreateTransponderMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_transponder, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreateUpConverterMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_up_converter, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreateDownConverterMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_down_converter, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreateAntennaMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_antenna, binding, result);
}
HRESULT CBandwidthMoniker::CFactory::CreateSatelliteMoniker(std::uint32_t binding, IMoniker** result) {
    return create(bwk_satellite, binding, result);
}

// Binding data

void CBandwidthMoniker::set(std::uint32_t kind, std::uint32_t binding) {
    m_kind = kind;
    m_binding = binding;
}

void CBandwidthMoniker::load(com::stream_reader& in) {
    m_kind = in.read_u32();
    m_binding = in.read_u32();
}

void CBandwidthMoniker::save(com::stream_writer& out) const {
    out.write_u32(m_kind);
    out.write_u32(m_binding);
}

void CBandwidthMoniker::parse(io::text::input& in) {
    if (::text::match_prefix_nocase(in, u"bw:", 3) != 3)
        throw missing_prefix{};
    in.advance(3);
    auto kind = static_cast<std::uint32_t>(naming::read_label<mktype_traits>(in));
    if (in.get() != u',')
        throw missing_comma{};
    auto binding = io::text::read<integer<unsigned int, 10, 0, default_tag>>(in).value;
    set(kind, binding);
}

HRESULT CBandwidthMoniker::GetBindingData(std::uint32_t* kind, std::uint32_t* binding) {
    if (!kind || !binding)
        return E_POINTER;
    m_lock.Lock();
    *kind = m_kind;
    *binding = m_binding;
    m_lock.Unlock();
    return S_OK;
}

// IMoniker

HRESULT CBandwidthMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    if (!result)
        return E_POINTER;
    return naming::guarded([&] {
        com_ptr<IBandwidthBinder> binder;
        HRESULT hr = naming::get_binder(context, left, CLSID_bandwidthManager, IID_IBandwidthBinder,
                                        binder.put_void());
        if (FAILED(hr))
            return hr;
        switch (m_kind) {
        case bwk_pool:
            return binder->BindToPool(m_binding, iid, result);
        case bwk_transponder:
            return binder->BindToTransponder(m_binding, iid, result);
        case bwk_up_converter:
            return binder->BindToUpConverter(m_binding, iid, result);
        case bwk_down_converter:
            return binder->BindToDownConverter(m_binding, iid, result);
        case bwk_antenna:
            return binder->BindToAntenna(m_binding, iid, result);
        case bwk_satellite:
            return binder->BindToSatellite(m_binding, iid, result);
        default:
            return binder->BindToSlot(m_binding, iid, result);
        }
    });
}

HRESULT CBandwidthMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    com_ptr<IBandwidthMoniker> data;
    if (FAILED(other->QueryInterface(IID_IBandwidthMoniker, data.put_void())) || !data)
        return S_FALSE;
    std::uint32_t kind = 0;
    std::uint32_t binding = 0;
    if (FAILED(data->GetBindingData(&kind, &binding)))
        return S_FALSE;
    return kind == m_kind && binding == m_binding ? S_OK : S_FALSE;
}

HRESULT CBandwidthMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    return naming::make_display_name(
        name, naming::module_display_name_size, [&](io::text::output_stream<WCHAR>& out) {
            const int row =
                labels::find_value(labels::table(mktype_traits::options), static_cast<std::int32_t>(m_kind));
            out << "bw:";
            if (row < 0)
                out << labels::invalid_label;
            else
                out << mktype_traits::options[row].label;
            out << ',' << integer<unsigned int, 10, 0, default_tag>{m_binding};
            return S_OK;
        });
}
