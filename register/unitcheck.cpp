/*
 * Answers whether a unit was sold and is under warranty. readUnitFacts runs one parameterised
 * query that returns a single JSON text and unpacks it into UnitFacts, and unitVerdict turns those
 * facts into sentences. UnitCheckDialog shows the sentences in a label above HTML tables of the
 * same facts. showFacts stores the facts, fills both views and then calls fitDetails, which takes
 * the tables' width from a binary search over trial layouts of a cloned document. The warranty
 * button is offered only when the warranty would appear in the register's list; pressing it closes
 * the dialog and emits showWarranty with the stored unit.
 */
#include "register/unitcheck.h"

#include "data/connection.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/result.h"
#include "desktop/screenfit.h"

#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <QVBoxLayout>

namespace {
// One statement, one answer: the invoices, the warranty and its extensions
// as one JSON document (dates in ISO form whatever the session's style).
const char unitFactsSql[] =
    "select json_build_object("
    " 'facturi', (select coalesce(json_agg(json_build_object("
    "   'data_doc', v.data_doc, 'tip_doc', v.tip_doc, 'nr_doc', v.nr_doc, 'partener', v.partener,"
    "   'producator', v.producator, 'grupa_articol', v.grupa_articol, 'este_dealer', v.este_dealer)"
    "   order by v.data_doc desc, v.tip_doc, v.nr_doc desc), '[]'::json)"
    "   from view_unitati_facturate v where v.articol = $1),"
    " 'garantie', (select json_build_object("
    "   'data_garantie', g.data_garantie, 'nr_garantie', g.nr_garantie,"
    "   'client_proprietar', g.client_proprietar,"
    "   'in_articol', exists (select 1 from articol a where a.articol = g.articol),"
    "   'documente', (select count(*) from e_garantii_doc d where d.articol = g.articol))"
    "   from e_garantii g where g.articol = $1),"
    " 'extensii', (select coalesce(json_agg(json_build_object("
    "   'data_garantie_ext', x.data_garantie_ext, 'nr_garantie_ext', x.nr_garantie_ext,"
    "   'documente', (select count(*) from e_garantii_ext_doc xd"
    "                 where xd.articol = x.articol and xd.data_ins = x.data_ins))"
    "   order by x.data_ins desc), '[]'::json)"
    "   from e_garantii_ext x where x.articol = $1)"
    ")::text";

// Takes the first ten characters, so the date part of a timestamp parses as well as a plain date.
// A missing or null JSON value yields an empty string and so an invalid QDate, which callers test
// with isValid.
QDate isoDate(const QJsonValue &v)
{
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// Formats through the data model's own date display, so the dialog shows dates as the register
// does even though the query delivers ISO text.
QString shown(const QDate &date)
{
    return DataSetModel::displayText(Value(date), FieldKind::Date);
}

QString quoted(const QString &articol)
{
    return QStringLiteral("\"%1\"").arg(articol);
}

QString escaped(const QString &text)
{
    // Every header and cell passes through this before it enters the HTML, so a partner name
    // holding < or & shows as text.
    return text.toHtmlEscaped();
}

// Whether the document, laid out that wide, breaks a line inside a word: a
// table squeezed below its columns' longest words cuts them anywhere.
bool breaksAWord(QTextDocument &doc, int width)
{
    // Setting the width lays the document out again. The loop then inspects every block, and in a
    // table each cell is its own block, so a broken word is found cell by cell.
    doc.setTextWidth(width);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Asking for the block's rectangle makes the layout run for it, so its QTextLayout holds
        // lines before lineCount is read.
        doc.documentLayout()->blockBoundingRect(b);
        const QString text = b.text();
        const QTextLayout *layout = b.layout();
        // Only the breaks between lines are tested, so the last line of each block is skipped and
        // a one-line block has nothing to check.
        for (int i = 0; layout && i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            // A break lands inside a word when the characters on both sides are not spaces. For
            // example, 'Partener' split after 'Parte' gives end 5, with 'e' before and 'n' after,
            // so the result is true.
            if (end > 0 && end < text.size() && !text.at(end - 1).isSpace() && !text.at(end).isSpace())
                return true;
        }
    }
    return false;
}

// The narrowest width at which the document's lines break between words only.
int wholeWordsWidth(const QTextDocument &doc)
{
    // The search lays out a clone so that the shown document's own text width is left alone. The
    // clone gets the original's default font so its lines measure the same.
    std::unique_ptr<QTextDocument> probe(doc.clone());
    probe->setDefaultFont(doc.defaultFont());
    // Binary search over pixel widths from 100 to 4000, which assumes a wider layout never breaks
    // more words. The first try is 2050; each step then keeps the half that still holds the
    // narrowest clean width.
    int low = 100;
    int high = 4000;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (breaksAWord(*probe, mid))
            low = mid + 1;
        else
            high = mid;
    }
    // If even the upper bound breaks a word, 4000 comes back; if the lower bound already keeps
    // every word whole, 100 comes back.
    return low;
}
} // namespace

