/*
 * Writes a Qt item model to one worksheet of a new xlsx file through libxlsxwriter in
 * constant-memory mode. exportToXlsx builds a Writer whose run checks the column and row limits,
 * reserves a temporary file beside the target with Output, and opens the workbook on it. It then
 * creates the formats, sets the column widths, and writes the header and the model's rows strictly
 * top to bottom, so m_row only ever grows. Closing runs on a detached thread that is polled for
 * progress and cancel, and only a clean close lets Output rename the file over the target. The
 * free functions beside it count rows against the sheet limit and derive the sheet name and the
 * .xlsx path.
 */
#include "xlsx/xlsxexport.h"

#include "data/error.h"
#include "xlsx/cnumericlocale.h"
#include "grid/celltext.h"
#include "grid/stylesheet.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Width given to each indent column in setColumnWidths; the indent columns carry the group
// markers.
constexpr int IndentColumnPixels = 20;
// Excel's limit for one cell; libxlsxwriter refuses longer text outright, so
// the rest of a longer memo is dropped rather than losing the whole cell.
constexpr qsizetype MaxCellChars = 32767;
// Colour of the thin border that applyStyle puts on every styled cell, so the sheet shows grid
// lines.
constexpr lxw_color_t GridLineColor = 0xD4D4D4;
// Julian day of 1899-12-30, day 0 of Excel's date serials.
constexpr qint64 ExcelEpochJulianDay = 2415019;
constexpr double MaxExcelSerial = 2958466.0; // 10000-01-01

// Gives a readable message for an errno value; Output raises ENOENT, EISDIR and similar itself,
// before any file call could have set errno.
QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Every failure to produce the file goes through here, so all of them share one message shape
// naming the path.
[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
}

// Excel serial of a day, or a negative value when Excel cannot show the date
// (before 1900 or after 9999).
double excelSerial(const QDate &date)
{
    // Example: 1900-01-01 is Julian day 2415021, so days is 2 and is lowered to serial 1;
    // 1900-03-01 gives days 61 and stays 61, the same serial Excel uses.
    qint64 days = date.toJulianDay() - ExcelEpochJulianDay;
    if (days < 1 || days >= qint64(MaxExcelSerial))
        return -1;
    if (days < 61)
        --days; // Excel counts a 29 February 1900 that never was
    return double(days);
}

lxw_color_t excelColor(const QColor &c)
{
    // The mask drops the alpha byte; a fully opaque pure black gives 0, which the next line maps
    // to the library's black.
    const lxw_color_t rgb = c.rgb() & 0xFFFFFF;
    return rgb ? rgb : lxw_color_t(LXW_COLOR_BLACK); // 0 means "unset" to libxlsxwriter
}

// Each style field set in top replaces the one in base, and fields top leaves unset keep base's
// value; createFormats uses this to lay the even or odd band over the common content style.
GridStyle overlay(GridStyle base, const GridStyle &top)
{
    if (top.background)
        base.background = top.background;
    if (top.textColor)
        base.textColor = top.textColor;
    if (top.font)
        base.font = top.font;
    return base;
}

// Every format made from a style gets the thin grid-line border; colours are set only when present
// and valid, and a background only when it is not fully transparent.
void applyStyle(lxw_format *f, const GridStyle &style)
{
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, GridLineColor);
    if (style.background && style.background->isValid() && style.background->alpha() > 0)
        format_set_bg_color(f, excelColor(*style.background));
    if (style.textColor && style.textColor->isValid())
        format_set_font_color(f, excelColor(*style.textColor));
    if (style.font) {
        const QFont &font = *style.font;
        const QByteArray family = font.family().toUtf8();
        if (!family.isEmpty())
            format_set_font_name(f, family.constData());
        double points = font.pointSizeF();
        // A font sized in pixels is converted at 96 dpi, for example 16 px gives 12 pt; a font
        // with neither size keeps the workbook's default size.
        if (points <= 0 && font.pixelSize() > 0)
            points = font.pixelSize() * 0.75; // 96 dpi
        if (points > 0)
            format_set_font_size(f, points);
        if (font.bold())
            format_set_bold(f);
        if (font.italic())
            format_set_italic(f);
        if (font.underline())
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (font.strikeOut())
            format_set_font_strikeout(f);
    }
}

