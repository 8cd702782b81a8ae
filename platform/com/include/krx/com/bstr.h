// bstr: owns one BSTR and frees it when it goes. Copies are new BSTRs of the same bytes; constructors throw
// std::bad_alloc when memory runs out, so a holder made from text always holds it.
#pragma once

#include <win/oleauto.h>

#include <new>
#include <string_view>
#include <utility>

namespace krx::com {

class bstr {
public:
    bstr() = default;
    // A null text gives a null BSTR.
    explicit bstr(LPCOLESTR text) : m_text(text ? checked(SysAllocString(text)) : nullptr) {}
    explicit bstr(std::u16string_view text)
        : m_text(checked(text.size() <= 0x3FFFFFFF
                             ? SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))
                             : nullptr)) {}
    bstr(const bstr& other) : m_text(other.m_text ? checked(copy_of(other.m_text)) : nullptr) {}
    bstr(bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    ~bstr() { SysFreeString(m_text); }

    bstr& operator=(const bstr& other) {
        bstr(other).swap(*this);
        return *this;
    }
    bstr& operator=(bstr&& other) noexcept {
        bstr(std::move(other)).swap(*this);
        return *this;
    }

    // Takes over a BSTR the caller owns.
    static bstr attach(BSTR text) {
        bstr r;
        r.m_text = text;
        return r;
    }
    // Gives up the BSTR without freeing it.
    BSTR detach() { return std::exchange(m_text, nullptr); }
    // A new BSTR of the same bytes for an out-parameter; null when this holds none or memory runs out.
    BSTR copy() const { return m_text ? copy_of(m_text) : nullptr; }

    void reset() { SysFreeString(std::exchange(m_text, nullptr)); }
    void swap(bstr& other) noexcept { std::swap(m_text, other.m_text); }

    // For out-parameters: frees what is held and gives the address to fill.
    BSTR* put() {
        reset();
        return &m_text;
    }

    BSTR get() const { return m_text; }
    UINT length() const { return SysStringLen(m_text); }
    // The characters, embedded zeros included; empty for null.
    std::u16string_view view() const {
        return m_text ? std::u16string_view(m_text, length()) : std::u16string_view();
    }
    explicit operator bool() const { return m_text != nullptr; }

private:
    static BSTR copy_of(BSTR text) {
        return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
    }
    static BSTR checked(BSTR text) {
        if (!text)
            throw std::bad_alloc();
        return text;
    }

    BSTR m_text = nullptr;
};

} // namespace krx::com
