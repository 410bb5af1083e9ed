// Reading a data file once: the game opens each file it reads a single time, without blocking,
// checks what it opened on that descriptor, and uses exactly the bytes it read. A check by path
// followed by an open by path could be fooled by a file renamed in between (a FIFO that blocks
// the open, a hostile model in place of a checked one); one descriptor cannot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The largest data file the game reads: over a hundred times its largest asset (a model of about
// 430 KiB).
inline constexpr std::uintmax_t dataFileCeilingBytes = std::uintmax_t{64} * 1024 * 1024;

// What one read of a data file gave.
struct DataFile {
  bool missing = false; // nothing is at the path (or a folder on the way is not a folder)
  std::string problem;  // why what is there cannot be used; empty when `bytes` hold the file
  std::string bytes;    // the whole file, as read
  int openError = 0;    // the errno of an open that failed; 0 once the path was opened
  unsigned fileType = 0; // the type bits of what was opened (S_IFMT of its mode); 0 if nothing

  bool usable() const { return !missing && problem.empty(); }
};

// Opens `path` once (non-blocking, so a FIFO in its place cannot hang the game), checks on the
// open descriptor that it is a regular file of at most `ceilingBytes`, and reads it whole.
// Symbolic links are followed. A problem reads as "it is a FIFO, not a file", "it is larger than
// 64 MiB, far more than any of the game's files", "it cannot be opened (Permission denied)".
DataFile readDataFile(const std::string& path, std::uintmax_t ceilingBytes = dataFileCeilingBytes);
// The same read into `file`, whose byte buffer is reused: a file read again and again (a script
// run every frame) costs no allocation once the buffer is as large as the file.
void readDataFileInto(const std::string& path, DataFile& file,
                      std::uintmax_t ceilingBytes = dataFileCeilingBytes);

// Tests only: a function called with the path right after each read that succeeded, before the
// caller uses them, so that a test can change the file between the game's read and its use.
void setDataFileReadHook(std::function<void(const std::string& path)> hook);
