#include "frame.h"

#include "about_box.h"
#include "view_settings.h"

#include <krx-ctrls/krx_ctrls.h>
#include <krx/com/ptr.h>
#include <krx/qt/window.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <panekit/panekit.h>
#include <tarnview/module.h>
#include <tarnview/tarnview.h>
#include <tarnview/item_text.h>
#include <win/library.h>
#include <win/message.h>
#include <win/text.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnview {

const IID IID_IFillPane = {0x7970E7B4, 0x83C3, 0x459C, {0x88, 0x60, 0xD8, 0x70, 0xCD, 0x45, 0xED, 0xDC}};

namespace {

using krx::com::com_ptr;

constexpr WCHAR frame_class[] = u"TarnView.Frame";

// The frame's own items.
enum : int {
    item_menu = 1,
    item_home = 3,
    item_forward = 4,
    item_back = 5,
    item_home_object = 6,
    item_help = 7,
};
constexpr UINT command_show_tree = 4097;
constexpr UINT command_close = 8191;
constexpr UINT command_about = 8191;

QIcon style_icon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

bool same_object(IUnknown* a, IUnknown* b) {
    return com_ptr<IUnknown>(a).is_same_object(b);
}

QString qs(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRect to_qrect(const RECT& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The text of an error, as an error box or the pane shows it: its description, else the system's text.
std::u16string error_text_of(HRESULT hr, std::size_t limit) {
    std::u16string text;
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description)
            text = description;
        SysFreeString(description);
    }
    if (text.empty()) {
        WCHAR buffer[1024] = {};
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(hr), 0, buffer, 1024, nullptr);
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
            text.pop_back();
        if (text.empty()) {
            char code[32];
            std::snprintf(code, sizeof code, "Error 0x%08X", static_cast<unsigned>(hr));
            text = krx::platform::to_utf16(code);
        }
    }
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

void error_box(HWND owner, HRESULT hr, const char16_t* caption) {
    MessageBoxW(owner, error_text_of(hr, 1024).c_str(), caption, MB_OK | MB_ICONERROR);
}

// Popup menus go where the screen is: a point on no screen gets its x moved onto the nearest one.
QPoint on_screen(QPoint at) {
    if (QGuiApplication::screenAt(at))
        return at;
    QScreen* nearest = QGuiApplication::primaryScreen();
    if (!nearest)
        return at;
    const QRect area = nearest->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), area.right()));
    return at;
}

UINT track(HMENU menu, QPoint at, HWND owner) {
    at = on_screen(at);
    return static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x(), at.y(), 0, owner, nullptr));
}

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
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = frame_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = frame_class;
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}

// The moniker of an object: its IMonikerSource's, else the one its UI gives.
com_ptr<IMoniker> moniker_of(IUnknown* object) {
    com_ptr<IMoniker> moniker;
    if (!object)
        return moniker;
    com_ptr<IMonikerSource> source;
    if (SUCCEEDED(object->QueryInterface(IID_IMonikerSource, source.put_void())) && source &&
        SUCCEEDED(source->GetMoniker(moniker.put())) && moniker)
        return moniker;
    moniker.reset();
    QueryMoniker(object, moniker.put());
    return moniker;
}

HRESULT write_all(IStream* stream, const void* bytes, ULONG size) {
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT read_all(IStream* stream, void* bytes, ULONG size) {
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : STG_E_INCOMPLETE;
}

// A moniker as the frame's settings hold it: its class id, then its own data; 16 zero bytes for none.
HRESULT write_moniker(IStream* stream, IMoniker* moniker) {
    CLSID clsid{};
    com_ptr<IPersistStream> persist;
    if (moniker && SUCCEEDED(moniker->QueryInterface(IID_IPersistStream, persist.put_void())) &&
        SUCCEEDED(persist->GetClassID(&clsid))) {
        if (HRESULT hr = write_all(stream, &clsid, sizeof clsid); FAILED(hr))
            return hr;
        return persist->Save(stream, FALSE);
    }
    clsid = GUID_NULL;
    return write_all(stream, &clsid, sizeof clsid);
}

// Reads one moniker; null (S_OK) for 16 zero bytes. A class that cannot be made or load stops the read:
// what follows in the stream cannot be found.
HRESULT read_moniker(IStream* stream, com_ptr<IMoniker>& moniker) {
    moniker.reset();
    CLSID clsid{};
    if (HRESULT hr = read_all(stream, &clsid, sizeof clsid); FAILED(hr))
        return hr;
    if (IsEqualGUID(clsid, GUID_NULL))
        return S_OK;
    com_ptr<IPersistStream> persist;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPersistStream, persist.put_void());
        FAILED(hr))
        return hr;
    if (HRESULT hr = persist->Load(stream); FAILED(hr))
        return hr;
    return persist->QueryInterface(IID_IMoniker, moniker.put_void());
}

