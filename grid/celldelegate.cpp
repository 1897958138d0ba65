#include "grid/celldelegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

namespace {
class CharacterLimit : public QValidator
{
public:
    CharacterLimit(qsizetype limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString &input, int &) const override
    {
        return characterCount(input) <= m_limit ? Acceptable : Invalid;
    }

private:
    qsizetype m_limit;
};
} // namespace

CellDelegate::CellDelegate(const FieldDef &field, QObject *parent)
    : QStyledItemDelegate(parent), m_field(field)
{
}

bool CellDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void CellDelegate::writeTextIfChanged(QAbstractItemModel *model, const QModelIndex &index,
                                      const QString &text)
{
    if (text == index.data(Qt::EditRole).toString())
        return;
    model->setData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
}

void CellDelegate::limitLength(QLineEdit *edit, const FieldDef &field)
{
    if (field.kind == FieldKind::Text && field.size > 0)
        edit->setValidator(new CharacterLimit(field.size, edit));
}

void CellDelegate::userChanged(QWidget *editor) const
{
    markTouched(editor);
    if (editor->property("varnokAnnounced").toBool())
        return;
    editor->setProperty("varnokAnnounced", true);
    emit const_cast<CellDelegate *>(this)->editStarted(editor);
}

void CellDelegate::markTouched(QWidget *editor, bool touched)
{
    editor->setProperty("varnokTouched", touched);
}

bool CellDelegate::isTouched(const QWidget *editor)
{
    return editor->property("varnokTouched").toBool();
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(qMax(s.height(), qMax(option.fontMetrics.height() + 6, 20)));
    return s;
}
