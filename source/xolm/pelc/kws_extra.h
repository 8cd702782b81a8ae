// The four-byte extra block that the legacy modems' (and the RT3180 modulator's) switch states and requests
// carry: device type, modulation, FEC rate and FEC type codes. Its default, its editor (a configuration
// over the caller's bytes) and its text, as ui::IKwsExtraUI answers them for the in-band and out-of-band
// plug-ins.
#pragma once

#include <krx-ctrls/configuration.h>
#include <panekit/ui.h>

#include <cstdint>

namespace pelc::extra {

inline constexpr ULONG block_size = 4;
// Device type 58 in byte 0: the RT3180 modulator, with codes of its own.
inline constexpr std::uint8_t rt3180_modulator = 58;

// 200, 201, 202, 203, 205 and 207: the legacy modulators and demodulators.
bool is_modem_type(std::uint32_t device_type) noexcept;

// Byte 0 the type's low byte; bytes 1 to 3 QPSK, 3/4, Turbo for a modem type, else 255 each. E_POINTER for a
// null block, E_UNEXPECTED for a size below 4.
HRESULT default_block(std::uint32_t device_type, BYTE* block, ULONG size) noexcept;

// A configuration over bytes 1 to 3 of the caller's block (which must outlive it), written back on Apply
// only. E_NOTIMPL for a type that is not a modem type, E_POINTER for a null block or out-pointer,
// E_UNEXPECTED for a size other than 4.
HRESULT create_editor(std::uint32_t device_type, BYTE* block, ULONG size,
                      ui::config::IConfiguration** editor) noexcept;

// The RT3180 modulator's: its default 58, 1, 2, 2 (QPSK, 3/4, Turbo) in the first four bytes, and its
// editor over any four-byte block with the RT3180 tables; the errors as above.
HRESULT rt3180_default_block(BYTE* block, ULONG size) noexcept;
HRESULT create_rt3180_editor(BYTE* block, ULONG size, ui::config::IConfiguration** editor) noexcept;

// "QPSK, 3/ 4, Turbo": the codes named by byte 0's table (200 and above: the legacy one; 58 the RT3180's),
// "N/A" for a code without a label. "invalid extra data" for a size other than 4, "invalid device type" for
// any other byte 0, as error information; a text that does not fit length characters with its terminator
// answers the overflow result and leaves the buffer terminated. E_POINTER for null pointers, E_INVALIDARG
// for a length of 0.
HRESULT format(const BYTE* block, ULONG size, WCHAR* text, ULONG length) noexcept;

// ui::IKwsExtraUI over a device UI that knows its device type: Derived gives
//     HRESULT extra_device_type(std::uint32_t& type);   the cached type, or why there is none
template <class Derived>
class extra_ui : public ui::IKwsExtraUI {
public:
    HRESULT GetExtraSize(ULONG* size) override {
        if (!size)
            return E_POINTER;
        *size = block_size;
        return S_OK;
    }
    HRESULT GetDefaultExtra(BYTE* block, ULONG size) override {
        std::uint32_t type = 0;
        const HRESULT hr = static_cast<Derived*>(this)->extra_device_type(type);
        return FAILED(hr) ? hr : default_block(type, block, size);
    }
    HRESULT CreateExtraEditor(BYTE* block, ULONG size, IUnknown** editor) override {
        if (!editor)
            return E_POINTER;
        *editor = nullptr;
        std::uint32_t type = 0;
        const HRESULT hr = static_cast<Derived*>(this)->extra_device_type(type);
        if (FAILED(hr))
            return hr;
        ui::config::IConfiguration* made = nullptr;
        const HRESULT created = create_editor(type, block, size, &made);
        *editor = made;
        return created;
    }
    HRESULT FormatExtra(BYTE* block, ULONG size, WCHAR* text, ULONG length) override {
        return format(block, size, text, length);
    }

protected:
    ~extra_ui() = default;
};

} // namespace pelc::extra
