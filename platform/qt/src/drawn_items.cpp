/*
 * Lets assistive technology see the items that a widget paints itself as accessible children.
 * tell_drawn_items stores a role and a source callback for the widget; when Qt asks for its
 * interface, the accessible_of factory finds that entry and makes an accessible_widget, which
 * makes accessible_item children on demand. Counts, names, rectangles and item roles are read from
 * the source at each call, so they follow the widget's present contents. Tell the items before Qt
 * first asks for the widget's interface, because Qt caches the interface it gets.
 */
#include <krx/qt/drawn_items.h>

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <map>

namespace krx::qt {

namespace {

// The role is the widget's own; each item brings its role in its drawn_item.
struct told {
    QAccessible::Role role;
    drawn_item_source source;
};

// The widgets that tell their items, by widget; entries go with their widgets (UI thread only).
std::map<const QObject*, told>& registry() {
    static std::map<const QObject*, told> widgets;
    return widgets;
}

// An unknown widget and an empty source both give an empty list, so callers need only their index
// check.
std::vector<drawn_item> items_of(const QWidget* widget) {
    auto found = registry().find(widget);
    return found == registry().end() || !found->second.source ? std::vector<drawn_item>{}
                                                              : found->second.source();
}

// One item as a child: whichever item is at its index now.
class accessible_item final : public QAccessibleInterface {
public:
    accessible_item(QWidget* widget, int index) : m_widget(widget), m_index(index) {}

    bool isValid() const override {
        // The pointer clears itself when the widget dies, and the index can outlive its item:
        // index 3 is valid with four items but not with three.
        return m_widget && m_index < static_cast<int>(items_of(m_widget).size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_widget); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        const auto items = m_widget ? items_of(m_widget) : std::vector<drawn_item>{};
        return kind == QAccessible::Name && m_index < static_cast<int>(items.size())
                   ? items[static_cast<std::size_t>(m_index)].name
                   : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto items = m_widget ? items_of(m_widget) : std::vector<drawn_item>{};
        // A dead widget gives an empty list too, so passing this check also proves that m_widget
        // can be used below.
        if (m_index >= static_cast<int>(items.size()))
            return {};
        const QRect& r = items[static_cast<std::size_t>(m_index)].rect;
        return QRect(m_widget->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        const auto items = m_widget ? items_of(m_widget) : std::vector<drawn_item>{};
        return m_index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(m_index)].role
                                                        : QAccessible::NoRole;
    }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<QWidget> m_widget;
    int m_index;
};

class accessible_widget final : public QAccessibleWidget {
public:
    accessible_widget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    // Qt's cache holds the children under their ids and would keep them after their parent, so
    // they are deleted here.
    ~accessible_widget() override {
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(items_of(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Filled in index order, so that position i always stands for item i: asking for index 2
        // first registers 0, 1 and 2. Entries stay when the list shrinks and serve again when it
        // grows.
        while (static_cast<int>(m_children.size()) <= index)
            m_children.push_back(QAccessible::registerAccessibleInterface(
                new accessible_item(widget(), static_cast<int>(m_children.size()))));
        return QAccessible::accessibleInterface(m_children[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return static_cast<int>(i) < childCount() ? static_cast<int>(i) : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Works in screen coordinates, as rect() does; where items overlap, the first one wins.
        for (int i = 0, n = childCount(); i < n; ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    // Mutable because Qt's child() is const while the children are made on first request.
    mutable std::vector<QAccessible::Id> m_children;
};

// A null answer lets Qt go on to its other factories. The cast holds because only tell_drawn_items
// fills the registry, and it takes a QWidget.
QAccessibleInterface* accessible_of(const QString&, QObject* object) {
    auto found = registry().find(object);
    if (found == registry().end())
        return nullptr;
    return new accessible_widget(static_cast<QWidget*>(object), found->second.role);
}

} // namespace

void tell_drawn_items(QWidget* widget, QAccessible::Role role, drawn_item_source source) {
    static const bool installed = (QAccessible::installFactory(&accessible_of), true);
    (void)installed;
    // Telling a widget again replaces its source, but an interface already made keeps the role it
    // was built with.
    registry()[widget] = told{role, std::move(source)};
    QObject::connect(widget, &QObject::destroyed, [widget] { registry().erase(widget); });
}

} // namespace krx::qt