UnitFacts readUnitFacts(Connection *connection, const QString &articol)
{
    // Only the unit code is set at first. A missing result, a row count other than one, or JSON
    // that fails to parse therefore leaves both lists empty and no warranty.
    UnitFacts facts;
    facts.articol = articol;
    const std::shared_ptr<Result> r =
        connection->query(QString::fromLatin1(unitFactsSql), {Value(articol)});
    if (!r || r->rowCount() != 1)
        return facts;
    const QJsonObject all =
        QJsonDocument::fromJson(r->value(0, 0, FieldKind::Memo).toString().toUtf8()).object();
    // The query orders invoices newest first, and unitVerdict relies on that order when it takes
    // the first invoice as the latest.
    for (const QJsonValue &v : all.value(QLatin1String("facturi")).toArray()) {
        const QJsonObject o = v.toObject();
        facts.invoices << UnitFacts::Invoice{isoDate(o.value(QLatin1String("data_doc"))),
                                             o.value(QLatin1String("tip_doc")).toString(),
                                             o.value(QLatin1String("nr_doc")).toString(),
                                             o.value(QLatin1String("partener")).toString(),
                                             o.value(QLatin1String("producator")).toString(),
                                             o.value(QLatin1String("grupa_articol")).toString(),
                                             o.value(QLatin1String("este_dealer")).toBool()};
    }
    const QJsonValue g = all.value(QLatin1String("garantie"));
    // The warranty subquery yields JSON null when the unit has no warranty row, so only an object
    // sets the optional. in_articol becomes listed, and documente is read with toInt.
    if (g.isObject()) {
        const QJsonObject o = g.toObject();
        facts.warranty = UnitFacts::Warranty{isoDate(o.value(QLatin1String("data_garantie"))),
                                             o.value(QLatin1String("nr_garantie")).toString(),
                                             o.value(QLatin1String("client_proprietar")).toString(),
                                             o.value(QLatin1String("documente")).toInt(),
                                             o.value(QLatin1String("in_articol")).toBool()};
    }
    // Extensions arrive newest first by insertion time. Each carries its own document count,
    // matched on the unit and data_ins.
    for (const QJsonValue &v : all.value(QLatin1String("extensii")).toArray()) {
        const QJsonObject o = v.toObject();
        facts.extensions << UnitFacts::Extension{isoDate(o.value(QLatin1String("data_garantie_ext"))),
                                                 o.value(QLatin1String("nr_garantie_ext")).toString(),
                                                 o.value(QLatin1String("documente")).toInt()};
    }
    return facts;
}

