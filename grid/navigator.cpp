/*
 * Builds the record navigator bar: an auto-raised tool button for each Button value, with a 16×16
 * icon painted here and a tooltip from hint, then the position label and a stretch. A click only
 * emits buttonClicked with that value. The bar filters key presses on its own buttons, moving
 * focus with wrap-around, clicking on Return or Enter and emitting leaveRequested on Escape or F6.
 * The icon choice and the hint table both depend on the enum's declaration order.
 */
#include "grid/navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {
const QColor ink(0x1F, 0x3F, 0x7F);

// A triangle pointing left or right, its flat side at x (pointing right)
// or x + 5 (pointing left).
void arrow(QPainter &p, qreal x, bool toLeft)
{
    // Each triangle is 5 wide and spans y 3.5 to 12.5, centred on the middle line y = 8 of the
    // 16-pixel icon.
    const qreal flat = toLeft ? x + 5 : x;
    const qreal tip = toLeft ? x : x + 5;
    QPainterPath t;
    t.moveTo(flat, 3.5);
    t.lineTo(tip, 8);
    t.lineTo(flat, 12.5);
    t.closeSubpath();
    p.drawPath(t);
}

void drawMove(QPainter &p, Navigator::Button which)
{
    switch (which) {
    // First is a bar at x = 4 before a left triangle covering 6 to 11. Last mirrors it with a
    // triangle at 5 to 10 and the bar at 12.
    case Navigator::First: p.drawLine(QPointF(4, 3.5), QPointF(4, 12.5)); arrow(p, 6, true); break;
    case Navigator::PriorPage: arrow(p, 3, true); arrow(p, 8, true); break;
    case Navigator::Prior: arrow(p, 5.5, true); break;
    case Navigator::Next: arrow(p, 5.5, false); break;
    case Navigator::NextPage: arrow(p, 3, false); arrow(p, 8, false); break;
    case Navigator::Last: arrow(p, 5, false); p.drawLine(QPointF(12, 3.5), QPointF(12, 12.5)); break;
    default: break;
    }
}

void drawEditMark(QPainter &p, Navigator::Button which)
{
    const QColor green(0x10, 0x80, 0x30);
    const QColor red(0xB0, 0x20, 0x20);
    switch (which) {
    case Navigator::Insert:
        p.setPen(QPen(green, 2.2));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Navigator::Delete:
        p.setPen(QPen(red, 2.2));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Navigator::Edit: // a pencil
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xF0, 0xC0, 0x40));
        p.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(4, 10), QPointF(11, 3), QPointF(13, 5),
                                 QPointF(6, 12)}));
        break;
    case Navigator::Post:
        p.setPen(QPen(green, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case Navigator::Cancel:
        p.setPen(QPen(red, 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    default: break;
    }
}

void drawRefresh(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree. The arc starts at the top and runs 270
    // degrees counter-clockwise, leaving the upper-right quarter open for the arrowhead drawn
    // next.
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    p.setBrush(ink);
    QPainterPath t;
    t.moveTo(8, 1);
    t.lineTo(11.5, 3);
    t.lineTo(8, 5.5);
    t.closeSubpath();
    p.drawPath(t);
}

void drawBookmark(QPainter &p, bool save)
{
    p.setBrush(save ? QColor(0xE0, 0x40, 0x40) : QColor(0x40, 0x80, 0xE0));
    p.setPen(QPen(ink, 1));
    p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(12, 2), QPointF(12, 14), QPointF(8, 10.5),
                             QPointF(4, 14)}));
    if (!save) {
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(6, 6), QPointF(10, 6));
    }
}

void drawFilter(QPainter &p)
{
    p.setBrush(QColor(0x70, 0x90, 0xC0));
    p.setPen(QPen(ink, 1));
    p.drawPolygon(QPolygonF({QPointF(2, 3), QPointF(14, 3), QPointF(9.5, 8.5), QPointF(9.5, 13),
                             QPointF(6.5, 11.5), QPointF(6.5, 8.5)}));
}

// Small glyphs drawn here, so the bar looks the same on every platform.
QIcon glyph(Navigator::Button which)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    // The ranges rely on the enum order: every value up to Last is a move, and Insert through
    // Cancel are edit marks.
    if (which <= Navigator::Last)
        drawMove(p, which);
    else if (which <= Navigator::Cancel)
        drawEditMark(p, which);
    else if (which == Navigator::Refresh)
        drawRefresh(p);
    else if (which == Navigator::SaveBookmark || which == Navigator::GotoBookmark)
        drawBookmark(p, which == Navigator::SaveBookmark);
    else if (which == Navigator::Filter)
        drawFilter(p);
    return QIcon(pm);
}
} // namespace

