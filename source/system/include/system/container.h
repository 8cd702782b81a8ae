// An object that holds other objects of the system (the server its modules, a network its nodes).
#pragma once

#include <krx/com/uuid.h>
#include <win/objidl.h>
#include <win/unknwn.h>

inline constexpr IID IID_IContainer = {
    0x0788C101, 0x949F, 0x47DE, {0x89, 0x8F, 0xA9, 0x9D, 0x0C, 0x17, 0x7A, 0x6A}};

struct IContainer : IUnknown {
    virtual HRESULT EnumContained(IEnumUnknown** ppenum) = 0;
    virtual HRESULT ContainedCount(LONG* pCount) = 0;
    virtual HRESULT CanInsert(IUnknown* punk) = 0;
    virtual HRESULT Insert(IUnknown* punk) = 0;

protected:
    ~IContainer() = default;
};

KRX_UUID(IContainer, IID_IContainer)
