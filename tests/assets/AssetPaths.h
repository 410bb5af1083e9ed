#pragma once

#include <string>

// The committed asset with this path below assets/, e.g. "models/ship.fbx".
inline std::string committedAsset(const std::string& relativePath) {
  return std::string(KEL_SOURCE_DIR) + "/assets/" + relativePath;
}
