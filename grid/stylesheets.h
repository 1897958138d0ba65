#pragma once

#include "grid/stylesheet.h"

// The grid style sheet captioned "DevExpress": pale-blue alternating rows
// under dark-blue headers, a yellow group-by box.
GridStyleSheet devExpressStyleSheet();

// The font a style names or, where that face is not installed, a face of
// the same widths (its substitutes, then Liberation Sans or Arial), else the
// platform's sans font; of the same size and weight. The style keeps the name.
QFont displayFont(const QFont &styleFont);
