/*
 * Helpers for tests that run Qt widgets in their own process: they create the one application, act
 * on windows once they appear, wait for conditions, save pictures and report texts that do not
 * fit. The application is made on first use and lasts until the test program's environments are
 * torn down, and the timers and waits here go through it. Looking for cut texts means measuring
 * each visible widget's text in its own font against the room it has, with the cells and headings
 * of trees and tables measured column by column.
 */
#include <krx/qt/testing/qt_test.h>
#include <krx/testing/scratch.h>

#include <QApplication>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace krx::qt::testing {

application& app() {
    // Static, because QApplication requires argc and argv to stay valid as long as it lives.
    static int argc = 1;
    static char name[] = "krx-qt-test";
    static char* argv[] = {name, nullptr};
    // Ends with the test program's run, before the exit handlers take Qt's own globals.
    struct holder final : ::testing::Environment {
        std::unique_ptr<application> the;
        void TearDown() override { the.reset(); }
    };
    static holder* kept = nullptr;
    // The platform has to be set before the application is made; the final 0 of setenv keeps one
    // already chosen in the environment. After the teardown the holder is empty, so app() must not
    // be called any more.
    if (!kept) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        kept = new holder;
        kept->the = std::make_unique<application>(argc, argv);
        ::testing::AddGlobalTestEnvironment(kept);
    }
    return *kept->the;
}

// Asks ready every 10 ms from the event loop and runs act once, at the first yes. As timers also
// fire in nested loops, it can be set up before a call that blocks in a dialog's own loop. The
// returned pointer becomes null once the timer is gone; until then the caller can stop it.
QPointer<QTimer> when(std::function<bool()> ready, std::function<void()> act) {
    auto* timer = new QTimer(&app().qt());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready())
            return;
        // Stopped before act runs, since act may open an event loop of its own in which the timer
        // would fire again. Deleting it here directly would destroy the function that is still
        // running, so that is left to the event loop.
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(10);
    return timer;
}

QPointer<QTimer> when(std::function<QWidget*()> found, std::function<void(QWidget*)> act) {
    // Carries the widget from the check to the action. Both run in the same timer call, one right
    // after the other, so nothing is looked up twice.
    auto shown = std::make_shared<QWidget*>(nullptr);
    return when([found = std::move(found), shown] { return (*shown = found()) != nullptr; },
                [shown, act = std::move(act)] { act(*shown); });
}

// Pass the modal widget that is already open, or null if there is none: the wait then goes on
// until a different one is active, such as a question on top of a dialog.
void when_modal(QWidget* outer, std::function<void(QWidget*)> act) {
    when(
        [outer]() -> QWidget* {
            QWidget* shown = QApplication::activeModalWidget();
            return shown != outer ? shown : nullptr;
        },
        std::move(act));
}

// Looks at the active modal widget only; one that lies beneath it is not found, and the title has
// to match exactly.
QWidget* modal(const QString& title) {
    QWidget* shown = QApplication::activeModalWidget();
    return shown && shown->windowTitle() == title ? shown : nullptr;
}

// The cast makes the result null as well when the widget of that name is not a label.
QLabel* help_popup() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("help_popup") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    return nullptr;
}

