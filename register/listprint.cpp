/*
 * Prints or writes as PDF the grid's rows as they are presented, group captions and data rows
 * alike, page after page. The constructor flattens the presentation model once into a list of
 * lines and the heading; paint then measures a Sheet for the printer, works out the page count and
 * hands each page to paintPage, which draws the heading (first page only), the header row, that
 * page's share of lines and the footer. writePdf paints into a ".part" file beside the target and
 * renames it into place only after painting succeeds. printGridList picks between that and a print
 * preview.
 */
#include "register/listprint.h"

#include "data/dataset.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/celltext.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTreeView>
#include <functional>

namespace {
// Sizes in the grid's own pixels; the page scales them to its width.
constexpr int indentWidth = 16; // per group level, as the export's indent column
constexpr int rowHeight = 18;
constexpr int headerHeight = 22;
constexpr int headingLine = 18;
constexpr int footerHeight = 22;
constexpr int fontPixels = 12; // Segoe UI 9 pt on a 96 dpi screen

const QColor headerFill(0xD9, 0xEA, 0xF7);
const QColor groupFill(0xF1, 0xEF, 0xE2);
const QColor ruleColor(0xB0, 0xB0, 0xB0);

bool isNumber(FieldKind kind)
{
    return kind == FieldKind::Integer || kind == FieldKind::BigInt || kind == FieldKind::Float;
}

// Tabs and line breaks become spaces so that every cell and caption prints on a single line, which
// the elision then cuts to the cell's width.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return text;
}

// Gives an empty name, not a crash, for a column outside the data set's fields or when there is no
// data set.
QString columnName(const GridView &grid, int column)
{
    const DataSet *ds = grid.dataSet();
    return ds && column >= 0 && column < ds->fields().count() ? ds->fields().at(column).name : QString();
}
} // namespace

// Joins three kinds of filter with "; ": each column's filter row text, the conditions chained by
// their own "sau"/"si", and the find text. Grouped columns are added after the filter sentence.
QString ListPrint::filterText(const GridView &grid)
{
    QStringList parts;
    const PresentationModel *m = grid.presentationModel();
    const DataSet *ds = grid.dataSet();
    for (int c = 0; ds && c < ds->fields().count(); ++c)
        if (!m->filterRowText(c).isEmpty())
            parts << QStringLiteral("%1 = \"%2\"").arg(ds->fields().at(c).name, m->filterRowText(c));
    QString conditions;
    for (const FilterCondition &c : m->conditions()) {
        if (!conditions.isEmpty())
            conditions += c.orWithPrevious ? QStringLiteral(" sau ") : QStringLiteral(" si ");
        conditions += columnName(grid, c.column) + u' ' + filterOpText(c.op);
        // The null tests take no operand, so none is quoted after them.
        if (c.op != FilterOp::IsNull && c.op != FilterOp::IsNotNull)
            conditions += QStringLiteral(" \"%1\"").arg(c.operand);
    }
    if (!conditions.isEmpty())
        parts << conditions;
    if (!m->findText().isEmpty())
        parts << QStringLiteral("cautare \"%1\"").arg(m->findText());
    QString text = QStringLiteral("Filtru: ")
                   + (parts.isEmpty() ? QStringLiteral("niciunul") : parts.join(QStringLiteral("; ")));
    const QStringList grouped = grid.grouping()->groupedColumns();
    if (!grouped.isEmpty())
        text += QStringLiteral(". Grupat dupa: ") + grouped.join(QStringLiteral(", "));
    return text;
}

ListPrint::ListPrint(GridView &grid) : m_grid(grid)
{
    // Every group open, as the export writes them (they stay open on screen).
    if (grid.grouping()->groupLevels() > 0)
        grid.grouping()->expandAll();
    PresentationModel *m = grid.presentationModel();
    const int levels = grid.grouping()->groupLevels();
    // A std::function rather than a bare lambda, because the walk calls itself for each group
    // row's children; it runs in presentation order, so lines come out in the order the grid shows
    // them.
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int level) {
        const int rows = m->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (m->isGroupRow(i)) {
                m_lines.push_back({level, -1, i.data().toString()});
                walk(i, level + 1);
            } else {
                // A data row's level is the full number of group levels, so in the print it sits
                // to the right of every group caption.
                m_lines.push_back({levels, m->sourceRow(i), {}});
            }
        }
    };
    walk({}, 0);
    const DataSet *ds = grid.dataSet();
    // The second count is all rows of the data set; an inactive or missing data set counts as 0.
    const int total = ds && ds->isActive() ? ds->rowCount() : 0;
    m_heading << QStringLiteral("Garantii") << filterText(grid)
              << QStringLiteral("Randuri: %1 din %2. Tiparit la %3")
                     .arg(m->presentedRowCount())
                     .arg(total)
                     .arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

