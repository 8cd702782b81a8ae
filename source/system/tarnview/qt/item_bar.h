// The console's item bar: a strip of groups of items side by side, each an icon, a text or both, drawn as
// a flat toolbar button (hover, press, click reported) or as a sunken status panel. An item may stand for
// a server object or a view, whose name and icon it shows and follows (ui::IInformationEvents).
#pragma once

#include <krx/com/ptr.h>
#include <panekit/ui.h>
#include <win/atlcom.h>

#include <QIcon>
#include <QWidget>

#include <string>
#include <vector>

namespace tarnview {

// What an item stands for: nothing, a number, or an object (held).
struct item_id {
    enum class kind { none, number, object };
    kind what = kind::none;
    int number = 0;
    krx::com::com_ptr<IUnknown> object;

    static item_id of(int n) { return {kind::number, n, {}}; }
    static item_id of(IUnknown* o) { return {kind::object, 0, krx::com::com_ptr<IUnknown>(o)}; }
    bool operator==(const item_id& other) const {
        return what == other.what && number == other.number && object.get() == other.object.get();
    }
};

class item_bar;
class bar_group;

// Who hears the clicks of a group's items.
class bar_events {
public:
    // right: the right button is still held; at: the item's rectangle on the screen.
    virtual void on_item_click(bool right, const QRect& at, const item_id& id) = 0;

protected:
    ~bar_events() = default;
};

// One item; holds a module lock while it exists. The group holds one reference.
class bar_item : public CComObjectRootEx<CComSingleThreadModel>, public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(bar_item)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // ui::IInformationEvents
    HRESULT NameChanged(IUnknown* source, DWORD kind) override;
    HRESULT IconChanged(IUnknown* source, DWORD flags) override;

    // Takes the item out of its group, lays the bar out again and releases the item.
    void remove();

    QRect outer;
    QRect content;
    // The part of outer that shows: all of it, or its icon alone where the room before the bar's end or a
    // right-aligned group ends (caption_cut), or nothing when not even the icon fits; the item is drawn,
    // hit and told to accessibility only there.
    QRect shown;
    bool caption_cut = false;
    QIcon normal, hot, pressed_icon;
    std::u16string text; // at most 259 characters
    bool button = false;
    bool pressed = false;
    bool text_shown = false;
    bool highlighted = false;
    bar_group* group = nullptr;
    item_id id;
    krx::com::com_ptr<ui::IInformation> information;
    DWORD cookie = 0;

    bool icon_only() const {
        return !text_shown && !normal.isNull() && !hot.isNull() && !pressed_icon.isNull();
    }

private:
    friend class bar_group;
    HRESULT read_name();
    HRESULT read_icon();
    void detach();
};

class bar_group {
public:
    // An item with icons and a text: appended, the bar laid out and repainted.
    bar_item* add_item(const QIcon& normal, const QIcon& hot, const QIcon& pressed,
                       const std::u16string& text, item_id id, bool button, bool text_shown,
                       bool highlighted = false, bool pressed_state = false);
    // An item showing object's name and icon from its UI, following their changes. The lookup's error when
    // they cannot be read (the item is then not added).
    HRESULT add_object_item(IUnknown* object, item_id id, bool button, bool text_shown, bar_item** added);
    bar_item* find_item(const item_id& id) const;
    // Releases every item, lays the bar out and repaints it.
    void clear();

    void set_right_aligned(bool right) { right_aligned = right; }
    void set_owner(bar_events* events) { owner = events; }

    QRect rect;
    bool right_aligned = false;
    std::vector<bar_item*> items;
    bar_events* owner = nullptr;
    item_bar* bar = nullptr;
};

class item_bar final : public QWidget {
public:
    item_bar(QWidget* parent, bar_events* sink, int icon_size, const QString& name);
    ~item_bar() override;

    // A new group before `before` (null: at the end).
    bar_group* add_group(bar_group* before = nullptr);
    const std::vector<bar_group*>& groups() const { return m_groups; }
    int icon_size() const { return m_icon_size; }
    bar_item* hot_item() const { return m_hot; }

    // Measures and places every item: groups from 5 pixels in, a right-aligned group pushed to the end of
    // the room left to it. Items that run past the bar's end or into a right-aligned group after them are
    // cut there, so that nothing is drawn over another. Repaints.
    void lay_out();
    // Drops an item that goes from the hot slot.
    void forget(bar_item* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void measure(bar_item& item) const;
    bar_item* item_at(const QPoint& point) const;
    void draw(QPainter& painter, const bar_item& item) const;

    std::vector<bar_group*> m_groups;
    bar_events* m_sink;
    int m_icon_size;
    bar_item* m_hot = nullptr;
    bool m_capturing = false;
};

// The icon a handle of the ui layer shows; null for a handle that is none.
QIcon icon_of(HICON icon);

} // namespace tarnview
