// The single-character items of Lua 5.4's patterns (a character, ".", a class "%x" and a set
// "[...]"), for the matcher (PatternMatcher.h).
#pragma once

#include "world/PatternMatcher.h"

// Where the single-character item starting at `item` ends: after its character, after "%x", or
// after the ']' that closes its set.
const char* itemEnd(Matcher& matcher, const char* item);

// Whether the character belongs to the set from the '[' at `set` to the ']' at `setClose`.
bool inSet(int character, const char* set, const char* setClose);

// Whether the subject character at `at` matches the single-character item from `item` to
// `end`; never past the subject's end.
bool matchesOne(Matcher& matcher, const char* at, const char* item, const char* end);
