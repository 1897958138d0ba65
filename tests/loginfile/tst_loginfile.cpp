// The sign-in memory file preCmd.json: exact bytes written, tolerant reading,
// row state across runs, and the errors a user may see.

#include "data/error.h"
#include "signin/logintable.h"
#include "support/errortext.h"
#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Opt = std::optional<QString>;

// A null QString in a data row stands for a null column.
Opt opt(const QString &s)
{
    // Turns a data-row QString into the optional the table uses: a null QString (from QString())
    // becomes an empty optional, while an empty but non-null "" stays a value, which the "empty is
    // not null" row depends on.
    return s.isNull() ? Opt() : Opt(s);
}

// A first run's file, as the sign-in has always written it.
const QByteArray FirstRun = QByteArray("\xEF\xBB\xBF") + R"({"FDBS":{"Version":16,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table","Name":"dsLogin","TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"CheckNotNull":false,"ColumnList":[{"class":"Column","Name":"company","SourceID":1,"DataType":"WideString","Size":200,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"SourceSize":200},{"class":"Column","Name":"username","SourceID":2,"DataType":"WideString","Size":200,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"SourceSize":200}],"ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"company":"Demo","username":"demo"}}]}],"RelationList":[],"UpdatesJournal":{"SavePoint":1,"Changes":[]}}}})";

// The same document around other rows and another save point.
QByteArray storedFile(const QByteArray &rows, int savePoint)
{
    // The rows are spliced in right after the opening of the RowList array; 11 is the length of
    // "RowList":[ (quote, seven letters, quote, colon, bracket), so head points at the first byte
    // inside the array.
    const qsizetype head = FirstRun.indexOf(R"("RowList":[)") + 11;
    QByteArray out = FirstRun.left(head) + rows + R"(]}],"RelationList":[],"UpdatesJournal":{)";
    // A save point of 0 leaves the SavePoint member out entirely; this is the shape expected for a
    // file with no row typed, as storedFile({}, 0) in the failed-load and no-row cases shows.
    if (savePoint)
        out += "\"SavePoint\":" + QByteArray::number(savePoint) + ',';
    return out + R"("Changes":[]}}}})";
}

// Builds one RowList entry with RowID 0; priorState adds "RowPriorState":"Unchanged", which the
// tests expect once a row read from an earlier file has been changed and saved again.
QByteArray storedRow(const QByteArray &original, bool priorState = false)
{
    return R"({"RowID":0,)" + QByteArray(priorState ? R"("RowPriorState":"Unchanged",)" : "")
        + R"("Original":{)" + original + "}}";
}

// Hand-written documents for the reader, in the loosest shape it must take.
QByteArray column(const QByteArray &name)
{
    // A column with only class, Name, DataType and Size, leaving out SourceID, AllowNull and the
    // other members the writer emits, so the reader is shown to cope without them.
    return R"({"class":"Column","Name":")" + name + R"(","DataType":"WideString","Size":200})";
}

// A table with no TabID, constraints flags or capacity, but with ConstraintList and ViewList
// present; rejectsMalformed shows that ColumnList and RowList are the objects whose absence or
// order matters.
QByteArray table(const QByteArray &name, const QByteArray &columns, const QByteArray &rows)
{
    return R"({"class":"Table","Name":")" + name + R"(","ColumnList":[)" + columns
        + R"(],"ConstraintList":[],"ViewList":[],"RowList":[)" + rows + "]}";
}

// A storage without UpdatesRegistry or UpdatesJournal; RelationList is kept because the reader
// refuses a Manager that lacks it.
QByteArray storage(const QByteArray &tables)
{
    return R"({"FDBS":{"Version":16,"Manager":{"TableList":[)" + tables
        + R"(],"RelationList":[]}}})";
}

// The usual dsLogin table with company then username, around the given rows.
QByteArray loginTable(const QByteArray &rows)
{
    return table("dsLogin", column("company") + ',' + column("username"), rows);
}

