#include <naming/pel_moniker.h>

#include "display_name_readers.h"

#include <naming/label_reader.h>

#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/labels/option.h>
#include <win/oleauto.h>

#include <cstring>

namespace {

using u8_decimal = integer<unsigned char, 10, 0, default_tag>;
using u32_decimal = integer<unsigned int, 10, 0, default_tag>;

void write_hex_byte(io::text::output_stream<WCHAR>& out, BYTE value) {
    out << integer<unsigned char, 16, 2, default_tag>{value};
}

} // namespace

// Class object

HRESULT CPelMoniker::CFactory::CreateMacMoniker(const BYTE* mac, IMoniker** moniker) {
    if (!mac)
        return E_POINTER;
    return make_moniker(moniker, [&](CPelMoniker& m) {
        m.m_kind = pel_mac;
        std::memcpy(m.m_mac, mac, sizeof m.m_mac);
    });
}

HRESULT CPelMoniker::CFactory::CreateNodeMoniker(DWORD node_type, DWORD node_address, IMoniker** moniker) {
    return make_moniker(moniker, [&](CPelMoniker& m) {
        m.m_kind = pel_node;
        m.m_node_type = node_type;
        m.m_node_address = node_address;
    });
}

HRESULT CPelMoniker::CFactory::CreateDeviceMoniker(DWORD node_type, DWORD node_address, DWORD device_type,
                                                   DWORD device_address, IMoniker** moniker) {
    return make_moniker(moniker, [&](CPelMoniker& m) {
        m.m_kind = pel_device;
        m.m_node_type = node_type;
        m.m_node_address = node_address;
        m.m_device_type = device_type;
        m.m_device_address = device_address;
    });
}

HRESULT CPelMoniker::CFactory::CreateTransponderMoniker(DWORD transponder, IMoniker** moniker) {
    return make_moniker(moniker, [&](CPelMoniker& m) {
        m.m_kind = pel_transponder;
        m.m_transponder = transponder;
    });
}

// Parsing

void CPelMoniker::parse(io::text::input& in) {
    if (!in.match(u"pel:")) {
        // A foreign prefix is no reader's failure: no error information goes with it.
        SetErrorInfo(0, nullptr);
        throw not_expected{};
    }
    std::u16string_view word = naming::readers::read_identifier(in);
    io::text::require(in, "-");
    if (word == u"transponder") {
        m_transponder = io::text::read<u8_decimal>(in).value;
        m_kind = pel_transponder;
        return;
    }
    if (word == u"mac") {
        BYTE mac[6];
        for (int i = 5; i >= 3; --i)
            mac[i] = naming::readers::read_hex_byte(in);
        io::text::require(in, '-');
        for (int i = 2; i >= 0; --i)
            mac[i] = naming::readers::read_hex_byte(in);
        std::memcpy(m_mac, mac, sizeof m_mac);
        m_kind = pel_mac;
        return;
    }
    // The label is matched within the identifier; letters of it beyond the match are ignored.
    io::text::input label(word.data(), word.data() + word.size());
    const DWORD node_type = static_cast<DWORD>(naming::read_label<unit_type_base_traits>(label));
    const DWORD node_address = io::text::read_dotted_quad(in);
    if (in.peek() != u',') {
        m_node_type = node_type;
        m_node_address = node_address;
        m_kind = pel_node;
        return;
    }
    in.advance(1);
    const DWORD device_address = io::text::read<u32_decimal>(in).value;
    io::text::require(in, ',');
    const DWORD device_type = io::text::read<u8_decimal>(in).value;
    m_node_type = node_type;
    m_node_address = node_address;
    m_device_address = device_address;
    m_device_type = device_type;
    m_kind = pel_device;
}

// IPersistStream

