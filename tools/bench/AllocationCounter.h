// Counts heap allocations (malloc, calloc, realloc and the aligned forms, which operator new
// goes through) in the benchmark builds, so a frame's allocations can be read off two counts.
#pragma once

#include <cstdint>

// Allocations made by the calling thread since it started.
std::uint64_t allocationsOnThisThread();
// Allocations made by every thread of the process since it started.
std::uint64_t allocationsOnAllThreads();
