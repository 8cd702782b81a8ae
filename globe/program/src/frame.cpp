/*
 * Runs the main window: a Qt frame around the globe view, paired with a message-only Win32 window
 * that owns the context menus. Right clicks reach the frame through callbacks set in the
 * constructor, are turned into a COM object and its context, and go to ContextMenuEx. The "View"
 * commands come back through frame_ui, which applies them to the view. The network service does
 * not exist until connect_network_service runs, so the menu and drop code tests for it on each
 * use.
 */
#include "frame.h"

#include <tarnglobe/earth_view.h>
#include <tarnglobe/site_drops.h>
#include <tarnglobe/network_service.h>

#include <Network/network.h>
#include <Network/network_ui.h>
#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <krx/qt/application.h>
#include <krx/qt/window.h>
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <tarnglobe/clock.h>
#include <win/winuser.h>

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QKeySequence>

#include <iterator>
#include <vector>

namespace tarnglobe {

namespace {

constexpr const WCHAR* window_class = u"TarnGlobeFrame";

// Registration runs once per process and its result is kept, so after a failure each later call
// returns null too. The constructor and destructor both test for that null.
HWND make_window() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = window_class;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExW(0, window_class, u"Tarnwick Map View", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
}

// The menu kinds: the third extra object (6) gets the "View" menu (S_FALSE: go on); the object, its
// context and the first two extra objects get other; the rest E_UNEXPECTED.
HRESULT unless_view(const MENUCONTEXT* context, HRESULT other) {
    // Only the low three bits pick the case: a kind of 0x16 gives 6 and so S_FALSE. S_FALSE counts
    // as success in COM, so callers must compare against it and not use FAILED.
    switch (context->kind & 7) {
    case 0:
    case 1:
    case 4:
    case 5:
        return other;
    case 6:
        return S_FALSE;
    default:
        return E_UNEXPECTED;
    }
}

void menu_failed(const error& e) {
    WCHAR text[1024];
    e.describe(text, std::size(text));
    MessageBoxW(nullptr, text, u"Context Menu Failed!", MB_OK | MB_ICONERROR);
}

} // namespace

// The frame as the UI host library sees it: the menus' owner window and, as their third extra object,
// the "View" menu. Its counts are fixed and it is never freed (a menu may release it late).
class main_frame::frame_ui final : public ui::IWindow, public ui::IMenu2 {
public:
    explicit frame_ui(main_frame& frame) : frame_(&frame) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Both bases derive from IUnknown, so a plain cast would be ambiguous. IUnknown is
        // answered through the IMenu2 base each time, because COM identity needs one stable
        // pointer.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, ui::IID_IMenu2))
            *object = static_cast<ui::IMenu2*>(this);
        else if (IsEqualIID(iid, ui::IID_IWindow))
            *object = static_cast<ui::IWindow*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // Constant counts mean that no Release from a menu can delete the object; its lifetime is
    // settled in the main_frame destructor.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = frame_ ? frame_->window_ : nullptr;
        return S_OK;
    }

    // Kinds other than 6 add nothing. For 6, one popup goes in at *position, which then moves on
    // by one so that the next insertion lands after it.
    HRESULT STDMETHODCALLTYPE QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first,
                                        UINT) override {
        if (!context || !menu || !position)
            return E_POINTER;
        if (const HRESULT hr = unless_view(context, S_OK); hr != S_FALSE)
            return hr;
        HMENU view = CreatePopupMenu();
        const WCHAR* items[] = {u"Small Icons", u"Medium Icons",  u"Large Icons", nullptr,
                                u"Low Detail",  u"Medium Detail", u"High Detail", nullptr};
        // Separators use up no id: "Low Detail" has array index 4 but gets first + 3. The loop
        // ends with offset at 6, where the lighting items carry on. ExecuteCommand switches on
        // these same offsets, so change both together.
        UINT offset = 0;
        for (const WCHAR* text : items)
            if (text)
                AppendMenuW(view, MF_STRING, first + offset++, text);
            else
                AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
        HMENU lighting = CreatePopupMenu();
        AppendMenuW(lighting, MF_STRING, first + 6, u"Track View Point");
        AppendMenuW(lighting, MF_STRING, first + 7, u"Track Time of Day");
        // With MF_POPUP the id argument carries the submenu handle. An attached submenu is
        // destroyed along with its parent, so neither popup is destroyed here.
        AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(lighting), u"Lighting");
        InsertMenuW(menu, *position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"View");
        ++*position;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        if (!context)
            return E_POINTER;
        if (const HRESULT hr = unless_view(context, E_NOTIMPL); hr != S_FALSE)
            return hr;
        // A menu can outlive the frame; a command that arrives then is accepted and does nothing.
        if (!frame_)
            return S_OK;
        earth_view& view = *frame_->view_;
        switch (offset) {
        case 0:
        case 1:
        case 2: {
            const float scales[] = {0.5f, 1.0f, 2.0f};
            view.set_icon_scale(scales[offset]);
            break;
        }
        case 3:
        case 4:
        case 5:
            // Offsets 3 to 5 become detail levels 0 to 2, so "High Detail" (5) passes 2.
            view.set_detail(int(offset) - 3);
            break;
        case 6:
            view.set_light_follows_view(true);
            break;
        case 7:
            view.track_time_of_day();
            break;
        default:
            break;
        }
        return S_OK;
    }

    // Null once the frame is destroyed, so test it before each use.
    main_frame* frame_;
};

