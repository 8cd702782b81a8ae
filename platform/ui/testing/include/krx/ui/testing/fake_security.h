// An object's ISecurityInformation for tests of the permissions editor: it keeps a self-relative
// descriptor, gives a copy of it to GetSecurity, stores what SetSecurity writes (so a second editor reads it
// back), and records the calls.
#pragma once

#include <win/aclui.h>
#include <win/error.h>
#include <win/message.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace krx::ui::testing {

class fake_security final : public ISecurityInformation {
public:
    // The rows offered, as an object's table of rights.
    std::vector<SI_ACCESS> rows;
    ULONG default_row = 0;
    DWORD flags = SI_EDIT_PERMS;
    std::u16string object_name = u"unit 7";
    HRESULT set_answer = S_OK;
    std::vector<BYTE> descriptor; // self-relative
    int set_calls = 0;
    std::vector<UINT> page_callbacks; // PropertySheetPageCallback's messages in order

    // A DACL of one grant.
    void grant(PSID sid, ACCESS_MASK mask) {
        const DWORD bytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        std::vector<BYTE> acl((bytes + 3) & ~3u);
        InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION);
        AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, mask, sid);
        store(reinterpret_cast<PACL>(acl.data()));
    }

    // The stored DACL's entries as (type, flags, mask, SID text).
    struct entry {
        BYTE type;
        BYTE flags;
        ACCESS_MASK mask;
        std::u16string sid;
        bool operator==(const entry&) const = default;
    };
    std::vector<entry> entries() const {
        std::vector<entry> out;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        auto* sd = const_cast<BYTE*>(descriptor.data());
        if (descriptor.empty() || !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !dacl)
            return out;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                break;
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                           sid_text(&allowed->SidStart)});
        }
        return out;
    }

    static std::u16string sid_text(PSID sid) {
        LPWSTR text = nullptr;
        if (!ConvertSidToStringSidW(sid, &text))
            return {};
        std::u16string copy(text);
        LocalFree(text);
        return copy;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISecurityInformation) {
            *out = static_cast<ISecurityInformation*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    HRESULT GetObjectInformation(PSI_OBJECT_INFO info) override {
        *info = SI_OBJECT_INFO{};
        info->dwFlags = flags;
        info->pszObjectName = object_name.data();
        return S_OK;
    }
    HRESULT GetSecurity(SECURITY_INFORMATION, PSECURITY_DESCRIPTOR* out, BOOL fDefault) override {
        if (fDefault)
            return E_NOTIMPL;
        void* copy = LocalAlloc(0, descriptor.size());
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, descriptor.data(), descriptor.size());
        *out = copy;
        return S_OK;
    }
    HRESULT SetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd) override {
        ++set_calls;
        set_what = what;
        if (FAILED(set_answer))
            return set_answer;
        DWORD bytes = GetSecurityDescriptorLength(sd);
        std::vector<BYTE> relative(bytes);
        if (!MakeSelfRelativeSD(sd, relative.data(), &bytes))
            return E_UNEXPECTED;
        descriptor = std::move(relative);
        return S_OK;
    }
    HRESULT GetAccessRights(const GUID*, DWORD, PSI_ACCESS* access, ULONG* count,
                            ULONG* default_index) override {
        *access = rows.data();
        *count = static_cast<ULONG>(rows.size());
        *default_index = default_row;
        return S_OK;
    }
    // GENERIC_ALL stands for this mask (0: left as it is).
    ACCESS_MASK generic_all = 0;
    HRESULT MapGeneric(const GUID*, UCHAR*, ACCESS_MASK* mask) override {
        if (generic_all && (*mask & GENERIC_ALL))
            *mask = (*mask & ~GENERIC_ALL) | generic_all;
        return S_OK;
    }
    HRESULT GetInheritTypes(PSI_INHERIT_TYPE* types, ULONG* count) override {
        *types = nullptr;
        *count = 0;
        return S_OK;
    }
    HRESULT PropertySheetPageCallback(HWND, UINT message, SI_PAGE_TYPE) override {
        page_callbacks.push_back(message);
        return E_NOTIMPL;
    }

    std::atomic<ULONG> references{1};
    SECURITY_INFORMATION set_what = 0;

private:
    void store(PACL dacl) {
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE);
        DWORD bytes = GetSecurityDescriptorLength(&sd);
        descriptor.assign(bytes, 0);
        MakeSelfRelativeSD(&sd, descriptor.data(), &bytes);
    }
};

} // namespace krx::ui::testing
