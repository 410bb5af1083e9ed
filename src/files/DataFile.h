// What the game asks of every data file before a library opens it: that it is a regular file of a
// size no real asset comes near. A FIFO would block the opening read for ever, a device such as
// /dev/zero never ends, and a huge file read whole would exhaust memory.
#pragma once

#include <cstdint>
#include <string>

// The largest data file the game reads: over a hundred times its largest asset (a model of about
// 430 KiB).
inline constexpr std::uintmax_t dataFileCeilingBytes = std::uintmax_t{64} * 1024 * 1024;

// Why the file at `path` cannot be read as a data file ("it is a FIFO, not a file", "it is larger
// than 64 MiB, ..."), or an empty text when it can. A path that names nothing gives an empty text
// too: callers report a missing file in their own words. Looks at the file without opening it, so
// it never blocks; symbolic links are followed.
std::string dataFileProblem(const std::string& path);
