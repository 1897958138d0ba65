#include "grid/datedelegate.h"

#include "data/datasetmodel.h"
#include "data/error.h"
#include "desktop/desktop.h"
#include "grid/dateedit.h"
#include "grid/typeddate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

QString DateDelegate::editorDateFormat()
{
    return fullYearDateFormat();
}

QWidget *DateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &) const
{
    auto *e = new DateEdit(parent);
    e->setFrame(false);
    connect(e, &QLineEdit::textEdited, context(), [this, e] { userChanged(e); });
    connect(e, &DateEdit::picked, context(), [this, e] { userChanged(e); });
    return e;
}

void DateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // What the user typed stays until it is written or given up.
    if (isTouched(editor))
        return;
    // A null date shows nothing: the editor holds what the cell holds.
    static_cast<DateEdit *>(editor)->setDate(index.data(Qt::EditRole).toDate());
}

bool DateDelegate::acceptable(QWidget *editor) const
{
    const QString text = static_cast<DateEdit *>(editor)->text();
    try {
        readTypedDate(text);
        return true;
    } catch (const Error &e) {
        // Said once per text: leaving the editor after Enter was refused
        // must not say it again.
        if (editor->property("varnokRefused").toString() != text) {
            editor->setProperty("varnokRefused", text);
            // Not from inside the editor's own handlers: a message box
            // there would take the focus from an editor still in use.
            const QString message = e.message();
            QMetaObject::invokeMethod(qApp, [message] { reportError(message); },
                                      Qt::QueuedConnection);
        }
        return false;
    }
}

void DateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    if (!isTouched(editor) || !acceptable(editor))
        return;
    const QDate d = readTypedDate(static_cast<DateEdit *>(editor)->text());
    const Value v = d.isValid() ? Value(d) : Value();
    if (v != index.data(DataSetModel::ValueRole).value<Value>())
        model->setData(index, QVariant::fromValue(v), DataSetModel::ValueRole);
    markTouched(editor, false);
}

bool DateDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool leaves = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                            || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // A refused text keeps the editor open for the user to mend it.
        if (leaves && isTouched(editor) && !acceptable(editor)) {
            static_cast<DateEdit *>(editor)->selectAll();
            return true;
        }
    }
    return CellDelegate::eventFilter(object, event);
}
