// An object's ISecurityInformation for tests of the permissions editor: it keeps a self-relative
// descriptor, gives a copy of it to GetSecurity, replaces the parts SetSecurity names with what it writes
// (so a second editor reads them back), and records the calls.
#pragma once

#include <win/aclui.h>
#include <win/error.h>
#include <win/message.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace krx::ui::testing {

// Starts with one reference and does not delete itself when the count reaches zero, so the test
// owns it and must keep it alive as long as an editor holds the pointer.
class fake_security final : public ISecurityInformation {
public:
    // The rows offered, as an object's table of rights.
    std::vector<SI_ACCESS> rows;
    ULONG default_row = 0;
    DWORD flags = SI_EDIT_PERMS;
    // GetObjectInformation hands out a pointer into this string, so it must not change while an
    // editor still uses that answer.
    std::u16string object_name = u"unit 7";
    // A failing value makes SetSecurity return it with the descriptor untouched; the call is still
    // recorded.
    HRESULT set_answer = S_OK;
    std::vector<BYTE> descriptor; // self-relative
    int set_calls = 0;
    std::vector<UINT> page_callbacks; // PropertySheetPageCallback's messages in order

    // A DACL of one grant (and nothing else in the descriptor).
    void grant(PSID sid, ACCESS_MASK mask) {
        // Clearing first drops the owner and the SACL too, so add_entry starts from empty parts.
        descriptor.clear();
        add_entry(DACL_SECURITY_INFORMATION, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
    }
    // Appends an entry to the DACL (DACL_SECURITY_INFORMATION) or the SACL (SACL_SECURITY_INFORMATION).
    void add_entry(SECURITY_INFORMATION part, BYTE type, BYTE flags, ACCESS_MASK mask, PSID sid) {
        // SidStart is already the first DWORD of the SID, so its size comes off before the SID's
        // length goes on: a 12-byte SID gives 12 - 4 + 12 = 20 bytes.
        std::vector<BYTE> raw(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid));
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(raw.data());
        ace->Header = {type, flags, static_cast<WORD>(raw.size())};
        ace->Mask = mask;
        std::memcpy(&ace->SidStart, sid, GetLengthSid(sid));
        parts now = read();
        auto& acl = part == SACL_SECURITY_INFORMATION ? now.sacl : now.dacl;
        // The first entry needs an ACL header to follow: 8 bytes with a count of zero.
        if (acl.empty()) {
            acl.resize(sizeof(ACL));
            InitializeAcl(reinterpret_cast<PACL>(acl.data()), sizeof(ACL), ACL_REVISION);
        }
        // Entries stay in the order they are added; nothing sorts denials before grants. The
        // insert may move the buffer, so the header pointer is taken only afterwards.
        acl.insert(acl.end(), raw.begin(), raw.end());
        auto* header = reinterpret_cast<PACL>(acl.data());
        // read_parts copies AclSize bytes and GetAce goes by AceCount, so both must grow with the
        // bytes: one 20-byte entry makes 8 + 20 = 28 and a count of 1.
        header->AclSize = static_cast<WORD>(acl.size());
        ++header->AceCount;
        write(now);
    }
    // Reads all parts, changes one and writes them back, so both ACLs survive a change of owner.
    void set_owner(PSID sid) {
        parts now = read();
        const auto* bytes = static_cast<const BYTE*>(sid);
        now.owner.assign(bytes, bytes + GetLengthSid(sid));
        write(now);
    }
    std::u16string owner() const {
        parts now = read();
        return now.owner.empty() ? std::u16string() : sid_text(now.owner.data());
    }

