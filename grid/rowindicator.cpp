/*
 * Paints the strip beside a tree view's rows and turns clicks and tooltips over it into rows. The
 * widget follows the viewport through an event filter, so every viewport repaint repaints the
 * strip too. It works out its offset from the viewport each time, maps y positions to the view's
 * rows, and draws in a fixed order: background, then the locks on visible rows, then the current
 * row's mark. Locked rows are decided by a caller-supplied function, which is consulted for
 * painting and tooltips alike.
 */
#include "grid/rowindicator.h"

#include "grid/stylesheet.h"

#include <QEvent>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QTreeView>

RowIndicator::RowIndicator(QTreeView *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    // Matches the width in sizeHint().
    setFixedWidth(14);
    // Repaint whenever the rows do: scrolling, expanding, moving.
    view->viewport()->installEventFilter(this);
}

void RowIndicator::setMark(Mark mark)
{
    m_mark = mark;
    update();
}

void RowIndicator::setStyleSheetData(const GridStyleSheet *sheet)
{
    m_sheet = sheet;
    update();
}

void RowIndicator::setLockedRows(Locked locked, const QString &reason)
{
    m_locked = std::move(locked);
    m_lockReason = reason;
    update();
}

QModelIndex RowIndicator::rowAt(int y) const
{
    // Positions here are turned into viewport coordinates, and the view is probed at the
    // viewport's horizontal middle, since the strip has no column of its own.
    const int inView = y - viewportTop();
    if (inView < 0 || inView >= m_view->viewport()->height())
        return {};
    return m_view->indexAt(QPoint(m_view->viewport()->width() / 2, inView));
}

bool RowIndicator::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex row = rowAt(help->pos().y());
        // A tooltip shows only over a locked row; elsewhere any open tooltip is hidden. The event
        // is consumed either way, so the base class never shows its own tooltip.
        if (m_locked && row.isValid() && m_locked(row))
            QToolTip::showText(help->globalPos(), m_lockReason, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void RowIndicator::paintLock(QPainter &p, const QRect &cell) const
{
    // A small padlock: a shackle over a body.
    const QPointF c = QRectF(cell).center();
    const QColor ink(0x60, 0x40, 0x00);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    // The angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of the
    // ellipse as the shackle.
    p.drawArc(QRectF(c.x() - 2.5, c.y() - 5, 5, 6), 0, 180 * 16);
    p.drawLine(QPointF(c.x() - 2.5, c.y() - 2), QPointF(c.x() - 2.5, c.y() - 0.5));
    p.drawLine(QPointF(c.x() + 2.5, c.y() - 2), QPointF(c.x() + 2.5, c.y() - 0.5));
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(0xE8, 0xB0, 0x30));
    p.drawRect(QRectF(c.x() - 4, c.y() - 0.5, 8, 5.5));
}

bool RowIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Paint)
        update();
    return QWidget::eventFilter(watched, event);
}

int RowIndicator::viewportTop() const
{
    // The offset of the viewport's top below this widget's top, measured in the common window
    // coordinates, so it holds wherever the two sit in the layout; a header 24 pixels tall above
    // the viewport typically gives 24.
    return m_view->viewport()->mapTo(window(), QPoint(0, 0)).y() - mapTo(window(), QPoint(0, 0)).y();
}

