#pragma once

#include "grid/stylesheet.h"

class QWidget;

// The grid style sheet captioned "DevExpress": pale-blue alternating rows
// under dark-blue headers, a yellow group-by box.
GridStyleSheet devExpressStyleSheet();

// The font a style names or, where that face is not installed, a face of
// the same widths (its substitutes, then Liberation Sans or Arial), else the
// platform's sans font; of the same size and weight. The style keeps the name.
QFont displayFont(const QFont &styleFont);

// The view's palette for the sheet: the rows' colours, and the selection's
// as it shows with the focus in the view or elsewhere ("inactive").
void applyGridPalette(QWidget *view, const GridStyleSheet *sheet, bool focused);