// Binds a stored moniker with the home object as the bind context's service source; a home object that
// is none (a server object reached through a proxy) binds in a plain context, as its monikers bind.
com_ptr<IUnknown> bind_over(IUnknown* home, IMoniker* moniker) {
    com_ptr<IUnknown> object;
    com_ptr<IBindCtx> context;
    if (FAILED(CreateKrxBindCtx(home, context.put())) && FAILED(CreateBindCtx(0, context.put())))
        return object;
    if (FAILED(moniker->BindToObject(context.get(), nullptr, IID_IUnknown, object.put_void())))
        object.reset();
    return object;
}

} // namespace

// ---- The frame's widgets ----

// A pane's area: an edge, and the error text with the support line while it has no view.
class pane_widget final : public QWidget {
public:
    pane_widget(QWidget* parent, const QString& name) : QWidget(parent) { setObjectName(name); }
    view_site* site = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!site)
            return;
        QPainter painter(this);
        const QRect all = rect();
        if (site->bordered || !site->has_view()) {
            painter.setPen(palette().color(QPalette::Shadow));
            painter.drawLine(all.bottomLeft(), all.topLeft());
            painter.drawLine(all.topLeft(), all.topRight());
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(all.topRight(), all.bottomRight());
            painter.drawLine(all.bottomRight(), all.bottomLeft());
        }
        if (site->has_view())
            return;
        const QRect inside = all.adjusted(1, 1, -1, -1);
        painter.fillRect(inside, palette().color(QPalette::Button));
        if (site->error_text.empty())
            return;
        const QRect area = inside.adjusted(16, 16, -16, -16);
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        icon.paint(&painter, QRect(area.topLeft(), QSize(32, 32)));
        QFont heading(QStringLiteral("Arial Black"));
        heading.setPointSize(15);
        painter.setFont(heading);
        painter.setPen(palette().color(QPalette::ButtonText));
        const QRect text_area(area.left() + 40, area.top() - 8, area.width() - 40, area.height() + 8);
        QRect used;
        painter.drawText(text_area, Qt::TextWordWrap, qs(site->error_text), &used);
        QFont support(QStringLiteral("Arial"));
        support.setPointSize(9);
        painter.setFont(support);
        painter.drawText(QRect(QPoint(text_area.left(), used.bottom() + 1), text_area.bottomRight()),
                         Qt::TextWordWrap,
                         QStringLiteral("If this problem persist, please contact technical support."));
    }
};

// The bar between the panes, dragged to move the split.
class splitter_widget final : public QWidget {
public:
    explicit splitter_widget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("splitter"));
        setCursor(Qt::SplitHCursor);
    }
    CFrame* frame = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect all = rect();
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(all.bottomLeft(), all.topLeft());
        painter.drawLine(all.topLeft(), all.topRight());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(all.topRight(), all.bottomRight());
        painter.drawLine(all.bottomRight(), all.bottomLeft());
        painter.fillRect(all.adjusted(1, 1, -1, -1), palette().color(QPalette::Button));
    }
    void mousePressEvent(QMouseEvent* event) override { m_dragging = event->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragging)
            move_to(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_dragging)
            move_to(event);
        m_dragging = false;
    }

private:
    void move_to(QMouseEvent* event) {
        if (!frame || !frame->tree_shown())
            return;
        const int x = mapToParent(event->position().toPoint()).x();
        if (x == frame->split().position)
            return;
        frame->split().position = x;
        frame->lay_out();
    }
    bool m_dragging = false;
};

