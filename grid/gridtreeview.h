#pragma once

#include <QTreeView>
#include <functional>

// The rows of a grid: a tree (group rows have children) whose editors open
// on the first click, whose Enter moves on to the next cell (and the next
// row after the last), and which says "<No data to display>" when empty.
class GridTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit GridTreeView(QWidget *parent = nullptr);

    static QString emptyText();
    // The cell after (or before) index in on-screen column order, wrapping
    // to the next (previous) data row.
    QModelIndex neighbourCell(const QModelIndex &index, bool forward) const;

    // Ends the editing of the current cell, writing its value when asked.
    // Writes the open editor's text to the model and leaves it open.
    void commitCurrentEditor();
    void closeCurrentEditor(bool commit);

    // True while a key press moves the current cell (a held arrow key
    // repeats: the rows passed need not show their details).
    bool movingByKey() const { return m_movingByKey; }
    // True while a mouse press on the rows is being handled.
    bool pressing() const { return m_pressing; }
    // Counts the model's row insertions, removals and resets: an index taken
    // before a call is good after it only while this stays the same.
    quint64 rowChanges() const { return m_rowChanges; }

    // Asked before any cell editor opens: a row that refuses to be edited
    // gets no editor (the owner says why, when the user asked to edit).
    std::function<bool(const QModelIndex &index, EditTrigger trigger)> mayEdit;
    // Called before each paint, to prepare the rows about to be painted.
    std::function<void()> beforePaint;

    void setModel(QAbstractItemModel *model) override;
    using QTreeView::edit;

signals:
    void focusChanged(bool focused);
    // A click whose press or release saw the rows change under the mouse
    // (leaving a new row drops it, a post may re-read): what Qt selected by
    // the mouse's position may be another row than the one made current.
    void rowsChangedUnderClick();
    // A cell editor was opened (for the keys to watch it).
    void editorOpened(QWidget *editor);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Letters typed on a cell that cannot be edited do not jump to another
    // row: the current row is the data set's, moved only on purpose.
    void keyboardSearch(const QString &) override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Tab and Shift+Tab in the rows move cell to cell and stay in the rows.
    bool focusNextPrevChild(bool next) override;

private:
    QModelIndex nextDataRow(const QModelIndex &index, bool forward) const;
    bool m_movingByKey = false;
    CursorAction m_keyMove = MoveNext; // the last move a key asked for
    bool m_pressing = false;
    quint64 m_rowChanges = 0;      // row insertions, removals and resets seen
    quint64 m_changesAtPress = 0;
};
