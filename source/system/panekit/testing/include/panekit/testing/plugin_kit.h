// What the tests of a UI plug-in share: the plug-in loaded as panekit loads it, a part made by one of its
// creators under the host's outer object, the owner window of commands, and the small helpers around
// them. A plug-in's own fakes (its server objects) stay with its tests.
//
//     const panekit::testing::ui_plugin& plugin = panekit::testing::ui_plugin::load(KRX_MY_UI);
//     panekit::testing::part ui(plugin, CLSID_Thing, thing.get());
//     auto info = ui.information();
#pragma once

#include <panekit/rows.h>
#include <panekit/testing/outer_object.h>
#include <panekit/ui.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace panekit::testing {

using krx::com::com_ptr;

// A UI plug-in, loaded once a process by its path; an entry point it does not export stays null, and
// so does module when it cannot be loaded.
struct ui_plugin {
    HMODULE module = nullptr;
    HRESULT (*enum_classes)(IEnumCLASSUI**) = nullptr;
    HRESULT (*enum_categories)(IEnumCATEGORYUI**) = nullptr;
    HRESULT (*enum_events)(IEnumEVENTUI**) = nullptr;
    HRESULT (*can_unload)() = nullptr;

    static const ui_plugin& load(const std::string& path) {
        static std::mutex lock;
        static std::map<std::string, ui_plugin> loaded;
        std::lock_guard guard(lock);
        auto [at, added] = loaded.try_emplace(path);
        ui_plugin& p = at->second;
        if (!added)
            return p;
        p.module = LoadLibraryW(krx::platform::to_utf16(path).c_str());
        if (!p.module)
            return p;
        p.enum_classes =
            reinterpret_cast<decltype(p.enum_classes)>(GetProcAddress(p.module, "UI_EnumCLASSUI"));
        p.enum_categories =
            reinterpret_cast<decltype(p.enum_categories)>(GetProcAddress(p.module, "UI_EnumCATEGORYUI"));
        p.enum_events = reinterpret_cast<decltype(p.enum_events)>(GetProcAddress(p.module, "UI_EnumEVENTUI"));
        p.can_unload = reinterpret_cast<decltype(p.can_unload)>(GetProcAddress(p.module, "DllCanUnloadNow"));
        return p;
    }

    // The class table's row of a class; an empty row, with a failure, when the table has none.
    CLASSUI row_of(const CLSID& clsid) const {
        com_ptr<IEnumCLASSUI> rows;
        if (!enum_classes || FAILED(enum_classes(rows.put())) || !rows) {
            ADD_FAILURE() << "the plug-in gives no class table";
            return {};
        }
        CLASSUI row{};
        while (rows->Next(1, &row, nullptr) == S_OK)
            if (IsEqualGUID(row.clsid, clsid))
                return row;
        ADD_FAILURE() << "no class row for the class";
        return {};
    }
};

// A part made by a row's creator under an outer object, released before the outer goes.
struct part {
    outer_object outer;
    com_ptr<IUnknown> inner;
    HRESULT made = E_FAIL;

    part() = default;
    // Made at once by the plug-in's creator of the class's instance UI; made holds its answer.
    part(const ui_plugin& plugin, const CLSID& clsid, IUnknown* object) {
        const CLASSUI row = plugin.row_of(clsid);
        if (row.instance_ui)
            made = make(row.instance_ui, object);
    }
    part(const part&) = delete;
    part& operator=(const part&) = delete;
    ~part() {
        outer.inner = nullptr;
        inner.reset();
    }

    HRESULT make(UI_INSTANCE_CREATOR creator, IUnknown* object) {
        const HRESULT hr = creator(object, &outer, inner.put());
        outer.inner = inner.get();
        return hr;
    }
    template <class I>
    com_ptr<I> as() {
        com_ptr<I> face;
        EXPECT_TRUE(inner) << "no part was made";
        if (inner) {
            EXPECT_EQ(inner->QueryInterface(krx::com::uuid_of<I>(), face.put_void()), S_OK);
        }
        return face;
    }
    com_ptr<ui::IInformation> information() { return as<ui::IInformation>(); }
};

// The owner of a command's boxes: its window handle (one no real window has) and the answer it gives.
class owner_window : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(owner_window)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    HRESULT GetWindow(HWND* window) override {
        *window = handle;
        return answer;
    }
    HWND handle = reinterpret_cast<HWND>(0x4711);
    HRESULT answer = S_OK;
};

template <class T>
com_ptr<T> make_object() {
    CComObject<T>* object = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&object), S_OK);
    return com_ptr<T>(object);
}

// A failure with the text a server leaves in its error information, as a remote refusal arrives.
inline HRESULT refuse(const char16_t* text, HRESULT hr = E_FAIL) {
    com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        create->SetDescription(const_cast<LPOLESTR>(text));
        com_ptr<IErrorInfo> info;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
            SetErrorInfo(0, info.get());
    }
    return hr;
}

// A name of the part through QueryName with a buffer of length characters, whose answer is expected; a
// write past the buffer fails the test.
inline std::u16string name_of(ui::IInformation* info, DWORD kind, HRESULT expected = S_OK,
                              UINT length = 256) {
    std::vector<WCHAR> text(length + 1, u'#');
    if (length)
        text[0] = 0;
    EXPECT_EQ(info->QueryName(kind, text.data(), length), expected) << kind;
    EXPECT_EQ(text[length], u'#') << "written past the buffer";
    return std::u16string(text.begin(), std::find(text.begin(), text.begin() + length, u'\0'));
}

} // namespace panekit::testing
