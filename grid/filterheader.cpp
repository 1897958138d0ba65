/*
 * Draws a horizontal header in the style sheet's colours and, while the filter row is on, keeps
 * one line editor per logical column in a strip below the labels, reserved as the viewport's
 * bottom margin. Section resizes, moves and count changes re-place the editors, and a caption
 * covers the strip while every editor is empty and unfocused; a click on it focuses the editor
 * under the click. Editor text, Enter and Escape or Down leave the header as signals. A left drag
 * pulled above the header starts a column drag tagged with the owner pointer, and only drags
 * started in the same owner's group-by box are taken back as drops.
 */
#include "grid/filterheader.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <algorithm>
#include <QStyle>
#include <QToolTip>

#include "grid/stylesheet.h"
#include "grid/stylesheets.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// Payloads under this type are three colon-separated fields: the owner pointer as a number, h or g
// for the side the drag started on, and the logical column.
const char *const FilterHeader::columnMimeType = "application/x-varnok-grid-column";

FilterHeader::FilterHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    // Section -1 starts the header with no column sorted.
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both the viewport and the header accept drops, so columns dragged back from the group-by box
    // reach dropEvent.
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::adjustEditors);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::adjustEditors);
    // Editors are added or deleted before they are placed; placing first would leave new editors
    // unpositioned.
    connect(this, &QHeaderView::sectionCountChanged, this, [this] {
        syncEditorCount();
        adjustEditors();
    });

    // The caption lies over the filter strip and starts hidden; updateCaption decides when it
    // shows, and its event filter turns a press into focusing an editor.
    m_caption = new QLabel(tr("Click here to define a filter"), this);
    m_caption->setAutoFillBackground(true);
    m_caption->setIndent(6);
    m_caption->setCursor(Qt::IBeamCursor);
    m_caption->setToolTip(filterToolTip());
    m_caption->installEventFilter(this);
    m_caption->hide();
}

int FilterHeader::editorHeight() const
{
    // One line of the header's font plus 8 pixels; a 16-pixel line gives a 24-pixel strip.
    return fontMetrics().height() + 8;
}

QSize FilterHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // The strip is added under the labels' height so layouts give the header room for both.
    if (m_filterRowVisible)
        s.setHeight(s.height() + editorHeight());
    return s;
}

void FilterHeader::setFilterRowVisible(bool visible)
{
    // Hiding the row deletes every editor (the wanted count becomes 0), so texts typed in it are
    // gone when it shows again.
    if (m_filterRowVisible == visible)
        return;
    m_filterRowVisible = visible;
    syncEditorCount();
    updateGeometries();
    adjustEditors();
}

void FilterHeader::applyFilterStyle(QLineEdit *editor) const
{
    // Typed conditions read like cell text, not like the bold labels.
    if (m_sheet && (m_sheet->filterBox.font || m_sheet->content.font))
        editor->setFont(displayFont(m_sheet->filterBox.font.value_or(*m_sheet->content.font)));
    // A line edit paints its field with Base and its text with Text; a role the sheet leaves unset
    // keeps the editor's current colour.
    QPalette pal = editor->palette();
    if (m_sheet && m_sheet->filterBox.background)
        pal.setColor(QPalette::Base, *m_sheet->filterBox.background);
    if (m_sheet && m_sheet->filterBox.textColor)
        pal.setColor(QPalette::Text, *m_sheet->filterBox.textColor);
    editor->setPalette(pal);
}

void FilterHeader::setStyleSheetData(const GridStyleSheet *sheet)
{
    // Only the pointer is kept; paintSection and editors created later read the sheet through it.
    m_sheet = sheet;
    for (QLineEdit *e : m_editors)
        applyFilterStyle(e);
    // The caption is a label, which paints with Window and WindowText rather than Base and Text.
    QPalette pal = m_caption->palette();
    if (sheet && sheet->filterBox.background)
        pal.setColor(QPalette::Window, *sheet->filterBox.background);
    if (sheet && sheet->filterBox.textColor)
        pal.setColor(QPalette::WindowText, *sheet->filterBox.textColor);
    m_caption->setPalette(pal);
    if (sheet && (sheet->filterBox.font || sheet->content.font))
        m_caption->setFont(displayFont(sheet->filterBox.font.value_or(*sheet->content.font)));
    if (sheet && sheet->header.font)
        setFont(displayFont(*sheet->header.font));
    // The bar right of the last column takes the grid's background.
    QPalette hp = palette();
    if (sheet && sheet->background.background) {
        hp.setColor(QPalette::Window, *sheet->background.background);
        hp.setColor(QPalette::Base, *sheet->background.background);
        hp.setColor(QPalette::Button, *sheet->background.background);
    }
    setPalette(hp);
    setAutoFillBackground(true);
    // A new header font changes the label and strip heights, so the margin and the editors are
    // laid out again.
    updateGeometries();
    viewport()->update();
}

