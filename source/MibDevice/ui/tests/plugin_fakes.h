// What the plug-in's tests share: the plug-in loaded as panekit loads it, a part made by a row's creator
// under an outer object, and the texts a name query and an error leave.
#pragma once

#include <panekit/rows.h>
#include <panekit/testing/outer_object.h>
#include <panekit/ui.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/guid.h>
#include <win/library.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx520l_ui_testing {

using krx::com::com_ptr;

struct plugin {
    HMODULE module = nullptr;
    HRESULT (*enum_classes)(IEnumCLASSUI**) = nullptr;
    HRESULT (*enum_events)(IEnumEVENTUI**) = nullptr;
    HRESULT (*can_unload)() = nullptr;
    void* enum_categories = nullptr;

    static const plugin& get() {
        static const plugin loaded = [] {
            plugin p;
            p.module = LoadLibraryW(krx::platform::to_utf16(KRX_QX520L_UI).c_str());
            if (!p.module)
                return p;
            p.enum_classes =
                reinterpret_cast<decltype(p.enum_classes)>(GetProcAddress(p.module, "UI_EnumCLASSUI"));
            p.enum_events =
                reinterpret_cast<decltype(p.enum_events)>(GetProcAddress(p.module, "UI_EnumEVENTUI"));
            p.can_unload =
                reinterpret_cast<decltype(p.can_unload)>(GetProcAddress(p.module, "DllCanUnloadNow"));
            p.enum_categories = reinterpret_cast<void*>(GetProcAddress(p.module, "UI_EnumCATEGORYUI"));
            return p;
        }();
        return loaded;
    }
};

// The class table's row of a class.
inline CLASSUI class_row(const CLSID& clsid) {
    com_ptr<IEnumCLASSUI> rows;
    EXPECT_EQ(plugin::get().enum_classes(rows.put()), S_OK);
    CLASSUI row{};
    while (rows && rows->Next(1, &row, nullptr) == S_OK)
        if (IsEqualGUID(row.clsid, clsid))
            return row;
    ADD_FAILURE() << "no row for the class";
    return CLASSUI{};
}

// A part made by a row's creator, released before its outer object goes.
struct part {
    panekit::testing::outer_object outer;
    com_ptr<IUnknown> inner;

    HRESULT make(UI_INSTANCE_CREATOR creator, IUnknown* object) {
        HRESULT hr = creator(object, &outer, inner.put());
        outer.inner = inner.get();
        return hr;
    }
    template <class I>
    com_ptr<I> as() {
        com_ptr<I> face;
        EXPECT_EQ(inner->QueryInterface(krx::com::uuid_of<I>(), face.put_void()), S_OK);
        return face;
    }
    ~part() {
        outer.inner = nullptr;
        inner.reset();
    }
};

inline std::string utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The name a query gives, with the answer expected.
inline std::string name_of(ui::IInformation* info, DWORD kind, HRESULT expected = S_OK, UINT length = 256) {
    std::vector<WCHAR> text(length + 1, 0);
    EXPECT_EQ(info->QueryName(kind, text.data(), length), expected) << std::hex << kind;
    return utf8(text.data());
}

// The description of the error information the last failing call set.
inline std::string error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "<no error information>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text = description ? utf8(description) : "<no description>";
    SysFreeString(description);
    info->Release();
    return text;
}

} // namespace qx520l_ui_testing
