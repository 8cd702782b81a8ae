#include <foundation/com/error.h>

#include <foundation/win32/error.h>

#include "system_message.h"

#include <typeinfo>

namespace com {

error::error(HRESULT result, IErrorInfo* information) : hr(result), m_info(information) {
    if (m_info)
        m_info->AddRef();
}

// The information is shared, never an inner error.
error::error(const error& other) : ::error(), hr(other.hr), m_info(other.m_info) {
    if (m_info)
        m_info->AddRef();
}

error& error::operator=(const error& other) {
    if (other.m_info)
        other.m_info->AddRef();
    if (m_info)
        m_info->Release();
    hr = other.hr;
    m_info = other.m_info;
    return *this;
}

error::~error() {
    if (m_info)
        m_info->Release();
}

void error::describe(WCHAR* buffer, std::size_t size) const {
    io::text::write_range out(buffer, size);
    BSTR description = nullptr;
    if (m_info && SUCCEEDED(m_info->GetDescription(&description)) && description) {
        out.write(description, SysStringLen(description));
        SysFreeString(description);
        return;
    }
    WCHAR text[foundation_detail::system_message_size];
    if (std::size_t length = foundation_detail::system_message(static_cast<DWORD>(hr), text)) {
        out.write(text, length);
        return;
    }
    out.write("Unknown error occured.");
}

HRESULT check(HRESULT hr) {
    if (SUCCEEDED(hr))
        return hr;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK)
        info = nullptr;
    error failure(hr, info);
    if (info)
        info->Release();
    throw failure;
}

void raise(HRESULT hr, IErrorInfo* info) {
    throw error(hr, info);
}

namespace {

HRESULT describe_as_exception(const ::error& e) {
    WCHAR text[1024];
    try {
        e.describe(text, 1024);
    } catch (...) {
        // A message that cannot be written leaves the information as it was.
        return DISP_E_EXCEPTION;
    }
    ICreateErrorInfo* creator = nullptr;
    if (FAILED(CreateErrorInfo(&creator)) || !creator)
        return DISP_E_EXCEPTION;
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(creator->SetDescription(text)) &&
        SUCCEEDED(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        SetErrorInfo(0, info);
        info->Release();
    }
    creator->Release();
    return DISP_E_EXCEPTION;
}

} // namespace

HRESULT to_hresult(const ::error& e) {
    const std::type_info& type = typeid(e);
    if (type == typeid(error)) {
        const auto& failure = static_cast<const error&>(e);
        SetErrorInfo(0, failure.info());
        return failure.hr;
    }
    if (type == typeid(win32::error)) {
        SetErrorInfo(0, nullptr);
        return static_cast<HRESULT>(0x80070000u | static_cast<const win32::error&>(e).code);
    }
    if (type == typeid(bad_pointer))
        return E_POINTER;
    if (type == typeid(not_implemented))
        return E_NOTIMPL;
    if (type == typeid(not_expected))
        return E_UNEXPECTED;
    return describe_as_exception(e);
}

} // namespace com