HRESULT CPelMoniker::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    return naming::guarded([&] {
        com::stream_reader in(stream);
        const DWORD kind = in.read_u32();
        switch (kind) {
        case pel_mac: {
            BYTE stored[6];
            in.read_exact(stored, sizeof stored);
            for (int i = 0; i < 6; ++i)
                m_mac[i] = stored[5 - i];
            break;
        }
        case pel_node: {
            const DWORD node_type = in.read_u32();
            const DWORD node_address = in.read_u32();
            m_node_type = node_type;
            m_node_address = node_address;
            break;
        }
        case pel_device: {
            const DWORD node_type = in.read_u32();
            const DWORD node_address = in.read_u32();
            const DWORD device_type = in.read_u32();
            const DWORD device_address = in.read_u32();
            m_node_type = node_type;
            m_node_address = node_address;
            m_device_type = device_type;
            m_device_address = device_address;
            break;
        }
        case pel_transponder:
            m_transponder = in.read_u32();
            break;
        default:
            throw not_expected{};
        }
        m_kind = kind;
        return S_OK;
    });
}

HRESULT CPelMoniker::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    return naming::guarded([&] {
        com::stream_writer out(stream);
        out.write_u32(m_kind);
        switch (m_kind) {
        case pel_mac: {
            BYTE stored[6];
            for (int i = 0; i < 6; ++i)
                stored[i] = m_mac[5 - i];
            out.write_exact(stored, sizeof stored);
            break;
        }
        case pel_node:
            out.write_u32(m_node_type);
            out.write_u32(m_node_address);
            break;
        case pel_device:
            out.write_u32(m_node_type);
            out.write_u32(m_node_address);
            out.write_u32(m_device_type);
            out.write_u32(m_device_address);
            break;
        case pel_transponder:
            out.write_u32(m_transponder);
            break;
        default:
            throw not_expected{};
        }
        return S_OK;
    });
}

HRESULT CPelMoniker::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = size_max;
    return S_OK;
}

// IMoniker

HRESULT CPelMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    IPelBinder* binder = nullptr;
    HRESULT hr = naming::get_binder(context, left, CLSID_PelManager, IID_IPelBinder,
                                    reinterpret_cast<void**>(&binder));
    if (FAILED(hr))
        return hr;
    switch (m_kind) {
    case pel_mac:
        hr = binder->BindMac(m_mac, iid, result);
        break;
    case pel_node:
        hr = binder->BindNode(m_node_type, m_node_address, iid, result);
        break;
    case pel_device:
        hr = binder->BindDevice(m_node_type, m_node_address, m_device_type, m_device_address, iid, result);
        break;
    case pel_transponder:
        hr = binder->BindTransponder(m_transponder, iid, result);
        break;
    default:
        hr = E_UNEXPECTED;
        break;
    }
    binder->Release();
    return hr;
}

HRESULT CPelMoniker::ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) {
    return naming::compose_generic(this, right, only_if_not_generic, result, true);
}

HRESULT CPelMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    IPelMoniker* pel = nullptr;
    if (FAILED(other->QueryInterface(IID_IPelMoniker, reinterpret_cast<void**>(&pel))) || !pel)
        return S_FALSE;
    HRESULT hr = [&]() -> HRESULT {
        DWORD kind = 0;
        if (FAILED(pel->GetObjectType(&kind)))
            return E_UNEXPECTED;
        if (kind != m_kind)
            return S_FALSE;
        switch (kind) {
        case pel_mac: {
            BYTE mac[6];
            if (FAILED(pel->GetMacData(mac)))
                return E_UNEXPECTED;
            return std::memcmp(mac, m_mac, sizeof mac) == 0 ? S_OK : S_FALSE;
        }
        case pel_node:
        case pel_device: {
            DWORD node_type = 0, node_address = 0;
            if (FAILED(pel->GetNodeData(&node_type, &node_address)))
                return E_UNEXPECTED;
            if (node_type != m_node_type || node_address != m_node_address)
                return S_FALSE;
            if (kind == pel_node)
                return S_OK;
            DWORD device_type = 0, device_address = 0;
            if (FAILED(pel->GetDeviceData(&device_type, &device_address)))
                return E_UNEXPECTED;
            return device_type == m_device_type && device_address == m_device_address ? S_OK : S_FALSE;
        }
        case pel_transponder: {
            DWORD transponder = 0;
            if (FAILED(pel->GetTransponderData(&transponder)))
                return E_UNEXPECTED;
            return transponder == m_transponder ? S_OK : S_FALSE;
        }
        default:
            return E_UNEXPECTED;
        }
    }();
    pel->Release();
    return hr;
}

