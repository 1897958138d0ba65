/*
 * Sets up the register's warranty data. A master set lists warranties with joined invoice, dealer
 * and producer fields and counts of what hangs on each unit. Detail sets hold the warranty's
 * documents and extensions, a further detail holds the extensions' documents, and a read-only list
 * holds purchase purposes. The constructor creates the sets, links each detail to its master and
 * installs hooks. Before-hooks refuse changes while the current warranty is a dealer's;
 * along-hooks run SQL through the given runner and throw Error to refuse a delete that would leave
 * rows behind, or an insert whose parent is gone; after-post hooks re-read the posted set.
 */
#include "register/warrantydatasets.h"

#include "data/error.h"
#include "data/result.h"

namespace {
FieldDef field(const char *name, FieldKind kind, int size = 0, bool required = false,
               bool readOnly = false)
{
    return FieldDef{QString::fromLatin1(name), kind, size, required, readOnly};
}

QList<FieldDef> warrantyFields()
{
    using K = FieldKind;
    return {
        field("articol", K::Text, 200, true), field("data_garantie", K::Date),
        field("nr_garantie", K::Memo), field("client_data_fact", K::Date),
        field("client_nr_fact", K::Memo), field("client_data_livrare", K::Date),
        field("client_proprietar", K::Memo), field("este_pers_juridica", K::Boolean),
        field("client_utilizator", K::Memo), field("client_strada_nr", K::Memo),
        field("client_localitate", K::Memo), field("client_judet", K::Memo),
        field("client_tara", K::Memo), field("client_cod_postal", K::Memo),
        field("client_telefon", K::Memo), field("client_email", K::Memo),
        field("scop_achizitie", K::Text, 200), field("obs_garantie", K::Memo),
        field("dealer_nou", K::Memo), field("data_fact_pt_dealer_nou", K::Date),
        field("nr_fact_pt_dealer_nou", K::Memo), field("data_ins", K::Timestamp),
        // Joined and counted: shown, never written.
        field("partener", K::Text, 100, false, true), field("este_dealer", K::Boolean, 0, false, true),
        field("producator", K::Text, 100, false, true),
        field("nr_e_garantii_doc", K::BigInt, 0, false, true),
        field("nr_e_garantii_ext", K::BigInt, 0, false, true),
        field("nr_e_garantii_ext_doc", K::BigInt, 0, false, true),
    };
}

// A list holds no document's bytes (a re-read would keep a second copy of
// each): only the first byte, enough to show that a document is there;
// opening one reads it in pieces.
QList<FieldDef> documentFields()
{
    using K = FieldKind;
    return {field("articol", K::Text, 200, true), field("data_ins", K::Timestamp, 0, false, true),
            field("nume_doc", K::Memo, 0, true), field("data_doc", K::Date),
            field("extensie_doc", K::Text, 10), field("continut_doc", K::Bytes),
            field("obs", K::Memo)};
}

QList<FieldDef> extensionFields()
{
    using K = FieldKind;
    return {field("articol", K::Text, 200, true), field("data_ins", K::Timestamp, 0, false, true),
            field("data_garantie_ext", K::Date), field("nr_garantie_ext", K::Memo),
            field("obs_garantie_ext", K::Memo)};
}

QList<FieldDef> extensionDocumentFields()
{
    using K = FieldKind;
    // Here data_ins is writable and holds the extension's insertion time, which ties the document
    // to its extension; data_ins_gar_ext is the read-only one.
    return {field("articol", K::Text, 200, true), field("data_ins", K::Timestamp),
            field("data_ins_gar_ext", K::Timestamp, 0, false, true), field("nume_doc", K::Memo),
            field("data_doc", K::Date), field("extensie_doc", K::Text, 10),
            field("continut_doc", K::Bytes), field("obs", K::Memo)};
}

// The inner join on articol drops warranties whose unit is missing from the article table, which
// the unit check reports as unlisted. The left joins keep warranties without an invoice, and a
// unit with no documents or extensions gets null counts.
const char *const warrantiesSql =
    "select e_garantii.*, view_unitati_facturate.partener, view_unitati_facturate.este_dealer, "
    "articol.producator, e_garantii_doc.nr_e_garantii_doc, e_garantii_ext.nr_e_garantii_ext, "
    "e_garantii_ext_doc.nr_e_garantii_ext_doc from e_garantii left outer join "
    "view_unitati_facturate on e_garantii.articol = view_unitati_facturate.articol inner join "
    "articol on e_garantii.articol = articol.articol left outer join (select count(*) as "
    "nr_e_garantii_doc, articol from e_garantii_doc group by articol ) as e_garantii_doc on "
    "e_garantii.articol = e_garantii_doc.articol left outer join (select count(*) as "
    "nr_e_garantii_ext, articol from e_garantii_ext group by articol ) as e_garantii_ext on "
    "e_garantii.articol = e_garantii_ext.articol left outer join (select count(*) as "
    "nr_e_garantii_ext_doc, articol from e_garantii_ext_doc group by articol ) as "
    "e_garantii_ext_doc on e_garantii.articol = e_garantii_ext_doc.articol order by "
    "data_garantie, nr_garantie, client_data_fact, client_nr_fact, data_ins ;";

// substr keeps one byte of content per document. Rows are limited to the unit in :articol and come
// newest first.
const char *const documentsSql =
    "select articol, data_ins, nume_doc, data_doc, extensie_doc, substr(continut_doc, 1, 1) "
    "as continut_doc, obs from e_garantii_doc where articol = :articol order by data_ins desc ;";

const char *const extensionsSql =
    "select * from e_garantii_ext where articol = :articol order by data_ins desc ;";

// Filtered on both the unit and the extension's data_ins, so each extension shows only its own
// documents.
const char *const extensionDocumentsSql =
    "select articol, data_ins, data_ins_gar_ext, nume_doc, data_doc, extensie_doc, "
    "substr(continut_doc, 1, 1) as continut_doc, obs from e_garantii_ext_doc where articol = "
    ":articol and data_ins = :data_ins order by data_ins desc ;";

DataSet *dataSet(QObject *owner, Connection *connection, const char *name, const char *sql,
                 const QList<FieldDef> &fields)
{
    auto *ds = new DataSet(connection, QString::fromLatin1(sql), owner);
    ds->setObjectName(QString::fromLatin1(name));
    ds->setFields(fields);
    return ds;
}
} // namespace