    // The stored DACL's entries as (type, flags, mask, SID text).
    struct entry {
        BYTE type;
        BYTE flags;
        ACCESS_MASK mask;
        std::u16string sid;
        bool operator==(const entry&) const = default;
    };
    // An absent ACL and one without entries both give an empty list. The cast below fits entries
    // laid out as header, mask, SID, the layout add_entry writes.
    std::vector<entry> entries(SECURITY_INFORMATION part = DACL_SECURITY_INFORMATION) const {
        std::vector<entry> out;
        parts now = read();
        auto& acl = part == SACL_SECURITY_INFORMATION ? now.sacl : now.dacl;
        if (acl.empty())
            return out;
        auto* list = reinterpret_cast<PACL>(acl.data());
        for (DWORD i = 0; i < list->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(list, i, &ace))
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
        // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is freed here once
        // copied.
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
        // There is no default descriptor to offer.
        if (fDefault)
            return E_NOTIMPL;
        // The caller frees the descriptor with LocalFree, hence LocalAlloc. The whole descriptor
        // is given, whichever parts were asked for.
        void* copy = LocalAlloc(0, descriptor.size());
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, descriptor.data(), descriptor.size());
        *out = copy;
        return S_OK;
    }
    HRESULT SetSecurity(SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR sd) override {
        // Recorded before set_answer is looked at, so a refused call shows up in the counts as
        // well.
        ++set_calls;
        set_what = what;
        set_whats.push_back(what);
        if (FAILED(set_answer))
            return set_answer;
        parts now = read();
        const parts given = read_parts(sd);
        // Only the named parts are replaced. A part that is named but missing from sd arrives
        // empty, and so is removed from the stored descriptor.
        if (what & OWNER_SECURITY_INFORMATION)
            now.owner = given.owner;
        if (what & DACL_SECURITY_INFORMATION)
            now.dacl = given.dacl;
        if (what & SACL_SECURITY_INFORMATION)
            now.sacl = given.sacl;
        write(now);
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
        // Other bits are kept: with generic_all 0xF0, a mask of 0x10000001 becomes 0xF1.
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

    // The first reference is the test's own; an editor that releases all it took leaves the count
    // at 1 again.
    std::atomic<ULONG> references{1};
    SECURITY_INFORMATION set_what = 0;
    std::vector<SECURITY_INFORMATION> set_whats; // every SetSecurity's parts, in order

private:
    // A descriptor's owner SID and ACLs as bytes (empty: none).
    struct parts {
        // Copies, not pointers, because write replaces the descriptor they were read from. A group
        // SID has no place here and is not kept.
        std::vector<BYTE> owner, dacl, sacl;
    };
    static parts read_parts(PSECURITY_DESCRIPTOR sd) {
        parts out;
        PSID owner = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        // The call also succeeds when no owner is set and then gives null, so both are tested.
        if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner) {
            const auto* bytes = static_cast<const BYTE*>(owner);
            out.owner.assign(bytes, bytes + GetLengthSid(owner));
        }
        PACL acl = nullptr;
        if (GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) && acl) {
            const auto* bytes = reinterpret_cast<const BYTE*>(acl);
            out.dacl.assign(bytes, bytes + acl->AclSize);
        }
        // Without a SACL the next call leaves acl as it was; a DACL pointer left here would be
        // copied as the SACL.
        acl = nullptr;
        if (GetSecurityDescriptorSacl(sd, &present, &acl, &defaulted) && acl) {
            const auto* bytes = reinterpret_cast<const BYTE*>(acl);
            out.sacl.assign(bytes, bytes + acl->AclSize);
        }
        return out;
    }
    parts read() const {
        return descriptor.empty() ? parts{} : read_parts(const_cast<BYTE*>(descriptor.data()));
    }
    void write(parts& now) {
        // This absolute form only points into now's buffers, so now must live until
        // MakeSelfRelativeSD has copied them into the descriptor.
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        if (!now.owner.empty())
            SetSecurityDescriptorOwner(&sd, now.owner.data(), FALSE);
        if (!now.dacl.empty())
            SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(now.dacl.data()), FALSE);
        if (!now.sacl.empty())
            SetSecurityDescriptorSacl(&sd, TRUE, reinterpret_cast<PACL>(now.sacl.data()), FALSE);
        DWORD bytes = GetSecurityDescriptorLength(&sd);
        descriptor.assign(bytes, 0);
        MakeSelfRelativeSD(&sd, descriptor.data(), &bytes);
    }
};

} // namespace krx::ui::testing
