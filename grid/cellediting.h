#pragma once

#include "grid/delegatefactory.h"

#include <QAbstractItemView>
#include <QList>
#include <QPointer>
#include <QStringList>

class GridView;
class GridTreeView;
class PresentationModel;

// The grid's cell editors: each column's delegate, whether an editor may
// open on a row (the row is entered first and asked), the row going into
// edit as an editor starts, what an editor holds handed over when the focus
// leaves it, and refusals said once the editor's own handler is done.
class CellEditing : public QObject
{
    Q_OBJECT
public:
    CellEditing(GridView *grid, GridTreeView *view, PresentationModel *presentation);

    DelegateFactory &factory() { return m_factory; }
    // A delegate for each field of the data set, the old ones dropped.
    void installDelegates();

    bool mayOpenEditor(const QModelIndex &index, QAbstractItemView::EditTrigger trigger);
    // True once after an editor was refused because the row could not be entered.
    bool takeMoveRefused() { return std::exchange(m_moveRefused, false); }

    // Says it once the event being handled is done: never from inside an
    // editor's own handler, and once however often it was raised meanwhile.
    // With an editor, that editor is closed unwritten first (its row refused).
    void reportLater(const QString &message, QWidget *dropEditor = nullptr);

    // The focus moved from old to now: an editor it left hands its text over.
    void focusMoved(QWidget *old, QWidget *now);

private:
    void startEditFromCell();
    bool enterRowFor(int row);
    void deliverReports();

    GridView *m_grid;
    GridTreeView *m_view;
    PresentationModel *m_presentation;
    DelegateFactory m_factory;
    QList<QAbstractItemDelegate *> m_delegates;
    QStringList m_pendingReports;
    QPointer<QWidget> m_editorToDrop;
    bool m_reportQueued = false;
    bool m_reporting = false;
    bool m_moveRefused = false;
};
