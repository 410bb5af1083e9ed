// Opening, checking and reading a data file through one descriptor.
#include "files/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

std::function<void(const std::string&)>& readHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Why a file of this type cannot be read as a data file; empty for a regular file.
std::string typeProblem(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a directory, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

std::string tooLarge(std::uintmax_t ceilingBytes) {
  return "it is larger than " + std::to_string(ceilingBytes / (1024 * 1024)) +
         " MiB, far more than any of the game's files";
}

// Closes the descriptor when the read ends, however it ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

} // namespace

DataFile readDataFile(const std::string& path, std::uintmax_t ceilingBytes) {
  DataFile file;
  readDataFileInto(path, file, ceilingBytes);
  return file;
}

void readDataFileInto(const std::string& path, DataFile& file, std::uintmax_t ceilingBytes) {
  file.missing = false;
  file.problem.clear();
  file.bytes.clear(); // keeps its capacity
  file.openError = 0;
  file.fileType = 0;
  Descriptor descriptor;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. It changes
  // nothing for the regular file that is read afterwards.
  descriptor.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor.fd < 0) {
    const int error = errno;
    file.openError = error;
    if (error == ENOENT || error == ENOTDIR) {
      file.missing = true;
    } else if (error == ENXIO) {
      // A socket, or a FIFO-like special file that refuses a reader without a writer.
      file.problem = "it is not a regular file";
      struct stat status = {};
      if (stat(path.c_str(), &status) == 0) {
        file.fileType = status.st_mode & S_IFMT;
        file.problem = typeProblem(status.st_mode);
      }
    } else {
      file.problem = std::string("it cannot be opened (") + std::strerror(error) + ")";
    }
    return;
  }
  struct stat status = {};
  if (fstat(descriptor.fd, &status) != 0) {
    file.problem = std::string("its size cannot be read (") + std::strerror(errno) + ")";
    return;
  }
  file.fileType = status.st_mode & S_IFMT;
  file.problem = typeProblem(status.st_mode);
  if (!file.problem.empty()) return;
  if (static_cast<std::uintmax_t>(status.st_size) > ceilingBytes) {
    file.problem = tooLarge(ceilingBytes);
    return;
  }

  // Read to the end, not to the size fstat gave: a file that grows meanwhile is still bounded.
  file.bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (true) {
    if (filled == file.bytes.size()) {
      if (file.bytes.size() > ceilingBytes) {
        file.bytes.clear();
        file.problem = tooLarge(ceilingBytes);
        return;
      }
      file.bytes.resize(file.bytes.size() + 4096);
    }
    const ssize_t got = read(descriptor.fd, file.bytes.data() + filled, file.bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.bytes.clear();
      file.problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
      return;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  file.bytes.resize(filled);
  if (filled > ceilingBytes) {
    file.bytes.clear();
    file.problem = tooLarge(ceilingBytes);
    return;
  }
  if (readHook()) readHook()(path);
}

void setDataFileReadHook(std::function<void(const std::string& path)> hook) {
  readHook() = std::move(hook);
}
