#pragma once

#include <QString>

class GridView;

// Writes what the grid presents (filtered, sorted, grouped with every group
// expanded) to the xlsx file derived from the chosen name; returns the path
// written. The grid is disabled and the cursor busy meanwhile; a long export
// shows the rows written in the progress window, whose "Anuleaza" stops it
// (Error, quiet) leaving no part of the new file and the previous untouched.
// Refused at once, before anything is touched, when the rows do not fit in
// one sheet (refuseRowsOverSheetLimit).
QString exportGrid(GridView &grid, const QString &chosenPath);
// The same refusal alone, for before the file is chosen.
void refuseGridOverSheetLimit(GridView &grid);
