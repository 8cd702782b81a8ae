/*
 * Runs a property sheet or wizard as a modal Qt dialog and answers file requests with Qt's file
 * dialog. The krx::ui layer holds the sheet's state and decides on every move; the dialog passes
 * clicks to press_button and tab changes to select_page, then refresh copies the current page and
 * button states back to the widgets. A page is moved into its tab when it is first shown.
 * choose_file stands apart: it turns the request into dialog settings and writes the chosen path
 * and filter back.
 */
#include "backend_private.h"

namespace krx::qt::detail {

// ---- The property-sheet host ----

void qt_backend::run_sheet(HWND sheet, const PROPSHEETHEADERW& header) {
    const bool wizard = header.dwFlags & PSH_WIZARD;
    dialog_widget dialog(parent_for(header.hwndParent));
    dialog.window = nullptr; // closing is the Cancel button
    dialog.setObjectName(QStringLiteral("sheet"));
    dialog.setWindowTitle(qs(header.pszCaption));
    bind(&dialog, sheet);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);
    const int pages = krx::ui::page_count(sheet);
    // Every page gets an empty holder at once, so that tab and page indexes agree although a
    // page's widget may come later.
    for (int i = 0; i < pages; ++i) {
        auto* holder = new QWidget;
        new QVBoxLayout(holder);
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(holder, qs(krx::ui::page_title(sheet, i)));
    }
    if (wizard)
        tabs->tabBar()->hide();
    // May be called repeatedly: a page already in its holder is not moved, and one without a
    // widget is skipped.
    auto place = [&](int index) {
        QWidget* page = krx::qt::widget_of(krx::ui::sheet_page(sheet, index));
        QWidget* holder = tabs->widget(index);
        if (page && holder && page->parentWidget() != holder) {
            holder->layout()->addWidget(page);
            page->show();
        }
        // A page without a title takes its window's text, which can be read only once the page
        // exists.
        if (page && tabs->tabText(index).isEmpty()) {
            WCHAR text[256] = {};
            if (GetWindowTextW(krx::ui::sheet_page(sheet, index), text, 256))
                tabs->setTabText(index, qs(text));
        }
    };
    place(krx::ui::current_page(sheet));
    // Done before currentChanged is connected, so that opening the sheet does not count as a
    // change of page.
    tabs->setCurrentIndex(krx::ui::current_page(sheet));

    auto* buttons = new QDialogButtonBox(&dialog);
    layout->addWidget(buttons);
    QPushButton* apply = nullptr;
    auto add = [&](QDialogButtonBox::StandardButton standard, int button, const char* name) {
        QPushButton* b = buttons->addButton(standard);
        b->setObjectName(QString::fromLatin1(name));
        // Sheet and button are captured by value, because the click comes long after add has
        // returned.
        QObject::connect(b, &QPushButton::clicked, &dialog, [sheet, button] {
            close_help_popups();
            // A page that refuses shows its pop-up again; an apply that passes clears the change.
            krx::ui::press_button(sheet, button);
            after_notification();
        });
        return b;
    };
    if (wizard) {
        add(QDialogButtonBox::Cancel, PSBTN_CANCEL, "cancel");
        QPushButton* back = buttons->addButton(QStringLiteral("< Back"), QDialogButtonBox::ActionRole);
        back->setObjectName(QStringLiteral("back"));
        QObject::connect(back, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_BACK);
        });
        QPushButton* next = buttons->addButton(QStringLiteral("Next >"), QDialogButtonBox::ActionRole);
        next->setObjectName(QStringLiteral("next"));
        QObject::connect(next, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_NEXT);
        });
        QPushButton* finish = buttons->addButton(QStringLiteral("Finish"), QDialogButtonBox::AcceptRole);
        finish->setObjectName(QStringLiteral("finish"));
        QObject::disconnect(buttons, nullptr, &dialog, nullptr);
        QObject::connect(finish, &QPushButton::clicked, &dialog, [sheet] {
            close_help_popups();
            krx::ui::press_button(sheet, PSBTN_FINISH);
        });
    } else {
        add(QDialogButtonBox::Ok, PSBTN_OK, "ok");
        add(QDialogButtonBox::Cancel, PSBTN_CANCEL, "cancel");
        if (!(header.dwFlags & PSH_NOAPPLYNOW))
            apply = add(QDialogButtonBox::Apply, PSBTN_APPLYNOW, "apply");
    }
    // The buttons act through press_button alone.
    QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, nullptr);
    QObject::disconnect(buttons, &QDialogButtonBox::rejected, &dialog, nullptr);

    // Brings the widgets in line with the sheet. It captures locals by reference, so it must not
    // be called once this function has returned.
    std::function<void()> refresh = [&, sheet] {
        if (apply)
            apply->setEnabled(krx::ui::sheet_changed(sheet));
        if (wizard) {
            DWORD b = krx::ui::wizard_buttons(sheet);
            if (auto* back = dialog.findChild<QPushButton*>(QStringLiteral("back")))
                back->setEnabled(b & PSWIZB_BACK);
            if (auto* next = dialog.findChild<QPushButton*>(QStringLiteral("next")))
                next->setVisible(!(b & PSWIZB_FINISH));
            if (auto* finish = dialog.findChild<QPushButton*>(QStringLiteral("finish"))) {
                // A wizard of one page has nowhere to go on to, so its Finish button is shown and
                // enabled whatever the flags say.
                finish->setVisible((b & PSWIZB_FINISH) || pages == 1);
                finish->setEnabled(b & (PSWIZB_FINISH | PSWIZB_NEXT) || pages == 1);
            }
        }
        int current = krx::ui::current_page(sheet);
        // A negative page means that none is current; the tab then stays as it is.
        if (current >= 0 && current != tabs->currentIndex()) {
            place(current);
            // Without the blocker this would raise currentChanged and send the sheet's own move
            // back to select_page.
            QSignalBlocker hold(tabs);
            tabs->setCurrentIndex(current);
        }
    };
    QObject::connect(tabs, &QTabWidget::currentChanged, &dialog, [&, sheet](int index) {
        // A page that refuses to be left keeps its tab.
        krx::ui::select_page(sheet, index);
        place(krx::ui::current_page(sheet));
        QSignalBlocker hold(tabs);
        // The sheet's answer counts, not the tab clicked: if page 0 refuses to be left for page 1,
        // current_page is still 0 and the tab goes back.
        tabs->setCurrentIndex(krx::ui::current_page(sheet));
        refresh();
    });
    // PSM_CHANGED and the wizard buttons come from the pages' procedures, which answer the notifications
    // the controls send: look after each.
    sheet_refreshers().push_back(&refresh);
    refresh();
    // Not shown when the first page exists but no page is current.
    if (!krx::ui::sheet_page(sheet, 0) || krx::ui::current_page(sheet) >= 0)
        dialog.exec();
    // The list holds a pointer to a local, which has to go before the function returns.
    std::erase(sheet_refreshers(), &refresh);
    // The pages' dialogs go with the sheet (destroy_dialog): take them out of the tabs first.
    for (int i = 0; i < pages; ++i)
        if (QWidget* page = krx::qt::widget_of(krx::ui::sheet_page(sheet, i)))
            page->setParent(nullptr);
    // The dialog is a local as well, so the sheet's entry must not outlive it.
    widgets().erase(sheet);
}

