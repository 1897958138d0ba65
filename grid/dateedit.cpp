/*
 * A line edit for dates with a drop-down calendar. setDate writes a date in the current locale
 * with the full-year format. The calendar is made on first use; a chosen day goes back through
 * setDate and picked is emitted. It opens at the typed date when readTypedDate accepts it, else at
 * today, and sits below the editor, or above it when the screen has no room below.
 */
#include "grid/dateedit.h"

#include "grid/typeddate.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent)
{
    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), TrailingPosition);
    drop->setToolTip(QStringLiteral("Calendar (F4)"));
    connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);
}

void DateEdit::setDate(const QDate &date)
{
    setText(date.isValid() ? QLocale().toString(date, fullYearDateFormat()) : QString());
}

void DateEdit::showCalendar()
{
    if (!m_calendar) {
        // A child of the editor: the grid keeps the editor open while it shows.
        m_calendar = new QCalendarWidget(this);
        // A popup is its own top-level window and closes on a click outside it.
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate &d) {
            m_calendar->hide();
            setDate(d);
            setFocus();
            emit picked();
        });
        // A single click chooses a day just as activation does.
        connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);
    }
    QDate shown;
    try {
        // readTypedDate throws on text it cannot read, which leaves shown null.
        shown = readTypedDate(text());
    } catch (...) {
        // An unfinished text opens the calendar at today.
    }
    m_calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    m_calendar->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect room = s->availableGeometry();
        // Too little room below the editor puts the calendar's bottom at the editor's top instead.
        if (at.y() + m_calendar->height() > room.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_calendar->height());
        // Keeps the calendar inside the screen's width; qMax stops the upper bound falling below
        // the left edge when the calendar is wider than the screen.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - m_calendar->width())));
    }
    m_calendar->move(at);
    m_calendar->show();
    m_calendar->setFocus();
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    // These keys open the calendar and are not passed to the line edit.
    if (event->key() == Qt::Key_F4
        || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
