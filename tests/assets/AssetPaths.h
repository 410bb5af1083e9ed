// Where the committed assets are, for tests that read them or make broken copies of them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The committed asset with this path below assets/, e.g. "models/ship.fbx".
inline std::string committedAsset(const std::string& relativePath) {
  return std::string(KEL_SOURCE_DIR) + "/assets/" + relativePath;
}

// The bytes of a committed asset.
inline std::string committedAssetText(const std::string& relativePath) {
  std::ifstream in(committedAsset(relativePath), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first `bytes` bytes of a committed asset; all of it when it is shorter.
inline std::string committedAssetStart(const std::string& relativePath, std::size_t bytes) {
  return committedAssetText(relativePath).substr(0, bytes);
}

// The text of a committed asset with the first `from` after the first `after` in it replaced by
// `to`; the text as it is when they do not occur (a test built on it then fails on its outcome).
inline std::string committedAssetWith(const std::string& relativePath, const std::string& from,
                                      const std::string& to, const std::string& after = "") {
  std::string content = committedAssetText(relativePath);
  const std::size_t anchor = content.find(after);
  const std::size_t at = anchor == std::string::npos ? anchor : content.find(from, anchor);
  if (at != std::string::npos) content.replace(at, from.size(), to);
  return content;
}
