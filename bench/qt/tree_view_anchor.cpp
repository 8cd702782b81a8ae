/*
 * Times a three-column item model from its creation to the first paint of the tree view that shows
 * it. An event filter on the viewport counts paints, and fill pumps the event loop until that
 * count leaves zero or a minute passes. The elapsed time is stored in either case, so only the
 * returned bool tells a real figure from a timeout.
 */
#include "tree_view_anchor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>

namespace tree_view_anchor {

namespace {

// Counts the viewport's paints.
class paint_counter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the viewport still paints.
        return false;
    }
    int paints = 0;
};

} // namespace

bool fill(int argc, char** argv, const std::vector<std::string>& addresses, const std::string& first_name,
          double& milliseconds) {
    QApplication app(argc, argv);
    const int count = static_cast<int>(addresses.size());
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    const QIcon icon(pixmap);
    QElapsedTimer clock;
    // Started after the application and icon exist, so their cost stays out of the figure.
    clock.start();
    QStandardItemModel model(count, 3);
    model.setHorizontalHeaderLabels({"Name", "Type", "Address"});
    for (int i = 0; i < count; ++i) {
        // The model takes ownership of each item. Rows share one icon, and only row 0 has a name.
        model.setItem(i, 0, new QStandardItem(icon, i == 0 ? QString::fromStdString(first_name) : QString()));
        model.setItem(i, 1, new QStandardItem("QX520L"));
        model.setItem(i, 2,
                      new QStandardItem(QString::fromStdString(addresses[static_cast<std::size_t>(i)])));
    }
    QTreeView view;
    view.setIconSize(QSize(32, 32));
    view.setRootIsDecorated(false);
    // Lets the view take one row's height for all rows instead of measuring each.
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(800, 600);
    paint_counter painted;
    view.viewport()->installEventFilter(&painted);
    view.show();
    QElapsedTimer limit;
    limit.start();
    while (painted.paints == 0 && limit.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 10);
    // Nanoseconds to milliseconds: 12,500,000 becomes 12.5.
    milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return painted.paints > 0;
}

} // namespace tree_view_anchor