// Static, so it can also be passed as writePdf's setUp; writePdf sets the PDF output format after
// calling it.
void ListPrint::setUp(QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Garantii"));
    printer.setCreator(QStringLiteral("Varnok"));
}

// What every page is drawn with: the columns, the scale and the fonts.
struct ListPrint::Sheet
{
    QPainter p;
    QList<GridColumn> columns;
    const DataSet *ds = nullptr;
    int indent = 0; // room for the group levels
    // Starts at 1 and measure keeps it at least 1, so the scale never divides by zero when no
    // columns are visible.
    int width = 1;  // of a row, in the grid's pixels
    qreal scale = 1;
    int pageWidth = 0, pageHeight = 0;
    int firstRows = 1, otherRows = 1; // rows on the first page and on the others
    QFont font, bold, title;
    CellText texts{CellText::Target::Clipboard};
};

void ListPrint::measure(Sheet &s, QPrinter &printer) const
{
    s.columns = m_grid.visibleColumns();
    s.ds = m_grid.dataSet();
    s.indent = m_grid.grouping()->groupLevels() * indentWidth;
    int width = s.indent;
    for (const GridColumn &c : s.columns)
        width += c.width;
    // Row width is the group indent plus every visible column's width on screen.
    s.width = qMax(width, 1);

    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // To the page's width, never larger than the grid on screen.
    s.scale = qMin(qreal(page.width()) / s.width, printer.resolution() / 96.0);
    s.pageWidth = int(page.width() / s.scale);
    s.pageHeight = int(page.height() / s.scale);
    const int headingHeight = int(m_heading.size()) * headingLine + 6;
    // E.g. three heading lines take 3*18+6 = 60; on a page 500 units high the first page holds
    // (500-60-22-22)/18 = 22 rows. At least one row fits per page even when the page is tiny.
    s.firstRows = qMax(1, (s.pageHeight - headingHeight - headerHeight - footerHeight) / rowHeight);
    s.otherRows = qMax(1, (s.pageHeight - headerHeight - footerHeight) / rowHeight);

    s.font = m_grid.font();
    s.font.setPixelSize(fontPixels);
    s.bold = s.font;
    s.bold.setBold(true);
    s.title = s.bold;
    s.title.setPixelSize(fontPixels + 4);
}

void ListPrint::paint(QPrinter &printer)
{
    Sheet s;
    measure(s, printer);
    const int lines = int(m_lines.size());
    // First page, then enough further pages rounded up: 100 lines with 30 on the first and 35 on
    // the others give 1 + (70+34)/35 = 3 pages.
    m_pages = 1 + (lines > s.firstRows ? (lines - s.firstRows + s.otherRows - 1) / s.otherRows : 0);

    // Begin fails for an unusable printer or an unwritable output file; the message names the file
    // when there is one.
    if (!s.p.begin(&printer))
        throw Error(printer.outputFileName().isEmpty()
                        ? QStringLiteral("Imprimanta nu poate fi folosita.")
                        : QStringLiteral("Fisierul \"%1\" nu poate fi scris.")
                              .arg(QDir::toNativeSeparators(printer.outputFileName())));
    Wait wait(QStringLiteral("Se pregateste tiparirea\u2026"));
    int line = 0;
    for (int pageNo = 0; pageNo < m_pages; ++pageNo) {
        wait.setProgress(pageNo, m_pages);
        // Checked once before each page: stopping ends the painter and aborts the printer before
        // the quiet Error leaves, so nothing more is sent.
        if (!wait.poll()) {
            s.p.end();
            printer.abort();
            throw Error(QStringLiteral("Tiparirea a fost oprita.")).setQuiet(true);
        }
        if (pageNo > 0)
            printer.newPage();
        // The line index is passed by reference and advanced there, so each page starts where the
        // previous one ended.
        paintPage(s, pageNo, line);
    }
    s.p.end();
}