// Index into the second dimension of m_cell; CellKindCount sizes the arrays and is not a kind
// itself.
enum CellKind { General, Date, DateTime, CellKindCount };

// Closes (not just frees) a workbook abandoned half-way: only closing lets go
// of the temporary file that constant-memory mode fills.
struct OpenWorkbook
{
    // Null means there is nothing left to close; run clears it once the workbook is handed to the
    // closing thread.
    lxw_workbook *workbook = nullptr;

    OpenWorkbook() = default;
    OpenWorkbook(const OpenWorkbook &) = delete;
    OpenWorkbook &operator=(const OpenWorkbook &) = delete;
    ~OpenWorkbook()
    {
        if (workbook)
            workbook_close(workbook);
    }
};

// Where the workbook goes: a temporary file beside the target, renamed over
// it only after libxlsxwriter has closed the workbook without error.
class Output
{
public:
    // Refuses early, before the workbook exists, when the path is empty, is a folder, lies in a
    // missing or non-folder parent, or names a read-only file.
    explicit Output(const QString &filePath) : m_path(filePath)
    {
        const QFileInfo target(filePath);
        if (filePath.isEmpty())
            cannotCreate(filePath, systemReason(ENOENT));
        if (target.isDir())
            cannotCreate(filePath, systemReason(EISDIR));
        const QFileInfo folder(target.absolutePath());
        if (!folder.exists())
            cannotCreate(filePath, systemReason(ENOENT));
        if (!folder.isDir())
            cannotCreate(filePath, systemReason(ENOTDIR));
        if (target.exists() && !target.isWritable())
            cannotCreate(filePath, systemReason(EACCES));

        // Replace what a link points to, not the link.
        m_final = target.isSymLink() && target.exists() ? target.canonicalFilePath()
                                                         : target.absoluteFilePath();
        // Kept so commit can give the new file the mode of the file it replaces; it stays empty
        // when there was no file.
        if (target.exists())
            m_permissions = target.permissions();

        // The temporary name is ".~" plus the file name plus a random base-36 number plus ".tmp",
        // so a folder listing shows it next to the target.
        for (int attempt = 0;; ++attempt) {
            const QString name = folder.absoluteFilePath() + QStringLiteral("/.~")
                + target.fileName() + u'.'
                + QString::number(QRandomGenerator::global()->generate(), 36)
                + QStringLiteral(".tmp");
            // Up to eight names that already exist are skipped; past that, the NewOnly open below
            // fails on a taken name and the constructor throws.
            if (QFile::exists(name) && attempt < 8)
                continue;
            QFile probe(name);
            // NewOnly creates the file and fails if it already exists, so another process cannot
            // hold the same name; the empty file is then left for libxlsxwriter to overwrite.
            if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                cannotCreate(filePath, probe.errorString());
            probe.close();
            m_temp = name;
            break;
        }
    }

    // Removes the temporary file on every path that did not reach commit, including exceptions
    // thrown out of run.
    ~Output()
    {
        if (!m_temp.isEmpty())
            QFile::remove(m_temp);
    }

    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    QByteArray tempName() const { return QFile::encodeName(m_temp); }

    // Renaming within one folder replaces the target in a single step, so readers see either the
    // old file or the complete new one.
    void commit()
    {
        if (m_permissions)
            QFile::setPermissions(m_temp, *m_permissions);
        std::error_code ec;
        std::filesystem::rename(QFileInfo(m_temp).filesystemAbsoluteFilePath(),
                                QFileInfo(m_final).filesystemAbsoluteFilePath(), ec);
        if (ec)
            cannotCreate(m_path, QString::fromStdString(ec.message()));
        // Cleared so the destructor does not delete what is now the target.
        m_temp.clear();
    }

private:
    QString m_path;
    QString m_final;
    QString m_temp;
    std::optional<QFileDevice::Permissions> m_permissions;
};