// The condition is tried before any event is handled, so one that already holds returns at once.
// The deadline is looked at only after a round of events and a second try, so a timeout of 0 still
// gets one full round.
bool process_until(const std::function<bool()>& condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        if (condition())
            return true;
        app().process_events();
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

QWidgetList shown_windows() {
    QWidgetList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    return shown;
}

std::string save_grab(QWidget* widget, const std::string& name) {
    // KRX_QT_GRABS keeps them in a folder of one's choice, to be looked at after the run.
    static krx::testing::scratch_dir folder("krx-qt-grabs");
    // An unset or an empty variable means the scratch folder, which is static and so shared by all
    // grabs of the run. A second grab with the same name goes to the same path.
    const char* kept = std::getenv("KRX_QT_GRABS");
    std::string dir = kept && *kept ? std::string(kept) : folder.path();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name + ".png";
    widget->grab().toImage().save(QString::fromStdString(path));
    return path;
}

namespace {

// Drops the mnemonic marks as Qt does when it draws: "&Open" becomes "Open" and "A && B" becomes
// "A & B". An "&" at the end stays.
QString shown_text(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Gives a line such as: name 'Open' 40x20 needs 52x14. Cells and headings pass 0 for both heights,
// as only their width is compared.
std::string cut_line(QWidget* w, const QString& text, QSize room, QSize needs) {
    return QStringLiteral("%1 '%2' %3x%4 needs %5x%6")
        .arg(w->objectName(), text)
        .arg(room.width())
        .arg(room.height())
        .arg(needs.width())
        .arg(needs.height())
        .toStdString();
}

// A column that a text needs half as wide again was made narrow for marks, not for that text: the
// reference font cuts it as well.
bool narrow_by_design(int needs, int width) {
    // Whole numbers for needs > 1.5 * width: in a column of 40, a text that needs 60 still counts
    // as cut (120 is not above 120), and one that needs 61 is left out.
    return 2 * needs > 3 * width;
}

// The cells of the view's columns but the last, the headings too, against the columns' widths.
void cut_cells(QAbstractItemView* view, QHeaderView* header, std::vector<std::string>& cut) {
    QAbstractItemModel* model = view->model();
    if (!model || !header)
        return;
    const int columns = model->columnCount();
    int last = -1;
    // The last column is the last one on screen, not in the model: with columns shown in the order
    // 2, 0, 1 it is column 1. Hidden columns are passed over; with all of them hidden, last stays
    // -1.
    for (int c = 0; c < columns; ++c)
        if (!header->isSectionHidden(c) && (last < 0 || header->visualIndex(c) > header->visualIndex(last)))
            last = c;
    const QFontMetrics metrics(view->font());
    // A cell's text has the focus frame's margin and one pixel on either side (the delegate's own).
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const int icon = view->iconSize().isValid() ? view->iconSize().width() : 16;
    // Parents still to be visited; the invalid index stands for the top level. Rows count whether
    // or not their branch is expanded.
    std::vector<QModelIndex> parents{QModelIndex()};
    int seen = 0;
    // At most 500 rows are measured over all levels, which bounds the time a large model takes.
    while (!parents.empty() && seen < 500) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        const int indent = parent.isValid() && qobject_cast<QTreeView*>(view)
                               ? qobject_cast<QTreeView*>(view)->indentation()
                               : 0;
        for (int r = 0; r < model->rowCount(parent) && seen < 500; ++r, ++seen) {
            for (int c = 0; c < columns; ++c) {
                if (c == last || header->isSectionHidden(c))
                    continue;
                const QModelIndex at = model->index(r, c, parent);
                // Only the first line of a cell's text is measured.
                const QString text = at.data(Qt::DisplayRole).toString().section(QLatin1Char('\n'), 0, 0);
                if (text.isEmpty())
                    continue;
                // The view's own delegate tells what a cell needs; one of a list's own draws its
                // text with two pixels on either side at least.
                QAbstractItemDelegate* delegate = view->itemDelegateForIndex(at);
                int needs = metrics.horizontalAdvance(text) + 4;
                // Compares the exact class name, where qobject_cast would also accept derived
                // delegates; those keep the estimate from the font.
                if (delegate &&
                    std::strcmp(delegate->metaObject()->className(), "QStyledItemDelegate") == 0) {
                    // sizeHint measures with what the option says, so it gets the view's own font
                    // and icon size; with default values the result would not fit this view.
                    QStyleOptionViewItem option;
                    option.initFrom(view);
                    option.font = view->font();
                    option.fontMetrics = metrics;
                    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
                    option.features |= QStyleOptionViewItem::HasDisplay;
                    needs = delegate->sizeHint(option, at).width();
                }
                if (c == 0)
                    needs += indent;
                // Reported are the texts that need more than the column's width but no more than
                // half as much again.
                if (needs > header->sectionSize(c) && !narrow_by_design(needs, header->sectionSize(c)))
                    cut.push_back(cut_line(view, text, {header->sectionSize(c), 0}, {needs, 0}) +
                                  QStringLiteral(" (column %1)").arg(c).toStdString());
            }
            // Qt models keep child rows under the first column, so only that index is asked for
            // children.
            const QModelIndex first = model->index(r, 0, parent);
            if (model->hasChildren(first))
                parents.push_back(first);
        }
    }
    for (int c = 0; c < columns; ++c) {
        if (c == last || header->isSectionHidden(c))
            continue;
        const QString text = model->headerData(c, Qt::Horizontal).toString();
        // Headings are measured in the header's own font, which can differ from that of the cells.
        const int needs = QFontMetrics(header->font()).horizontalAdvance(text) + margin;
        if (!text.isEmpty() && needs > header->sectionSize(c) &&
            !narrow_by_design(needs, header->sectionSize(c)))
            cut.push_back(cut_line(header, text, {header->sectionSize(c), 0}, {needs, 0}) +
                          QStringLiteral(" (heading %1)").arg(c).toStdString());
    }
}

} // namespace

// Returns one line for each text found too large and an empty list when there is none. Sizes are
// taken as they are now, so the layout has to be done before the call.
std::vector<std::string> cut_texts(QWidget* root) {
    std::vector<std::string> cut;
    QWidgetList all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        // Asks whether a widget would be visible if root were shown, so root itself need not be on
        // screen. What is hidden inside it is passed over.
        if (!w->isVisibleTo(root) && w != root)
            continue;
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            // Labels set to rich text and those with a picture are left out, as the plain font
            // metrics do not tell their size.
            if (text.isEmpty() || label->textFormat() == Qt::RichText || !label->pixmap().isNull())
                continue;
            // A label treats "&" as a mnemonic mark only when it has a buddy; otherwise the
            // character is drawn and has to be measured.
            const QString plain = label->buddy() ? shown_text(text) : text;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                              -label->margin(), -label->margin());
            // Wrapped text is measured at the label's real width with almost no limit on height,
            // so lines too many show up as height. Text without wrapping gets a wide rectangle, so
            // its full width comes out.
            const QRect needs =
                label->wordWrap()
                    ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, plain)
                    : metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, plain);
            if (needs.width() > room.width() || needs.height() > room.height())
                cut.push_back(cut_line(w, plain, room.size(), needs.size()));
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* button = static_cast<QAbstractButton*>(w);
            // The size hint includes the indicator and its spacing, which the text's width alone
            // would miss.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                cut.push_back(cut_line(w, shown_text(button->text()), button->size(),
                                       {button->sizeHint().width(), button->sizeHint().height()}));
        } else if (auto* push = qobject_cast<QPushButton*>(w)) {
            const QString text = shown_text(push->text());
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = push->text();
            // The style tells what is left for the text inside the button's frame, so the limit
            // follows the style in use. Only the width is compared.
            const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
            const int needs = metrics.horizontalAdvance(text);
            if (!text.isEmpty() && needs > room.width())
                cut.push_back(cut_line(w, text, room.size(), {needs, metrics.height()}));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const QString text = shown_text(group->title());
            // Two average characters are added for the space around the title.
            const int needs = metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth();
            if (!text.isEmpty() && needs > group->width())
                cut.push_back(cut_line(w, text, group->size(), {needs, metrics.height()}));
        } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
            // A tree with a hidden header is passed over whole, its cells included.
            if (!tree->isHeaderHidden())
                cut_cells(tree, tree->header(), cut);
        } else if (auto* table = qobject_cast<QTableView*>(w)) {
            cut_cells(table, table->horizontalHeader(), cut);
        }
    }
    return cut;
}

} // namespace krx::qt::testing
