// The probe's tests drive this window: a status label that each act writes, buttons, an edit, a tree with
// a context menu that takes drops, a list to drag from (a row with a background, one with a check box), a
// table longer than it shows whose columns move, a label taking drops, a strip drawing items of its own, a
// menu bar, a question dialog, and two windows of one name. With --adapter it runs on krx::qt::application
// instead of a plain QApplication.
#include <krx/qt/application.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

QIcon swatch(Qt::GlobalColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

// The first item's text of data from a standard model's drag.
QString first_text(const QMimeData* data) {
    // A scratch model does the decoding, as the stream's format is Qt's own. Data it can't decode
    // leaves no item, which gives an empty string.
    QStandardItemModel decoded;
    decoded.dropMimeData(data, Qt::CopyAction, 0, 0, QModelIndex());
    return decoded.item(0) ? decoded.item(0)->text() : QString();
}

// Takes drops of a standard model's items and writes what came and how, such as "dropped gamma
// (copy)". Other data isn't accepted on entering, so no drop of it follows.
class drop_label final : public QLabel {
public:
    drop_label() : QLabel(QStringLiteral("drop here")) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasFormat(QStringLiteral("application/x-qstandarditemmodeldatalist")))
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        // Both texts go into one arg() call, so a "%2" inside an item's text stays as it is.
        setText(QStringLiteral("dropped %1 (%2)")
                    .arg(first_text(e->mimeData()), e->dropAction() == Qt::MoveAction
                                                        ? QStringLiteral("move")
                                                        : QStringLiteral("copy")));
        e->acceptProposedAction();
    }
};

// Two items drawn side by side, told through accessible children; a press says which, a move with no
// button the item under it, the wheel its delta and keys, the middle button's release where it was let go.
class strip final : public QWidget {
public:
    explicit strip(std::function<void(const QString&)> say) : m_say(std::move(say)) {
        setMinimumHeight(24);
        // Without tracking Qt sends moves only while a button is held, and the "over" report would
        // never come.
        setMouseTracking(true);
    }

