// The report of a missing or broken asset.
#include "render/AssetFailure.h"

#include "log/LogSink.h"

#include <kel.h>

void reportAssetFailureAt(const std::string& message, const char* file, int line) {
  logSink() << "ERROR: " << message << " (in " << kelSourceBaseName(file) << " at line #" << line
            << ")" << std::endl;
  throw AssetLoadError(message);
}
