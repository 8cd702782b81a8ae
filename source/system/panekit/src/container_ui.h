// Two built-in parts of an instance UI: the container part, for every object that holds others (its
// children as tree nodes, the list view over them and their insertions and removals as node events), and
// the context-information part, on every instance UI (the names and icons of other objects).
#pragma once

#include "parts.h"

#include <panekit/templates.h>

#include <panekit/uihost_shared.h>
#include <system/krx.h>
#include <xolm/xolm_shared.h>

namespace panekit {

class CContainerUI : public CComObjectRootEx<CComSingleThreadModel>,
                     public CInstanceUI<CContainerUI, IContainer>,
                     public ProxyIConnectionPointBase<CContainerUI>,
                     public IConnectionPointContainerImpl<CContainerUI>,
                     public CProxyNodeEvents2<CContainerUI, CComDynamicUnkArray>,
                     public ui::IViewable,
                     public ui::INode2 {
public:
    BEGIN_COM_MAP(CContainerUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IViewable)
    COM_INTERFACE_ENTRY(ui::INode2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CContainerUI)
    CONNECTION_POINT_ENTRY(ui::IID_INodeEvents2)
    END_CONNECTION_POINT_MAP()

    // The sink of the container's insertions and removals, while the UI follows them.
    class CContainerEventSink : public CNotifySinkImpl<CContainerUI, IContainerEvents> {
    public:
        BEGIN_COM_MAP(CContainerEventSink)
        COM_INTERFACE_ENTRY(IContainerEvents)
        END_COM_MAP()

        HRESULT Inserted(IUnknown* container, IUnknown* child) override {
            return post(&CContainerUI::child_inserted, container, child);
        }
        HRESULT Removed(IUnknown* container, IUnknown* child) override {
            return post(&CContainerUI::child_removed, container, child);
        }
    };

    // Binding: the object's IContainer (its failure is answered), its IContained when it has one.
    HRESULT bind(IUnknown* object);
    void FinalRelease();

    // ui::IViewable: one view, the list view over the children.
    HRESULT GetViewCount(ULONG* count) override;
    HRESULT CreateView(ULONG index, REFIID riid, void** view) override;
    HRESULT GetViewInfo(ULONG index, DWORD flags, void** result) override;

    // ui::INode2.
    HRESULT GetContainer(IUnknown** container) override;
    HRESULT GetChildCount(DWORD flags, LONG* count) override;
    // flags 3: every child without asking; else bit 1 the children whose instance UI has a view, bit 0
    // those whose instance UI has none.
    HRESULT EnumChildren(DWORD flags, IEnumUnknown** children) override;

    void on_first_connection();
    void on_last_connection();

    // On the UI thread: relayed as node events when container is the bound object.
    void child_inserted(IUnknown* container, IUnknown* child);
    void child_removed(IUnknown* container, IUnknown* child);

    bool following() const noexcept { return m_sink != nullptr; }

private:
    bool is_bound_object(IUnknown* container) const;

    krx::com::com_ptr<IUnknown> m_identity;
    krx::com::com_ptr<IContained> m_contained;
    CComObject<CContainerEventSink>* m_sink = nullptr;
};

class CContextInfoUI : public CComObjectRootEx<CComSingleThreadModel>,
                       public CInstanceUI<CContextInfoUI, IUnknown>,
                       public ui::IContextInfo {
public:
    BEGIN_COM_MAP(CContextInfoUI)
    COM_INTERFACE_ENTRY(ui::IContextInfo)
    END_COM_MAP()

    HRESULT bind(IUnknown*) { return S_OK; }

    // As the exports QueryName (display name) and QueryIcon give them.
    HRESULT QueryName(IUnknown* object, WCHAR* buffer, UINT length) override;
    HRESULT QueryIcon(IUnknown* object, int size, HICON* icon) override;
};

// parts.h: create_container_part (fails for an object that holds no others), create_context_part.

} // namespace panekit