HRESULT CPelMoniker::Hash(DWORD* hash) {
    if (!hash)
        return E_POINTER;
    switch (m_kind) {
    case pel_mac:
        *hash = (DWORD{m_mac[0]} | DWORD{m_mac[1]} << 8 | DWORD{m_mac[2]} << 16 | DWORD{m_mac[3]} << 24) ^
                (DWORD{m_mac[4]} | DWORD{m_mac[5]} << 8);
        return S_OK;
    case pel_node:
        *hash = m_node_type ^ m_node_address;
        return S_OK;
    case pel_device:
        *hash = (m_node_type & m_node_address) ^ m_device_address ^ m_device_type;
        return S_OK;
    case pel_transponder:
        *hash = m_transponder;
        return S_OK;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CPelMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    return naming::make_display_name(
        name, naming::module_display_name_size, [&](io::text::output_stream<WCHAR>& out) {
            out << "pel:";
            switch (m_kind) {
            case pel_mac:
                out << "mac-";
                for (int i = 5; i >= 3; --i)
                    write_hex_byte(out, m_mac[i]);
                out << '-';
                for (int i = 2; i >= 0; --i)
                    write_hex_byte(out, m_mac[i]);
                break;
            case pel_node:
            case pel_device: {
                const WCHAR* label = labels::label_of_code(unit_type_base_traits::options,
                                                           static_cast<std::uint8_t>(m_node_type));
                if (label)
                    out << label;
                else
                    out << labels::invalid_label;
                out << '-';
                io::text::write_dotted_quad(out, m_node_address);
                if (m_kind == pel_device)
                    out << ',' << u32_decimal{m_device_address} << ','
                        << u8_decimal{static_cast<unsigned char>(m_device_type)};
                break;
            }
            case pel_transponder:
                out << "transponder-" << u8_decimal{static_cast<unsigned char>(m_transponder)};
                break;
            default:
                throw not_expected{};
            }
            return S_OK;
        });
}

// IPelMoniker

HRESULT CPelMoniker::GetObjectType(DWORD* kind) {
    if (!kind)
        return E_POINTER;
    *kind = m_kind;
    return S_OK;
}

HRESULT CPelMoniker::GetMacData(BYTE* mac) {
    if (!mac)
        return E_POINTER;
    if (m_kind != pel_mac)
        return E_UNEXPECTED;
    std::memcpy(mac, m_mac, sizeof m_mac);
    return S_OK;
}

HRESULT CPelMoniker::GetNodeData(DWORD* node_type, DWORD* node_address) {
    if (!node_type || !node_address)
        return E_POINTER;
    if (m_kind != pel_node && m_kind != pel_device)
        return E_UNEXPECTED;
    *node_type = m_node_type;
    *node_address = m_node_address;
    return S_OK;
}

HRESULT CPelMoniker::GetDeviceData(DWORD* device_type, DWORD* device_address) {
    if (!device_type || !device_address)
        return E_POINTER;
    if (m_kind != pel_device)
        return E_UNEXPECTED;
    *device_type = m_device_type;
    *device_address = m_device_address;
    return S_OK;
}

HRESULT CPelMoniker::GetTransponderData(DWORD* transponder) {
    if (!transponder)
        return E_POINTER;
    if (m_kind != pel_transponder)
        return E_UNEXPECTED;
    *transponder = m_transponder;
    return S_OK;
}
