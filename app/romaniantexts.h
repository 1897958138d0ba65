#pragma once

// Qt's own dialogs and menus (message box buttons, the file dialog, the
// context menu of a text field) in Romanian without diacritics, as the rest
// of the program: Qt's Romanian catalog where one is installed, else our own
// words for what a clerk meets. Installed once; later calls do nothing.
void installRomanianTexts();