main_frame::main_frame(std::string data_folder) : ui_(new frame_ui(*this)) {
    setObjectName("tarnglobe");
    setWindowTitle("Tarnwick Map View");
    window_ = make_window();
    if (window_)
        krx::qt::bind_window(this, window_);
    view_ = new earth_view(std::move(data_folder), this);
    view_->site_right_clicked = [this](void* key) { site_menu(key); };
    view_->globe_right_clicked = [this](float longitude, float latitude) { globe_menu(longitude, latitude); };
    // The lambda reads service_ when it is called, not now: the service is still null during
    // construction and may be replaced later.
    accept_site_drops(*view_, [this]() -> IUnknown* { return service_ ? service_->server() : nullptr; });
    setCentralWidget(view_);
    // Ctrl+N is taken and does nothing.
    auto* file_new = new QAction(this);
    file_new->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction(file_new);
    resize(800, 600);
}

main_frame::~main_frame() {
    // The subscriptions go before the view the sites are drawn in.
    service_.reset();
    // Deleted by hand because Qt would otherwise delete this child in a base destructor, after the
    // frame's own members are gone. Deleting a child also detaches it from its parent, so it is
    // not deleted twice.
    delete view_;
    ui_->frame_ = nullptr;
    // The detached frame_ui is kept here and not deleted, since a menu may still hold a pointer to
    // it.
    static std::vector<frame_ui*> parked;
    parked.push_back(ui_);
    if (window_)
        DestroyWindow(window_);
}

void main_frame::show_menu(IUnknown* object, IUnknown* context) {
    const QPoint at = QCursor::pos();
    const POINT cursor{at.x(), at.y()};
    // ui_ is passed twice as IMenu2, and unless_view lets only the third extra slot add "View", so
    // the entry is not doubled.
    com::check(ContextMenuEx(static_cast<ui::IWindow*>(ui_), object, context, static_cast<ui::IMenu2*>(ui_),
                             nullptr, static_cast<ui::IMenu2*>(ui_), &cursor));
}

void main_frame::site_menu(void* key) {
    try {
        auto* object = static_cast<IUnknown*>(key);
        krx::com::com_ptr<ISite> site;
        // The key is the site's own COM object, borrowed for this call; its parent becomes the
        // menu's context.
        com::check(object->QueryInterface(IID_ISite, site.put_void()));
        krx::com::com_ptr<IUnknown> parent;
        com::check(site->GetParent(parent.put()));
        show_menu(object, parent.get());
    } catch (const error& e) {
        menu_failed(e);
    }
}

void main_frame::globe_menu(float longitude, float latitude) {
    try {
        INetwork* network = service_ ? service_->current() : nullptr;
        if (!network) {
            // Without a current network the menu still opens, with no object behind it, so "View"
            // stays reachable.
            show_menu(nullptr, nullptr);
            return;
        }
        krx::com::com_ptr<ISetClickCoordinates> at;
        com::check(QueryInstanceUI(network, IID_ISetClickCoordinates, at.put_void()));
        // Guards against a call that reports success yet leaves the pointer null.
        if (!at)
            throw bad_pointer();
        // Latitude goes first here, the reverse of this method's own parameter order.
        com::check(
            at->SetClickCoordinates(radians_to_micro_degrees(latitude), radians_to_micro_degrees(longitude)));
        show_menu(at.get(), nullptr);
    } catch (const error& e) {
        menu_failed(e);
    }
}

void main_frame::connect_network_service(IServiceProvider* server) {
    service_ = std::make_unique<network_service>(*view_, view_->add_menu(), [](const std::u16string& text) {
        MessageBoxW(nullptr, text.c_str(), u"Select Network Failed!", MB_OK | MB_ICONERROR);
    });
    // Connecting comes after the assignment, so callbacks that run meanwhile already find service_
    // set.
    service_->connect(server);
}

void main_frame::closeEvent(QCloseEvent* event) {
    event->accept();
    if (auto* app = krx::qt::application::instance())
        app->quit(quit_code);
}

} // namespace tarnglobe
