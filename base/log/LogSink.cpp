// The log's one sink.
#include "log/LogSink.h"

#include <iostream>

std::ostream& logSink() { return std::cout; }

std::ostream& usageSink() { return std::cerr; }
