/*
 * Edits a timestamp cell to the second in a calendar date-time editor, and writes back only what
 * the user touched.
 */
#include "grid/timestampdelegate.h"

#include "data/datasetmodel.h"
#include "grid/datedelegate.h"

#include <QDateTimeEdit>
#include <QSignalBlocker>

QWidget *TimestampDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &) const
{
    auto *e = new QDateTimeEdit(parent);
    e->setCalendarPopup(true);
    e->setDisplayFormat(DateDelegate::editorDateFormat() + QStringLiteral(" HH:mm:ss"));
    e->setTimeSpec(Qt::LocalTime);
    e->setFrame(false);
    connect(e, &QDateTimeEdit::dateTimeChanged, context(), [this, e] { userChanged(e); });
    return e;
}

void TimestampDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *e = static_cast<QDateTimeEdit *>(editor);
    const Value v = index.data(DataSetModel::ValueRole).value<Value>();
    const QSignalBlocker quiet(e); // not a change of the user's
    if (v.is<Timestamp>()) {
        const Timestamp &t = v.get<Timestamp>();
        e->setDateTime(QDateTime(t.date(), t.time()));
    } else {
        // A value that is not a timestamp opens the editor on today at midnight.
        e->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    }
    // Loading leaves the editor untouched, so setModelData writes nothing unless the user then
    // changes it.
    markTouched(e, false);
}

void TimestampDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    if (!isTouched(editor))
        return;
    const QDateTime dt = static_cast<QDateTimeEdit *>(editor)->dateTime();
    const Value old = index.data(DataSetModel::ValueRole).value<Value>();
    // For example, a stored 5,250,000 usecs and an edited 5,000,000 both give second 5, so the
    // stored value keeps its fraction.
    const Timestamp t = Timestamp::fromParts(dt.date(), dt.time());
    // Seconds are what the editor shows; an unchanged second keeps the fraction.
    if (old.is<Timestamp>() && old.get<Timestamp>().usecs / 1000000 == t.usecs / 1000000)
        return;
    model->setData(index, QVariant::fromValue(Value(t)), DataSetModel::ValueRole);
    // Cleared after writing, so a second commit from the same editor writes nothing more.
    markTouched(editor, false);
}