QString Navigator::hint(Button which)
{
    // Holds one string per enum value in declaration order, so a new button needs its hint at the
    // same place. The value of which must be below ButtonCount.
    static const char *const hints[ButtonCount] = {
        "First record", "Prior page", "Prior record", "Next record", "Next page", "Last record",
        "Insert record", "Delete record", "Edit record", "Post edit", "Cancel edit",
        "Refresh data", "Save Bookmark", "Goto Bookmark", "Filter data"};
    return QString::fromLatin1(hints[which]);
}

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (int i = 0; i < ButtonCount; ++i) {
        const auto which = Button(i);
        auto *b = new QToolButton(this);
        b->setIcon(glyph(which));
        b->setToolTip(hint(which));
        b->setAutoRaise(true);
        // The keyboard reaches the buttons; a click leaves the focus where it was
        // (an editor in another grid keeps what was typed until it is handed over).
        b->setFocusPolicy(Qt::TabFocus);
        b->installEventFilter(this);
        b->setObjectName(QStringLiteral("navigator%1").arg(i));
        // The lambda keeps which by value, so each button reports its own value. Return or Enter
        // in eventFilter reach this same signal through click().
        connect(b, &QToolButton::clicked, this, [this, which] { emit buttonClicked(which); });
        m_buttons[size_t(i)] = b;
        layout->addWidget(b);
        // A 6-pixel gap separates the moves, the edits, refresh with the bookmarks, and the
        // filter.
        if (which == Last || which == Cancel || which == GotoBookmark)
            layout->addSpacing(6);
    }
    m_position = new QLabel(this);
    m_position->setMinimumWidth(80);
    m_position->setAlignment(Qt::AlignCenter);
    m_position->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_position);
    layout->addStretch(1);
    setPosition(0, 0);
}

void Navigator::addTrailingWidget(QWidget *widget)
{
    auto *bar = static_cast<QHBoxLayout *>(layout());
    // The stretch added in the constructor stays the last item, so trailing widgets keep the order
    // in which they were added.
    bar->insertWidget(bar->count() - 1, widget); // before the stretch
}

void Navigator::setPositionVisible(bool visible)
{
    m_position->setVisible(visible);
}

void Navigator::setPosition(int recordIndex, int recordCount)
{
    m_position->setText(QStringLiteral("%1 of %2").arg(recordIndex).arg(recordCount));
}

QString Navigator::positionText() const
{
    return m_position->text();
}

void Navigator::focusFirstButton()
{
    focusNeighbour(-1, 1);
}

void Navigator::focusNeighbour(int from, int step)
{
    for (int i = from + step, n = 0; n < ButtonCount; i += step, ++n) {
        // Wraps both ways: from 0 with step -1, i = -1 gives (-1 + 15) % 15 = 14, the Filter
        // button. After ButtonCount tries with no usable button, the focus stays where it was.
        const int at = (i + ButtonCount) % ButtonCount;
        // isVisibleTo(this) skips buttons the owner hid, even while the bar itself is not shown.
        if (m_buttons[size_t(at)]->isEnabled() && m_buttons[size_t(at)]->isVisibleTo(this)) {
            m_buttons[size_t(at)]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto it = std::find(m_buttons.begin(), m_buttons.end(), watched);
    if (it == m_buttons.end())
        return QWidget::eventFilter(watched, event);
    const int at = int(it - m_buttons.begin());
    const auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped so that keypad arrows and Enter count as plain keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Tab:
        if (mods != Qt::NoModifier)
            break;
        focusNeighbour(at, 1);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Backtab:
        // Shift alone is allowed, since Backtab arrives as Shift+Tab.
        if (mods & ~Qt::ShiftModifier)
            break;
        focusNeighbour(at, -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier)
            break;
        (*it)->click();
        // Returning true consumes the key, so Tab never leaves the bar and Qt's own focus chain
        // does not move.
        return true;
    case Qt::Key_Escape:
    case Qt::Key_F6:
        if (mods != Qt::NoModifier)
            break;
        emit leaveRequested();
        return true;
    default:
        break;
    }
    // Any other key, or one of these with other modifiers, goes on to the button unhandled.
    return QWidget::eventFilter(watched, event);
}