class Writer
{
public:
    // A negative groupLevels is treated as no indent columns.
    Writer(const QAbstractItemModel &model, const QList<ExportColumn> &columns,
           const QString &filePath, const ExportOptions &options)
        : m_model(model), m_columns(columns), m_path(filePath), m_options(options),
          m_indents(qMax(0, options.groupLevels)),
          m_text(CellText::Target::Workbook, QLocale::system(), options.shortDateFormat,
                 options.longTimeFormat),
          m_utf8Encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless)
    {
        m_modelColumns.reserve(columns.size());
        for (const ExportColumn &c : columns)
            m_modelColumns.push_back(c.modelColumn);
        // An empty format in the options falls back to the system locale's short date or long time
        // format.
        m_shortDate = options.shortDateFormat.isEmpty()
            ? QLocale::system().dateFormat(QLocale::ShortFormat)
            : options.shortDateFormat;
        m_longTime = options.longTimeFormat.isEmpty()
            ? QLocale::system().timeFormat(QLocale::LongFormat)
            : options.longTimeFormat;
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // The order matters: formats must exist before any cell uses them, and the header must be row
    // 0, because constant-memory mode accepts rows only in increasing order.
    void run()
    {
        const CNumericLocale numbers; // rows stream into the file as they are written
        const qsizetype columnCount = m_indents + m_columns.size();
        // Example: with 2 indent columns and 5 export columns, columnCount is 7 and m_lastColumn
        // becomes 6.
        if (columnCount > LXW_COL_MAX)
            cannotCreate(m_path, QStringLiteral("An Excel worksheet holds at most %1 columns.")
                                     .arg(LXW_COL_MAX));
        m_lastColumn = int(columnCount) - 1;
        // m_total counts the model rows without the header, and it is the total reported to the
        // progress callback.
        m_total = sheetRowsFor(m_model) - 1;
        refuseRowsOverSheetLimit(1 + m_total);

        // Created only after the limit checks, so a refusal never leaves a temporary file behind.
        Output output(m_path);
        const QByteArray tempName = output.tempName();
        const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());

        // Constant-memory mode streams each row to a temporary file once the
        // next row starts, so rows must be written strictly in order.
        lxw_workbook_options opts{};
        opts.constant_memory = LXW_TRUE;
        opts.tmpdir = const_cast<char *>(tmpDir.constData());
        opts.use_zip64 = LXW_FALSE;
        OpenWorkbook book; // after output: closed before the temporary file goes
        book.workbook = m_workbook = workbook_new_opt(tempName.constData(), &opts);
        if (!m_workbook)
            cannotCreate(m_path, systemReason(ENOMEM));

        QByteArray sheetName = worksheetNameFor(m_path).toUtf8();
        // Whatever libxlsxwriter still refuses gets Excel's own default name.
        if (workbook_validate_sheet_name(m_workbook, sheetName.constData()) != LXW_NO_ERROR)
            sheetName = QByteArrayLiteral("Sheet1");
        // errno is cleared first so a failure below can be told apart: a system error from making
        // the temporary file, or zero for a failed allocation.
        errno = 0;
        m_sheet = workbook_add_worksheet(m_workbook, sheetName.constData());
        if (!m_sheet) // the temporary file of constant-memory mode could not be made
            cannotCreate(m_path, errno ? systemReason(errno) : QStringLiteral("Out of memory."));

        createFormats();
        setColumnWidths();
        writeHeader();
        writeRows(QModelIndex(), 0);

        // Cleared before closing because the closing thread now owns the workbook; if closeAside
        // throws, OpenWorkbook must not close it a second time.
        book.workbook = nullptr; // closing frees it, whatever the outcome
        lxw_workbook *workbook = m_workbook;
        m_workbook = nullptr;
        // Close errors arrive either as a system errno, which is preferred for the message, or as
        // a libxlsxwriter error code.
        const auto [err, sysErr] = closeAside(workbook, output);
        if (err != LXW_NO_ERROR)
            cannotCreate(m_path, sysErr ? systemReason(sysErr)
                                        : QString::fromUtf8(lxw_strerror(err)));
        output.commit();
    }