QStringList unitVerdict(const UnitFacts &f)
{
    // Builds at most four sentences, in this order: one about the sale, one about an old invoice,
    // one about the warranty and one about its listing.
    QStringList out;
    const QString unit = quoted(f.articol);
    if (!f.invoiced()) {
        out << (f.warranty
                    ? QStringLiteral("Articolul %1 nu apare in nicio factura, dar are garantie inregistrata.")
                          .arg(unit)
                    : QStringLiteral("Articolul %1 nu a fost facturat niciodata si nu are garantie: "
                                     "nu este o unitate vanduta de firma.")
                          .arg(unit));
    } else {
        // The first invoice is the latest. A dealer sale takes precedence over the other cases. A
        // non-dealer sale that has a warranty adds nothing here, because the warranty sentence
        // below covers it.
        const UnitFacts::Invoice &last = f.invoices.first();
        if (last.dealer)
            out << QStringLiteral("Articolul %1 a fost facturat dealerului %2: garantia o inregistreaza "
                                  "dealerul si nu se poate modifica aici.")
                       .arg(unit, last.partner);
        else if (!f.warranty)
            out << QStringLiteral("Articolul %1 a fost facturat catre %2 si nu are inca garantie: "
                                  "se poate inregistra.")
                       .arg(unit, last.partner);
        // Applies only to a non-dealer sale with no warranty whose latest invoice is dated before
        // the fixed cutoff. The note explains why such a unit is absent from the invoiced list; an
        // invalid date never triggers it.
        if (!last.dealer && !f.warranty && last.date.isValid() && last.date < QDate(2021, 1, 1))
            out << QStringLiteral("Factura este dinainte de 01.01.2021, deci articolul nu apare in "
                                  "lista articolelor facturate.");
    }
    if (f.warranty) {
        const UnitFacts::Warranty &w = *f.warranty;
        QString s = QStringLiteral("Articolul %1 este deja in garantie").arg(unit);
        if (!w.number.isEmpty())
            s += QStringLiteral(", nr. %1").arg(w.number);
        if (w.date.isValid())
            s += QStringLiteral(" din %1").arg(shown(w.date));
        if (!w.customer.isEmpty())
            s += QStringLiteral(", client %1").arg(w.customer);
        // Two extensions end the sentence with '; are 2 extensii.', one extension uses 'extensie',
        // and none gives a plain full stop.
        s += f.extensions.isEmpty() ? QStringLiteral(".")
                                    : QStringLiteral("; are %1 %2.")
                                          .arg(f.extensions.size())
                                          .arg(f.extensions.size() == 1 ? QStringLiteral("extensie")
                                                                        : QStringLiteral("extensii"));
        out << s;
        // listed comes from in_articol, that is, whether the unit exists in the article table.
        if (!w.listed)
            out << QStringLiteral("Garantia nu apare in lista registrului: articolul lipseste din "
                                  "nomenclatorul de articole.");
    }
    return out;
}