// ---- File choosers ----

bool qt_backend::choose_file(bool save, OPENFILENAMEW& request) {
    QFileDialog chooser(parent_for(request.hwndOwner), qs(request.lpstrTitle));
    chooser.setObjectName(QStringLiteral("file_chooser"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question only when asked for; must-exist is the open mode's own check.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, !(request.Flags & OFN_OVERWRITEPROMPT));
    // Opening without OFN_FILEMUSTEXIST accepts a name that does not exist yet.
    if (!save && !(request.Flags & OFN_FILEMUSTEXIST))
        chooser.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    // The filter is a run of pairs, name then patterns, each string ended by a null and the run by
    // an empty string. The pair "Text" and "*.txt;*.log" becomes "Text (*.txt *.log)".
    for (const WCHAR* p = request.lpstrFilter; p && *p;) {
        QString name = qs(p);
        p += name.size() + 1;
        QString patterns = qs(p);
        p += patterns.size() + 1;
        filters << QStringLiteral("%1 (%2)").arg(name, patterns.replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    if (!filters.isEmpty()) {
        chooser.setNameFilters(filters);
        // The index counts from 1; 0 or a number past the last filter leaves the dialog's own
        // choice.
        if (request.nFilterIndex >= 1 && request.nFilterIndex <= static_cast<DWORD>(filters.size()))
            chooser.selectNameFilter(filters[static_cast<int>(request.nFilterIndex) - 1]);
    }
    if (request.lpstrDefExt)
        chooser.setDefaultSuffix(qs(request.lpstrDefExt));
    if (request.lpstrInitialDir)
        chooser.setDirectory(qs(request.lpstrInitialDir));
    if (request.lpstrFile && *request.lpstrFile)
        chooser.selectFile(qs(request.lpstrFile));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return false;
    const QString path = chooser.selectedFiles().front();
    // The extra place is for the closing null: a path of 259 characters needs nMaxFile of 260. A
    // path that does not fit gives the same answer as a cancelled dialog and leaves the buffer
    // untouched.
    if (!request.lpstrFile || static_cast<std::size_t>(path.size()) + 1 > request.nMaxFile)
        return false;
    copy_out(path, request.lpstrFile, request.nMaxFile);
    // Turned back to counting from 1; a filter that is not found gives 0.
    if (!filters.isEmpty())
        request.nFilterIndex = static_cast<DWORD>(filters.indexOf(chooser.selectedNameFilter()) + 1);
    return true;
}

} // namespace krx::qt::detail