private:
    // Closing writes the whole sheet into the file: seconds for a large
    // grid. It runs on a thread of its own while the windows go on painting
    // and "Anuleaza" stays live; a cancel leaves the thread to finish into
    // the temporary file, which it then removes; the target is not touched.
    std::pair<lxw_error, int> closeAside(lxw_workbook *workbook, Output &output)
    {
        // State shared by this thread and the closing thread, guarded by mutex; it is held through
        // shared_ptr so it outlives whichever side leaves first.
        struct Closing
        {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool abandoned = false;
            lxw_error err = LXW_NO_ERROR;
            int sysErr = 0;
            QString temp;
        };
        auto state = std::make_shared<Closing>();
        state->temp = QFile::decodeName(output.tempName());
        std::thread([state, workbook] {
            // The closing thread builds its own CNumericLocale too, since the one in run belongs
            // to the calling thread.
            const CNumericLocale numbers;
            errno = 0;
            const lxw_error err = workbook_close(workbook);
            const int sysErr = errno;
            std::lock_guard lock(state->mutex);
            state->err = err;
            state->sysErr = sysErr;
            state->finished = true;
            // When the caller has already given up, the thread itself deletes the file it just
            // finished, since no one else will.
            if (state->abandoned)
                QFile::remove(state->temp);
            state->done.notify_all();
        }).detach();
        std::unique_lock lock(state->mutex);
        while (!state->finished) {
            // The caller wakes every 10 ms to report progress and the file size and to check for
            // cancel; with neither callback set it only waits.
            state->done.wait_for(lock, std::chrono::milliseconds(10));
            if (state->finished || (!m_options.progress && !m_options.closing))
                continue;
            // The lock is released while the callbacks run so the closing thread can finish
            // meanwhile.
            lock.unlock();
            // During closing every row is already written, so progress is reported as m_total of
            // m_total.
            bool goOn = !m_options.progress || m_options.progress(m_total, m_total);
            if (goOn && m_options.closing) {
                QFileInfo file(state->temp);
                // Caching is off so each poll reads the size the file has now.
                file.setCaching(false);
                goOn = m_options.closing(quint64(std::max<qint64>(file.size(), 0)));
            }
            lock.lock();
            // A cancel that arrives after the thread has finished is ignored and the finished
            // result is used; otherwise abandoned hands the cleanup to the thread.
            if (!goOn && !state->finished) {
                state->abandoned = true;
                throw Error(QStringLiteral("Exportul a fost anulat."))
                    .setInterrupted(Error::Interrupted::ByUser)
                    .setQuiet(true);
            }
        }
        return {state->err, state->sysErr};
    }

    // Returns null when there is nothing to set, so unstyled general cells carry no format at all.
    lxw_format *newFormat(const GridStyle *style, const QString &numberFormat)
    {
        if (!style && numberFormat.isEmpty())
            return nullptr;
        lxw_format *f = workbook_add_format(m_workbook);
        if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
        if (style)
            applyStyle(f, *style);
        return f;
    }

    void createFormats()
    {
        const GridStyleSheet *sheet = m_options.styles;
        // The date-time format is the date format, a space and the time format, each converted by
        // excelNumberFormat.
        const QString date = excelNumberFormat(m_shortDate);
        const QString dateTime = date + u' ' + excelNumberFormat(m_longTime);
        const QString numberFormats[CellKindCount] = {QString(), date, dateTime};

        // Without a style sheet, the header and group formats stay null and both row parities
        // share the same three formats, so only dates get a format.
        if (!sheet) {
            for (int kind = 0; kind < CellKindCount; ++kind)
                m_cell[0][kind] = m_cell[1][kind] = newFormat(nullptr, numberFormats[kind]);
            return;
        }
        m_header = newFormat(&sheet->header, {});
        m_group = newFormat(&sheet->group, {});
        // Example: with content white and contentEven grey, even rows get grey with content's font
        // and text colour.
        const GridStyle even = overlay(sheet->content, sheet->contentEven);
        const GridStyle odd = overlay(sheet->content, sheet->contentOdd);
        for (int kind = 0; kind < CellKindCount; ++kind) {
            m_cell[0][kind] = newFormat(&even, numberFormats[kind]);
            m_cell[1][kind] = newFormat(&odd, numberFormats[kind]);
        }
    }

    void setColumnWidths()
    {
        // All indent columns are set in a single range call; export columns with width 0 or less
        // keep the default width.
        if (m_indents > 0)
            worksheet_set_column_pixels(m_sheet, 0, lxw_col_t(m_indents - 1), IndentColumnPixels,
                                        nullptr);
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            const int width = m_columns.at(i).widthPixels;
            const auto col = lxw_col_t(m_indents + i);
            if (width > 0)
                worksheet_set_column_pixels(m_sheet, col, col, uint32_t(width), nullptr);
        }
    }

    void startRow()
    {
        // Checked again while writing because the model can yield more rows than were counted;
        // example: with a limit of 3, rows 0 to 2 pass and row 3 is refused as 4 rows.
        if (m_row >= sheetRowLimit())
            refuseRowsOverSheetLimit(m_row + 1);
        if (m_options.rowHeightPixels > 0)
            check(worksheet_set_row_pixels(m_sheet, m_row, uint32_t(m_options.rowHeightPixels),
                                           nullptr));
    }

    // Turns any libxlsxwriter write error into the export's Error.
    void check(lxw_error err)
    {
        if (err != LXW_NO_ERROR)
            cannotCreate(m_path, QString::fromUtf8(lxw_strerror(err)));
    }

    // Called only for text longer than MaxCellChars, so index n - 1 exists; if it holds the first
    // half of a surrogate pair, the cut moves one place earlier.
    Q_NEVER_INLINE static QStringView cutToCellLimit(QStringView text)
    {
        qsizetype n = MaxCellChars;
        if (text.at(n - 1).isHighSurrogate())
            --n; // never half a character
        return text.first(n);
    }

    // UTF-8 in a buffer kept across cells: no allocation per cell.
    const char *utf8(QStringView text)
    {
        if (text.size() > MaxCellChars)
            text = cutToCellLimit(text);
        // requiredSpace gives the worst-case UTF-8 size for that many UTF-16 units; the extra byte
        // holds the terminating zero.
        const qsizetype need = m_utf8Encoder.requiredSpace(text.size()) + 1;
        if (m_utf8.size() < need)
            m_utf8.resize(need);
        // The returned pointer stays valid only until the next call, because the next call
        // overwrites the buffer.
        char *end = m_utf8Encoder.appendToBuffer(m_utf8.data(), text);
        *end = '\0';
        return m_utf8.constData();
    }

    void writeText(lxw_col_t col, QStringView text, lxw_format *f)
    {
        check(worksheet_write_string(m_sheet, m_row, col, utf8(text), f));
    }

    void writeHeader()
    {
        startRow();
        // Indent columns get styled blanks so the header band spans the full width.
        for (int i = 0; i < m_indents; ++i)
            check(worksheet_write_blank(m_sheet, m_row, lxw_col_t(i), m_header));
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            writeText(lxw_col_t(m_indents + i), m_columns.at(i).header, m_header);
        ++m_row;
    }

    // Depth-first traversal: each group row is followed at once by its children, so sheet rows
    // come out in the order the model shows them.
    void writeRows(const QModelIndex &parent, int level)
    {
        const int rows = m_model.rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            // A row with children is a group row; its own cells in other columns are not exported.
            const QModelIndex first = m_model.index(r, 0, parent);
            // An invalid index would ask about the root again.
            if (first.isValid() && m_model.hasChildren(first)) {
                writeGroupRow(first, level);
                writeRows(first, level + 1);
            } else {
                writeDataRow(parent, r);
            }
        }
    }

    void writeGroupRow(const QModelIndex &index, int level)
    {
        startRow();
        // Example: with 2 indent columns, a level-0 group puts "-" in column 0 and merges columns
        // 1 onward; a group at level 2 or deeper has no marker and starts at column 2.
        if (level < m_indents)
            writeText(lxw_col_t(level), u"-", m_group);
        const int first = qMin(level + 1, m_indents);
        const QString text = m_model.data(index, Qt::DisplayRole).toString();
        // No text is written when the sheet has no column at or beyond first.
        if (m_lastColumn > first) {
            // Merging works in constant-memory mode as long as the range lies
            // in the row being written.
            check(worksheet_merge_range(m_sheet, m_row, lxw_col_t(first), m_row,
                                        lxw_col_t(m_lastColumn), utf8(text), m_group));
        } else if (m_lastColumn == first) {
            writeText(lxw_col_t(first), text, m_group); // one cell cannot be merged
        }
        ++m_row;
    }

    void writeDataRow(const QModelIndex &parent, int r)
    {
        // Progress is reported before the 1st, 129th, 257th data row and so on; the count passed
        // in is the sheet rows written so far, without the header.
        if (m_options.progress && (m_dataRows & 127) == 0
            && !m_options.progress(m_row > 0 ? m_row - 1 : 0, m_total))
            throw Error(QStringLiteral("Exportul a fost anulat."))
                .setInterrupted(Error::Interrupted::ByUser)
                .setQuiet(true);
        startRow();
        // The band alternates by data row count, so group rows in between do not change the
        // parity.
        lxw_format *const *formats = m_cell[m_dataRows & 1];
        ++m_dataRows;
        const qsizetype n = m_modelColumns.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant v = m_model.data(m_model.index(r, m_modelColumns[i], parent),
                                            Qt::EditRole);
            writeValue(lxw_col_t(m_indents + i), v, formats);
        }
        ++m_row;
    }

    void writeNumber(lxw_col_t col, double value, lxw_format *f)
    {
        check(worksheet_write_number(m_sheet, m_row, col, value, f));
    }

    void writeBlank(lxw_col_t col, lxw_format *f)
    {
        // Styled blanks keep the row's band and grid lines unbroken.
        if (f)
            check(worksheet_write_blank(m_sheet, m_row, col, f));
    }

    // Each value is written by its type: numbers, dates and date-times become numbers with a
    // matching format, and everything else becomes text through m_text.
    void writeValue(lxw_col_t col, const QVariant &v, lxw_format *const *formats)
    {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::QByteArray: // binary content is not exported
            writeBlank(col, formats[General]);
            return;
        case QMetaType::QString:
            // The whole text, its breaks kept (a cell holds lines; a copied
            // row folds them, as it must stay one line).
            writeText(col, *static_cast<const QString *>(v.constData()), formats[General]);
            return;
        case QMetaType::Bool:
            writeText(col, m_text.boolean(*static_cast<const bool *>(v.constData())),
                      formats[General]);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            // Every integer type is written as a double, since cells hold only doubles.
            writeNumber(col, v.toDouble(), formats[General]);
            return;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // NaN and infinity cannot be stored as a number, so they are written as the text
            // m_text gives them.
            if (std::isfinite(d))
                writeNumber(col, d, formats[General]);
            else
                writeText(col, m_text.text(v), formats[General]);
            return;
        }
        case QMetaType::QDate: {
            const QDate &date = *static_cast<const QDate *>(v.constData());
            if (!date.isValid())
                writeBlank(col, formats[General]);
            else if (const double serial = excelSerial(date); serial >= 0)
                writeNumber(col, serial, formats[Date]);
            else // Excel has no serial for it: show it as the grid does
                writeText(col, m_text.date(date), formats[General]);
            return;
        }
        case QMetaType::QDateTime: {
            const QDateTime &dt = *static_cast<const QDateTime *>(v.constData());
            if (!dt.isValid()) {
                writeBlank(col, formats[General]);
                return;
            }
            // Wall-clock date and time in the value's own zone, as the grid shows it.
            const QDate date = dt.date();
            const QTime time = dt.time();
            // A time of exactly midnight is written with the date-only format, so it displays like
            // a plain date.
            const bool midnight = time.msecsSinceStartOfDay() == 0;
            const double serial = excelSerial(date);
            if (serial < 0) {
                writeText(col, m_text.dateTime(date, time), formats[General]);
            } else if (midnight) {
                writeNumber(col, serial, formats[Date]);
            } else {
                // The time becomes the fraction of a day; example: 12:00 adds 43200000 / 86400000
                // = 0.5 to the date's serial.
                writeNumber(col, serial + time.msecsSinceStartOfDay() / 86400000.0,
                            formats[DateTime]);
            }
            return;
        }
        // Any other type is written as m_text's text, or as a styled blank when that text is
        // empty.
        default: {
            const QString text = m_text.text(v);
            if (text.isEmpty())
                writeBlank(col, formats[General]);
            else
                writeText(col, text, formats[General]);
            return;
        }
        }
    }

    // These references point to the caller's objects; exportToXlsx builds and runs the Writer in
    // one expression, so they stay alive throughout.
    const QAbstractItemModel &m_model;
    const QList<ExportColumn> &m_columns;
    const QString m_path;
    const ExportOptions &m_options;
    const int m_indents;
    const CellText m_text; // cells that hold text, in the clipboard's words where they agree
    std::vector<int> m_modelColumns;
    QString m_shortDate;
    QString m_longTime;

    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_group = nullptr;
    // Filled by createFormats; the first index is the data row count modulo 2, and entries may be
    // null when unstyled.
    lxw_format *m_cell[2][CellKindCount] = {}; // [data row parity][kind]

    // The next sheet row to write; the header is row 0.
    lxw_row_t m_row = 0;
    quint64 m_total = 0;
    quint64 m_dataRows = 0;
    int m_lastColumn = -1;
    QStringEncoder m_utf8Encoder;
    QByteArray m_utf8;
};

} // namespace

