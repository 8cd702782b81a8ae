#include "blob.h"
#include "heap_blocks.h"

#include <win/error.h>
#include <win/heap.h>
#include <win/message.h>

#include <algorithm>
#include <string>

using namespace krx::platform::security;

namespace {

// What may be read of a SID at p: up to the largest SID, and never past the heap block holding it.
size_t readable_sid(const void* p) {
    return std::min<size_t>(SECURITY_MAX_SID_SIZE, heap_extent(p).value_or(SECURITY_MAX_SID_SIZE));
}

size_t checked_sid_length(PSID sid) {
    return sid_length(static_cast<const BYTE*>(sid), readable_sid(sid));
}

// A decimal number (or, where hex is allowed, 0x and hexadecimal digits) at the start of text, at most limit.
bool parse_number(std::u16string_view& text, std::uint64_t limit, bool hex, std::uint64_t& value) {
    int base = 10;
    if (hex && text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    size_t digits = 0;
    value = 0;
    while (digits < text.size()) {
        char16_t c = text[digits];
        int d = c >= u'0' && c <= u'9'                 ? c - u'0'
                : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : -1;
        if (d < 0)
            break;
        value = value * base + d;
        if (value > limit)
            return false;
        ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

} // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1,
                              DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    if (authority == nullptr || sid == nullptr || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    auto* mem = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, 8 + 4 * size_t{count}));
    if (mem == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    mem[0] = SID_REVISION;
    mem[1] = count;
    std::copy_n(authority->Value, 6, mem + 2);
    for (BYTE i = 0; i < count; ++i)
        store32(mem + 8 + 4 * i, subs[i]);
    *sid = mem;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    if (sid != nullptr && heap_block(sid) && HeapFree(GetProcessHeap(), 0, sid))
        return nullptr;
    return sid;
}

BOOL IsValidSid(PSID sid) {
    return checked_sid_length(sid) != 0;
}

BOOL EqualSid(PSID a, PSID b) {
    size_t n = checked_sid_length(a);
    if (n == 0 || checked_sid_length(b) == 0) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return n == checked_sid_length(b) &&
           std::equal(static_cast<const BYTE*>(a), static_cast<const BYTE*>(a) + n,
                      static_cast<const BYTE*>(b));
}

DWORD GetLengthSid(PSID sid) {
    return static_cast<DWORD>(checked_sid_length(sid));
}

BOOL CopySid(DWORD destinationBytes, PSID destination, PSID source) {
    size_t n = checked_sid_length(source);
    if (n == 0) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (destination == nullptr || destinationBytes < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy_n(static_cast<const BYTE*>(source), n, static_cast<BYTE*>(destination));
    return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
    if (text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (checked_sid_length(sid) == 0) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    auto* p = static_cast<const BYTE*>(sid);
    std::string out = "S-1-";
    std::uint64_t authority = sid_authority(p);
    if (authority >> 32) {
        static const char hex[] = "0123456789ABCDEF";
        out += "0x";
        for (int shift = 44; shift >= 0; shift -= 4)
            out += hex[(authority >> shift) & 0xF];
    } else {
        out += std::to_string(authority);
    }
    for (size_t i = 0; i < p[1]; ++i)
        out += "-" + std::to_string(sid_sub(p, i));
    auto* mem = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (out.size() + 1) * sizeof(WCHAR)));
    if (mem == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::copy(out.begin(), out.end(), mem);
    mem[out.size()] = 0;
    *text = mem;
    return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
    if (text == nullptr || sid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string_view rest(text);
    std::uint64_t revision = 0, authority = 0;
    std::vector<DWORD> subs;
    bool ok = rest.size() > 2 && (rest[0] == u'S' || rest[0] == u's') && rest[1] == u'-';
    if (ok) {
        rest.remove_prefix(2);
        ok = parse_number(rest, 0xFF, false, revision) && revision == SID_REVISION && !rest.empty() &&
             rest[0] == u'-';
    }
    if (ok) {
        rest.remove_prefix(1);
        ok = parse_number(rest, 0xFFFFFFFFFFFFull, true, authority);
    }
    while (ok && !rest.empty()) {
        std::uint64_t sub = 0;
        ok = rest[0] == u'-' && subs.size() < SID_MAX_SUB_AUTHORITIES;
        if (ok) {
            rest.remove_prefix(1);
            ok = parse_number(rest, 0xFFFFFFFF, false, sub);
            subs.push_back(static_cast<DWORD>(sub));
        }
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    auto* mem = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, 8 + 4 * subs.size()));
    if (mem == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    mem[0] = SID_REVISION;
    mem[1] = static_cast<BYTE>(subs.size());
    for (int i = 0; i < 6; ++i)
        mem[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    for (size_t i = 0; i < subs.size(); ++i)
        store32(mem + 8 + 4 * i, subs[i]);
    *sid = mem;
    return TRUE;
}
