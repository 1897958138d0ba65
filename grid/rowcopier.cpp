/*
 * Builds the clipboard form of grid rows: one pass over the columns writes the header line, then
 * one pass per row writes its cells, each cell's text going into tab-separated text and an HTML
 * table side by side. Cell texts come from the data set's values through CellText, in its
 * clipboard form.
 */
#include "grid/rowcopier.h"

#include "data/dataset.h"
#include "grid/celltext.h"

#include <QMimeData>

namespace {
QString htmlEscaped(const QString &text)
{
    // Escaping comes first, so the inserted <br> tags are not escaped themselves.
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

// One line per row and one cell per tab: breaks and tabs inside a text
// read as spaces.
QString tsvCell(QString text)
{
    // A CR LF pair becomes a single space before the remaining CR, LF and tab characters are each
    // replaced, so a two-character line break does not leave two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}
} // namespace

QString RowCopier::cellText(const CellText &texts, int sourceRow, int column) const
{
    // No data set, or a column outside its fields, gives an empty cell rather than failing.
    if (!m_dataSet || column < 0 || column >= m_dataSet->fields().count())
        return {};
    const FieldKind kind = m_dataSet->fields().at(column).kind;
    // A document shows as an icon: its bytes are not read for a text it has not.
    if (kind == FieldKind::Bytes)
        return {};
    return texts.text(m_dataSet->value(sourceRow, column), kind);
}

QMimeData *RowCopier::mimeData(const QList<GridColumn> &columns, const QList<int> &sourceRows) const
{
    // One CellText serves every cell of the copy.
    const CellText texts(CellText::Target::Clipboard);
    QString text;
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>\n<tr>");
    QStringList cells;
    for (const GridColumn &c : columns) {
        cells << tsvCell(c.header);
        html += QStringLiteral("<th>") + htmlEscaped(c.header) + QStringLiteral("</th>");
    }
    // Every line, the header and each row alike, ends with '\n', including the last.
    text += cells.join(u'\t') + u'\n';
    html += QStringLiteral("</tr>\n");
    for (int r : sourceRows) {
        cells.clear();
        html += QStringLiteral("<tr>");
        for (const GridColumn &c : columns) {
            const QString shown = cellText(texts, r, c.modelColumn);
            cells << tsvCell(shown);
            html += QStringLiteral("<td>") + htmlEscaped(shown) + QStringLiteral("</td>");
        }
        text += cells.join(u'\t') + u'\n';
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table></body></html>");
    // The QMimeData is created here and returned; nothing here deletes it, so ownership passes to
    // the caller.
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setHtml(html);
    return mime;
}
