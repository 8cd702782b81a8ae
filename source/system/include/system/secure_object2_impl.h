// ISecureObject2 over the object security of T. T gives its object lock (Lock/Unlock), security() and
// save_security() (stores the descriptor after a successful SetSecurity). security() returns an object with
//   void check_access(ACCESS_MASK) const       passes, or throws com::error E_ACCESSDENIED
//   bool has_valid_descriptor() const          a descriptor there to read and change
//   PSECURITY_DESCRIPTOR descriptor() const    it, self-relative, for GetPrivateObjectSecurity
//   void apply(SECURITY_INFORMATION, PSECURITY_DESCRIPTOR)
//                                              sets the parts named (the whole descriptor when there is
//                                              none yet), made with the caller's token
// Every method runs under T's lock and returns errors as HRESULTs with error information.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <system/krx.h>
#include <win/heap.h>
#include <win/security.h>

#include <cstring>
#include <new>

namespace krx {

// A copy of a caller's descriptor in a process-heap block, so that checking it cannot read past what the
// caller gave. E_POINTER for none; HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR) when it is not valid.
class caller_descriptor {
public:
    caller_descriptor(const BYTE* bytes, ULONG length) {
        if (!bytes)
            ::com::raise(E_POINTER, nullptr);
        if (length < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
            ::com::raise(HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR), nullptr);
        m_block = HeapAlloc(GetProcessHeap(), 0, length);
        if (!m_block)
            ::com::raise(E_OUTOFMEMORY, nullptr);
        std::memcpy(m_block, bytes, length);
        const auto* header = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(m_block);
        if (!(header->Control & SE_SELF_RELATIVE) || !IsValidSecurityDescriptor(m_block)) {
            HeapFree(GetProcessHeap(), 0, m_block);
            ::com::raise(HRESULT_FROM_WIN32(ERROR_INVALID_SECURITY_DESCR), nullptr);
        }
    }
    ~caller_descriptor() { HeapFree(GetProcessHeap(), 0, m_block); }
    caller_descriptor(const caller_descriptor&) = delete;
    caller_descriptor& operator=(const caller_descriptor&) = delete;
    PSECURITY_DESCRIPTOR get() const { return m_block; }

private:
    PSECURITY_DESCRIPTOR m_block = nullptr;
};

template <class T>
class ISecureObject2Impl : public ISecureObject2 {
public:
    HRESULT ReplaceSecurity(ULONG Flags, SECURITY_INFORMATION, BYTE* Descriptor, ULONG Length) override {
        if (Flags != 0)
            return E_NOTIMPL;
        return locked([&] {
            auto& security = self()->security();
            security.check_access(WRITE_DAC);
            if (security.has_valid_descriptor())
                ::com::raise(E_UNEXPECTED, nullptr);
            caller_descriptor descriptor(Descriptor, Length);
            security.apply(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                               DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION,
                           descriptor.get());
        });
    }

    HRESULT GetSecurity(SECURITY_INFORMATION Info, BYTE* Buffer, ULONG Size, ULONG* Needed) override {
        return locked([&] {
            auto& security = self()->security();
            security.check_access(READ_CONTROL);
            if (!security.has_valid_descriptor())
                ::com::raise(E_UNEXPECTED, nullptr);
            DWORD needed = 0;
            BOOL done = GetPrivateObjectSecurity(security.descriptor(), Info, Buffer, Size, &needed);
            if (Needed)
                *Needed = needed;
            if (!done)
                ::com::raise(HRESULT_FROM_WIN32(GetLastError()), nullptr);
        });
    }

    HRESULT SetSecurity(SECURITY_INFORMATION Info, BYTE* Descriptor, ULONG Length, ULONG Reserved) override {
        if (Reserved != 0)
            return E_UNEXPECTED;
        return locked([&] {
            auto& security = self()->security();
            ACCESS_MASK desired = 0;
            if (Info & DACL_SECURITY_INFORMATION)
                desired |= WRITE_DAC;
            if (Info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION))
                desired |= WRITE_OWNER;
            if (Info & SACL_SECURITY_INFORMATION)
                desired |= ACCESS_SYSTEM_SECURITY;
            security.check_access(desired);
            if (!security.has_valid_descriptor())
                ::com::raise(E_UNEXPECTED, nullptr);
            caller_descriptor descriptor(Descriptor, Length);
            security.apply(Info, descriptor.get());
            self()->save_security();
        });
    }

private:
    T* self() { return static_cast<T*>(this); }

    template <class Body>
    HRESULT locked(Body&& body) {
        try {
            self()->Lock();
            struct unlock_at_end {
                T* object;
                ~unlock_at_end() { object->Unlock(); }
            } unlock{self()};
            body();
            return S_OK;
        } catch (...) {
            return ::com::hresult_of_current_exception();
        }
    }
};

} // namespace krx