void RowIndicator::mousePressEvent(QMouseEvent *event)
{
    const int top = viewportTop();
    const int y = int(event->position().y()) - top;
    // Clicks that are not left clicks, or that fall beside the header instead of the rows, go to
    // the base class unhandled.
    if (event->button() != Qt::LeftButton || y < 0 || y >= m_view->viewport()->height()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // x is 0 because only the row matters; y is already in viewport coordinates.
    emit pressed(QPoint(0, y), event->modifiers());
}

void RowIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int top = viewportTop();
    const int bottom = top + m_view->viewport()->height();
    const QColor headerBg = m_sheet && m_sheet->header.background ? *m_sheet->header.background
                                                                  : palette().color(QPalette::Button);
    const QColor bg = m_sheet && m_sheet->indicator.background ? *m_sheet->indicator.background
                                                               : palette().color(QPalette::Button);
    // The part above the rows takes the header's colour, so the strip continues the header line.
    p.fillRect(QRect(0, 0, width(), top), headerBg);
    p.fillRect(QRect(0, top, width(), bottom - top), bg);
    p.setPen(bg.darker(130));
    p.drawLine(width() - 1, top, width() - 1, bottom);

    const QModelIndex current = m_view->currentIndex();
    // Locks are painted before the current-row check, so they still show when there is no current
    // index.
    if (m_locked)
        paintLocks(p, current);
    if (!current.isValid())
        return;
    QRect r = m_view->visualRect(current);
    // visualRect is in viewport coordinates; a current row scrolled out of sight gets no mark.
    if (!r.isValid() || r.bottom() < 0 || r.top() > m_view->viewport()->height())
        return;
    r = QRect(0, top + r.top(), width() - 1, r.height());
    p.setPen(bg.darker(130));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    // The clip keeps a partly visible row's mark out of the header-coloured part above the rows.
    p.setClipRect(QRect(0, top, width(), bottom - top));
    p.setRenderHint(QPainter::Antialiasing);
    // The lock stands in for the marker; the row is highlighted.
    if (m_mark != Mark::Browse || !m_locked || !m_locked(current))
        paintMark(p, QRectF(r).center());
}

void RowIndicator::paintLocks(QPainter &p, const QModelIndex &current) const
{
    const int top = viewportTop();
    p.save();
    // Locks on a partly visible top or bottom row are cut at the viewport edge.
    p.setClipRect(QRect(0, top, width(), m_view->viewport()->height()));
    p.setRenderHint(QPainter::Antialiasing);
    // The rows in sight; the current one keeps its own mark while it is
    // edited or new.
    for (QModelIndex i = m_view->indexAt(QPoint(0, 0)); i.isValid(); i = m_view->indexBelow(i)) {
        const QRect r = m_view->visualRect(i);
        // Rows below the viewport end the walk; the rows above it were never visited.
        if (r.top() > m_view->viewport()->height())
            break;
        // Compared by row and parent, not as whole indexes, because the walked index and the
        // current index can sit in different columns.
        const bool ownMark = m_mark != Mark::Browse && current.isValid()
                             && i.row() == current.row() && i.parent() == current.parent();
        if (!ownMark && m_locked(i))
            paintLock(p, QRect(0, top + r.top(), width() - 1, r.height()));
    }
    p.restore();
}

void RowIndicator::paintMark(QPainter &p, const QPointF &c) const
{
    const QColor ink(0x10, 0x10, 0x10);
    switch (m_mark) {
    case Mark::Browse: {
        // A triangle pointing right, 5 pixels wide and 8 high, centred on the row.
        QPainterPath t;
        t.moveTo(c.x() - 2.5, c.y() - 4);
        t.lineTo(c.x() + 2.5, c.y());
        t.lineTo(c.x() - 2.5, c.y() + 4);
        t.closeSubpath();
        p.fillPath(t, ink);
        break;
    }
    case Mark::Edit: // pencil
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawPolygon(QPolygonF({QPointF(c.x() - 4, c.y() + 5), QPointF(c.x() - 3, c.y() + 2),
                                 QPointF(c.x() + 2, c.y() - 4), QPointF(c.x() + 4, c.y() - 2),
                                 QPointF(c.x() - 1, c.y() + 4)}));
        break;
    case Mark::Insert:
        p.setPen(QPen(ink, 1.4));
        for (int i = 0; i < 3; ++i) {
            const qreal a = i * M_PI / 3;
            p.drawLine(QPointF(c.x() - 4 * std::cos(a), c.y() - 4 * std::sin(a)),
                       QPointF(c.x() + 4 * std::cos(a), c.y() + 4 * std::sin(a)));
        }
        break;
    }
}
