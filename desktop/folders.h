#pragma once

#include <QString>

// Where Desktop::openedDocumentsFolder keeps its copies, without creating it.
QString openedDocumentsPath();