class frame_widget final : public QWidget {
public:
    frame_widget(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {
        setObjectName(QStringLiteral("frame"));
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    CFrame* frame = nullptr;

protected:
    // The frame is closed, never destroyed here: it hides, and goes once its last reference does.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (frame)
            SendMessageW(frame->window(), WM_CLOSE, 0, 0);
    }
    void resizeEvent(QResizeEvent*) override {
        if (frame && !isMinimized())
            frame->lay_out();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        const QRect all = rect();
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(all.bottomLeft(), all.topLeft());
        painter.drawLine(all.topLeft(), all.topRight());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(all.topRight(), all.bottomRight());
        painter.drawLine(all.bottomRight(), all.bottomLeft());
    }
};

// ---- The view site ----

HRESULT view_site::QueryHost(REFIID riid, void** result) {
    if (!frame)
        return E_UNEXPECTED;
    return frame->GetUnknown()->QueryInterface(riid, result);
}

HRESULT view_site::OpenObject(IUnknown* object) {
    if (!frame)
        return E_UNEXPECTED;
    frame->open_in_new_frame(object);
    return S_OK;
}

HRESULT view_site::Navigate(IUnknown* object) {
    if (!frame)
        return E_UNEXPECTED;
    if (frame->top_level())
        frame->navigate_to(object);
    else
        frame->open_in_new_frame(object);
    return S_OK;
}

HRESULT view_site::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT last) {
    if (!frame)
        return E_UNEXPECTED;
    return frame->QueryMenu(context, menu, position, first, last);
}

HRESULT view_site::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!frame)
        return E_UNEXPECTED;
    return frame->ExecuteCommand(context, offset);
}

HRESULT view_site::StatusChanged(IUnknown*, LONG) {
    update_status();
    return S_OK;
}

HRESULT view_site::ColumnChanged(IUnknown*, ULONG) {
    update_status();
    return S_OK;
}

void view_site::on_item_click(bool, const QRect& at, const item_id& id) {
    if (id.what != item_id::kind::object || !frame)
        return;
    com_ptr<ui::IWindow> owner;
    frame->GetUnknown()->QueryInterface(ui::IID_IWindow, owner.put_void());
    const QPoint corner = on_screen(at.bottomLeft());
    const POINT point{corner.x(), corner.y()};
    HRESULT hr =
        ContextMenuEx(owner.get(), id.object.get(), nullptr, nullptr, frame->GetUnknown(), nullptr, &point);
    if (FAILED(hr))
        error_box(frame->window(), hr, u"Context Menu Failed");
}

bool view_site::set_object(IUnknown* x) {
    release_view();
    if (!x)
        return false;
    com_ptr<ui::IView> view;
    if (SUCCEEDED(x->QueryInterface(ui::IID_IView, view.put_void())) && view) {
        create_view_window(view.get(), nullptr);
    } else {
        create_view_for_object(x);
    }
    if (m_status) {
        update_status();
        AdviseUI(m_status.get(), static_cast<ui::IItemStatusEvents*>(this), ui::IID_IItemStatusEvents,
                 &m_status_cookie);
    }
    return m_object != nullptr;
}

void view_site::release_view() {
    if (bottom_group)
        bottom_group->clear();
    if (m_status) {
        if (m_status_cookie)
            UnadviseUI(m_status.get(), ui::IID_IItemStatusEvents, m_status_cookie);
        m_status_cookie = 0;
        m_status.reset();
    }
    if (top_group)
        top_group->clear();
    if (m_object) {
        if (m_view)
            view_settings::Save(m_object.get(), m_view.get());
        m_object.reset();
    }
    if (m_view) {
        m_view->Destroy();
        m_view.reset();
        m_view_window = nullptr;
    }
    bordered = false;
    if (pane)
        pane->update();
}

void view_site::create_view_for_object(IUnknown* object) {
    com_ptr<ui::IViewable> viewable;
    HRESULT hr = QueryInstanceUI(object, ui::IID_IViewable, viewable.put_void());
    com_ptr<ui::IView> view;
    if (SUCCEEDED(hr))
        hr = viewable->CreateView(0, ui::IID_IView, view.put_void());
    if (FAILED(hr))
        throw hr;
    com_ptr<IStream> settings;
    view_settings::Open(object, view.get(), settings.put());

    m_object = com_ptr<IUnknown>(object);
    bar_item* object_item = nullptr;
    if (top_group && frame && !same_object(object, frame->home()))
        top_group->add_object_item(object, item_id::of(object), true, true, &object_item);
    try {
        create_view_window(view.get(), settings.get());
    } catch (HRESULT) {
        if (object_item)
            object_item->remove();
        m_object.reset();
        throw;
    }
    if (!m_status)
        QueryInstanceUI(object, ui::IID_IItemStatus, m_status.put_void());
}

