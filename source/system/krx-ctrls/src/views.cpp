#include "views.h"

#include <modulekit/class_registration.h>
#include <modulekit/this_module.h>

namespace krx_ctrls {

const GUID LIBID_KrxCtrls = {0xD47CD43F, 0xAD1C, 0x4E3D, {0xA0, 0xDC, 0xA2, 0xA6, 0x90, 0x0D, 0x2F, 0x33}};
const krx::com::type_library_info type_library{LIBID_KrxCtrls, 1, 0, u"KRX-Ctrls", nullptr};

namespace {

HRESULT update(const char16_t* class_name, const krx::modulekit::class_keys& keys, BOOL do_register) {
    const ATL::registration_module module{krx::modulekit::this_module(), LIBID_KrxCtrls,
                                          &krx::modulekit::add_empty_app_id};
    return krx::modulekit::update_class(module, class_name, keys, do_register);
}

} // namespace

HRESULT CParameterView::UpdateRegistry(BOOL do_register) {
    return update(u"CParameterView", ParameterView_class_keys, do_register);
}

HRESULT CParameterView::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_ParameterView;
    return S_OK;
}

HRESULT CParameterView::SetConfiguration(IConfiguration* configuration) {
    m_configuration = krx::com::com_ptr<IUnknown>(reinterpret_cast<IUnknown*>(configuration));
    return S_OK;
}

HRESULT CParameterView::SetColumnWidths(LONG name_width, LONG value_width) {
    m_name_width = name_width;
    m_value_width = value_width;
    return S_OK;
}

HRESULT CTreeView::UpdateRegistry(BOOL do_register) {
    return update(u"CTreeView", TreeView_class_keys, do_register);
}

HRESULT CTreeView::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_TreeView;
    return S_OK;
}

HRESULT CTreeView::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    HRESULT failure = S_OK;
    const stream_reader read = [&](void* buffer, std::size_t size) -> std::size_t {
        ULONG got = 0;
        if (HRESULT hr = stream->Read(buffer, static_cast<ULONG>(size), &got); FAILED(hr)) {
            failure = hr;
            return 0;
        }
        return got;
    };
    if (load_expansion(*this, read) != load_result::loaded)
        return FAILED(failure) ? failure : STG_E_INCOMPLETE;
    m_dirty = false;
    return S_OK;
}

HRESULT CTreeView::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream)
        return E_POINTER;
    const std::vector<std::uint8_t> bytes = save_expansion(*this);
    ULONG written = 0;
    if (HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written); FAILED(hr))
        return hr;
    if (written != bytes.size())
        return STG_E_MEDIUMFULL;
    if (clear_dirty)
        m_dirty = false;
    return S_OK;
}

HRESULT CTreeView::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 256;
    return S_OK;
}

HRESULT CListView::UpdateRegistry(BOOL do_register) {
    return update(u"CListView", ListView_class_keys, do_register);
}

} // namespace krx_ctrls
