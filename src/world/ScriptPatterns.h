// The string library's pattern functions (string.find, string.match, string.gmatch and
// string.gsub), rebuilt so that a pattern cannot hang the game.
//
// Lua's own matcher backtracks inside C, where the script host's instruction budget never looks:
// string.find(("a"):rep(40), ("a?"):rep(40) .. ("a"):rep(40)) would run for ever. These behave
// as Lua 5.4's functions do, value for value and error for error, but count their steps and give
// up with an error once a call has taken too many.
#pragma once

#include <cstdint>

struct lua_State;

// Matcher steps one call of a pattern function may take before it gives up: every test of a
// pattern item against a character, every backtracking step and every escape of a gsub
// replacement, over all the matches of a gsub or of one gmatch iterator. The shipped scripts call
// no pattern function at all, and a gsub of "%s+" over a 100 000-character text takes 240 000
// steps; the exponential pattern above reaches the ceiling in under ten milliseconds.
inline constexpr std::int64_t patternStepCeiling = 1'000'000;

// Where a state's matching steps are charged as they are taken, so that a script cannot dodge
// a bound on its own work by calling pattern functions that each stay under the ceiling.
using PatternStepCharge = void (*)(lua_State* state, std::int64_t steps);

// Puts the bounded find, match, gmatch and gsub in place of Lua's in the string library's table,
// which the strings' methods (text:find(...)) reach as well, charging their steps to `charge`
// when it is given. Nothing happens if the string library is not open.
void installBoundedPatterns(lua_State* state, PatternStepCharge charge = nullptr);