void view_site::create_view_window(ui::IView* view, IStream* settings) {
    com_ptr<IUnknown> fill;
    bordered = FAILED(view->QueryInterface(IID_IFillPane, fill.put_void()));
    const QRect area = pane ? pane->rect() : QRect();
    RECT r{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    if (bordered)
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    HWND window = nullptr;
    HRESULT hr = view->Create(static_cast<ui::IViewSite*>(this), pane_window, &r, &window);
    if (FAILED(hr))
        throw hr;
    m_view = com_ptr<ui::IView>(view);
    m_view_window = window;
    com_ptr<ui::IMenu2> menu;
    com_ptr<ui::IInformation> information;
    view->QueryInterface(ui::IID_IMenu2, menu.put_void());
    view->QueryInterface(ui::IID_IInformation, information.put_void());
    if (!m_status)
        view->QueryInterface(ui::IID_IItemStatus, m_status.put_void());
    if (menu && information && top_group)
        top_group->add_object_item(view, item_id::of(view), true, true, nullptr);
    com_ptr<IPersistStream> persist;
    if (settings && SUCCEEDED(view->QueryInterface(IID_IPersistStream, persist.put_void())))
        persist->Load(settings);
    if (QWidget* widget = krx::qt::widget_of(window))
        widget->show();
    if (pane)
        pane->update();
}

void view_site::place_view() {
    if (!pane)
        return;
    if (QWidget* widget = krx::qt::widget_of(m_view_window)) {
        const QRect area = pane->rect();
        widget->setGeometry(bordered ? area.adjusted(1, 1, -1, -1) : area);
    }
    pane->update();
}

void view_site::update_status() {
    if (bottom_group)
        bottom_group->clear();
    if (!m_status || !bottom_group)
        return;
    ULONG count = 0;
    if (m_status->GetColumnCount(&count) != S_OK)
        return;
    for (ULONG i = 0; i < count; ++i) {
        WCHAR name[260] = {};
        WCHAR text[260] = {};
        if (m_status->GetColumnName(i, name, 260) != S_OK || m_status->GetColumnText(i, text, 260) != S_OK)
            continue;
        bottom_group->add_item({}, {}, {}, status_text(name, text), item_id::of(static_cast<int>(i)), false,
                               true);
    }
}

// ---- The frame ----

CFrame::CFrame() {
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
    m_tree.release_view();
    m_view.release_view();
    m_tree.frame = nullptr;
    m_view.frame = nullptr;
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        m_parent = nullptr;
    }
    if (m_top_bar)
        for (bar_group* group : m_top_bar->groups())
            group->clear();
    if (m_bottom_bar)
        for (bar_group* group : m_bottom_bar->groups())
            group->clear();
    for (view_site* site : {static_cast<view_site*>(&m_tree), static_cast<view_site*>(&m_view)}) {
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
        m_widget->frame = nullptr;
        static_cast<splitter_widget*>(m_splitter)->frame = nullptr;
        m_widget->hide();
        m_widget->deleteLater();
    }
    if (m_window) {
        // Navigations still posted hold a reference each, which the window's end would drop.
        MSG posted{};
        while (PeekMessageW(&posted, m_window, WM_USER, WM_USER, PM_REMOVE))
            if (posted.wParam == 0 && posted.lParam)
                reinterpret_cast<IUnknown*>(posted.lParam)->Release();
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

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
    m_view.place_view();
    m_widget->update();
}

// ---- IFrame ----

HRESULT CFrame::ShowTree(BOOL show) {
    try {
        if (show == TRUE && !tree_shown()) {
            CLSID clsid{};
            HRESULT hr = CLSIDFromProgID(u"Tarnwick.Tree.View.1", &clsid);
            com_ptr<ICreateInstanceFromUnknown> factory;
            if (SUCCEEDED(hr))
                hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                      IID_ICreateInstanceFromUnknown, factory.put_void());
            com_ptr<ui::IView> tree;
            if (SUCCEEDED(hr))
                hr = factory->CreateInstanceFromUnknown(m_home.get(), ui::IID_IView, tree.put_void());
            if (FAILED(hr))
                return hr;
            if (!tree)
                return E_POINTER;
            tree->QueryInterface(ui::IID_IViewerEvents, m_tree_events.put_void());
            m_tree.set_object(tree.get());
            lay_out();
            if (m_home)
                view_settings::Load(m_home.get(), tree.get());
        } else if (show == FALSE && tree_shown()) {
            m_tree_events.reset();
            if (m_home)
                view_settings::Save(m_home.get(), m_tree.view());
            m_tree.set_object(nullptr);
            lay_out();
        }
        return S_OK;
    } catch (HRESULT hr) {
        return hr;
    }
}

