#pragma once

// Text printed on the command line (--help, --version) reaches the console
// the program was started from. On Windows the program is a windowed one and
// has none of its own; elsewhere nothing needs doing.
void attachToParentConsole();
