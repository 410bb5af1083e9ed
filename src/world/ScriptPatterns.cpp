// The string library's pattern functions, counting their steps.
//
// Every error here is raised with luaL_error, which jumps out of the C++ frames between the raise
// and the protected call: nothing alive in those frames may have a destructor, so the matcher's
// state is plain data and gsub's result grows in a luaL_Buffer on the Lua stack.
#include "world/ScriptPatterns.h"

#include "world/PatternMatcher.h"

#include <lua.hpp>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The registry key of the state's step charge, a light userdata.
const char stepChargeKey = 0;

// The state's step charge, or null.
PatternStepCharge stepChargeOf(lua_State* state) {
  lua_rawgetp(state, LUA_REGISTRYINDEX, &stepChargeKey);
  const auto charge = reinterpret_cast<PatternStepCharge>(lua_touserdata(state, -1));
  lua_pop(state, 1);
  return charge;
}

// The offset a search starts from, given Lua's 1-based position that counts from the end when
// negative; may lie past the end.
std::size_t startOffset(lua_Integer position, std::size_t length) {
  if (position > 0) return static_cast<std::size_t>(position) - 1;
  if (position == 0 || position < -static_cast<lua_Integer>(length)) return 0;
  return length - static_cast<std::size_t>(-position);
}

// Whether the pattern has a character that makes it more than plain text.
bool hasSpecialCharacters(const char* pattern, std::size_t length) {
  for (std::size_t index = 0; index < length; ++index) {
    switch (pattern[index]) {
      case '^': case '$': case '*': case '+': case '?': case '.':
      case '(': case '[': case '%': case '-': return true;
      default: break;
    }
  }
  return false;
}

// string.find (`find`) and string.match: the first match at or after the start position.
int findOrMatch(lua_State* state, bool find) {
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = luaL_checklstring(state, 1, &subjectLength);
  const char* pattern = luaL_checklstring(state, 2, &patternLength);
  const std::size_t start = startOffset(luaL_optinteger(state, 3, 1), subjectLength);
  if (start > subjectLength) {
    luaL_pushfail(state);
    return 1;
  }
  if (find && (lua_toboolean(state, 4) || !hasSpecialCharacters(pattern, patternLength))) {
    // Plain text: the C library's search takes time linear in the subject, so it needs no steps.
    const void* found = memmem(subject + start, subjectLength - start, pattern, patternLength);
    if (found == nullptr) {
      luaL_pushfail(state);
      return 1;
    }
    const std::ptrdiff_t offset = static_cast<const char*>(found) - subject;
    lua_pushinteger(state, offset + 1);
    lua_pushinteger(state, offset + static_cast<lua_Integer>(patternLength));
    return 2;
  }
  const bool anchored = stripAnchor(pattern, patternLength);
  Matcher matcher = {};
  startMatcher(matcher, state, subject, subjectLength, pattern, patternLength,
               stepChargeOf(state));
  for (std::size_t offset = start; offset <= subjectLength; ++offset) {
    startAttempt(matcher);
    const char* from = subject + offset;
    if (const char* end = matchFrom(matcher, from, pattern)) {
      if (!find) return pushCaptures(matcher, from, end);
      lua_pushinteger(state, static_cast<lua_Integer>(offset) + 1);
      lua_pushinteger(state, end - subject);
      return pushCaptures(matcher, nullptr, nullptr) + 2;
    }
    if (anchored) break;
  }
  luaL_pushfail(state);
  return 1;
}

// string.find(subject, pattern [, init [, plain]]).
int boundedFind(lua_State* state) { return findOrMatch(state, true); }

// string.match(subject, pattern [, init]).
int boundedMatch(lua_State* state) { return findOrMatch(state, false); }

