#pragma once

#include <QListWidget>

class QMenu;

/// The list of hits. Several lines can be selected (Ctrl+A, Shift- and Ctrl-click) and copied
/// with Ctrl+C or from the context menu, one hit per line.
class ResultList : public QListWidget {
    Q_OBJECT
public:
    explicit ResultList(QWidget* parent = nullptr);

    /// The selected lines in list order, joined by line feeds.
    QString selectedLines() const;
    /// Puts the selected lines on the clipboard; without a selection the clipboard is left alone.
    void copySelection() const;
    /// The context menu: "Kopieren" (with a selection) and "Alles auswählen" (with lines).
    QMenu* createContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
