/*
 * Builds the printable warranty sheet for the current row of a warranty list. printWarrantySheet
 * asks warrantySheetHtml for the HTML, then shows it in a print preview or writes it as a PDF.
 * warrantySheetHtml first checks for a current row, turns each column into an escaped placeholder
 * value and reads the unit's documents and extensions as one JSON text. It then renders those as
 * HTML tables and substitutes every value into the template chosen by sheetTemplatePath.
 */
#include "register/warrantysheet.h"

#include "data/connection.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/result.h"
#include "desktop/desktop.h"
#include "grid/celltext.h"
#include "register/listprint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>

namespace {
// The documents, extensions and extension documents of one unit, in one
// statement, newest first as the register lists them.
const char sheetSql[] =
    "select json_build_object("
    " 'documente', (select coalesce(json_agg(json_build_object("
    "   'nume_doc', d.nume_doc, 'data_doc', d.data_doc) order by d.data_ins desc), '[]'::json)"
    "   from e_garantii_doc d where d.articol = $1),"
    " 'extensii', (select coalesce(json_agg(json_build_object("
    "   'data_garantie_ext', x.data_garantie_ext, 'nr_garantie_ext', x.nr_garantie_ext,"
    "   'obs_garantie_ext', x.obs_garantie_ext,"
    "   'documente', (select coalesce(json_agg(json_build_object("
    "       'nume_doc', xd.nume_doc, 'data_doc', xd.data_doc) order by xd.data_ins_gar_ext desc), '[]'::json)"
    "     from e_garantii_ext_doc xd where xd.articol = x.articol and xd.data_ins = x.data_ins))"
    "   order by x.data_ins desc), '[]'::json)"
    "   from e_garantii_ext x where x.articol = $1)"
    ")::text";

// Every plain value bound for the sheet passes through here, so markup characters print as text
// and a multi-line note keeps its line breaks.
QString html(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

// Only the leading yyyy-MM-dd part is parsed, so a value carrying a time part still reads as its
// date. A null or non-string value gives an invalid date.
QString jsonDate(const QJsonValue &v)
{
    const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
    return DataSetModel::displayText(Value(d), FieldKind::Date);
}

// With no rows the placeholder gets a single dash instead of a table with only headers. Headers
// are escaped here, but cells are inserted as given, so callers must pass them already escaped.
QString table(const QStringList &heads, const QList<QStringList> &rows)
{
    if (rows.isEmpty())
        return QStringLiteral("<p>-</p>");
    QString out = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" border=\"1\" width=\"100%\"><tr>");
    for (const QString &h : heads)
        out += QStringLiteral("<th align=\"left\">%1</th>").arg(html(h));
    out += QStringLiteral("</tr>");
    for (const QStringList &row : rows) {
        out += QStringLiteral("<tr>");
        for (const QString &cell : row)
            out += QStringLiteral("<td>%1</td>").arg(cell); // already HTML
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table>");
}

// Lists one extension's documents in a single cell, each as "name (date)" on its own line. The
// date part is dropped when its display text is empty, and a list with no documents gives "-".
QString documentNames(const QJsonArray &documents)
{
    QStringList names;
    for (const QJsonValue &v : documents) {
        const QJsonObject o = v.toObject();
        QString name = html(o.value(QLatin1String("nume_doc")).toString());
        const QString date = jsonDate(o.value(QLatin1String("data_doc")));
        if (!date.isEmpty())
            name += QStringLiteral(" (%1)").arg(html(date));
        names << name;
    }
    return names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral("<br>"));
}
} // namespace

QString sheetTemplateName()
{
    return QStringLiteral("Varnok/fisa_garantiei.html");
}

QString sheetTemplatePath()
{
    // A template found under the configuration folders wins; otherwise the one built into the
    // program's resources is used.
    const QString own = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, sheetTemplateName());
    return own.isEmpty() ? QStringLiteral(":/varnok/fisa_garantiei.html") : own;
}

