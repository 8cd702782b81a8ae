// A stand-in configuration editor: it edits what its "Param File" says. First byte 'S': the file
// becomes "edited by <title>" and the answer is S_OK; 'U': unchanged, S_FALSE; anything else: E_FAIL.
#include <win/combaseapi.h>
#include <xolm/unit_config.h>

#include <string>

extern "C" __attribute__((visibility("default"))) HRESULT EditConfiguration(HWND, const char* title,
                                                                            IUnitConfigEx* configuration) {
    if (!configuration || !title)
        return E_POINTER;
    UNITCONFIG_FILE file{};
    if (HRESULT hr = configuration->GetFile(u"Param File", &file); FAILED(hr))
        return hr;
    const char first = file.Size ? static_cast<char>(file.Data[0]) : 0;
    CoTaskMemFree(file.Data);
    CoTaskMemFree(file.Name);
    if (first == 'U')
        return S_FALSE;
    if (first != 'S')
        return E_FAIL;
    std::string text = std::string("edited by ") + title;
    std::u16string name = u"Param File";
    UNITCONFIG_FILE edited{static_cast<ULONG>(text.size()), name.data(),
                           reinterpret_cast<BYTE*>(text.data())};
    return configuration->PutFile(u"Param File", &edited);
}
