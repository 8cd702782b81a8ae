#include "status_box.h"
#include "unit_ui.h"

#include <krx-ctrls/krx_ctrls.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>

#include <win/objbase.h>

#include <cstring>
#include <new>

namespace qx520l_ui::devices {

namespace {

INT_PTR CALLBACK status_procedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

} // namespace

status_box::status_box(HWND owner, const WCHAR* text) {
    m_window = CreateDialogParamW(krx::platform::this_module(), MAKEINTRESOURCEW(dialog_id), owner,
                                  &status_procedure, 0);
    if (!m_window)
        return;
    SetDlgItemTextW(m_window, text_id, text);
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
}

status_box::~status_box() {
    if (m_window)
        DestroyWindow(m_window);
}

HRESULT create_parameter_view(ui::config::IConfiguration* config, REFIID iid, void** view) {
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromProgID(u"Tarnwick.Parameter.View", &clsid); FAILED(hr))
        return hr;
    krx::com::com_ptr<IUnknown> made;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, made.put_void()); FAILED(hr))
        return hr;
    if (HRESULT hr = OleRun(made.get()); FAILED(hr))
        return hr;
    krx::com::com_ptr<IParameterView> parameters;
    if (HRESULT hr = made->QueryInterface(IID_IParameterView, parameters.put_void()); FAILED(hr))
        return hr;
    if (HRESULT hr = parameters->SetConfiguration(config); FAILED(hr))
        return hr;
    return made->QueryInterface(iid, view);
}

LPWSTR task_copy(const std::u16string& text) {
    const std::size_t size = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), size);
    return copy;
}

void write_address(io::text::output_stream<WCHAR>& out, std::uint32_t address) {
    out << integer<unsigned>{(address >> 24) & 0xFF} << u"." << integer<unsigned>{(address >> 16) & 0xFF}
        << u"." << integer<unsigned>{(address >> 8) & 0xFF} << u"." << integer<unsigned>{address & 0xFF};
}

} // namespace qx520l_ui::devices
