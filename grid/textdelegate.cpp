/*
 * Edits a cell's text in a frameless line edit capped at the field's length, right-aligned for
 * integer and float kinds.
 */
#include "grid/textdelegate.h"

#include <QLineEdit>

QWidget *TextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &) const
{
    auto *e = new QLineEdit(parent);
    e->setFrame(false);
    limitLength(e, m_field);
    // textEdited fires for typing only, not for setText, so loading a value reports no change.
    connect(e, &QLineEdit::textEdited, context(), [this, e] { userChanged(e); });
    if (m_field.kind == FieldKind::Integer || m_field.kind == FieldKind::BigInt
        || m_field.kind == FieldKind::Float)
        e->setAlignment(Qt::AlignRight);
    return e;
}

void TextDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *e = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // Skipped when equal, so a refresh keeps the cursor.
    if (e->text() != text)
        e->setText(text);
}

void TextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                const QModelIndex &index) const
{
    writeTextIfChanged(model, index, static_cast<QLineEdit *>(editor)->text());
}
