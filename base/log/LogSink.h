// Where every line the program writes goes: the framework's, the game's and the libraries' logs
// alike pass through here, so the log has one place that decides where it is written.
#pragma once

#include <ostream>

// The log: the program's standard output.
std::ostream& logSink();

// What the user typed wrong on the command line: the program's standard error.
std::ostream& usageSink();