namespace {
// Zero means the real limit of libxlsxwriter; setSheetRowLimit changes it.
quint64 testRowLimit = 0;

// Counts the rows under parent plus, recursively, the rows inside group rows, and stops descending
// once total reaches enough, so the result can stop short of the true count once it is over the
// limit.
quint64 countRows(const QAbstractItemModel &model, const QModelIndex &parent, quint64 enough)
{
    const int rows = model.rowCount(parent);
    quint64 total = quint64(qMax(0, rows));
    for (int r = 0; r < rows && total < enough; ++r) {
        const QModelIndex first = model.index(r, 0, parent);
        if (first.isValid() && model.hasChildren(first))
            total += countRows(model, first, enough);
    }
    return total;
}
} // namespace

quint64 sheetRowLimit()
{
    return testRowLimit ? testRowLimit : quint64(LXW_ROW_MAX);
}

void setSheetRowLimit(quint64 rows)
{
    testRowLimit = rows;
}

quint64 sheetRowsFor(const QAbstractItemModel &model)
{
    // Counting stops once past the limit: that many is enough to refuse.
    return 1 + countRows(model, QModelIndex(), sheetRowLimit());
}

// rows includes the header; the message receives the needed rows as %1 and the limit as %2.
void refuseRowsOverSheetLimit(quint64 rows)
{
    if (rows > sheetRowLimit())
        throw Error(QString::fromLatin1(tooManyRowsMessage).arg(rows).arg(sheetRowLimit()));
}

