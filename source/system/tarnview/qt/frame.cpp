/*
 * Builds a console frame and takes it down again. CFrame::make creates the object and runs
 * create_frame, which sets up a message-only window for posted messages, the Qt widgets and the
 * groups of both bars, then ends in lay_out. Parent and child frames, and widgets and their frame
 * or pane, point at each other without holding references. FinalRelease therefore has to cut these
 * links itself, in an order that keeps what a later step still uses.
 */
#include "frame_parts.h"
#include "frame_widgets.h"

namespace tarnview {

const IID IID_IFillPane = {0x7970E7B4, 0x83C3, 0x459C, {0x88, 0x60, 0xD8, 0x70, 0xCD, 0x45, 0xED, 0xDC}};

namespace {

constexpr WCHAR frame_class[] = u"TarnView.Frame";

QIcon style_icon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

QRect to_qrect(const RECT& r) {
    // The right and bottom of a RECT lie outside it, while QRect counts its second corner as
    // inside: {1, 1, 799, 45} becomes the corners (1, 1) and (798, 44), again 798 by 44.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The frame's pointer comes with WM_NCCREATE, from the last argument of CreateWindowExW, and stays
// in the window's user data. The pane windows share this class but pass null, so their messages go
// to DefWindowProcW, as do a frame window's once FinalRelease has zeroed the pointer.
LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    auto* frame = reinterpret_cast<CFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (frame && (message == WM_USER || message == WM_CLOSE))
        return frame->on_message(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool register_frame_class() {
    // Registration runs once, for the first frame, and its result is kept for every later call, a
    // failure too.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = frame_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = frame_class;
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}

} // namespace

// ---- The frame ----

CFrame::CFrame() {
    // Held from constructor to destructor, so a frame that make gives up returns its lock as well.
    the_module().lock();
}

CFrame::~CFrame() {
    the_module().unlock();
}

HRESULT CFrame::make(CFrame* parent, CFrame** frame) {
    *frame = nullptr;
    CComObject<CFrame>* made = nullptr;
    if (HRESULT hr = CComObject<CFrame>::CreateInstance(&made); FAILED(hr))
        return hr;
    // CreateInstance hands the object out with a count of zero. Without this reference, a query
    // and release during create_frame would destroy the frame. When creation fails, the Release
    // below runs FinalRelease on a half-built frame, hence the null checks there.
    made->AddRef();
    if (HRESULT hr = made->create_frame(parent); FAILED(hr)) {
        made->Release();
        return hr;
    }
    *frame = made;
    return S_OK;
}

QWidget* CFrame::widget() const {
    return m_widget.data();
}

HRESULT CFrame::create_frame(CFrame* parent) {
    if (parent) {
        m_parent = parent;
        // A plain pointer, not a reference: the child's FinalRelease takes it out again, also when
        // a later step here fails.
        parent->m_children.push_back(this);
        m_icon_size = 16;
        m_top_level = false;
    } else {
        m_icon_size = 32;
        m_top_level = true;
    }
    m_history_index = 0;
    m_shown = false;
    m_navigating = false;
    m_tree.frame = this;
    m_tree.kind = 0;
    m_view.frame = this;
    m_view.kind = 1;

    if (!register_frame_class())
        return HRESULT_FROM_WIN32(GetLastError());
    // A window under HWND_MESSAGE is never visible; it exists to receive posted navigations and
    // WM_CLOSE. The last argument is what frame_procedure stores as its frame.
    m_window = CreateWindowExW(0, frame_class, u"TarnView", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (!m_window)
        return HRESULT_FROM_WIN32(GetLastError());

    // A child is an owned tool window without minimise and maximise boxes, and no taskbar button.
    const Qt::WindowFlags flags = parent ? Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                         : Qt::Window;
    auto* widget = new frame_widget(parent ? parent->widget() : nullptr, flags);
    widget->frame = this;
    widget->setWindowTitle(QStringLiteral("TarnView"));
    widget->resize(parent ? QSize(640, 480) : QSize(800, 600));
    widget->setWindowIcon(style_icon(QStyle::SP_ComputerIcon));
    // m_widget is a QPointer and turns null by itself when Qt destroys the widget, so other
    // methods test it before use.
    m_widget = widget;
    krx::qt::bind_window(widget, m_window);

    m_top_bar = new item_bar(widget, this, m_icon_size, QStringLiteral("top-bar"));
    m_bottom_bar = new item_bar(widget, this, 16, QStringLiteral("bottom-bar"));
    auto* splitter = new splitter_widget(widget);
    splitter->frame = this;
    splitter->hide();
    m_splitter = splitter;
    for (view_site* site : {static_cast<view_site*>(&m_tree), static_cast<view_site*>(&m_view)}) {
        auto* pane =
            new pane_widget(widget, site->kind == 0 ? QStringLiteral("tree") : QStringLiteral("view"));
        pane->site = site;
        site->pane = pane;
        site->pane_window = CreateWindowExW(0, frame_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        krx::qt::bind_window(pane, site->pane_window);
    }
    m_tree.pane->hide();

    // The frame's group: the menu button, and Home, Back and Forward of a top-level frame.
    m_frame_group = m_top_bar->add_group();
    auto icon = [](QStyle::StandardPixmap which) { return style_icon(which); };
    const QIcon menu_icon = icon(QStyle::SP_ComputerIcon);
    m_frame_group->add_item(menu_icon, menu_icon, menu_icon, u"TarnView", item_id::of(item_menu), true,
                            false);
    // A child frame has the menu button alone in this group.
    if (m_top_level) {
        const QIcon home = icon(QStyle::SP_DirHomeIcon);
        const QIcon back = icon(QStyle::SP_ArrowBack);
        const QIcon forward = icon(QStyle::SP_ArrowForward);
        m_frame_group->add_item(home, home, home, u"Home", item_id::of(item_home), true, false);
        m_frame_group->add_item(back, back, back, u"Back", item_id::of(item_back), true, false);
        m_frame_group->add_item(forward, forward, forward, u"Forward", item_id::of(item_forward), true,
                                false);
    }
    // One group per pane in each bar, the tree pane's first.
    for (view_site* site : {static_cast<view_site*>(&m_tree), static_cast<view_site*>(&m_view)}) {
        site->top_group = m_top_bar->add_group();
        site->top_group->set_owner(site);
        site->bottom_group = m_bottom_bar->add_group();
        site->bottom_group->set_owner(site);
    }
    bar_group* help = m_top_bar->add_group();
    help->set_right_aligned(true);
    const QIcon help_icon = icon(QStyle::SP_MessageBoxQuestion);
    help->add_item(help_icon, help_icon, help_icon, u"Help", item_id::of(item_help), true, false);

    lay_out();
    return S_OK;
}

void CFrame::FinalRelease() {
    // Children close with their parent, also with one let go without a close. Their windows leave the
    // parent's, which goes now: a child lives on until its own release.
    for (CFrame* child : std::exchange(m_children, {})) {
        child->m_parent = nullptr;
        child->close();
        if (child->m_widget)
            child->m_widget->setParent(nullptr, child->m_widget->windowFlags());
    }
    // The views go while panes, groups and frame pointers are still set, since release_view also
    // removes their items from the bars.
    m_tree.release_view();
    m_view.release_view();
    m_tree.frame = nullptr;
    m_view.frame = nullptr;
    // Null when the parent closed or went first; it has then dropped this frame from its list
    // already.
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        m_parent = nullptr;
    }
    // Every bar item holds a module lock while it exists. Clearing the groups here keeps those
    // locks from lasting until the widgets' deferred deletion.
    if (m_top_bar)
        for (bar_group* group : m_top_bar->groups())
            group->clear();
    if (m_bottom_bar)
        for (bar_group* group : m_bottom_bar->groups())
            group->clear();
    for (view_site* site : {static_cast<view_site*>(&m_tree), static_cast<view_site*>(&m_view)}) {
        // The pane widget outlives this call, but its site is a member of the frame, so the
        // pointer has to go now.
        if (auto* pane = static_cast<pane_widget*>(site->pane))
            pane->site = nullptr;
        if (site->pane_window)
            DestroyWindow(site->pane_window);
        site->pane = nullptr;
        site->pane_window = nullptr;
        site->top_group = nullptr;
        site->bottom_group = nullptr;
    }
    if (m_widget) {
        // The owner comes forward again when an owned window goes.
        if (QWidget* owner = m_widget->parentWidget())
            owner->activateWindow();
        // Until the event loop deletes them, the widget and the splitter can still get events,
        // which must find no frame. deleteLater is used because the last release may come from one
        // of the widget's own handlers.
        m_widget->frame = nullptr;
        static_cast<splitter_widget*>(m_splitter)->frame = nullptr;
        m_widget->hide();
        m_widget->deleteLater();
    }
    if (m_window) {
        // Navigations still posted hold a reference each, which the window's end would drop.
        MSG posted{};
        // Matches what navigate_to and post_history_entry post: wParam 0 and an object in lParam
        // with one reference added for the message.
        while (PeekMessageW(&posted, m_window, WM_USER, WM_USER, PM_REMOVE))
            if (posted.wParam == 0 && posted.lParam)
                reinterpret_cast<IUnknown*>(posted.lParam)->Release();
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

// Places the bars and panes for the widget's current size. lay_out_frame clamps m_split itself: a
// width of 800 allows 133 to 666, so the initial 196 stays, while a width of 180 allows 30 to 150
// and moves it to 150.
void CFrame::lay_out() {
    if (!m_widget)
        return;
    const QSize size = m_widget->size();
    const RECT client{0, 0, size.width(), size.height()};
    const bool with_tree = tree_shown();
    const frame_parts parts = lay_out_frame(client, m_split, top_bar_height(m_icon_size), with_tree);
    m_top_bar->setGeometry(to_qrect(parts.top_bar));
    m_bottom_bar->setGeometry(to_qrect(parts.bottom_bar));
    m_view.pane->setGeometry(to_qrect(parts.view_pane));
    if (with_tree) {
        m_tree.pane->setGeometry(to_qrect(parts.tree_pane));
        m_tree.pane->show();
        m_splitter->setGeometry(to_qrect(parts.splitter));
        m_splitter->show();
        m_tree.place_view();
    } else {
        m_tree.pane->hide();
        m_splitter->hide();
    }
    // Comes after the pane has its new geometry, because the view's window is fitted to the pane's
    // rectangle.
    m_view.place_view();
    m_widget->update();
}

} // namespace tarnview
