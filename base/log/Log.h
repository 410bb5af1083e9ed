// The one form of the log lines the game adds of its own, beside the lines whose texts are fixed:
// "<LEVEL>: <SUBSYSTEM>: <message>", for example
// "WARNING: SOUND: No audio device could be opened; the game runs without sound."
// Lines are written whole and flushed, as everything in the log is read as it happens.
#pragma once

#include "log/LogSink.h"

#include <string>

enum class LogLevel { info, warning, error };

// Writes one line of the game's own form.
inline void logLine(LogLevel level, const char* subsystem, const std::string& message) {
  const char* levelName = level == LogLevel::error     ? "ERROR"
                          : level == LogLevel::warning ? "WARNING"
                                                       : "INFO";
  logSink() << levelName << ": " << subsystem << ": " << message << std::endl;
}