void exportToXlsx(const QAbstractItemModel &model, const QList<ExportColumn> &columns,
                  const QString &filePath, const ExportOptions &options)
{
    Writer(model, columns, filePath, options).run();
}

// Characters a sheet name may not contain become spaces; example: "Q1:Q2*.xlsx" gives "Q1 Q2 ",
// and completeBaseName keeps inner dots, so "a.b.xlsx" gives "a.b".
QString worksheetNameFor(const QString &filePath)
{
    QString name = QFileInfo(filePath).completeBaseName();
    for (QChar &c : name) {
        switch (c.unicode()) {
        case 0x0000:
        case 0x0003:
        case '*':
        case '/':
        case ':':
        case '?':
        case '[':
        case '\\':
        case ']':
            c = u' ';
            break;
        default:
            break;
        }
    }
    // Sheet names are limited to 31 UTF-16 units; the cut steps back one place so it never splits
    // a surrogate pair.
    if (name.size() > 31) {
        qsizetype n = 31;
        if (name.at(n - 1).isHighSurrogate())
            --n; // never half a character
        name.truncate(n);
    }
    qsizetype begin = 0;
    qsizetype end = name.size();
    // Leading and trailing apostrophes are stripped; example: "'data'" becomes "data", and a name
    // made only of apostrophes becomes empty, so it falls back to Sheet1.
    while (begin < end && name.at(begin) == u'\'')
        ++begin;
    while (end > begin && name.at(end - 1) == u'\'')
        --end;
    name = name.mid(begin, end - begin);
    // Excel needs a name; an empty one is what libxlsxwriter would refuse.
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

QString xlsxPathFor(const QString &chosenPath)
{
    if (chosenPath.isEmpty())
        return {};
    QString path = QDir::fromNativeSeparators(chosenPath);
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Only a dot after the last slash counts as an extension: "out.v2/list" becomes
    // "out.v2/list.xlsx", "list.csv" becomes "list.xlsx", and ".hidden" becomes ".xlsx".
    if (dot > slash)
        path.truncate(dot);
    return QDir::toNativeSeparators(path + QStringLiteral(".xlsx"));
}
