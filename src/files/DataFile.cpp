// The check every data file passes before it is opened.
#include "files/DataFile.h"

#include <filesystem>

// Sorts the path by file type first and asks for a size only once it is a regular file, returning
// the first objection found.
std::string dataFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  switch (status.type()) {
    case fs::file_type::regular: break;
    case fs::file_type::not_found:
    case fs::file_type::none: return {};
    case fs::file_type::directory: return "it is a directory, not a file";
    case fs::file_type::fifo: return "it is a FIFO, not a file";
    case fs::file_type::block:
    case fs::file_type::character: return "it is a device, not a file";
    case fs::file_type::socket: return "it is a socket, not a file";
    default: return "it is not a regular file";
  }
  const std::uintmax_t bytes = fs::file_size(path, error);
  // A failed file_size returns the largest uintmax_t, so testing the error first keeps that from
  // being reported as an oversized file.
  if (error) return "its size cannot be read (" + error.message() + ")";
  // Exactly 64 MiB (67108864 bytes) still passes; one byte more is refused.
  if (bytes > dataFileCeilingBytes) {
    return "it is larger than " + std::to_string(dataFileCeilingBytes / (1024 * 1024)) +
           " MiB, far more than any of the game's files";
  }
  return {};
}
