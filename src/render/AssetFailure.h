// Missing or broken assets: one error line naming the file and the reason, then an exception
// that the entry function catches to release what start-up has made so far and end with 1.
#pragma once

#include <stdexcept>
#include <string>

// Thrown when an asset cannot be used. Functions that know the file report it; lower layers
// throw it unreported with a reason, and the asset-level caller reports it with the file name.
struct AssetLoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes "ERROR: <message> (in <file> at line #<line>)" and throws AssetLoadError(message).
// Unlike the framework's report it leaves GLFW running, so the window can be released in order.
[[noreturn]] void reportAssetFailureAt(const std::string& message, const char* file, int line);

#define reportAssetFailure(message) reportAssetFailureAt((message), __FILE__, __LINE__)