void ListPrint::paintPage(Sheet &s, int pageNo, int &line) const
{
    QPainter &p = s.p;
    // The painter lives across pages, so the transform is reset before scaling; otherwise the
    // scale would compound page after page.
    p.resetTransform();
    p.scale(s.scale, s.scale);
    int y = 0;
    if (pageNo == 0) {
        for (int i = 0; i < m_heading.size(); ++i) {
            p.setFont(i == 0 ? s.title : s.font);
            p.setPen(Qt::black);
            p.drawText(QRect(0, y, s.pageWidth, headingLine), Qt::AlignLeft | Qt::AlignVCenter, m_heading[i]);
            y += headingLine;
        }
        y += 6;
    }
    // The header row, on every page.
    p.setFont(s.bold);
    int x = s.indent;
    for (const GridColumn &c : s.columns) {
        const QRect cell(x, y, c.width, headerHeight);
        p.fillRect(cell, headerFill);
        p.setPen(ruleColor);
        p.drawRect(cell);
        p.setPen(Qt::black);
        p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(c.header, Qt::ElideRight, c.width - 6));
        x += c.width;
    }
    y += headerHeight;

    // Stops early on the last page when the lines run out, leaving the rest of the page blank
    // above the footer.
    const int rows = pageNo == 0 ? s.firstRows : s.otherRows;
    for (int n = 0; n < rows && line < int(m_lines.size()); ++n, ++line, y += rowHeight) {
        const Line &l = m_lines[size_t(line)];
        // Group captions carry sourceRow -1; anything else is a data set row.
        if (l.sourceRow < 0)
            paintGroupLine(s, l, y);
        else
            paintRow(s, l.sourceRow, y);
    }
    p.setFont(s.font);
    p.setPen(Qt::black);
    const QRect footer(0, s.pageHeight - footerHeight, s.pageWidth, footerHeight);
    // The footer repeats the heading's first line, the title, left and the page number right.
    p.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, m_heading.value(0));
    p.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Pagina %1 din %2").arg(pageNo + 1).arg(m_pages));
}

void ListPrint::paintGroupLine(Sheet &s, const Line &l, int y) const
{
    QPainter &p = s.p;
    // The band starts at the group's own depth and runs to the row's end, so deeper groups are
    // indented under their parents.
    const QRect band(l.level * indentWidth, y, s.width - l.level * indentWidth, rowHeight);
    p.fillRect(band, groupFill);
    p.setPen(ruleColor);
    p.drawLine(band.bottomLeft(), band.bottomRight());
    p.setFont(s.bold);
    p.setPen(Qt::black);
    p.drawText(band.adjusted(4, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(oneLine(l.text), Qt::ElideRight, band.width() - 8));
}

void ListPrint::paintRow(Sheet &s, int sourceRow, int y) const
{
    QPainter &p = s.p;
    p.setFont(s.font);
    int x = s.indent;
    for (const GridColumn &c : s.columns) {
        const QRect cell(x, y, c.width, rowHeight);
        p.setPen(ruleColor);
        p.drawLine(cell.bottomLeft(), cell.bottomRight());
        p.drawLine(cell.topRight(), cell.bottomRight());
        // The column's model index picks the field in the data set, which also decides right
        // alignment for numbers.
        const FieldKind kind = s.ds->fields().at(c.modelColumn).kind;
        const QString text =
            kind == FieldKind::Bytes ? QString() : oneLine(s.texts.text(s.ds->value(sourceRow, c.modelColumn), kind));
        p.setPen(Qt::black);
        p.drawText(cell.adjusted(3, 0, -3, 0), (isNumber(kind) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, c.width - 6));
        x += c.width;
    }
}

QString pdfPathFor(const QString &chosen)
{
    if (chosen.isEmpty())
        return {};
    // The suffix test works on forward slashes; the result goes back in native separators.
    QString path = QDir::fromNativeSeparators(chosen);
    // Only a "pdf" suffix, in any case, is kept as is; any other name gets ".pdf" appended after
    // it.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".pdf");
    return QDir::toNativeSeparators(path);
}

void writePdf(const QString &pdfPath, const std::function<void(QPrinter &)> &paint,
              const std::function<void(QPrinter &)> &setUp)
{
    const QString path = QDir::fromNativeSeparators(pdfPath);
    // Written aside and put in place whole: a stopped or failed print never
    // leaves half a file, nor takes the previous one.
    const QString part = path + QStringLiteral(".part");
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(part);
    // Any exception from paint, the quiet stop included, deletes the part file and goes on to the
    // caller unchanged.
    try {
        paint(printer);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // Painting that returns without throwing is not taken as proof that the file was written.
    if (!QFileInfo::exists(part))
        throw Error(QStringLiteral("Fisierul \"%1\" nu poate fi scris.").arg(QDir::toNativeSeparators(path)));
    // QFile::rename will not overwrite an existing file, so the old one is removed first; if that
    // fails the old file stays and the new part is dropped.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        QFile::remove(part);
        throw Error(QStringLiteral("Fisierul \"%1\" nu poate fi inlocuit: poate este deschis in alt "
                                   "program.")
                        .arg(QDir::toNativeSeparators(path)));
    }
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        throw Error(QStringLiteral("Fisierul \"%1\" nu poate fi scris.").arg(QDir::toNativeSeparators(path)));
    }
}

void printGridList(GridView &grid, QWidget *parent, const QString &pdfPath)
{
    // A cell still in its editor is committed first so the print shows its value.
    grid.commitEditor();
    ListPrint list(grid);
    if (!pdfPath.isEmpty()) {
        writePdf(pdfPath, [&](QPrinter &printer) { list.paint(printer); }, &ListPrint::setUp);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    ListPrint::setUp(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Tipareste lista"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter *target) { guarded([&] { list.paint(*target); }); });
    preview.exec();
}
