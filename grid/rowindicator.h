#pragma once

#include <QWidget>
#include <functional>

class QModelIndex;
class QPainter;
class QPointF;
class QTreeView;
struct GridStyleSheet;

// The narrow column left of the rows: a marker at the current row, a pencil
// while it is edited, a star while it is a new row; a lock beside each row
// the owner says cannot be changed, with the owner's reason as its tooltip.
class RowIndicator : public QWidget
{
    Q_OBJECT
public:
    enum class Mark { Browse, Edit, Insert };

    RowIndicator(QTreeView *view, QWidget *parent = nullptr);

    void setMark(Mark mark);
    Mark mark() const { return m_mark; }
    void setStyleSheetData(const GridStyleSheet *sheet);
    // Which rows (indexes of the view's model) carry the lock; none when empty.
    using Locked = std::function<bool(const QModelIndex &row)>;
    void setLockedRows(Locked locked, const QString &reason);
    QString lockReason() const { return m_lockReason; }
    // The view's row beside this y (in this widget); invalid when none.
    QModelIndex rowAt(int y) const;

    QSize sizeHint() const override { return QSize(14, 20); }

signals:
    // A left click beside a row: where, in the rows' viewport.
    void pressed(const QPoint &viewportPos, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    int viewportTop() const;
    void paintLocks(QPainter &p, const QModelIndex &current) const;
    void paintLock(QPainter &p, const QRect &cell) const;
    void paintMark(QPainter &p, const QPointF &centre) const;
    QTreeView *m_view;
    Mark m_mark = Mark::Browse;
    const GridStyleSheet *m_sheet = nullptr;
    Locked m_locked;
    QString m_lockReason;
};
