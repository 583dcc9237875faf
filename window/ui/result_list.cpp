/*
 * Extends a list widget so that several lines can be copied at once. The copy key and the menu
 * entry both lead to copySelection, which takes its text from selectedLines.
 */
#include "window/ui/result_list.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <memory>

ResultList::ResultList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QString ResultList::selectedLines() const
{
    QList<QListWidgetItem*> selected = selectedItems();  // in the order they were selected
    // Sorting by row makes the text independent of the clicks: choosing row 5 and then row 2 still
    // puts row 2 first.
    std::sort(selected.begin(), selected.end(), [this](auto* a, auto* b) { return row(a) < row(b); });
    QStringList lines;
    for (const QListWidgetItem* item : selected) lines << item->text();
    return lines.join(QLatin1Char('\n'));
}

void ResultList::copySelection() const
{
    if (!selectedItems().isEmpty()) QGuiApplication::clipboard()->setText(selectedLines());
}

// The caller should delete the menu after use; otherwise it lives on as a child of the list.
QMenu* ResultList::createContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("&Kopieren"), this, &ResultList::copySelection);
    // The menu exists only while it is open, so keyPressEvent has to handle the same key at other
    // times.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!selectedItems().isEmpty());
    QAction* all = menu->addAction(QStringLiteral("Alles auswählen"), this, &ResultList::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(count() > 0);
    return menu;
}

void ResultList::keyPressEvent(QKeyEvent* event)
{
    // The item view alone would copy only the current line.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ResultList::contextMenuEvent(QContextMenuEvent* event)
{
    // Deletes the menu once exec returns, so repeated right-clicks do not pile up menus.
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}
