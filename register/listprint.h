#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class GridView;
class QPrinter;
class QWidget;

// The warranties grid on paper as it shows: the same rows in the same
// order, its groups (every group open, as the export writes them) and its
// visible columns, scaled to the page's width on landscape pages, the
// header row on every page, "Pagina n din m" under each, and on the first
// page what filters the list.
class ListPrint
{
public:
    explicit ListPrint(GridView &grid);

    // The lines above the rows on the first page.
    QStringList heading() const { return m_heading; }
    // What filters and groups the list, in words ("Filtru: niciunul" without).
    static QString filterText(const GridView &grid);

    // Paints every page; a page's worth at a time the progress window may
    // stop it (Error, quiet). The printer is set up by setUp().
    void paint(QPrinter &printer);
    static void setUp(QPrinter &printer);
    int pageCount() const { return m_pages; }

private:
    struct Line
    {
        int level;      // group depth (a data row: the number of levels)
        int sourceRow;  // -1 for a group row
        QString text;   // a group row's caption
    };
    struct Sheet;
    void measure(Sheet &s, QPrinter &printer) const;
    void paintPage(Sheet &s, int pageNo, int &line) const;
    void paintGroupLine(Sheet &s, const Line &l, int y) const;
    void paintRow(Sheet &s, int sourceRow, int y) const;

    GridView &m_grid;
    QStringList m_heading;
    std::vector<Line> m_lines;
    int m_pages = 0;
};

// "Tipareste lista": a preview to print from, or, given a path, a PDF
// written there (replacing a file of that name only once it is whole).
void printGridList(GridView &grid, QWidget *parent, const QString &pdfPath = {});
// The path a PDF is written to for a chosen name: ".pdf" put in place of
// (or after) its extension.
QString pdfPathFor(const QString &chosen);

// Writes what paint draws as a PDF at the path, through a file beside it
// that replaces the path's file only once it is whole. Throws Error.
void writePdf(const QString &pdfPath, const std::function<void(QPrinter &)> &paint,
              const std::function<void(QPrinter &)> &setUp);