// A file that cannot be opened reads as a marker text rather than as empty bytes, so a comparison
// against an expected document cannot pass by accident when the file is missing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// True only when the file opened and every byte was written; callers wrap it in QVERIFY so a
// failed setup stops the test.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// Exercises LoginTable end to end: save writes exact bytes, load and loadJson read loose
// documents, edit, set and post track whether the row changed, and each failure leaves the table
// and file in a known state.
class TestLoginFile : public QObject
{
    Q_OBJECT

private:
    // Recreated by init() before every test function, so each case works in an empty folder and
    // the previous folder is removed when the pointer is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    // Test mode points QStandardPaths at test locations, so defaultPath() and anything resolved
    // from it stay away from the user's real configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The default file must sit directly in the generic config folder and be named preCmd.json,
    // with no subfolder in between.
    void defaultPathIsInRoamingConfig()
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QCOMPARE(QFileInfo(LoginTable::defaultPath()).absolutePath(), QDir(dir).absolutePath());
        QCOMPARE(QFileInfo(LoginTable::defaultPath()).fileName(), QStringLiteral("preCmd.json"));
    }

    void firstRunWritesAndReadsBack_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("typical") << "Demo" << "demo" << FirstRun;
        QTest::newRow("slash") << "A/B" << "u"
                               << storedFile(storedRow(R"("company":"A\/B","username":"u")"), 1);
        QTest::newRow("quote and backslash")
            << "say \"hi\" \\ bye" << "u"
            << storedFile(storedRow("\"company\":\"say \\\"hi\\\" \\\\ bye\",\"username\":\"u\""), 1);
        QTest::newRow("control characters")
            << QString::fromLatin1("\x01\t\n\b\f\r\x1f|\x7f") << "u"
            << storedFile(storedRow("\"company\":\"\\u0001\\t\\n\\b\\f\\r\\u001F|\x7f\","
                                    "\"username\":\"u\""),
                          1);
        QTest::newRow("accents and euro")
            << QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC") << "u"
            << storedFile(storedRow("\"company\":\"M\xC3\xBCller \xE2\x82\xAC\",\"username\":\"u\""), 1);
        QTest::newRow("beyond U+FFFF")
            << QString::fromUcs4(U"x\U0001F600y") << "u"
            << storedFile(storedRow("\"company\":\"x\xED\xA0\xBD\xED\xB8\x80y\",\"username\":\"u\""), 1);
        QTest::newRow("null username") << "Demo" << QString()
                                       << storedFile(storedRow(R"("company":"Demo")"), 1);
        QTest::newRow("null company") << QString() << "demo"
                                      << storedFile(storedRow(R"("username":"demo")"), 1);
        QTest::newRow("empty is not null")
            << "" << "demo" << storedFile(storedRow(R"("company":"","username":"demo")"), 1);
    }

    // The save goes into a folder that does not exist yet; the entry listing then proves nothing
    // else, such as a temporary file, is left beside preCmd.json. The second table reads the file
    // back and saves without typing, which must reproduce the same bytes.
    void firstRunWritesAndReadsBack()
    {
        QFETCH(QString, company);
        QFETCH(QString, username);
        QFETCH(QByteArray, expected);
        // A folder that does not exist yet, as on a fresh account.
        const QString file = path(u"roaming/preCmd.json"_s);

        LoginTable first;
        first.open();
        first.edit();
        first.setCompany(opt(company));
        first.setUsername(opt(username));
        first.save(file);
        QCOMPARE(readFile(file), expected);
        QCOMPARE(QDir(path(u"roaming"_s)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"preCmd.json"_s});

        LoginTable next;
        next.load(file);
        QVERIFY(next.isOpen());
        QVERIFY(next.hasRow());
        QCOMPARE(next.company(), opt(company));
        QCOMPARE(next.username(), opt(username));
        // Nothing typed on the next run: the file stays as it was.
        next.save(file);
        QCOMPARE(readFile(file), expected);
    }

    // Save points count posts across runs. The file starts at SavePoint 1; the second run changes
    // company and saves, giving 2 and marking the row; the third posts explicitly and then saves,
    // giving 3, so saving after a post does not count again.
    void changedValuesMarkTheRow()
    {
        const QString file = path(u"preCmd.json"_s);
        QVERIFY(writeFile(file, FirstRun));

        LoginTable second;
        second.load(file);
        second.edit();
        second.setCompany(u"Other"_s);
        second.save(file);
        const QByteArray secondRun =
            storedFile(storedRow(R"("company":"Other","username":"demo")", true), 2);
        QCOMPARE(readFile(file), secondRun);

        LoginTable third;
        third.load(file);
        third.edit();
        third.setUsername(std::nullopt);
        third.post();
        third.save(file);
        QCOMPARE(readFile(file), storedFile(storedRow(R"("company":"Other")", true), 3));

        // Two posts in one run count twice; a row typed in this run is new, not changed.
        LoginTable fresh;
        // A fresh table: post of A counts 1, and the save posts the pending edit of B for 2. The
        // row carries no RowPriorState because it was typed in this run rather than read from a
        // file.
        fresh.open();
        fresh.edit();
        fresh.setCompany(u"A"_s);
        fresh.post();
        fresh.edit();
        fresh.setCompany(u"B"_s);
        fresh.save(file);
        QCOMPARE(readFile(file), storedFile(storedRow(R"("company":"B")"), 2));
    }

    // Four sources by four actions gives sixteen rows; the action number is the index into actions
    // and picks the case in the switch below, with 0 doing nothing.
    void untouchedRunKeepsTheFile_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("action");

        // The sources cover a plain first run, an already marked row with a high save point, a row
        // with escapes and one null column, and a document with no row and no SavePoint.
        const QList<std::pair<const char *, QByteArray>> sources = {
            {"first run", FirstRun},
            {"marked row", storedFile(storedRow(R"("company":"Other","username":"demo")", true), 7)},
            {"company only", storedFile(storedRow(R"("company":"x\/\u0001\t")"), 1)},
            {"no row", storedFile({}, 0)},
        };
        const char *actions[] = {"no edit", "edit and post", "same values assigned",
                                 "changed and changed back"};
        for (const auto &[name, data] : sources) {
            for (int a = 0; a < 4; ++a)
                QTest::addRow("%s, %s", name, actions[a]) << data << a;
        }
    }

    // Whatever the action, if no value ends up different the save must write back the loaded bytes
    // unchanged and must not add or drop a row; for the no-row source an edit and post with
    // nothing typed is discarded.
    void untouchedRunKeepsTheFile()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, action);
        const QString file = path(u"preCmd.json"_s);
        QVERIFY(writeFile(file, source));

        LoginTable t;
        t.load(file);
        const bool hadRow = t.hasRow();
        // Case 2 assigns the values already held and case 3 changes company and restores it, so
        // the table must compare values rather than count setter calls.
        switch (action) {
        case 1:
            t.edit();
            t.post();
            break;
        case 2:
            t.edit();
            t.setCompany(t.company());
            t.setUsername(t.username());
            break;
        case 3: {
            t.edit();
            const Opt was = t.company();
            t.setCompany(u"typed"_s);
            t.setCompany(was);
            break;
        }
        }
        t.save(file);
        QCOMPARE(t.hasRow(), hadRow);
        QCOMPARE(readFile(file), source);
    }

    // The reader matches member and table names without regard to case, takes null for members it
    // does not need, skips unknown or misplaced members, picks the table named dsLogin in any case
    // or else the first table, matches columns by name in any order, and reads only the first row.
    void readsTolerantly_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("username");

        // No BOM, CR/LF and tabs between tokens, and lower- or upper-case member names; a null
        // username value reads as a null column.
        QTest::newRow("spaces, no BOM, lower-case names, nulls")
            << QByteArray(" {\r\n \"fdbs\" : {\"version\" : null, \"MANAGER\":{\n"
                          "\t\"updatesregistry\":null,\"tablelist\":[ {\"class\":\"table\",\n"
                          "\"name\":\"dslogin\",\"tabid\":null,\"columnlist\":[\n"
                          "{\"class\":null,\"name\":\"company\",\"size\":null},\n"
                          "{\"name\":\"username\",\"allownull\":true}],\n"
                          "\"constraintlist\":[],\"viewlist\":[],\"rowlist\":[\n"
                          "{\"rowid\":0,\"rowpriorstate\":null,\"original\":{\"company\":\"Demo\","
                          "\"username\":null}}]}],\"relationlist\":[],\"updatesjournal\":null}}}\n")
            << true << "Demo" << QString();
        QTest::newRow("only the required objects")
            << QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"company"},)"
                          R"({"Name":"username"}],"ConstraintList":[],"ViewList":[],"RowList":)"
                          R"([{"Original":{"company":"c","username":"u"}}]}],"RelationList":[]}}})")
            << true << "c" << "u";
        QTest::newRow("unknown and misplaced members skipped")
            << QByteArray(R"({"FDBS":{"Comment":{"a":[1,2.5e3,true]},"Version":16,"Manager":)"
                          R"({"TableList":[{"class":"Table","Name":"dsLogin","ColumnList":[)"
                          R"({"Name":"company","Extra":null},{"Name":"username"}],)"
                          R"("ConstraintList":[],"ViewList":[],"RowList":[{"Original":)"
                          R"({"company":"c","username":"u"},"RowID":0,"Current":{}}]}],)"
                          R"("RelationList":[]},"Version":17}})")
            << true << "c" << "u";
        QTest::newRow("escapes in either case")
            << storage(loginTable(R"({"Original":{"company":"A\/B\u00e9\ud83d\uDE00",)"
                                  "\"username\":\"\\u0041\\t\\\"\\\\\"}}"))
            << true << QString::fromUcs4(U"A/B\u00e9\U0001F600") << "A\t\"\\";
        // The same character as a four-byte UTF-8 sequence and as two three-byte surrogate
        // sequences must read as equal, so files written by this table read back.
        QTest::newRow("4-byte and CESU-8 sequences")
            << storage(loginTable("{\"Original\":{\"company\":\"\xF0\x9F\x98\x80\","
                                  "\"username\":\"\xED\xA0\xBD\xED\xB8\x80\"}}"))
            << true << QString::fromUcs4(U"\U0001F600") << QString::fromUcs4(U"\U0001F600");
        QTest::newRow("dsLogin among other tables")
            << storage(table("Other", column("company") + ',' + column("username"),
                             R"({"Original":{"company":"wrong","username":"wrong"}})")
                       + ',' + table("DSLOGIN", column("company") + ',' + column("username"),
                                     R"({"Original":{"company":"right","username":"r"}})"))
            << true << "right" << "r";
        QTest::newRow("first table when none is dsLogin")
            << storage(table("Saved", column("company") + ',' + column("username"),
                             R"({"Original":{"company":"c","username":"u"}})"))
            << true << "c" << "u";
        QTest::newRow("columns matched by name")
            << storage(table("dsLogin",
                             column("id") + ',' + column("USERNAME") + ',' + column("Company"),
                             R"({"Original":{"id":"7","USERNAME":"u","Company":"c"}})"))
            << true << "c" << "u";
        QTest::newRow("missing value is null")
            << storage(loginTable(R"({"Original":{"username":"u"}})")) << true << QString() << "u";
        QTest::newRow("only the first row")
            << storage(loginTable(R"({"Original":{"company":"1"}},{"Original":{"company":"2"}})"))
            << true << "1" << QString();
        // An empty RowList is accepted: the table is open with no row, and both values are null.
        QTest::newRow("no row") << storage(loginTable({})) << false << QString() << QString();
    }

    // Reads from bytes rather than a file; every row must leave the table open, including the one
    // without a row.
    void readsTolerantly()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, hasRow);
        QFETCH(QString, company);
        QFETCH(QString, username);

        LoginTable t;
        t.loadJson(data);
        QVERIFY(t.isOpen());
        QCOMPARE(t.hasRow(), hasRow);
        QCOMPARE(t.company(), opt(company));
        QCOMPARE(t.username(), opt(username));
    }

    // Errors found while parsing carry a position, errors in the document's structure do not, and
    // a missing column names the table and field.
    void rejectsMalformed_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");

        // Positions are zero-based byte offsets of the byte where reading failed. For "missing
        // comma", the BOM takes 0 to 2, then {"FDBS":{"Version":16 ends at offset 24 and the space
        // sits at 24, so the quote of "Manager" is at 25. For "too deep", offset 65 is the
        // sixty-sixth '[', so sixty-five levels are read and the next one is refused.
        const QString at = u"Invalid JSON storage format at position %1: %2"_s;
        const QString format = u"Invalid JSON storage format: %1"_s;

        // Positions count bytes from the start of the file, BOM included.
        const QByteArray cut = FirstRun.left(FirstRun.size() - 3);
        QTest::newRow("truncated") << cut << at.arg(cut.size()).arg("unexpected end of data");
        // Ten bytes of text followed by the first two bytes of a three-byte character: the data
        // ends at offset 11, mid-character.
        QTest::newRow("truncated in a character")
            << QByteArray("{\"FDBS\":\"\xE2\x82") << at.arg(11).arg("unexpected end of data");
        QTest::newRow("missing comma")
            << QByteArray("\xEF\xBB\xBF{\"FDBS\":{\"Version\":16 \"Manager\":{}}}")
            << at.arg(25).arg("expected ',' or '}'");
        QTest::newRow("root not an object")
            << QByteArray("\xEF\xBB\xBF[]") << at.arg(3).arg("expected object");
        QTest::newRow("bad literal") << QByteArray(R"({"FDBS":tru})") << at.arg(8).arg("expected value");
        QTest::newRow("bad escape") << QByteArray(R"({"FDBS":"\q"})")
                                    << at.arg(9).arg("invalid escape sequence");
        QTest::newRow("bad \\u escape") << QByteArray(R"({"FDBS":"\u00g0"})")
                                        << at.arg(13).arg("invalid \\u escape");
        QTest::newRow("bad UTF-8") << QByteArray("{\"FDBS\":\"\xC3(\"}")
                                   << at.arg(9).arg("invalid UTF-8 sequence");
        QTest::newRow("overlong UTF-8") << QByteArray("{\"FDBS\":\"\xE0\x80\xAF\"}")
                                        << at.arg(9).arg("invalid UTF-8 sequence");
        QTest::newRow("data after the document")
            << FirstRun + " x" << at.arg(FirstRun.size() + 1).arg("expected end of data");
        QTest::newRow("too deep") << QByteArray(100, '[') << at.arg(65).arg("nesting too deep");
        // {"FDBS":{"Version": is 19 bytes, so 19 is the start of the value; a string, a fraction
        // and an exponent beyond range are all refused as integers at that offset.
        QTest::newRow("text for a number")
            << QByteArray(R"({"FDBS":{"Version":"16","Manager":{}}})")
            << at.arg(19).arg("expected integer");
        QTest::newRow("fraction for an integer")
            << QByteArray(R"({"FDBS":{"Version":16.5,"Manager":{}}})")
            << at.arg(19).arg("expected integer");
        QTest::newRow("integer out of range")
            << QByteArray(R"({"FDBS":{"Version":1e99,"Manager":{}}})")
            << at.arg(19).arg("expected integer");
        // The offset of the 5 is taken from the built document itself, so the expected position
        // follows any change to the helpers.
        QByteArray numberValue = storage(loginTable(R"({"Original":{"company":5}})"));
        QTest::newRow("number for a text")
            << numberValue << at.arg(numberValue.indexOf("5}")).arg("expected string");

        QTest::newRow("missing FDBS") << QByteArray("{}") << format.arg(R"(object "FDBS" not found)");
        QTest::newRow("missing Manager") << QByteArray(R"({"FDBS":{"Version":16}})")
                                         << format.arg(R"(object "Manager" not found)");
        // Removing RowList and setting it to null give the same message, so null counts as absent
        // for required objects.
        QByteArray noRowList = storage(loginTable({}));
        noRowList.replace(R"(,"RowList":[])", "");
        QTest::newRow("missing RowList") << noRowList << format.arg(R"(object "RowList" not found)");
        QByteArray nullRowList = storage(loginTable({}));
        nullRowList.replace(R"("RowList":[])", R"("RowList":null)");
        QTest::newRow("null RowList") << nullRowList << format.arg(R"(object "RowList" not found)");
        // Found past its place: the rows would be read before their columns.
        QByteArray lateColumns = storage(R"({"Name":"dsLogin","RowList":[],"ColumnList":[],)"
                                         R"("ConstraintList":[],"ViewList":[]})");
        QTest::newRow("ColumnList after RowList")
            << lateColumns << format.arg(R"(object "ColumnList" not found)");
        QTest::newRow("missing RelationList")
            << QByteArray(R"({"FDBS":{"Manager":{"TableList":[]}}})")
            << format.arg(R"(object "RelationList" not found)");

        // The class member, where present, must be Table or Column and must match the place it
        // appears in; a misspelling or a column class in a table's place is refused.
        QByteArray tabel = storage(loginTable({}));
        tabel.replace(R"("class":"Table")", R"("class":"Tabel")");
        QTest::newRow("unknown table class") << tabel << format.arg(R"(unknown class "Tabel")");
        QByteArray colum = storage(loginTable({}));
        colum.replace(R"("class":"Column")", R"("class":"Colum")");
        QTest::newRow("unknown column class") << colum << format.arg(R"(unknown class "Colum")");
        QByteArray columnAsTable = storage(loginTable({}));
        columnAsTable.replace(R"("class":"Table")", R"("class":"Column")");
        QTest::newRow("column where a table belongs")
            << columnAsTable << format.arg(R"(class "Column" found where "Table" expected)");

        QTest::newRow("missing username column")
            << storage(table("dsLogin", column("company") + ',' + column("user"), {}))
            << u"dsLogin: Field 'username' not found"_s;
        // With no table at all the first missing field is reported, company, under the name
        // dsLogin.
        QTest::newRow("no table") << storage({}) << u"dsLogin: Field 'company' not found"_s;
    }

    // The table first holds a good document, so the checks after the catch prove a failed load
    // also discards what was loaded before, rather than only what was half read.
    void rejectsMalformed()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);

        LoginTable t;
        t.loadJson(FirstRun);
        try {
            t.loadJson(data);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), message);
        }
        // Nothing half-read stays behind.
        QVERIFY(!t.isOpen());
        QVERIFY(!t.hasRow());
    }

    // "plain" is an ordinary file and "folder" a directory, created by fileErrors; saving under
    // plain/ needs a folder where a file stands, and loading or saving onto folder hits a
    // directory.
    void fileErrors_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("load missing") << false << "missing.json" << "Cannot open file";
        QTest::newRow("load a folder") << false << "folder" << "Cannot open file";
        QTest::newRow("save under a plain file") << true << "plain/preCmd.json" << "Cannot create file";
        QTest::newRow("save onto a folder") << true << "folder" << "Cannot create file";
    }

    // Each message must start with the kind of failure and the native path in quotes and go on
    // with the system's reason. A failed load closes the table while a failed save leaves it open,
    // and neither touches the plain file or the folder.
    void fileErrors()
    {
        QFETCH(bool, saving);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QVERIFY(writeFile(path(u"plain"_s), "x"));
        QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
        const QString file = path(name);

        LoginTable t;
        t.loadJson(FirstRun);
        try {
            if (saving)
                t.save(file);
            else
                t.load(file);
            QFAIL("no error");
        } catch (const Error &e) {
            const QString head = expected + " \"" + QDir::toNativeSeparators(file) + "\". ";
            QVERIFY2(e.message().startsWith(head), qPrintable(e.message()));
            QVERIFY2(e.message().size() > head.size(), "no system reason");
        }
        QCOMPARE(t.isOpen(), saving);
        QCOMPARE(readFile(path(u"plain"_s)), QByteArray("x"));
        QVERIFY(QFileInfo(path(u"folder"_s)).isDir());
    }

    // A disk that fills up while saving: the system's reason, and the last
    // good file stays where it was, whole, with nothing left beside it.
    void aSaveThatCannotBeWrittenKeepsTheLastFile_data()
    {
        // 0 refuses the first byte; 300 lets part of the new document be written before the write
        // fails.
        QTest::addColumn<int>("room"); // bytes a file may reach
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("part fits") << 300;
    }
    // The first save, made without a limit, writes FirstRun. The longer company name makes the
    // second document larger, and the limit is held only within the braces, so only that save runs
    // against it.
    void aSaveThatCannotBeWrittenKeepsTheLastFile()
    {
        QFETCH(int, room);
        const QString file = path(u"preCmd.json"_s);
        LoginTable t;
        t.loadJson(FirstRun);
        t.save(file);
        t.edit();
        t.setCompany(u"Alta companie, cu un nume mai lung decat cel dinainte"_s);
        QString message;
        {
            FileSizeLimit full(room);
            message = messageOf([&] { t.save(file); });
        }
        // The message ends with the text of EFBIG, the error a write past a file-size limit
        // reports, and the listing afterwards proves the failed write leaves no partial or
        // temporary file beside the kept one.
        QCOMPARE(message, u"Cannot create file \"%1\". %2"_s.arg(
                              QDir::toNativeSeparators(file), QString::fromLocal8Bit(strerror(EFBIG))));
        QCOMPARE(readFile(file), FirstRun);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"preCmd.json"_s});
    }

    // The first file has SavePoint 5 and a marked row; after the truncated file fails to load, the
    // table is closed, has no row and refuses edit until open() is called.
    void failedLoadStartsAfresh()
    {
        const QString file = path(u"preCmd.json"_s);
        QVERIFY(writeFile(file, storedFile(storedRow(R"("company":"Old")", true), 5)));
        LoginTable t;
        t.load(file);
        QVERIFY(writeFile(file, "\xEF\xBB\xBF{\"FDBS\":{"));
        QVERIFY_THROWS_EXCEPTION(Error, t.load(file));
        QVERIFY(!t.isOpen());
        QVERIFY(!t.hasRow());
        QVERIFY_THROWS_EXCEPTION(Error, t.edit());

        // As the dialog does after such a failure: open the empty table and type again.
        t.open();
        // The retyped values give exactly FirstRun, SavePoint 1 with no prior state, so nothing
        // from the earlier file survives the failed load.
        t.edit();
        t.setCompany(u"Demo"_s);
        t.setUsername(u"demo"_s);
        t.save(file);
        QCOMPARE(readFile(file), FirstRun);

        // Nothing typed at all: an empty but valid document.
        LoginTable untouched;
        // A table whose only load failed still saves: an empty row list and no SavePoint.
        QVERIFY_THROWS_EXCEPTION(Error, untouched.load(path(u"missing.json"_s)));
        untouched.save(file);
        QCOMPARE(readFile(file), storedFile({}, 0));
    }

    // Setters need an edit in progress, an insert posted with nothing set leaves no row, and a
    // second edit while editing keeps what was typed.
    void editing()
    {
        LoginTable t;
        t.open();
        QVERIFY_THROWS_EXCEPTION(Error, t.setCompany(u"x"_s));
        QVERIFY_THROWS_EXCEPTION(Error, t.setUsername(u"x"_s));

        // An insert with nothing typed is dropped.
        t.edit();
        QVERIFY(t.isEditing());
        t.post();
        QVERIFY(!t.isEditing());
        QVERIFY(!t.hasRow());

        t.edit();
        t.setCompany(u"A"_s);
        t.edit(); // no-op: keeps what was typed
        QCOMPARE(t.company(), Opt(u"A"_s));
        t.post();
        QVERIFY(t.hasRow());

        t.edit();
        t.setCompany(u"B"_s);
        QCOMPARE(t.company(), Opt(u"B"_s));
        t.post();
        QCOMPARE(t.company(), Opt(u"B"_s));
        QCOMPARE(t.username(), Opt());
        // After the post the row is no longer in edit, so even a column never set cannot be
        // assigned. The two posts give SavePoint 2, and username, never set, is left out of the
        // document.
        QVERIFY_THROWS_EXCEPTION(Error, t.setUsername(u"late"_s));
        QCOMPARE(t.toJson(), storedFile(storedRow(R"("company":"B")"), 2));
    }

    // Values are cut to 200 UTF-16 code units, the column Size. A surrogate pair placed at units
    // 198 and 199 fits whole; one starting at unit 199 would end past 200, so both halves are
    // dropped and 199 units remain.
    void cutsToFieldSize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");

        const QString a199(199, u'a');
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("200 kept") << a199 + 'b' << a199 + 'b';
        QTest::newRow("201 cut") << a199 + "bc" << a199 + 'b';
        QTest::newRow("pair inside kept") << a199.left(198) + smile << a199.left(198) + smile;
        QTest::newRow("pair across the end dropped whole") << a199 + smile << a199;
    }

    // Both setters cut the same way, and the cut value survives a round trip through toJson and
    // loadJson.
    void cutsToFieldSize()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);

        LoginTable t;
        t.open();
        t.edit();
        t.setCompany(typed);
        t.setUsername(typed);
        QCOMPARE(t.company(), Opt(kept));
        QCOMPARE(t.username(), Opt(kept));
        t.post();
        LoginTable back;
        back.loadJson(t.toJson());
        QCOMPARE(back.company(), Opt(kept));
    }
};

// LoginTable needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLoginFile)
#include "tst_loginfile.moc"