bool FilterHeader::viewportEvent(QEvent *event)
{
    // Only tooltip events with a model are handled here; everything else goes to the base class.
    if (event->type() != QEvent::ToolTip || !model())
        return QHeaderView::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    // Past the last section logicalIndexAt gives -1, which leaves the text empty and hides any
    // tooltip.
    const int section = logicalIndexAt(help->pos());
    const QString text = section < 0 ? QString()
                                     : model()->headerData(section, orientation()).toString();
    // The caption's room: the section less the style's margins and sort mark.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // A 120-pixel section with a 4-pixel margin and a 12-pixel sort mark leaves 120 - 8 - 12 = 100
    // pixels.
    const int room = section < 0 ? 0 : sectionSize(section) - 2 * margin
                                          - (sortIndicatorSection() == section
                                                 ? style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this)
                                                 : 0);
    // The tooltip appears only when the label is wider than its room, that is, when it would be
    // cut off.
    if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room)
        QToolTip::showText(help->globalPos(), text, this);
    else
        QToolTip::hideText();
    // The event is consumed either way, so the base class shows no tooltip of its own.
    return true;
}

QString FilterHeader::filterToolTip()
{
    // The filter row keeps whole values unless asked otherwise; say how.
    return QStringLiteral(
        "Raman randurile a caror valoare este exact textul scris (literele mari si mici nu conteaza).\n"
        "% tine locul oricator caractere, _ al unui singur caracter:\n"
        "Cluj% gaseste Cluj si Cluj-Napoca; %Napoca% gaseste orice valoare care contine Napoca.\n"
        "Din randuri, Ctrl+Shift+F duce la filtrul coloanei curente; Enter aplica filtrul si "
        "revine la randuri, Escape revine la randuri.");
}

void FilterHeader::syncEditorCount()
{
    // One editor per section while the row is visible, indexed by logical column; none while it is
    // hidden.
    const size_t wanted = m_filterRowVisible ? size_t(count()) : 0;
    while (m_editors.size() > wanted) {
        // Excess editors are deleted from the end, so the remaining ones keep their column and
        // their text.
        delete m_editors.back();
        m_editors.pop_back();
    }
    while (m_editors.size() < wanted) {
        // The editor's position in the vector is its column, captured by the lambda so
        // filterChanged reports the logical column.
        const int column = int(m_editors.size());
        auto *e = new QLineEdit(this);
        e->setFrame(false);
        e->setObjectName(QStringLiteral("filter%1").arg(column));
        e->setToolTip(filterToolTip());
        applyFilterStyle(e);
        // The header filters each editor's events for Enter, Escape, Down and focus changes.
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this, column](const QString &text) {
            updateCaption();
            emit filterChanged(column, text);
        });
        m_editors.push_back(e);
    }
    updateCaption();
}

void FilterHeader::setFilterText(int column, const QString &text)
{
    // Columns without an editor, which is every column while the row is hidden, are ignored.
    if (QLineEdit *e = filterEditor(column))
        e->setText(text);
}

QLineEdit *FilterHeader::filterEditor(int column) const
{
    return column >= 0 && size_t(column) < m_editors.size() ? m_editors[size_t(column)] : nullptr;
}

bool FilterHeader::isFilterCaptionShown() const
{
    return m_filterRowVisible && !m_caption->isHidden();
}

void FilterHeader::updateCaption()
{
    // The caption shows only while the row is visible and no editor holds text or the focus.
    bool show = m_filterRowVisible;
    for (QLineEdit *e : m_editors)
        if (!e->text().isEmpty() || e->hasFocus())
            show = false;
    m_caption->setVisible(show);
    // Raised so it covers the editors that adjustEditors has just shown.
    if (show)
        m_caption->raise();
}

void FilterHeader::updateGeometries()
{
    // The strip is reserved as a bottom viewport margin, so the labels stay above it and the
    // editors fill the freed area.
    setViewportMargins(0, 0, 0, m_filterRowVisible ? editorHeight() : 0);
    QHeaderView::updateGeometries();
    adjustEditors();
}

void FilterHeader::adjustEditors()
{
    if (!m_filterRowVisible)
        return;
    const int h = editorHeight();
    // The editors sit on the header's bottom edge, as tall as the strip.
    const int y = height() - h;
    for (size_t i = 0; i < m_editors.size(); ++i) {
        QLineEdit *e = m_editors[i];
        // Editors are indexed by logical column, and sectionViewportPosition follows moved
        // sections and horizontal scrolling.
        const int logical = int(i);
        if (isSectionHidden(logical)) {
            e->hide();
            continue;
        }
        // One pixel less in width and height leaves a line between neighbouring cells and under
        // the strip.
        e->setGeometry(sectionViewportPosition(logical), y, sectionSize(logical) - 1, h - 1);
        e->show();
    }
    m_caption->setGeometry(0, y, width(), h - 1);
    updateCaption();
}

