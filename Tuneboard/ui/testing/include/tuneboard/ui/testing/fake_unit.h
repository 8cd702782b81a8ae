// A unit configuration holding named files in memory, as the server's answers GetFile and PutFile: task
// memory out, error objects on failure. Other operations are not the editor's: E_NOTIMPL.
#pragma once

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/oleauto.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tuneboard::testing {

class fake_unit final : public krx::testing::notimpl<IUnitConfigEx> {
public:
    std::map<std::u16string, std::string> files;
    // A failure for the next GetFile or PutFile, with its description as error object.
    HRESULT get_failure = S_OK;
    HRESULT put_failure = S_OK;
    std::u16string failure_text;
    int gets = 0;
    int puts = 0;
    std::vector<std::u16string> put_names; // the record names PutFile was given

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IUnitConfig || iid == IID_IUnitConfigEx) {
            *out = static_cast<IUnitConfigEx*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetFile(LPCWSTR name, UNITCONFIG_FILE* file) override {
        ++gets;
        if (FAILED(get_failure))
            return fail(get_failure);
        auto found = files.find(name);
        if (found == files.end()) {
            failure_text = u"File '" + std::u16string(name) + u"' not found.";
            return fail(DISP_E_EXCEPTION);
        }
        const std::string& data = found->second;
        file->Size = static_cast<ULONG>(data.size());
        file->Name = static_cast<LPWSTR>(CoTaskMemAlloc((found->first.size() + 1) * sizeof(WCHAR)));
        std::memcpy(file->Name, found->first.c_str(), (found->first.size() + 1) * sizeof(WCHAR));
        file->Data = static_cast<BYTE*>(CoTaskMemAlloc(data.size() ? data.size() : 1));
        std::memcpy(file->Data, data.data(), data.size());
        return S_OK;
    }
    STDMETHODIMP PutFile(LPCWSTR name, const UNITCONFIG_FILE* file) override {
        ++puts;
        if (FAILED(put_failure))
            return fail(put_failure);
        auto found = files.find(name);
        if (found == files.end()) {
            failure_text = u"File '" + std::u16string(name) + u"' not found.";
            return fail(DISP_E_EXCEPTION);
        }
        put_names.emplace_back(file->Name ? file->Name : u"");
        found->second.assign(reinterpret_cast<const char*>(file->Data), file->Size);
        return S_OK;
    }

    STDMETHODIMP GetFirmwareVersion(LONG* version) override {
        *version = 7 * 65536 + 1;
        return S_OK;
    }
    STDMETHODIMP IsLegacyUnit() override { return S_OK; }

private:
    HRESULT fail(HRESULT hr) {
        krx::com::com_ptr<ICreateErrorInfo> create;
        CreateErrorInfo(create.put());
        create->SetDescription(failure_text.c_str());
        krx::com::com_ptr<IErrorInfo> info;
        create.query(info);
        SetErrorInfo(0, info.get());
        return hr;
    }
};

// The description of the calling thread's error object (taken), or "(none)".
inline std::u16string error_description() {
    krx::com::com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return u"(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string out = text ? std::u16string(text) : u"";
    SysFreeString(text);
    return out;
}

} // namespace tuneboard::testing
