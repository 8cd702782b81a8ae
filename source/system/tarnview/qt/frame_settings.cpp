#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

namespace {

// The moniker of an object: its IMonikerSource's, else the one its UI gives.
com_ptr<IMoniker> moniker_of(IUnknown* object) {
    com_ptr<IMoniker> moniker;
    if (!object)
        return moniker;
    com_ptr<IMonikerSource> source;
    if (SUCCEEDED(object->QueryInterface(IID_IMonikerSource, source.put_void())) && source &&
        SUCCEEDED(source->GetMoniker(moniker.put())) && moniker)
        return moniker;
    moniker.reset();
    QueryMoniker(object, moniker.put());
    return moniker;
}

HRESULT write_all(IStream* stream, const void* bytes, ULONG size) {
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT read_all(IStream* stream, void* bytes, ULONG size) {
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : STG_E_INCOMPLETE;
}

// A moniker as the frame's settings hold it: its class id, then its own data; 16 zero bytes for none.
HRESULT write_moniker(IStream* stream, IMoniker* moniker) {
    CLSID clsid{};
    com_ptr<IPersistStream> persist;
    if (moniker && SUCCEEDED(moniker->QueryInterface(IID_IPersistStream, persist.put_void())) &&
        SUCCEEDED(persist->GetClassID(&clsid))) {
        if (HRESULT hr = write_all(stream, &clsid, sizeof clsid); FAILED(hr))
            return hr;
        return persist->Save(stream, FALSE);
    }
    clsid = GUID_NULL;
    return write_all(stream, &clsid, sizeof clsid);
}

// Reads one moniker; null (S_OK) for 16 zero bytes. A class that cannot be made or load stops the read:
// what follows in the stream cannot be found.
HRESULT read_moniker(IStream* stream, com_ptr<IMoniker>& moniker) {
    moniker.reset();
    CLSID clsid{};
    if (HRESULT hr = read_all(stream, &clsid, sizeof clsid); FAILED(hr))
        return hr;
    if (IsEqualGUID(clsid, GUID_NULL))
        return S_OK;
    com_ptr<IPersistStream> persist;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPersistStream, persist.put_void());
        FAILED(hr))
        return hr;
    if (HRESULT hr = persist->Load(stream); FAILED(hr))
        return hr;
    return persist->QueryInterface(IID_IMoniker, moniker.put_void());
}

// Binds a stored moniker with the home object as the bind context's service source; a home object that
// is none (a server object reached through a proxy) binds in a plain context, as its monikers bind.
com_ptr<IUnknown> bind_over(IUnknown* home, IMoniker* moniker) {
    com_ptr<IUnknown> object;
    com_ptr<IBindCtx> context;
    if (FAILED(CreateKrxBindCtx(home, context.put())) && FAILED(CreateBindCtx(0, context.put())))
        return object;
    if (FAILED(moniker->BindToObject(context.get(), nullptr, IID_IUnknown, object.put_void())))
        object.reset();
    return object;
}
} // namespace

// ---- Settings ----

HRESULT CFrame::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_Frame;
    return S_OK;
}

HRESULT CFrame::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 256;
    return S_OK;
}

HRESULT CFrame::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream)
        return E_POINTER;
    window_placement placement;
    if (m_widget) {
        const QRect normal = m_widget->isVisible() ? m_widget->normalGeometry() : m_widget->geometry();
        const QRect at = normal.isValid() ? normal : m_widget->geometry();
        placement.normal = {at.left(), at.top(), at.right() + 1, at.bottom() + 1};
        placement.show = m_widget->isMaximized()   ? show_maximized
                         : m_widget->isMinimized() ? show_minimized
                                                   : show_normal;
    }
    const auto bytes = encode_placement(placement);
    if (HRESULT hr = write_all(stream, bytes.data(), static_cast<ULONG>(bytes.size())); FAILED(hr))
        return hr;
    std::uint8_t split[4];
    const auto position = static_cast<std::uint32_t>(m_split.position);
    for (int i = 0; i < 4; ++i)
        split[i] = static_cast<std::uint8_t>(position >> (8 * i));
    if (HRESULT hr = write_all(stream, split, 4); FAILED(hr))
        return hr;
    if (HRESULT hr = write_moniker(stream, moniker_of(m_current.get()).get()); FAILED(hr))
        return hr;
    std::uint8_t count[4];
    const auto children = static_cast<std::uint32_t>(m_children.size());
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<std::uint8_t>(children >> (8 * i));
    if (HRESULT hr = write_all(stream, count, 4); FAILED(hr))
        return hr;
    for (CFrame* child : m_children)
        if (HRESULT hr = write_moniker(stream, moniker_of(child->m_home.get()).get()); FAILED(hr))
            return hr;
    if (clear_dirty)
        m_dirty = false;
    return S_OK;
}

HRESULT CFrame::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    m_dirty = false;
    // The whole stream is read before any of it is used: a damaged one changes nothing, and the frame
    // keeps its defaults.
    std::uint8_t bytes[placement_size + 4];
    if (HRESULT hr = read_all(stream, bytes, sizeof bytes); FAILED(hr))
        return hr;
    const std::optional<window_placement> placement = decode_placement(bytes);
    if (!placement)
        return E_FAIL;
    std::int32_t position = 0;
    for (int i = 0; i < 4; ++i)
        position |= static_cast<std::int32_t>(bytes[placement_size + i]) << (8 * i);
    com_ptr<IMoniker> moniker;
    if (HRESULT hr = read_moniker(stream, moniker); FAILED(hr))
        return hr;
    std::uint8_t count_bytes[4];
    if (HRESULT hr = read_all(stream, count_bytes, 4); FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= static_cast<std::uint32_t>(count_bytes[i]) << (8 * i);
    // Each entry takes at least a class id of the stream: a count past its end fails at the end.
    std::vector<com_ptr<IMoniker>> children;
    for (std::uint32_t i = 0; i < count; ++i) {
        com_ptr<IMoniker> child;
        if (HRESULT hr = read_moniker(stream, child); FAILED(hr))
            return hr;
        if (child)
            children.push_back(std::move(child));
    }

    if (m_widget) {
        const RECT& r = placement->normal;
        m_widget->setGeometry(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
        if (placement->show == show_maximized)
            m_widget->setWindowState(Qt::WindowMaximized);
    }
    m_split.position = position;
    lay_out();
    if (moniker) {
        if (com_ptr<IUnknown> object = bind_over(m_home.get(), moniker.get())) {
            m_history.clear();
            m_history_index = 0;
            navigate_to(object.get());
        }
    }
    for (const auto& child : children)
        if (com_ptr<IUnknown> object = bind_over(m_home.get(), child.get()))
            open_in_new_frame(object.get());
    return S_OK;
}

} // namespace tarnview