UnitCheckDialog::UnitCheckDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("unitCheck"));
    setWindowTitle(QStringLiteral("Verifica articol"));
    setModal(false);
    auto *v = new QVBoxLayout(this);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("verdict"));
    m_verdict->setWordWrap(true);
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    m_details = new QTextBrowser(this);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setFocusPolicy(Qt::ClickFocus); // Enter stays with the buttons
    // Links in the details are not followed, so a click never replaces the tables.
    m_details->setOpenLinks(false);
    auto *buttons = new QDialogButtonBox(this);
    m_show = buttons->addButton(QStringLiteral("Arata garantia"), QDialogButtonBox::AcceptRole);
    m_show->setObjectName(QStringLiteral("showWarranty"));
    m_show->setToolTip(QStringLiteral("Face garantia articolului cea curenta in registru "
                                      "(Enter); filtrele care o ascund se sterg"));
    m_close = buttons->addButton(QStringLiteral("Inchide"), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("close"));
    // Accepts first, which closes the dialog, then emits the unit stored by the last showFacts, so
    // the receiver gets the code of the facts that were on screen.
    connect(m_show, &QPushButton::clicked, this, [this] {
        accept();
        emit showWarranty(m_facts.articol);
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(m_verdict);
    v->addWidget(m_details, 1);
    v->addWidget(buttons);
    resize(560, 320);
}

void UnitCheckDialog::showFacts(const UnitFacts &f)
{
    m_facts = f;
    // The sentences go one per line into the bold label.
    m_verdict->setText(unitVerdict(f).join(QLatin1Char('\n')));

    QString html;
    // Each section appends a bold title, then either a dash when it has no rows or a bordered
    // table with escaped headers and cells.
    auto table = [&html](const QString &title, const QStringList &heads,
                         const QList<QStringList> &rows) {
        html += QStringLiteral("<p><b>%1</b></p>").arg(title);
        if (rows.isEmpty()) {
            html += QStringLiteral("<p>-</p>");
            return;
        }
        html += QStringLiteral("<table cellspacing=0 cellpadding=2 border=1><tr>");
        for (const QString &h : heads)
            html += QStringLiteral("<th align=left>%1</th>").arg(escaped(h));
        html += QStringLiteral("</tr>");
        for (const QStringList &row : rows) {
            html += QStringLiteral("<tr>");
            for (const QString &cell : row)
                html += QStringLiteral("<td>%1</td>").arg(escaped(cell));
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    };
    QList<QStringList> invoices;
    for (const UnitFacts::Invoice &i : f.invoices)
        invoices << QStringList{shown(i.date), i.type + QLatin1Char(' ') + i.number, i.partner,
                                i.dealer ? QStringLiteral("Da") : QStringLiteral("Nu"), i.producer,
                                i.group};
    table(QStringLiteral("Facturat"),
          {QStringLiteral("Data"), QStringLiteral("Factura"), QStringLiteral("Partener"),
           QStringLiteral("Dealer"), QStringLiteral("Producator"), QStringLiteral("Grupa")},
          invoices);
    QList<QStringList> warranty;
    // There is at most one warranty row, because the facts hold an optional warranty.
    if (f.warranty)
        warranty << QStringList{shown(f.warranty->date), f.warranty->number, f.warranty->customer,
                                QString::number(f.warranty->documents)};
    table(QStringLiteral("Garantie"),
          {QStringLiteral("Data"), QStringLiteral("Numar"), QStringLiteral("Client"),
           QStringLiteral("Documente")},
          warranty);
    QList<QStringList> extensions;
    for (const UnitFacts::Extension &e : f.extensions)
        extensions << QStringList{shown(e.date), e.number, QString::number(e.documents)};
    table(QStringLiteral("Extensii"),
          {QStringLiteral("Data"), QStringLiteral("Numar"), QStringLiteral("Documente")}, extensions);
    m_details->setHtml(html);
    // Sizing has to follow setHtml, because it measures the document that was just set.
    fitDetails();

    // The show button appears, and answers Enter, only when the warranty would be found in the
    // register's list; otherwise Close is the default and takes focus.
    const bool canShow = f.warranty && f.warranty->listed;
    m_show->setVisible(canShow);
    m_show->setDefault(canShow);
    m_close->setDefault(!canShow);
    (canShow ? m_show : m_close)->setFocus();
}

void UnitCheckDialog::fitDetails()
{
    // The tables as wide as their longest words need: the dialog grows to
    // show them (as far as the screen allows), else they scroll sideways.
    const int needed = wholeWordsWidth(*m_details->document());
    // A fixed pixel wrap width keeps the tables at the measured width whatever the viewport's
    // size, so a narrower viewport scrolls instead of splitting words.
    m_details->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_details->setLineWrapColumnOrWidth(needed);
    const QMargins margins = layout()->contentsMargins();
    // The space around the text: the layout's side margins, the browser frame on both sides and
    // room for a vertical scroll bar.
    const int outside = margins.left() + margins.right() + 2 * m_details->frameWidth()
                        + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The dialog only grows here and never shrinks; its height stays as it is.
    if (width() < needed + outside) {
        resize(needed + outside, height());
        keepOnScreen(this);
    }
}
