#pragma once

#include <optional>

// Answers --version and --help before any window exists, so that both work
// without a display. Returns the exit code when the program should stop;
// every other argument is left to Qt.
std::optional<int> answerCommandLine(int argc, char **argv);