HRESULT CFrame::Open(IUnknown* object) {
    try {
        if (same_object(object, m_home.get()))
            return S_OK;
        if (m_home) {
            view_settings::Save(m_home.get(), GetUnknown());
            if (bar_item* item = m_frame_group->find_item(item_id::of(item_home_object)))
                item->remove();
        }
        m_home = com_ptr<IUnknown>(object);
        if (!object)
            return S_OK;
        m_frame_group->add_object_item(object, item_id::of(item_home_object), true, true, nullptr);
        if (FAILED(view_settings::Load(object, GetUnknown())))
            Navigate(object);
        return S_OK;
    } catch (HRESULT hr) {
        return hr;
    }
}

HRESULT CFrame::Navigate(IUnknown* object) {
    navigate_to(object);
    return S_OK;
}

HRESULT CFrame::Show(BOOL show) {
    const bool wanted = show != FALSE;
    if (wanted == m_shown)
        return S_OK;
    if (m_widget) {
        m_widget->setVisible(wanted);
        if (wanted) {
            m_widget->raise();
            m_widget->activateWindow();
        }
    }
    m_shown = wanted;
    if (wanted)
        GetUnknown()->AddRef();
    else
        GetUnknown()->Release();
    return S_OK;
}

void CFrame::navigate_to(IUnknown* object) {
    if (!object)
        return;
    if (!m_history.empty())
        m_history.erase(m_history.begin() + m_history_index + 1, m_history.end());
    m_history.emplace_back(object);
    m_history_index = static_cast<int>(m_history.size()) - 1;
    object->AddRef();
    if (!PostMessageW(m_window, WM_USER, 0, reinterpret_cast<LPARAM>(object)))
        object->Release();
}

void CFrame::post_history_entry() {
    IUnknown* entry = m_history[static_cast<std::size_t>(m_history_index)].get();
    entry->AddRef();
    if (!PostMessageW(m_window, WM_USER, 0, reinterpret_cast<LPARAM>(entry)))
        entry->Release();
}

HRESULT CFrame::open_in_new_frame(IUnknown* object) {
    CFrame* frame = nullptr;
    if (HRESULT hr = make(this, &frame); FAILED(hr))
        return hr;
    frame->Open(object);
    frame->Navigate(object);
    frame->Show(TRUE);
    frame->Release();
    return S_OK;
}

LRESULT CFrame::on_message(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        close();
        return 0;
    }
    if (message == WM_USER && wParam == 0)
        on_navigate(reinterpret_cast<IUnknown*>(lParam));
    return 0;
}

void CFrame::on_navigate(IUnknown* posted) {
    com_ptr<IUnknown> object = com_ptr<IUnknown>::attach(posted);
    // Keeps the frame while its views are exchanged.
    com_ptr<IUnknown> self(GetUnknown());
    m_current.reset();
    m_view.error_text.clear();
    m_navigating = true;
    try {
        if (m_view.set_object(object.get()))
            m_current = object;
    } catch (HRESULT hr) {
        if (hr != E_NOINTERFACE)
            m_view.error_text = error_text_of(hr, 1023);
    }
    m_navigating = false;
    if (m_view.pane)
        m_view.pane->update();
    if (m_tree_events)
        m_tree_events->ViewerChanged(object.get());
}

void CFrame::store_settings() {
    if (!m_home)
        return;
    view_settings::Save(m_home.get(), GetUnknown());
    if (tree_shown())
        view_settings::Save(m_home.get(), m_tree.view());
}

void CFrame::close() {
    com_ptr<IUnknown> self(GetUnknown());
    store_settings();
    for (CFrame* child : std::exchange(m_children, {})) {
        child->m_parent = nullptr;
        child->close();
    }
    if (m_shown) {
        // The self-reference goes at the next idle moment, outside this frame's own handlers.
        the_module().defer_release(GetUnknown());
        m_shown = false;
        if (m_widget)
            m_widget->hide();
    }
    m_tree_events.reset();
    m_tree.release_view();
    m_view.release_view();
    lay_out();
}

// ---- Items ----

