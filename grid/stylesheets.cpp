/*
 * Builds one fixed grid style sheet from colour and font styles, maps a style's font to an
 * installed face of the same size and weight, and turns a sheet into a widget palette. displayFont
 * keeps a process-wide cache of the face chosen for each family, so each family is looked up in
 * the font database only once.
 */
#include "grid/stylesheets.h"

#include <QFontDatabase>
#include <QHash>
#include <QPalette>
#include <QWidget>

namespace {
// Background is required, while the text colour and font stay unset when not given. Bold only
// takes effect together with withFont, and the font is one fixed family at 8 points.
GridStyle style(const char *background, const char *text = nullptr, bool bold = false,
                bool withFont = false)
{
    GridStyle s;
    s.background = QColor(QString::fromLatin1(background));
    if (text)
        s.textColor = QColor(QString::fromLatin1(text));
    if (withFont) {
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSize(8);
        f.setBold(bold);
        s.font = f;
    }
    return s;
}
} // namespace

// Fourteen styles are made and each goes to one role of the sheet. Several hold equal values, such
// as the group-by box and the incremental search.
GridStyleSheet devExpressStyleSheet()
{
    const GridStyle cxStyle1 = style("#FFFBF0");
    const GridStyle cxStyle2 = style("#D9EAF7", "black", false, true);
    const GridStyle cxStyle3 = style("#D9EAF7", "black");
    const GridStyle cxStyle4 = style("#EAF3FB", "black");
    const GridStyle cxStyle5 = style("#FFFFE1", "black");
    const GridStyle cxStyle6 = style("#FFFFE1", "navy", true, true);
    const GridStyle cxStyle7 = style("#F1EFE2");
    const GridStyle cxStyle8 = style("#FED547", "black");
    const GridStyle cxStyle9 = style("#316AC5", "white", true, true);
    const GridStyle cxStyle10 = style("#A4C4EB");
    const GridStyle cxStyle11 = style("#FED547", "black");
    const GridStyle cxStyle12 = style("#A4C4EB");
    const GridStyle cxStyle13 = style("#FFFFE1", "navy", true, true);
    const GridStyle cxStyle14 = style("#316AC5", "white");

    GridStyleSheet sheet;
    sheet.caption = QStringLiteral("DevExpress");
    sheet.background = cxStyle1;
    sheet.content = cxStyle2;
    sheet.contentEven = cxStyle3;
    sheet.contentOdd = cxStyle4;
    sheet.filterBox = cxStyle5;
    sheet.incSearch = cxStyle11;
    sheet.footer = cxStyle6;
    sheet.group = cxStyle7;
    sheet.groupByBox = cxStyle8;
    sheet.header = cxStyle9;
    sheet.inactive = cxStyle10;
    sheet.indicator = cxStyle12;
    sheet.preview = cxStyle13;
    sheet.selection = cxStyle14;
    return sheet;
}

QFont displayFont(const QFont &styleFont)
{
    // An empty face is cached when neither the family nor any candidate is installed, so later
    // calls go straight to the system font. A face installed after the first lookup is not picked
    // up.
    static QHash<QString, QString> installed; // face named -> face used; empty: none
    const QString family = styleFont.family();
    auto it = installed.find(family);
    if (it == installed.end()) {
        QString face;
        if (QFontDatabase::hasFamily(family)) {
            face = family;
        } else {
            // The Windows faces the styles name, where they are missing: a
            // face of the same widths (Arial's, which MS Sans Serif's match
            // closely at 8 points), so that captions fit where they were
            // laid out.
            QStringList candidates = QFont::substitutes(family);
            // Candidates are tried in order: the platform's substitutes for the family first, then
            // the two faces appended here.
            candidates << QStringLiteral("Liberation Sans") << QStringLiteral("Arial");
            for (const QString &c : std::as_const(candidates)) {
                if (QFontDatabase::hasFamily(c)) {
                    face = c;
                    break;
                }
            }
        }
        it = installed.insert(family, face);
    }
    // When the face found is the named family itself, the style's font comes back unchanged with
    // all its attributes.
    if (*it == family)
        return styleFont;
    QFont f = it->isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                            : QFont(*it);
    // Point size wins over pixel size; a font with neither keeps the replacement's default size.
    if (styleFont.pointSizeF() > 0)
        f.setPointSizeF(styleFont.pointSizeF());
    else if (styleFont.pixelSize() > 0)
        f.setPixelSize(styleFont.pixelSize());
    f.setWeight(styleFont.weight());
    f.setItalic(styleFont.italic());
    return f;
}

void applyGridPalette(QWidget *view, const GridStyleSheet *sheet, bool focused)
{
    QPalette pal = view->palette();
    if (sheet) {
        // Each colour is written to both the Active and Inactive groups, so the grid keeps its
        // colours when its window loses activation. An unset colour leaves the palette's own
        // value.
        auto set = [&](QPalette::ColorRole role, const std::optional<QColor> &c) {
            if (c) {
                pal.setColor(QPalette::Active, role, *c);
                pal.setColor(QPalette::Inactive, role, *c);
            }
        };
        set(QPalette::Base, sheet->background.background);
        set(QPalette::Text, sheet->content.textColor);
        set(QPalette::Highlight, sheet->selection.background);
        set(QPalette::HighlightedText, sheet->selection.textColor);
        // Without the focus the selection takes the "inactive" colours.
        const GridStyle &sel = focused ? sheet->selection : sheet->inactive;
        // This overwrites the Highlight just set from the selection, so an unfocused view shows
        // the inactive background when one is given.
        if (sel.background) {
            pal.setColor(QPalette::Active, QPalette::Highlight, *sel.background);
            pal.setColor(QPalette::Inactive, QPalette::Highlight, *sel.background);
        }
        if (!focused) {
            // Unfocused selected text falls back from the inactive style's text colour to the
            // content's, then to black.
            const QColor text = sheet->inactive.textColor.value_or(
                sheet->content.textColor.value_or(QColor(Qt::black)));
            pal.setColor(QPalette::Active, QPalette::HighlightedText, text);
            pal.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
        }
    }
    view->setPalette(pal);
}
