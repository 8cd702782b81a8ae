// The parameter view and the extra block's editor, as <panekit/extra_block_dialog.h> meets them: a view
// class registered in this process under the view's ProgID that notes what the dialog asks of it, and an
// editor over the block it is given that writes the operator's bytes into it on Apply (and may refuse).
// Included before any other header: the configuration model's ids come before the ui layer's namespace.
#pragma once

#include <krx-ctrls/configuration.h>
#include <krx-ctrls/testing/configuration_notimpl.h>

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <krx/testing/prog_id.h>
#include <panekit/ui.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace panekit::testing {

using krx::com::com_ptr;

// The editor of one block: Apply copies what the operator typed in the view over the block.
class fake_extra_editor : public CComObjectRootEx<CComMultiThreadModel>,
                          public krx::testing::notimpl<ui::config::IConfiguration> {
public:
    BEGIN_COM_MAP(fake_extra_editor)
    COM_INTERFACE_ENTRY(ui::config::IConfiguration)
    END_COM_MAP()

    HRESULT GetFlags(LONG* flags) override {
        *flags = 0;
        return S_OK;
    }
    // A refusal comes after the bytes were written, as from an editor that failed part of the way.
    HRESULT Apply() override {
        ++applies;
        std::copy_n(typed.begin(), std::min<std::size_t>(typed.size(), size), block);
        return apply_answer;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }

    BYTE* block = nullptr;
    ULONG size = 0;
    std::vector<BYTE> typed;
    HRESULT apply_answer = S_OK;
    int applies = 0;
};

// What a modulator's extra UI answers CreateExtraEditor with: a new editor over the block, kept in made.
struct extra_editors {
    std::vector<com_ptr<fake_extra_editor>> made;
    HRESULT answer = S_OK;

    HRESULT make(BYTE* block, ULONG size, IUnknown** editor) {
        *editor = nullptr;
        if (FAILED(answer))
            return answer;
        CComObject<fake_extra_editor>* e = nullptr;
        CComObject<fake_extra_editor>::CreateInstance(&e);
        com_ptr<fake_extra_editor> held(e);
        e->block = block;
        e->size = size;
        made.push_back(held);
        *editor = static_cast<ui::config::IConfiguration*>(e);
        e->AddRef();
        return S_OK;
    }
};

// The parameter view: the calls it got, in order ("SetConfiguration", "SetConfiguration(null)",
// "Create", "SetColumnWidths 112 112", "Destroy").
class fake_parameter_view : public CComObjectRootEx<CComMultiThreadModel>,
                            public ui::IView,
                            public IParameterView {
public:
    BEGIN_COM_MAP(fake_parameter_view)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY(ui::IWindow)
    COM_INTERFACE_ENTRY(IParameterView)
    END_COM_MAP()

    HRESULT GetWindow(HWND* window) override {
        *window = nullptr;
        return S_OK;
    }
    HRESULT Create(IUnknown* site, HWND parent, const RECT* rect, HWND* window) override {
        calls->push_back("Create");
        *window = nullptr;
        if (!site || !parent || !rect)
            return E_POINTER;
        *area = *rect;
        return S_OK;
    }
    HRESULT Destroy() override {
        calls->push_back("Destroy");
        return S_OK;
    }
    HRESULT SetConfiguration(IUnknown* configuration) override {
        calls->push_back(configuration ? "SetConfiguration" : "SetConfiguration(null)");
        return S_OK;
    }
    HRESULT SetColumnWidths(LONG name, LONG value) override {
        calls->push_back("SetColumnWidths " + std::to_string(name) + " " + std::to_string(value));
        return S_OK;
    }

    std::vector<std::string>* calls = nullptr;
    RECT* area = nullptr;
};

// The view's class in this process for as long as it lives: "Tarnwick.Parameter.View" names it, and each
// view made notes into calls; with refusal set no view is made.
class parameter_view_class : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(parameter_view_class)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        *result = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (FAILED(refusal))
            return refusal;
        CComObject<fake_parameter_view>* view = nullptr;
        CComObject<fake_parameter_view>::CreateInstance(&view);
        com_ptr<fake_parameter_view> held(view);
        view->calls = &calls;
        view->area = &area;
        return view->QueryInterface(iid, result);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    std::vector<std::string> calls;
    RECT area{};
    HRESULT refusal = S_OK;
};

struct parameter_view_registration {
    com_ptr<parameter_view_class> views;
    DWORD cookie = 0;

    parameter_view_registration() {
        CComObject<parameter_view_class>* made = nullptr;
        CComObject<parameter_view_class>::CreateInstance(&made);
        views = com_ptr<parameter_view_class>(made);
        EXPECT_TRUE(krx::testing::register_prog_id(u"Tarnwick.Parameter.View", CLSID_ParameterView));
        EXPECT_EQ(CoRegisterClassObject(CLSID_ParameterView, static_cast<IClassFactory*>(views.get()),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
    ~parameter_view_registration() { CoRevokeClassObject(cookie); }
    parameter_view_registration(const parameter_view_registration&) = delete;
    parameter_view_registration& operator=(const parameter_view_registration&) = delete;
};

} // namespace panekit::testing