void CFrame::on_item_click(bool, const QRect& at, const item_id& id) {
    if (id.what != item_id::kind::number)
        return;
    switch (id.number) {
    case item_menu:
        frame_menu(at);
        break;
    case item_home:
        navigate_to(m_home.get());
        break;
    case item_forward:
        if (m_history_index < static_cast<int>(m_history.size()) - 1) {
            ++m_history_index;
            post_history_entry();
        }
        break;
    case item_back:
        if (!m_history.empty() && m_history_index > 0) {
            --m_history_index;
            post_history_entry();
        }
        break;
    case item_home_object:
        home_menu(at);
        break;
    case item_help:
        help_menu(at);
        break;
    default:
        break;
    }
}

void CFrame::frame_menu(const QRect& at) {
    HMENU menu = CreatePopupMenu();
    if (m_top_level) {
        AppendMenuW(menu, MF_STRING | (tree_shown() ? MF_CHECKED : MF_UNCHECKED), command_show_tree,
                    u"&Show Tree");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, command_close, u"&Close");
    const UINT chosen = track(menu, at.bottomLeft() + QPoint(0, 1), m_window);
    DestroyMenu(menu);
    if (chosen == command_show_tree)
        ShowTree(tree_shown() ? FALSE : TRUE);
    else if (chosen == command_close)
        PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void CFrame::help_menu(const QRect& at) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, command_about, u"&About");
    const UINT chosen = track(menu, at.bottomRight() + QPoint(1, 1), m_window);
    DestroyMenu(menu);
    if (chosen == command_about) {
        com_ptr<IUnknown> self(GetUnknown());
        run_about_box(m_window);
    }
}

void CFrame::home_menu(const QRect& at) {
    com_ptr<ui::IWindow> owner;
    GetUnknown()->QueryInterface(ui::IID_IWindow, owner.put_void());
    const QPoint corner = on_screen(at.bottomLeft());
    const POINT point{corner.x(), corner.y()};
    com_ptr<IUnknown> self(GetUnknown());
    HRESULT hr = ContextMenuEx(owner.get(), m_home.get(), nullptr, nullptr, GetUnknown(), nullptr, &point);
    if (FAILED(hr))
        error_box(m_window, hr, u"Context Menu Failed");
}

// ---- ui::IMenu2, as the second additional context object of other objects' menus ----