QString sheetTemplate()
{
    const QString path = sheetTemplatePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Sablonul fisei de garantie \"%1\" nu poate fi citit: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QString fillSheet(const QString &templateHtml, const QHash<QString, QString> &values)
{
    // Spaces inside the braces are allowed, so "{{ articol }}" fills the key "articol". Names are
    // limited to letters, digits and underscores.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([A-Za-z0-9_]+)\\s*\\}\\}"));
    QString out;
    qsizetype from = 0;
    // The output is assembled from the text between matches plus each value. Inserted values are
    // never scanned again, so a value that itself contains "{{x}}" prints literally. An unknown
    // key copies the whole match, braces included.
    for (auto it = placeholder.globalMatch(templateHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(templateHtml).mid(from, m.capturedStart() - from);
        const auto value = values.constFind(m.captured(1));
        out += value == values.cend() ? m.captured(0) : *value;
        from = m.capturedEnd();
    }
    // Copies whatever follows the last placeholder, or the whole template when there is none.
    out += QStringView(templateHtml).mid(from);
    return out;
}

void checkSheetWarranty(const DataSet &w)
{
    if (!w.isActive())
        throw Error(QStringLiteral("Apasati butonul \"Cauta\""));
    if (w.currentRow() < 0)
        throw Error(QStringLiteral("Alegeti garantia de tiparit."));
}

QString warrantySheetHtml(DataSet &w)
{
    checkSheetWarranty(w);
    QHash<QString, QString> values;
    const CellText texts(CellText::Target::Clipboard);
    // Binary columns are skipped. Every other column is formatted as it would be for the clipboard
    // and then escaped.
    for (int c = 0; c < w.fields().count(); ++c) {
        const FieldDef &f = w.fields().at(c);
        if (f.kind != FieldKind::Bytes)
            values.insert(f.name, html(texts.text(w.value(c), f.kind)));
    }
    const QString articol = w.value(QStringLiteral("articol")).toString();
    // The unit's articol value is bound as $1; all three lists come back in one row and one column
    // as JSON text.
    const std::shared_ptr<Result> r = w.connection()->query(QString::fromLatin1(sheetSql), {Value(articol)});
    // A missing result or a row count other than one leaves an empty object, and the documents and
    // extensions then both print "-".
    const QJsonObject all = r && r->rowCount() == 1
                                ? QJsonDocument::fromJson(r->value(0, 0, FieldKind::Memo).toString().toUtf8()).object()
                                : QJsonObject();
    QList<QStringList> documents;
    for (const QJsonValue &v : all.value(QLatin1String("documente")).toArray()) {
        const QJsonObject o = v.toObject();
        documents << QStringList{html(o.value(QLatin1String("nume_doc")).toString()),
                                 html(jsonDate(o.value(QLatin1String("data_doc"))))};
    }
    // These fixed keys are inserted after the columns, so they replace any column value of the
    // same name.
    values.insert(QStringLiteral("documente"),
                  table({QStringLiteral("Document"), QStringLiteral("Data documentului")}, documents));
    QList<QStringList> extensions;
    for (const QJsonValue &v : all.value(QLatin1String("extensii")).toArray()) {
        const QJsonObject o = v.toObject();
        extensions << QStringList{html(jsonDate(o.value(QLatin1String("data_garantie_ext")))),
                                  html(o.value(QLatin1String("nr_garantie_ext")).toString()),
                                  html(o.value(QLatin1String("obs_garantie_ext")).toString()),
                                  documentNames(o.value(QLatin1String("documente")).toArray())};
    }
    values.insert(QStringLiteral("extensii"),
                  table({QStringLiteral("Data extensiei"), QStringLiteral("Numar extensie"),
                         QStringLiteral("Observatii"), QStringLiteral("Documente")},
                        extensions));
    values.insert(QStringLiteral("data_tiparirii"),
                  html(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    // The template is read only after the query, so an unreadable template still throws Error
    // before anything is shown.
    return fillSheet(sheetTemplate(), values);
}

void printWarrantySheet(DataSet &warranties, QWidget *parent, const QString &pdfPath)
{
    // The HTML is built before either branch, so a missing row or an unreadable template throws
    // before any dialog or file is opened.
    QTextDocument document;
    document.setHtml(warrantySheetHtml(warranties));
    auto setUp = [](QPrinter &printer) {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setDocName(QStringLiteral("Fisa garantiei"));
        printer.setCreator(QStringLiteral("Varnok"));
    };
    if (!pdfPath.isEmpty()) {
        writePdf(pdfPath, [&](QPrinter &printer) { document.print(&printer); }, setUp);
        return;
    }
    // The preview re-renders through paintRequested whenever its settings change. The lambda holds
    // the document by reference, which is valid because exec blocks until the dialog closes.
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Fisa garantiei"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter *target) { document.print(target); });
    preview.exec();
}
