// The templates every UI object of the console side is written with: panekit's built-in parts, the views
// of the view controls and the class and instance UIs of every UI plug-in. Each implements one ui
// interface (or one piece of connection plumbing) over a class T that supplies a few hooks: ordinary
// member functions found through T, where a member of T hides the template's default of the same name.
//
// Every COM method checks its arguments before any hook runs (a required null pointer is E_POINTER, an
// index past the count E_INVALIDARG unless said otherwise) and runs the hooks inside com::guarded, so an
// error a hook raises comes back as its HRESULT and no exception leaves a method. The objects are
// single-threaded: everything but the event methods of CNotifySinkImpl runs on the UI thread.
//
//     class CThingUI : public CComObjectRootEx<CComSingleThreadModel>,
//                      public CInstanceUI<CThingUI, IThing>,
//                      public IItemStatusImpl<CThingUI> {
//     public:
//         BEGIN_COM_MAP(CThingUI) COM_INTERFACE_ENTRY(ui::IItemStatus) END_COM_MAP()
//         bool get_status(LONG* status) { ... }
//         ULONG column_count() { return 1; }
//         void column_name(ULONG, io::text::output_stream<WCHAR>& out) { out << u"Speed"; }
//         ...
//     };
//     // the row's instance-UI creator: &CInstanceUI<CThingUI, IThing>::create
#pragma once

#include <panekit/templates/class_ui.h>
#include <panekit/templates/connection_points.h>
#include <panekit/templates/notify_sink.h>
#include <panekit/templates/refresh_timer.h>
#include <panekit/templates/interfaces.h>
#include <panekit/templates/properties.h>
#include <panekit/templates/information.h>
#include <panekit/templates/views.h>
#include <panekit/templates/persist_stream.h>
#include <panekit/templates/commands.h>
