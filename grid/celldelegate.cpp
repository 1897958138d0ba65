/*
 * Gives the grid's cell delegates shared behaviour. Enter in an editor commits and moves to the
 * next item. A property on each editor records whether the user changed it, and userChanged emits
 * editStarted once per editor. Text is written only when it differs, with empty text written as
 * null. When the PresentationModel's find needle is set for the cell's column, paint draws the
 * cell without its text and then draws the text with the hits highlighted. Tooltips show why a
 * value could not be read, or show a text that is wider than its area.
 */
#include "grid/celldelegate.h"

#include "grid/presentationmodel.h"
#include "grid/stylesheet.h"
#include "grid/textfold.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHelpEvent>
#include <QToolTip>
#include <QValidator>
#include <QWidget>

namespace {
class CharacterLimit : public QValidator
{
public:
    CharacterLimit(qsizetype limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    // There is no Intermediate state: input over the limit is Invalid, so the line edit refuses
    // the keystroke or paste that would exceed it.
    State validate(QString &input, int &) const override
    {
        return characterCount(input) <= m_limit ? Acceptable : Invalid;
    }

private:
    qsizetype m_limit;
};

// Where the style lays out an item's text.
QRect textArea(const QStyleOptionViewItem &opt)
{
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The area is narrowed by the focus-frame margin plus one pixel on each side; helpEvent's
    // width test and paint's layout both use it, so the two agree.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
        .adjusted(margin, 0, -margin, 0);
}

// The text over the cell, with the find's hits marked in it.
void paintMarkedText(QPainter *painter, const QStyleOptionViewItem &opt, const QRect &textRect,
                     const QString &text, const QList<QPair<int, int>> &hits,
                     const GridStyleSheet *sheet)
{
    const QFontMetrics fm(opt.font);
    const QString shown = fm.elidedText(text, opt.textElideMode, textRect.width());
    // Characters of text that show; an elided tail ends in "…".
    const int visible = shown == text ? int(text.size()) : int(shown.size()) - 1;
    const int width = fm.horizontalAdvance(shown);
    // The left edge follows the alignment so that the marks fall on the glyphs drawText places;
    // right-aligned text starts at right() + 1 - width.
    const int left = (opt.displayAlignment & Qt::AlignRight) ? textRect.right() + 1 - width
                     : (opt.displayAlignment & Qt::AlignHCenter)
                         ? textRect.left() + (textRect.width() - width) / 2
                         : textRect.left();
    // These colours are used when the style sheet gives no find colours or there is no sheet.
    const QColor mark = sheet && sheet->incSearch.background ? *sheet->incSearch.background
                                                              : QColor(0xFE, 0xD5, 0x47);
    const QColor markText = sheet && sheet->incSearch.textColor ? *sheet->incSearch.textColor
                                                                 : QColor(Qt::black);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                          : QPalette::Inactive;
    painter->save();
    // Clipping to the cell keeps marks from spilling into the neighbouring cells.
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, shown);
    for (const auto &[start, length] : hits) {
        // Stopping at the first hit past the visible characters takes the hits as ordered by
        // start.
        if (start >= visible)
            break;
        const int end = qMin(start + length, visible);
        const QString part = shown.mid(start, end - start);
        const int x = left + fm.horizontalAdvance(shown.left(start));
        // The mark is one font height tall and centred vertically in the text area, matching the
        // vertical centring of the drawn text.
        const QRect r(x, textRect.top() + (textRect.height() - fm.height()) / 2,
                      fm.horizontalAdvance(part), fm.height());
        painter->fillRect(r, mark);
        // The mark's text is drawn again over its fill in the mark colour; restore() undoes the
        // pen change.
        painter->setPen(markText);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
    }
    painter->restore();
}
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
        // Shift+Enter and Ctrl+Enter go on to the base filter.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            // The value is committed before the close so that it is written before the view moves
            // on.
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
    // Equal text writes nothing, so leaving an untouched editor starts no edit.
    if (text == index.data(Qt::EditRole).toString())
        return;
    model->setData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
}

void CellDelegate::limitLength(QLineEdit *edit, const FieldDef &field)
{
    // Only text fields with a positive size are limited; the validator belongs to the edit and
    // goes with it.
    if (field.kind == FieldKind::Text && field.size > 0)
        edit->setValidator(new CharacterLimit(field.size, edit));
}

void CellDelegate::userChanged(QWidget *editor) const
{
    markTouched(editor);
    // The flag lives on the editor, so each new editor announces itself once; const_cast is needed
    // because a signal cannot be emitted from a const method.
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
    // For example, a 13-pixel font gives 19, so the row is raised to 20.
    s.setHeight(qMax(s.height(), qMax(option.fontMetrics.height() + 6, 20)));
    return s;
}

bool CellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A value that could not be read says why (what the server sent, as what).
    const QString why = index.data(Qt::ToolTipRole).toString();
    if (!why.isEmpty()) {
        QToolTip::showText(event->globalPos(), why, view->viewport(), option.rect);
        return true;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Both branches return true; hiding otherwise keeps another cell's tooltip from lingering.
    if (!opt.text.isEmpty() && QFontMetrics(opt.font).horizontalAdvance(opt.text) > textArea(opt).width())
        QToolTip::showText(event->globalPos(), opt.text, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PresentationModel *>(index.model());
    const QString needle = model ? model->settings().findNeedle : QString();
    // When the model is not a PresentationModel the needle is empty, so model is never
    // dereferenced while null.
    if (needle.isEmpty() || !model->settings().findColumns.contains(index.column())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QList<QPair<int, int>> hits = findOccurrences(opt.text, needle);
    if (hits.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell without its text, then the marks, then the text over them,
    // laid out as the style lays out item text.
    const QRect textRect = textArea(opt);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // styleSheetData may be null; paintMarkedText then uses its default colours.
    paintMarkedText(painter, opt, textRect, text, hits, model->styleSheetData());
}