HRESULT CFrame::QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first, UINT) {
    if (!context || !menu || !position)
        return E_POINTER;
    switch (context->kind) {
    case 5: {
        if (context->count != 1 || !context->objects || !context->objects[0])
            return S_OK;
        com_ptr<ui::IViewable> viewable;
        ULONG views = 0;
        if (SUCCEEDED(QueryInstanceUI(context->objects[0], ui::IID_IViewable, viewable.put_void())) &&
            SUCCEEDED(viewable->GetViewCount(&views)) && views > 0) {
            // The command's id is its offset 0 in the range the menu gives this group.
            InsertMenuW(menu, *position, MF_BYPOSITION | MF_STRING, first, u"Open");
            ++*position;
        }
        return S_OK;
    }
    case 0:
    case 1:
    case 4:
    case 6:
        return S_OK;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CFrame::ExecuteCommand(const MENUCONTEXT* context, UINT offset) {
    if (!context)
        return E_POINTER;
    switch (context->kind) {
    case 5: {
        if (offset != 0)
            return E_UNEXPECTED;
        HRESULT hr = S_OK;
        if (context->count != 1 || !context->objects || !context->objects[0]) {
            MessageBoxW(m_window, u"one and only one object must be selected to execute this command",
                        u"Open Object Failed", MB_OK | MB_ICONERROR);
            return S_OK;
        }
        hr = open_in_new_frame(context->objects[0]);
        if (FAILED(hr))
            error_box(m_window, hr, u"Open Object Failed");
        return S_OK;
    }
    case 0:
    case 1:
    case 4:
    case 6:
        return E_NOTIMPL;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CFrame::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = m_window;
    return m_window ? S_OK : E_UNEXPECTED;
}

// ---- Settings ----

HRESULT CFrame::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_Frame;
    return S_OK;
}

HRESULT CFrame::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 256;
    return S_OK;
}

HRESULT CFrame::Save(IStream* stream, BOOL clear_dirty) {
    if (!stream)
        return E_POINTER;
    window_placement placement;
    if (m_widget) {
        const QRect normal = m_widget->isVisible() ? m_widget->normalGeometry() : m_widget->geometry();
        const QRect at = normal.isValid() ? normal : m_widget->geometry();
        placement.normal = {at.left(), at.top(), at.right() + 1, at.bottom() + 1};
        placement.show = m_widget->isMaximized()   ? show_maximized
                         : m_widget->isMinimized() ? show_minimized
                                                   : show_normal;
    }
    const auto bytes = encode_placement(placement);
    if (HRESULT hr = write_all(stream, bytes.data(), static_cast<ULONG>(bytes.size())); FAILED(hr))
        return hr;
    std::uint8_t split[4];
    const auto position = static_cast<std::uint32_t>(m_split.position);
    for (int i = 0; i < 4; ++i)
        split[i] = static_cast<std::uint8_t>(position >> (8 * i));
    if (HRESULT hr = write_all(stream, split, 4); FAILED(hr))
        return hr;
    if (HRESULT hr = write_moniker(stream, moniker_of(m_current.get()).get()); FAILED(hr))
        return hr;
    std::uint8_t count[4];
    const auto children = static_cast<std::uint32_t>(m_children.size());
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<std::uint8_t>(children >> (8 * i));
    if (HRESULT hr = write_all(stream, count, 4); FAILED(hr))
        return hr;
    for (CFrame* child : m_children)
        if (HRESULT hr = write_moniker(stream, moniker_of(child->m_home.get()).get()); FAILED(hr))
            return hr;
    if (clear_dirty)
        m_dirty = false;
    return S_OK;
}

HRESULT CFrame::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    m_dirty = false;
    // The whole stream is read before any of it is used: a damaged one changes nothing, and the frame
    // keeps its defaults.
    std::uint8_t bytes[placement_size + 4];
    if (HRESULT hr = read_all(stream, bytes, sizeof bytes); FAILED(hr))
        return hr;
    const std::optional<window_placement> placement = decode_placement(bytes);
    if (!placement)
        return E_FAIL;
    std::int32_t position = 0;
    for (int i = 0; i < 4; ++i)
        position |= static_cast<std::int32_t>(bytes[placement_size + i]) << (8 * i);
    com_ptr<IMoniker> moniker;
    if (HRESULT hr = read_moniker(stream, moniker); FAILED(hr))
        return hr;
    std::uint8_t count_bytes[4];
    if (HRESULT hr = read_all(stream, count_bytes, 4); FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= static_cast<std::uint32_t>(count_bytes[i]) << (8 * i);
    // Each entry takes at least a class id of the stream: a count past its end fails at the end.
    std::vector<com_ptr<IMoniker>> children;
    for (std::uint32_t i = 0; i < count; ++i) {
        com_ptr<IMoniker> child;
        if (HRESULT hr = read_moniker(stream, child); FAILED(hr))
            return hr;
        if (child)
            children.push_back(std::move(child));
    }

    if (m_widget) {
        const RECT& r = placement->normal;
        m_widget->setGeometry(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
        if (placement->show == show_maximized)
            m_widget->setWindowState(Qt::WindowMaximized);
    }
    m_split.position = position;
    lay_out();
    if (moniker) {
        if (com_ptr<IUnknown> object = bind_over(m_home.get(), moniker.get())) {
            m_history.clear();
            m_history_index = 0;
            navigate_to(object.get());
        }
    }
    for (const auto& child : children)
        if (com_ptr<IUnknown> object = bind_over(m_home.get(), child.get()))
            open_in_new_frame(object.get());
    return S_OK;
}

// ---- The class object ----

namespace {

class frame_factory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(frame_factory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Frames are windows of the UI thread, which serves the class's requests.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return RPC_E_WRONG_THREAD;
        CFrame* frame = nullptr;
        if (HRESULT hr = CFrame::make(nullptr, &frame); FAILED(hr))
            return hr;
        HRESULT hr = frame->GetUnknown()->QueryInterface(riid, object);
        frame->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            the_module().lock();
        else
            the_module().unlock();
        return S_OK;
    }
};

} // namespace

HRESULT make_frame_class_object(IUnknown** object) {
    CComObject<frame_factory>* factory = nullptr;
    if (HRESULT hr = CComObject<frame_factory>::CreateInstance(&factory); FAILED(hr))
        return hr;
    factory->AddRef();
    *object = factory->GetUnknown();
    return S_OK;
}

} // namespace tarnview