WarrantyDataSets::WarrantyDataSets(Connection *connection, QObject *parent) : QObject(parent)
{
    dsEGarantii = dataSet(this, connection, "dsEGarantii", warrantiesSql, warrantyFields());
    dsEGarantiiDoc = dataSet(this, connection, "dsEGarantiiDoc", documentsSql, documentFields());
    // Each detail is linked only after its master exists. The extension documents hang on the
    // extensions, not on the warranty.
    dsEGarantiiDoc->link().setMaster(dsEGarantii);
    dsEGarantiiExt = dataSet(this, connection, "dsEGarantiiExt", extensionsSql, extensionFields());
    dsEGarantiiExt->link().setMaster(dsEGarantii);
    dsEGarantiiExtDoc =
        dataSet(this, connection, "dsEGarantiiExtDoc", extensionDocumentsSql, extensionDocumentFields());
    dsEGarantiiExtDoc->link().setMaster(dsEGarantiiExt);
    dsScopAchizitie = dataSet(this, connection, "dsScopAchizitie",
                              "select * from e_scop_achizitie order by scop_achizitie ;",
                              {field("scop_achizitie", FieldKind::Text, 200, true)});
    dsScopAchizitie->setReadOnly(true);

    // Before-hooks refuse an action by throwing Error; after-post hooks re-read the set that was
    // posted.
    dsEGarantii->beforeEdit = [this] { dsEGarantiiBeforeEdit(); };
    dsEGarantii->beforeDelete = [this] { dsEGarantiiBeforeDelete(); };
    dsEGarantiiDoc->beforeEdit = [this] { dsEGarantiiDocBeforeEdit(); };
    dsEGarantiiDoc->beforeInsert = [this] { dsEGarantiiDocBeforeInsert(); };
    dsEGarantiiDoc->beforeDelete = [this] { dsEGarantiiDocBeforeDelete(); };
    dsEGarantiiDoc->afterPost = [this] { dsEGarantiiDocAfterPost(); };
    dsEGarantiiExt->afterPost = [this] { dsEGarantiiExtAfterPost(); };
    dsEGarantiiExtDoc->afterPost = [this] { dsEGarantiiExtDocAfterPost(); };
    // Along-hooks receive the row's columns and a runner for SQL statements. Deletes check what
    // would remain; inserts check that the parent is still there.
    dsEGarantii->alongDelete = &WarrantyDataSets::dsEGarantiiAlongDelete;
    dsEGarantiiExt->alongDelete = &WarrantyDataSets::dsEGarantiiExtAlongDelete;
    // The insert message differs by set, so a document and an extension each name what was not
    // saved.
    dsEGarantiiDoc->alongInsert = [this](const ColumnValues &row, const Statements &run) {
        warrantyStillThere(QStringLiteral("Documentul nu a fost salvat"), row, run);
    };
    dsEGarantiiExt->alongInsert = [this](const ColumnValues &row, const Statements &run) {
        warrantyStillThere(QStringLiteral("Extensia nu a fost salvata"), row, run);
    };
    dsEGarantiiExtDoc->alongInsert = &WarrantyDataSets::extensionStillThere;
}