bool FilterHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_caption && event->type() == QEvent::MouseButtonPress) {
        // Opens the editor of the column under the click.
        const auto *me = static_cast<QMouseEvent *>(event);
        // Only x is used: the caption lies below the labels, so its column is found by horizontal
        // position alone.
        int logical = logicalIndexAt(me->position().toPoint().x());
        // A press past the last section falls back to the leftmost shown column, visual index 0.
        if (logical < 0 && count() > 0)
            logical = logicalIndex(0);
        if (QLineEdit *e = filterEditor(logical)) {
            m_caption->hide();
            e->setFocus(Qt::MouseFocusReason);
        }
        // The press is consumed even when no editor is found.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto it = std::find(m_editors.begin(), m_editors.end(), watched);
        // The keypad modifier is masked off so Enter on the numeric keypad counts as plain.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Keys with other modifiers, and key presses on objects other than the editors, go on to
        // the base filter.
        if (it != m_editors.end() && plain) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit filterConfirmed(int(it - m_editors.begin()));
                return true;
            }
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Down) {
                emit filterLeft();
                return true;
            }
        }
    }
    // Focus entering or leaving an editor can change whether the caption shows.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        updateCaption();
    return QHeaderView::eventFilter(watched, event);
}

void FilterHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Without a header background in the sheet, the style paints the section as usual.
    if (!m_sheet || !m_sheet->header.background) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const GridStyle &s = m_sheet->header;
    const QColor bg = *s.background;
    painter->save();
    painter->fillRect(rect, bg);
    // A lighter left edge and darker right and bottom edges give each section a raised look.
    painter->setPen(bg.lighter(135));
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(bg.darker(150));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // Text and sort arrow fall back to white when the sheet sets no text colour.
    painter->setPen(s.textColor.value_or(Qt::white));
    if (s.font)
        painter->setFont(displayFont(*s.font));
    QRect textRect = rect.adjusted(4, 0, -4, 0);
    // The arrow is centred 9 pixels left of the right edge, pointing up for ascending and down for
    // descending, and the text then stops 16 pixels short of that edge.
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        const int cx = rect.right() - 9, cy = rect.center().y();
        QPainterPath arrow;
        if (sortIndicatorOrder() == Qt::AscendingOrder) {
            arrow.moveTo(cx - 4, cy + 2);
            arrow.lineTo(cx + 4, cy + 2);
            arrow.lineTo(cx, cy - 3);
        } else {
            arrow.moveTo(cx - 4, cy - 2);
            arrow.lineTo(cx + 4, cy - 2);
            arrow.lineTo(cx, cy + 3);
        }
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, s.textColor.value_or(Qt::white));
        textRect.setRight(rect.right() - 16);
    }
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString()
                                 : QString();
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void FilterHeader::mousePressEvent(QMouseEvent *event)
{
    // Every press clears the drag candidate; only a left press away from a resize handle (split
    // cursor) records one, so resizing never starts a group drag.
    m_pressSection = -1;
    if (event->button() == Qt::LeftButton && viewport()->cursor().shape() != Qt::SplitHCursor) {
        m_pressSection = logicalIndexAt(event->position().toPoint());
        m_pressPos = event->position().toPoint();
    }
    QHeaderView::mousePressEvent(event);
}

void FilterHeader::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A group drag needs the feature on, a recorded press, the left button still held, the pointer
    // more than 4 pixels above the header and at least the platform's drag distance moved.
    if (m_groupDrag && m_pressSection >= 0 && (event->buttons() & Qt::LeftButton) && pos.y() < -4
        && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int section = m_pressSection;
        // Cleared first so further moves in the same press cannot start a second drag.
        m_pressSection = -1;
        // End the header's own press (far from any section, so that it
        // neither sorts nor moves anything), then hand the column over.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-10000, -10000),
                            event->globalPosition(), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        auto *mime = new QMimeData;
        // An owner numbered 1234 dragging logical column 3 carries 1234:h:3.
        mime->setData(QString::fromLatin1(columnMimeType),
                      QByteArray::number(quintptr(m_owner)) + ":h:"
                          + QByteArray::number(section));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        // The pixmap covers the section's label area only, not the filter strip.
        const QRect r(sectionViewportPosition(section), 0, sectionSize(section),
                      QHeaderView::sizeHint().height());
        drag->setPixmap(viewport()->grab(r));
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void FilterHeader::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressSection = -1;
    QHeaderView::mouseReleaseEvent(event);
}

namespace {
// Columns coming back from the group-by box of the same grid.
int droppedColumn(const QMimeData *mime, const void *owner)
{
    // Missing or malformed payloads, other owners, and drags not tagged g (this header's own h
    // drags included) give -1.
    const QByteArray data = mime->data(QString::fromLatin1(FilterHeader::columnMimeType));
    const QList<QByteArray> parts = data.split(':');
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(owner) || parts[1] != "g")
        return -1;
    return parts[2].toInt();
}
} // namespace

void FilterHeader::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting on enter and on every move keeps the drop cursor over the header; other drags are
    // refused.
    if (droppedColumn(event->mimeData(), m_owner) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilterHeader::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedColumn(event->mimeData(), m_owner) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilterHeader::dropEvent(QDropEvent *event)
{
    const int column = droppedColumn(event->mimeData(), m_owner);
    if (column < 0)
        return;
    event->acceptProposedAction();
    // The header itself changes nothing; whoever listens ungroups the column.
    emit ungroupDropped(column);
}