// A gmatch iterator's state, in a userdata beside the subject and the pattern it points into.
struct GmatchIteration {
  Matcher matcher;                    // its steps count over every call of the iterator
  const char* pattern = nullptr;
  std::size_t nextOffset = 0;         // where the next search starts; past the end when done
  const char* lastMatchEnd = nullptr; // an empty match ending here again is no new match
};

// The gmatch iterator: the captures of the next match, or nothing once there is none.
int gmatchNext(lua_State* state) {
  auto* iteration = static_cast<GmatchIteration*>(lua_touserdata(state, lua_upvalueindex(3)));
  Matcher& matcher = iteration->matcher;
  // The iterator may be called from another coroutine than the one that made it.
  matcher.state = state;
  const auto subjectLength = static_cast<std::size_t>(matcher.subjectEnd - matcher.subjectStart);
  for (std::size_t offset = iteration->nextOffset; offset <= subjectLength; ++offset) {
    startAttempt(matcher);
    const char* from = matcher.subjectStart + offset;
    const char* end = matchFrom(matcher, from, iteration->pattern);
    if (end != nullptr && end != iteration->lastMatchEnd) {
      iteration->lastMatchEnd = end;
      iteration->nextOffset = static_cast<std::size_t>(end - matcher.subjectStart);
      return pushCaptures(matcher, from, end);
    }
  }
  iteration->nextOffset = subjectLength + 1;
  return 0;
}

// string.gmatch(subject, pattern [, init]). A '^' at the pattern's start is an ordinary
// character here, as in Lua: as an anchor it would end the iteration after one match.
int boundedGmatch(lua_State* state) {
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = luaL_checklstring(state, 1, &subjectLength);
  const char* pattern = luaL_checklstring(state, 2, &patternLength);
  const std::size_t start = startOffset(luaL_optinteger(state, 3, 1), subjectLength);
  // The subject and the pattern stay alive as the iterator's upvalues.
  lua_settop(state, 2);
  auto* iteration = new (lua_newuserdatauv(state, sizeof(GmatchIteration), 0)) GmatchIteration{};
  startMatcher(iteration->matcher, state, subject, subjectLength, pattern, patternLength,
               stepChargeOf(state));
  iteration->pattern = pattern;
  iteration->nextOffset = start > subjectLength ? subjectLength + 1 : start;
  lua_pushcclosure(state, gmatchNext, 3);
  return 1;
}

// Appends gsub's replacement text (argument 3) for the match from `start` to `end`, with its
// "%0".."%9" and "%%" replaced.
void appendReplacementText(Matcher& matcher, luaL_Buffer& result, const char* start,
                           const char* end) {
  std::size_t length = 0;
  const char* text = lua_tolstring(matcher.state, 3, &length);
  const char* const textEnd = text + length;
  for (;;) {
    const auto* escapeAt =
        static_cast<const char*>(std::memchr(text, escape, static_cast<std::size_t>(textEnd - text)));
    if (escapeAt == nullptr) break;
    luaL_addlstring(&result, text, static_cast<std::size_t>(escapeAt - text));
    // An escape may add nothing ("%0" of an empty match), so escapes are counted as steps: a long
    // replacement over many matches is work that the result's memory bound would not limit.
    spendSteps(matcher, 1);
    // A '%' at the very end meets the '\0' Lua keeps after the text, and is refused below.
    const char code = escapeAt[1];
    if (code == escape) {
      luaL_addchar(&result, escape);
    } else if (code == '0') {
      luaL_addlstring(&result, start, static_cast<std::size_t>(end - start));
    } else if (code >= '1' && code <= '9') {
      const char* captured = nullptr;
      const std::ptrdiff_t capturedLength =
          capturedText(matcher, code - '1', start, end, &captured);
      if (capturedLength == capturePosition) {
        luaL_addvalue(&result);
      } else {
        luaL_addlstring(&result, captured, static_cast<std::size_t>(capturedLength));
      }
    } else {
      luaL_error(matcher.state, "invalid use of '%c' in replacement string", escape);
    }
    text = escapeAt + 2;
  }
  luaL_addlstring(&result, text, static_cast<std::size_t>(textEnd - text));
}