namespace {
Value keyValue(const ColumnValues &key, const QString &column)
{
    // Searches the columns by name in a linear pass. An absent column gives a default-constructed
    // Value, which is then sent as the query parameter.
    for (const auto &[name, value] : key)
        if (name == column)
            return value;
    return {};
}

qint64 countOf(const Value &v)
{
    // A count that did not come back as a 64-bit integer, such as null, is taken as zero.
    return v.is<qint64>() ? v.get<qint64>() : 0;
}

// "1 document", "3 documente": how many of what.
QString counted(qint64 n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The row a new one hangs on, held until the commit; refused when another
// clerk has deleted it.
void requireStillThere(const Statements &run, const QString &sql, const Params &params,
                       const QString &gone, const QString &added, const QString &grid)
{
    // The query returns a row when the parent exists and none otherwise. With no rows, the Error
    // names the vanished row, what was not saved and the grid to refresh.
    if (run(sql, params)->rowCount() == 0)
        throw Error(QStringLiteral("%1 nu mai exista pe server: altcineva a sters-o dupa ce ati "
                                   "citit-o. %2 si a ramas in rand; apasati Esc, apoi \"Refresh data\" "
                                   "pe %3.")
                        .arg(gone, added, grid));
}

QString joinedList(const QStringList &parts)
{
    // Fewer than two parts are joined with nothing between them. Otherwise the last part is joined
    // by ' si ': three parts a, b, c give 'a, b si c'.
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" si ")
        + parts.last();
}
} // namespace

void WarrantyDataSets::dsEGarantiiAlongDelete(const ColumnValues &key, const Statements &run)
{
    // Counted after the delete, in its transaction: what hangs on the unit now.
    const auto counts = run(QStringLiteral(
        "select (select count(*) from e_garantii_doc where articol = $1), "
        "(select count(*) from e_garantii_ext where articol = $1), "
        "(select count(*) from e_garantii_ext_doc where articol = $1)"),
        {keyValue(key, QStringLiteral("articol"))});
    // Each count joins the list only when it is above zero, so the message names just what is
    // left.
    const qint64 docs = countOf(counts->value(0, 0, FieldKind::BigInt));
    const qint64 exts = countOf(counts->value(0, 1, FieldKind::BigInt));
    const qint64 extDocs = countOf(counts->value(0, 2, FieldKind::BigInt));
    QStringList held;
    if (docs > 0)
        held << counted(docs, "document", "documente");
    if (exts > 0)
        held << counted(exts, "extensie", "extensii");
    if (extDocs > 0)
        held << counted(extDocs, "document al extensiilor", "documente ale extensiilor");
    if (!held.isEmpty())
        throw Error(QStringLiteral("Garantia nu a fost stearsa: are inca %1. Stergeti-le intai, "
                                   "apoi stergeti garantia.")
                        .arg(joinedList(held)));
}

