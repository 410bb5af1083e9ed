// The matcher behind the scripts' pattern functions (ScriptPatterns.h): Lua 5.4's patterns,
// matched by backtracking with every step counted against a ceiling.
//
// Errors are raised with luaL_error, which jumps out of the C++ frames between the raise and the
// protected call: nothing alive in those frames may have a destructor, so the matcher's state is
// plain data.
#pragma once

#include "world/ScriptPatterns.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

// Lua's own limits, kept so that a pattern fails here exactly where it fails in Lua: captures in
// one pattern, and matcher calls nested in one another (every item that may backtrack nests one),
// which also keeps the C stack small whatever the pattern.
inline constexpr int maximumCaptures = 32;
inline constexpr int maximumMatchDepth = 200;

inline constexpr char escape = '%';

// Capture lengths that are no lengths: a capture still open, and a position capture "()".
inline constexpr std::ptrdiff_t captureOpen = -1;
inline constexpr std::ptrdiff_t capturePosition = -2;

// A capture of the attempt in progress: where it starts in the subject, and its length.
struct Capture {
  const char* start = nullptr;
  std::ptrdiff_t length = captureOpen; // or capturePosition
};

// One call's matching over one subject and one pattern. Lua keeps a '\0' after the bytes of every
// string, so the byte at subjectEnd or patternEnd may be read: like Lua's matcher, this one looks
// one byte past the end of the pattern in places and finds no pattern character there.
struct Matcher {
  lua_State* state = nullptr;
  const char* subjectStart = nullptr;
  const char* subjectEnd = nullptr;
  const char* patternEnd = nullptr;
  int depthLeft = maximumMatchDepth; // of the attempt in progress
  int captureCount = 0;              // of the attempt in progress
  std::int64_t steps = 0;            // of the whole call, over every attempt
  PatternStepCharge charge = nullptr; // the state's, if it has one
  Capture captures[maximumCaptures] = {};
};

// A character as the unsigned value the C library's classes and Lua's patterns compare.
int byteValue(char character);

// Counts more steps of the call and gives up once they pass the ceiling.
void spendSteps(Matcher& matcher, std::int64_t steps);

// Takes a leading '^' off the pattern; whether there was one.
bool stripAnchor(const char*& pattern, std::size_t& patternLength);

// Readies a matcher for a call over the subject and the pattern, charging its steps to `charge`
// when it is given.
void startMatcher(Matcher& matcher, lua_State* state, const char* subject,
                  std::size_t subjectLength, const char* pattern, std::size_t patternLength,
                  PatternStepCharge charge);

// Forgets the captures and the depth of the previous attempt; its steps stay counted.
void startAttempt(Matcher& matcher);

// Matches the pattern from `pattern` on against the subject from `at`, one level deeper within
// the depth bound: where the match ends, or null.
const char* matchFrom(Matcher& matcher, const char* at, const char* pattern);

// Capture `index` of the match from `start` to `end`: its text and length, or, for a position
// capture, capturePosition with the position pushed. Capture 0 of a pattern without captures is
// the whole match.
std::ptrdiff_t capturedText(Matcher& matcher, int index, const char* start, const char* end,
                            const char** text);

// Pushes capture `index` of the match from `start` to `end`.
void pushCapture(Matcher& matcher, int index, const char* start, const char* end);

// Pushes every capture of the match, or the whole match when the pattern has none and `start`
// is given; returns how many values it pushed.
int pushCaptures(Matcher& matcher, const char* start, const char* end);