// Appends what replaces the match from `start` to `end`; false when the match stays as it was
// (a table or function that gave nil or false).
bool appendReplacement(Matcher& matcher, luaL_Buffer& result, const char* start, const char* end,
                       int replacementType) {
  lua_State* state = matcher.state;
  switch (replacementType) {
    case LUA_TFUNCTION: {
      lua_pushvalue(state, 3);
      const int count = pushCaptures(matcher, start, end);
      lua_call(state, count, 1);
      break;
    }
    case LUA_TTABLE:
      pushCapture(matcher, 0, start, end);
      lua_gettable(state, 3);
      break;
    default: appendReplacementText(matcher, result, start, end); return true;
  }
  if (!lua_toboolean(state, -1)) {
    lua_pop(state, 1);
    luaL_addlstring(&result, start, static_cast<std::size_t>(end - start));
    return false;
  }
  if (!lua_isstring(state, -1)) {
    luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    return false;
  }
  luaL_addvalue(&result);
  return true;
}

// string.gsub(subject, pattern, replacement [, n]).
int boundedGsub(lua_State* state) {
  std::size_t subjectLength = 0;
  std::size_t patternLength = 0;
  const char* subject = luaL_checklstring(state, 1, &subjectLength);
  const char* pattern = luaL_checklstring(state, 2, &patternLength);
  const int replacementType = lua_type(state, 3);
  // Lua reads the count before it checks the replacement; the first bad argument is reported.
  const lua_Integer maximumReplacements =
      luaL_optinteger(state, 4, static_cast<lua_Integer>(subjectLength) + 1);
  luaL_argexpected(state,
                   replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                       replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                   3, "string/function/table");
  const bool anchored = stripAnchor(pattern, patternLength);
  Matcher matcher = {};
  startMatcher(matcher, state, subject, subjectLength, pattern, patternLength,
               stepChargeOf(state));
  luaL_Buffer result;
  luaL_buffinit(state, &result);
  const char* from = subject;
  const char* lastMatchEnd = nullptr;
  lua_Integer replacements = 0;
  bool changed = false;
  while (replacements < maximumReplacements) {
    startAttempt(matcher);
    const char* end = matchFrom(matcher, from, pattern);
    // An empty match right where the previous match ended is skipped.
    if (end != nullptr && end != lastMatchEnd) {
      ++replacements;
      const bool replaced = appendReplacement(matcher, result, from, end, replacementType);
      changed = changed || replaced;
      from = lastMatchEnd = end;
    } else if (from < matcher.subjectEnd) {
      luaL_addchar(&result, *from++);
    } else {
      break;
    }
    if (anchored) break;
  }
  if (changed) {
    luaL_addlstring(&result, from, static_cast<std::size_t>(matcher.subjectEnd - from));
    luaL_pushresult(&result);
  } else {
    // Nothing replaced: the subject itself, as a string even when it was given as a number.
    lua_pushvalue(state, 1);
  }
  lua_pushinteger(state, replacements);
  return 2;
}

} // namespace

void installBoundedPatterns(lua_State* state, PatternStepCharge charge) {
  lua_pushlightuserdata(state, reinterpret_cast<void*>(charge));
  lua_rawsetp(state, LUA_REGISTRYINDEX, &stepChargeKey);
  static const luaL_Reg functions[] = {
      {"find", boundedFind},
      {"match", boundedMatch},
      {"gmatch", boundedGmatch},
      {"gsub", boundedGsub},
      {nullptr, nullptr},
  };
  // The library's table as `require` knows it: the global `string` and the strings' __index.
  luaL_getsubtable(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  if (lua_getfield(state, -1, LUA_STRLIBNAME) == LUA_TTABLE) luaL_setfuncs(state, functions, 0);
  lua_pop(state, 2);
}
