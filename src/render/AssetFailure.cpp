// The report of a missing or broken asset.
#include "render/AssetFailure.h"

#include <kel.h>

#include <iostream>

void reportAssetFailureAt(const std::string& message, const char* file, int line) {
  std::cout << "ERROR: " << message << " (in " << kelSourceBaseName(file) << " at line #" << line
            << ")" << std::endl;
  throw AssetLoadError(message);
}