void WarrantyDataSets::dsEGarantiiExtAlongDelete(const ColumnValues &key, const Statements &run)
{
    // Extension documents are matched on the unit and the extension's data_ins, the same pair that
    // the extension-documents set filters on.
    const auto count = run(QStringLiteral("select count(*) from e_garantii_ext_doc "
                                          "where articol = $1 and data_ins = $2"),
                           {keyValue(key, QStringLiteral("articol")),
                            keyValue(key, QStringLiteral("data_ins"))});
    const qint64 docs = countOf(count->value(0, 0, FieldKind::BigInt));
    if (docs > 0)
        throw Error(QStringLiteral("Extensia nu a fost stearsa: are inca %1. Stergeti-le intai, "
                                   "apoi stergeti extensia.")
                        .arg(counted(docs, "document", "documente")));
}

void WarrantyDataSets::warrantyStillThere(const QString &added, const ColumnValues &row,
                                          const Statements &run) const
{
    const Value articol = keyValue(row, QStringLiteral("articol"));
    // When the master is being edited and its articol is changing to this value, the new key is
    // not yet on the server, so the existence check would find nothing; in that case the check is
    // skipped.
    if (dsEGarantii->state() == DataSet::State::Edit && dsEGarantii->value(QStringLiteral("articol")) == articol
        && dsEGarantii->oldValue(QStringLiteral("articol")) != articol)
        return;
    // FOR KEY SHARE locks the warranty row until the transaction ends, so no one can delete it or
    // change its key before the new row commits.
    requireStillThere(run, QStringLiteral("select 1 from e_garantii where articol = $1 for key share"),
                      {articol}, QStringLiteral("Garantia"), added, QStringLiteral("garantii"));
}

void WarrantyDataSets::extensionStillThere(const ColumnValues &row, const Statements &run)
{
    // Same guard for a document added to an extension, keyed on the unit and the extension's
    // data_ins.
    requireStillThere(run,
                      QStringLiteral("select 1 from e_garantii_ext where articol = $1 and data_ins = $2 "
                                     "for key share"),
                      {keyValue(row, QStringLiteral("articol")), keyValue(row, QStringLiteral("data_ins"))},
                      QStringLiteral("Extensia"), QStringLiteral("Documentul nu a fost salvat"),
                      QStringLiteral("extensii"));
}

// The document hooks also test the master's current row, because documents belong to the warranty
// that is current.
bool WarrantyDataSets::currentIsDealerWarranty() const
{
    // A null este_dealer counts as false.
    return dsEGarantii->isActive() && dsEGarantii->currentRow() >= 0
        && dsEGarantii->value(QStringLiteral("este_dealer")).toBool();
}

void WarrantyDataSets::dsEGarantiiBeforeEdit()
{
    if (currentIsDealerWarranty())
        throw Error(QStringLiteral("Garantie adaugata de dealer, nu se poate modifica."));
}

void WarrantyDataSets::dsEGarantiiBeforeDelete()
{
    if (currentIsDealerWarranty())
        throw Error(QStringLiteral("Garantie adaugata de dealer, nu se poate sterge."));
}

void WarrantyDataSets::dsEGarantiiDocBeforeEdit()
{
    if (currentIsDealerWarranty())
        throw Error(QStringLiteral("Garantie adaugata de dealer, nu se poate modifica."));
}

void WarrantyDataSets::dsEGarantiiDocBeforeInsert()
{
    // A dealer's warranty takes no new documents, the same rule that blocks its edits and deletes.
    if (currentIsDealerWarranty())
        throw Error(QStringLiteral("Garantie adaugata de dealer, nu puteti adauga documente."));
}

void WarrantyDataSets::dsEGarantiiDocBeforeDelete()
{
    if (currentIsDealerWarranty())
        throw Error(QStringLiteral("Garantie adaugata de dealer, nu se poate sterge."));
}

void WarrantyDataSets::dsEGarantiiDocAfterPost()
{
    // Re-reads the set so that its rows again come from documentsSql: one byte of content each,
    // newest first.
    dsEGarantiiDoc->refresh();
}

void WarrantyDataSets::dsEGarantiiExtAfterPost()
{
    // Re-reads the extensions in the SQL's order, newest first.
    dsEGarantiiExt->refresh();
}

void WarrantyDataSets::dsEGarantiiExtDocAfterPost()
{
    // Same re-read for extension documents, filtered again on the current extension.
    dsEGarantiiExtDoc->refresh();
}