    static inline const QStringList names{QStringLiteral("one"), QStringLiteral("two")};
    // In the strip's own coordinates: item 0 covers x 4 to 63 and item 1 x 68 to 127, with a gap
    // of 4 pixels between them. Painting, hit tests and the accessible children share these
    // rectangles, so they can't drift apart.
    QRect item(int i) const { return QRect(4 + 64 * i, 2, 60, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int i = 0; i < names.size(); ++i)
            p.drawText(item(i), Qt::AlignCenter, names[i]);
    }
    void mousePressEvent(QMouseEvent* e) override {
        for (int i = 0; i < names.size(); ++i)
            if (item(i).contains(e->position().toPoint()))
                m_say(QStringLiteral("pressed ") + names[i]);
        // Starts the count for the drag that may follow, even when the press hit no item and said
        // nothing.
        m_moves = 0;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moves with a button down are only counted, so the status keeps the text of the press
        // until the release.
        if (e->buttons() != Qt::NoButton) {
            ++m_moves;
            return;
        }
        m_say(QStringLiteral("over ") + at(e->position().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releases of other buttons say nothing, so a left click leaves "pressed one" in the
        // status.
        if (e->button() != Qt::MiddleButton)
            return;
        // Gives, for example, "released middle at two after 3 moves with shift". The keys must be
        // Shift alone: Ctrl and Shift together read as "none".
        m_say(
            QStringLiteral("released middle at %1 after %2 moves with %3")
                .arg(at(e->position().toPoint()))
                .arg(m_moves)
                .arg(e->modifiers() == Qt::ShiftModifier ? QStringLiteral("shift") : QStringLiteral("none")));
    }
    void wheelEvent(QWheelEvent* e) override {
        // The last place carries its own leading space, so the text ends cleanly without the key:
        // "wheel -120 at two ctrl" or "wheel -120 at two".
        m_say(QStringLiteral("wheel %1 at %2%3")
                  .arg(e->angleDelta().y())
                  .arg(at(e->position().toPoint()))
                  .arg(e->modifiers() == Qt::ControlModifier ? QStringLiteral(" ctrl") : QString()));
    }

private:
    // The name of the item at a point of the strip, or "none" in the gap and around the items.
    QString at(QPoint p) const {
        for (int i = 0; i < names.size(); ++i)
            if (item(i).contains(p))
                return names[i];
        return QStringLiteral("none");
    }

    std::function<void(const QString&)> m_say;
    int m_moves = 0;
};

// One drawn item as an accessible child. It has no QObject and offers no action interface, so a
// client that wants to press it has to click inside its rect().
class strip_item final : public QAccessibleInterface {
public:
    strip_item(strip* s, int i) : m_strip(s), m_index(i) {}
    // The QPointer turns null when the strip is destroyed, so an interface still held by a client
    // reports itself invalid.
    bool isValid() const override { return m_strip; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_strip); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? strip::names[m_index] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect r = m_strip->item(m_index);
        // Accessible rectangles are in screen coordinates; only the corner needs mapping, as the
        // size stays the same.
        return QRect(m_strip->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<strip> m_strip;
    int m_index;
};

// Shows the strip as a tool bar whose children are its drawn items; the strip has no child widgets
// that Qt could list by itself.
class accessible_strip final : public QAccessibleWidget {
public:
    explicit accessible_strip(strip* s) : QAccessibleWidget(s, QAccessible::ToolBar) {
        // Registering hands the interface to Qt's cache, and the id is what stays here. With no
        // QObject behind an item, no object's end would remove it from the cache, so the
        // destructor does that by id.
        for (int i = 0; i < strip::names.size(); ++i)
            m_items.push_back(QAccessible::registerAccessibleInterface(new strip_item(s, i)));
    }
    ~accessible_strip() override {
        for (QAccessible::Id id : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(m_items.size()); }
    QAccessibleInterface* child(int i) const override {
        // An index outside 0 to childCount() - 1 gives null instead of reading past the ids.
        return i >= 0 && i < childCount() ? QAccessible::accessibleInterface(m_items[std::size_t(i)])
                                          : nullptr;
    }

private:
    std::vector<QAccessible::Id> m_items;
};

// Strip has no Q_OBJECT, so the class name Qt passes is not its own; the cast recognizes it
// instead. Null leaves any other object to Qt's own factories.
QAccessibleInterface* accessible_of(const QString&, QObject* o) {
    if (auto* s = dynamic_cast<strip*>(o))
        return new accessible_strip(s);
    return nullptr;
}

// Gives the widget back as its own type, so that it can be named in the expression that creates
// it.
template <typename T>
T* named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

class sample_window final : public QMainWindow {
public:
    sample_window() {
        setObjectName(QStringLiteral("main"));
        setWindowTitle(QStringLiteral("Probe Sample"));
        auto* frame = named(new QWidget, "frame");
        auto* status = named(new QLabel(QStringLiteral("idle")), "status");
        auto* greet = named(new QPushButton(QStringLiteral("&Greet")), "greet");
        auto* ask = named(new QPushButton(QStringLiteral("&Ask")), "ask");
        auto* armed = named(new QCheckBox(QStringLiteral("Armed")), "armed");
        auto* off = named(new QPushButton(QStringLiteral("Off")), "off");
        off->setEnabled(false);
        auto* edit = named(new QLineEdit, "edit");
        auto* tree = named(new QTreeView, "tree");
        auto* list = named(new QListView, "list");
        auto* table = named(new QTableView, "table");
        auto* bin = named(new drop_label, "bin");
        auto* plain = named(new QLabel(QStringLiteral("no drops")), "plain");
        auto* twins = named(new QPushButton(QStringLiteral("&Twins")), "twins");
        // Copied into the strip and the connections below. Each copy holds the label's pointer,
        // and each call replaces the text, so the status shows the latest act only.
        auto say = [status](const QString& text) { status->setText(text); };
        auto* items = named(new strip(say), "strip");

        auto* buttons = new QHBoxLayout;
        // The casts give the braced list one element type, without which it can't be deduced.
        for (QWidget* w :
             {static_cast<QWidget*>(status), static_cast<QWidget*>(greet), static_cast<QWidget*>(ask),
              static_cast<QWidget*>(armed), static_cast<QWidget*>(off)})
            buttons->addWidget(w);
        auto* views = new QHBoxLayout;
        views->addWidget(tree, 2);
        views->addWidget(list, 1);
        views->addWidget(table, 2);
        auto* drops = new QHBoxLayout;
        drops->addWidget(bin);
        drops->addWidget(plain);
        drops->addWidget(twins);
        drops->addWidget(items, 1);
        auto* column = new QVBoxLayout(frame);
        column->addLayout(buttons);
        column->addWidget(edit);
        column->addLayout(views);
        column->addLayout(drops);
        setCentralWidget(frame);
        resize(640, 420);

        // The tree names its decorations, but for the archive's.
        constexpr int decoration_name = Qt::UserRole + 7;
        // setItemRoleNames() replaces the whole table, so the new name is added to the model's
        // present ones.
        auto names = m_tree.roleNames();
        names.insert(decoration_name, "decorationName");
        m_tree.setItemRoleNames(names);
        auto* servers = new QStandardItem(swatch(Qt::blue), QStringLiteral("Servers"));
        servers->setData(QStringLiteral("blue"), decoration_name);
        auto* alpha = new QStandardItem(swatch(Qt::green), QStringLiteral("alpha"));
        alpha->setData(QStringLiteral("green"), decoration_name);
        // Has a decoration's name but no decoration, the reverse of "Archive" below, which has a
        // swatch and no name.
        auto* up = new QStandardItem(QStringLiteral("up"));
        up->setData(QStringLiteral("named, not shown"), decoration_name);
        servers->appendRow({alpha, up});
        servers->appendRow(
            {new QStandardItem(QStringLiteral("beta")), new QStandardItem(QStringLiteral("down"))});
        m_tree.appendRow({servers, new QStandardItem});
        m_tree.appendRow({new QStandardItem(swatch(Qt::gray), QStringLiteral("Archive")), new QStandardItem});
        m_tree.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("State")});
        tree->setModel(&m_tree);
        // Opens only the branches that exist now; rows that come later are handled by the
        // connection below.
        tree->expandAll();
        tree->setDragDropMode(QAbstractItemView::DropOnly);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // A row dropped into a branch shows.
        connect(&m_tree, &QStandardItemModel::rowsInserted, tree,
                [tree](const QModelIndex& parent) { tree->expand(parent); });
        m_list.appendRow(new QStandardItem(swatch(Qt::red), QStringLiteral("gamma")));
        m_list.appendRow(new QStandardItem(QStringLiteral("delta")));
        m_list.item(0)->setBackground(QColor(0x12, 0x34, 0x56));
        m_list.item(1)->setCheckable(true);
        m_list.item(1)->setCheckState(Qt::Checked);
        list->setModel(&m_list);
        list->setDragDropMode(QAbstractItemView::DragOnly);
        // Longer than it shows, its middle column hidden.
        for (int r = 0; r < 50; ++r) {
            // The text tells the place in the model: "r12c2" is row 12, column 2. It stays the
            // same when columns are hidden or moved, so it shows whether a cell was found by its
            // model index or by its place on the screen.
            QList<QStandardItem*> cells;
            for (int c = 0; c < 3; ++c)
                cells << new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c));
            m_table.appendRow(cells);
        }
        table->setModel(&m_table);
        table->setColumnHidden(1, true);
        // Its columns move as the header's sections are dragged; the tree's stay.
        table->horizontalHeader()->setSectionsMovable(true);
        // A tree view's header lets its sections move by default, unlike a table's, so this has to
        // be turned off.
        tree->header()->setSectionsMovable(false);

        // The count makes a repeated click visible: "clicked 1", then "clicked 2". The File menu's
        // entry of the same name says "greeted" instead.
        connect(greet, &QPushButton::clicked, this,
                [this, say] { say(QStringLiteral("clicked %1").arg(++m_clicks)); });
        connect(edit, &QLineEdit::returnPressed, this,
                [edit, say] { say(QStringLiteral("entered ") + edit->text()); });
        // Names the cell, not the row: a double click on alpha's second column says "opened up".
        connect(tree, &QTreeView::doubleClicked, this,
                [say](const QModelIndex& i) { say(QStringLiteral("opened ") + i.data().toString()); });
        // Two windows of one name and title, the second shown last, then one with neither; each button
        // says which it is.
        connect(twins, &QPushButton::clicked, this, [this, say] {
            // The names are string literals, which live as long as the program, so the buttons'
            // handlers may keep the bare pointer after the loop.
            for (const char* which : {"first", "second", "nameless"}) {
                const bool nameless = which[0] == 'n';
                // Qt::Window makes it a window of its own although it has a parent; the parent
                // still deletes it if it is open at the end.
                auto* twin = new QWidget(this, Qt::Window);
                if (!nameless)
                    named(twin, "twin");
                // A closed twin is deleted, not just hidden. Each click on the button opens three
                // more windows, so those left over would mix with the new ones.
                twin->setAttribute(Qt::WA_DeleteOnClose);
                if (!nameless)
                    twin->setWindowTitle(QStringLiteral("Twin"));
                auto* button = named(new QPushButton(QLatin1String(which), twin), "which");
                connect(button, &QPushButton::clicked, this,
                        [say, which] { say(QStringLiteral("the %1 twin").arg(QLatin1String(which))); });
                twin->show();
            }
        });
        connect(ask, &QPushButton::clicked, this, [this, say] {
            QDialog question(this);
            question.setObjectName(QStringLiteral("question"));
            question.setWindowTitle(QStringLiteral("Question"));
            auto* yes = named(new QPushButton(QStringLiteral("&Yes")), "yes");
            auto* no = named(new QPushButton(QStringLiteral("&No")), "no");
            auto* row = new QHBoxLayout(&question);
            row->addWidget(yes);
            row->addWidget(no);
            connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
            connect(no, &QPushButton::clicked, &question, &QDialog::reject);
            // exec() runs a nested event loop, so the status changes only once the dialog has
            // closed. Escape or the window's close button rejects it and also says "answered no".
            say(question.exec() == QDialog::Accepted ? QStringLiteral("answered yes")
                                                     : QStringLiteral("answered no"));
        });
        connect(tree, &QTreeView::customContextMenuRequested, this, [this, tree, say](const QPoint& at) {
            // The point is in the viewport's coordinates, as indexAt() expects. A click on "up"
            // means the row of alpha, hence column 0; a click on empty space gives an invalid
            // index and no menu. The index is persistent because rows may come or go while the
            // menu's loop runs.
            const QPersistentModelIndex item = tree->indexAt(at).siblingAtColumn(0);
            if (!item.isValid())
                return;
            QMenu menu(tree);
            menu.setObjectName(QStringLiteral("context"));
            QAction* rename = menu.addAction(QStringLiteral("&Rename"));
            menu.addSeparator();
            QAction* remove = menu.addAction(QStringLiteral("Re&move"));
            // Null when the menu is dismissed, which matches neither action below.
            QAction* chosen = menu.exec(tree->viewport()->mapToGlobal(at));
            if (!item.isValid())
                return;
            if (chosen == rename)
                say(QStringLiteral("rename ") + item.data().toString());
            if (chosen == remove) {
                // Said before the removal, after which the index is invalid and has no text.
                // Removing "Servers" takes its children with it.
                say(QStringLiteral("removed ") + item.data().toString());
                m_tree.removeRow(item.row(), item.parent());
            }
        });

        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        file->setObjectName(QStringLiteral("file"));
        file->addAction(QStringLiteral("&Greet"), this, [say] { say(QStringLiteral("greeted")); });
        file->addAction(QStringLiteral("Disabled"))->setEnabled(false);
        file->addSeparator();
        // Closing the main window is what ends the program, once no other window is left open.
        file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
        QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
        QMenu* mode = view->addMenu(QStringLiteral("&Mode"));
        QAction* compact = mode->addAction(QStringLiteral("&Compact"));
        compact->setCheckable(true);
        // Follows the check mark: the first choice says "compact", the next "wide".
        connect(compact, &QAction::toggled, this,
                [say](bool on) { say(on ? QStringLiteral("compact") : QStringLiteral("wide")); });
    }

private:
    // The views only refer to the models and don't own them. As members they are destroyed before
    // the base class deletes the views, and a view whose model goes falls back to an empty one.
    QStandardItemModel m_tree;
    QStandardItemModel m_list;
    QStandardItemModel m_table;
    int m_clicks = 0;
};

} // namespace

int main(int argc, char** argv) {
    // Only the first argument counts. Exactly one of app and plain is set from here on, and the
    // same flag picks which one to run.
    const bool adapter = argc > 1 && std::strcmp(argv[1], "--adapter") == 0;
    std::unique_ptr<krx::qt::application> app;
    std::unique_ptr<QApplication> plain;
    if (adapter) {
        app = std::make_unique<krx::qt::application>(argc, argv);
        // The adapter's application outlives its windows; this program ends with its one window.
        QObject::connect(&app->qt(), &QApplication::lastWindowClosed, &app->qt(), [&app] { app->quit(); });
    } else {
        plain = std::make_unique<QApplication>(argc, argv);
    }
    // Installed before the window exists, since Qt keeps the interface it first makes for an
    // object: a strip queried earlier would stay a plain widget without items.
    QAccessible::installFactory(&accessible_of);
    int code = 0;
    {
        // The block destroys the window while the application object still exists, which widgets
        // need.
        sample_window window;
        window.show();
        code = adapter ? app->exec() : plain->exec();
    }
    return code;
}
