// The string library's pattern functions, counting their steps.
//
// Every error here is raised with luaL_error, which jumps out of the C++ frames between the raise
// and the protected call: nothing alive in those frames may have a destructor, so the matcher's
// state is plain data and gsub's result grows in a luaL_Buffer on the Lua stack.
#include "world/ScriptPatterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Lua's own limits, kept so that a pattern fails here exactly where it fails in Lua: captures in
// one pattern, and matcher calls nested in one another (every item that may backtrack nests one),
// which also keeps the C stack small whatever the pattern.
constexpr int maximumCaptures = 32;
constexpr int maximumMatchDepth = 200;

constexpr char escape = '%';

// Capture lengths that are no lengths: a capture still open, and a position capture "()".
constexpr std::ptrdiff_t captureOpen = -1;
constexpr std::ptrdiff_t capturePosition = -2;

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
int byteValue(char character) { return static_cast<unsigned char>(character); }

// The registry key of the state's step charge, a light userdata.
const char stepChargeKey = 0;

// Counts more steps of the call and gives up once they pass the ceiling.
void spendSteps(Matcher& matcher, std::int64_t steps) {
  matcher.steps += steps;
  if (matcher.charge != nullptr) matcher.charge(matcher.state, steps);
  if (matcher.steps > patternStepCeiling) {
    luaL_error(matcher.state,
               "pattern matching gave up after %I steps (the pattern backtracks too much for "
               "this text)",
               static_cast<lua_Integer>(patternStepCeiling));
  }
}

// Takes a leading '^' off the pattern; whether there was one.
bool stripAnchor(const char*& pattern, std::size_t& patternLength) {
  if (*pattern != '^') return false;
  ++pattern;
  --patternLength;
  return true;
}

// Readies a matcher for a call over the subject and the pattern.
void startMatcher(Matcher& matcher, lua_State* state, const char* subject,
                  std::size_t subjectLength, const char* pattern, std::size_t patternLength) {
  matcher.state = state;
  matcher.subjectStart = subject;
  matcher.subjectEnd = subject + subjectLength;
  matcher.patternEnd = pattern + patternLength;
  matcher.steps = 0;
  lua_rawgetp(state, LUA_REGISTRYINDEX, &stepChargeKey);
  matcher.charge = reinterpret_cast<PatternStepCharge>(lua_touserdata(state, -1));
  lua_pop(state, 1);
}

// Forgets the captures and the depth of the previous attempt; its steps stay counted.
void startAttempt(Matcher& matcher) {
  matcher.depthLeft = maximumMatchDepth;
  matcher.captureCount = 0;
}

// Where the single-character item starting at `item` ends: after its character, after "%x", or
// after the ']' that closes its set.
const char* itemEnd(Matcher& matcher, const char* item) {
  const char* next = item + 1;
  if (*item == escape) {
    if (next == matcher.patternEnd) luaL_error(matcher.state, "malformed pattern (ends with '%%')");
    return next + 1;
  }
  if (*item != '[') return next;
  if (*next == '^') ++next;
  // The set's first character never closes it, so "[]]" is the set of ']', and "%]" is no end.
  do {
    if (next == matcher.patternEnd) luaL_error(matcher.state, "malformed pattern (missing ']')");
    const char character = *next++;
    if (character == escape && next < matcher.patternEnd) ++next;
  } while (*next != ']');
  return next + 1;
}

// Whether the character belongs to the class that `classLetter` names after '%': a class letter
// names a class (in upper case its complement); any other character stands for itself.
bool inClass(int character, int classLetter) {
  bool inside = false;
  switch (std::tolower(classLetter)) {
    case 'a': inside = std::isalpha(character) != 0; break;
    case 'c': inside = std::iscntrl(character) != 0; break;
    case 'd': inside = std::isdigit(character) != 0; break;
    case 'g': inside = std::isgraph(character) != 0; break;
    case 'l': inside = std::islower(character) != 0; break;
    case 'p': inside = std::ispunct(character) != 0; break;
    case 's': inside = std::isspace(character) != 0; break;
    case 'u': inside = std::isupper(character) != 0; break;
    case 'w': inside = std::isalnum(character) != 0; break;
    case 'x': inside = std::isxdigit(character) != 0; break;
    // Lua 5.1's class of '\0', which Lua 5.4 still accepts.
    case 'z': inside = character == 0; break;
    default: return classLetter == character;
  }
  return std::isupper(classLetter) ? !inside : inside;
}

// Whether the character belongs to the set from the '[' at `set` to the ']' at `setClose`.
bool inSet(int character, const char* set, const char* setClose) {
  bool complement = false;
  const char* at = set + 1;
  if (*at == '^') {
    complement = true;
    ++at;
  }
  for (; at < setClose; ++at) {
    if (*at == escape) {
      ++at;
      if (inClass(character, byteValue(*at))) return !complement;
    } else if (at[1] == '-' && at + 2 < setClose) {
      // A '-' right before the closing ']' is no range but itself.
      if (byteValue(at[0]) <= character && character <= byteValue(at[2])) return !complement;
      at += 2;
    } else if (byteValue(*at) == character) {
      return !complement;
    }
  }
  return complement;
}

// Whether the subject character at `at` matches the single-character item from `item` to
// `end`; never past the subject's end.
bool matchesOne(Matcher& matcher, const char* at, const char* item, const char* end) {
  spendSteps(matcher, 1);
  if (at >= matcher.subjectEnd) return false;
  const int character = byteValue(*at);
  switch (*item) {
    case '.': return true;
    case escape: return inClass(character, byteValue(item[1]));
    case '[': return inSet(character, item, end - 1);
    default: return byteValue(*item) == character;
  }
}

const char* matchFrom(Matcher& matcher, const char* at, const char* pattern);

// Where the run "%bxy" balanced from `at` ends (x and y at `arguments`), or null.
const char* matchBalanced(Matcher& matcher, const char* at, const char* arguments) {
  if (arguments >= matcher.patternEnd - 1) {
    luaL_error(matcher.state, "malformed pattern (missing arguments to '%%b')");
  }
  if (at >= matcher.subjectEnd || *at != arguments[0]) return nullptr;
  const char open = arguments[0];
  const char close = arguments[1];
  int depth = 1;
  // The closing character is looked for first: "%b''" runs from one quote to the next.
  while (++at < matcher.subjectEnd) {
    spendSteps(matcher, 1);
    if (*at == close) {
      if (--depth == 0) return at + 1;
    } else if (*at == open) {
      ++depth;
    }
  }
  return nullptr;
}

// The index of the capture that the back-reference digit names; it must be closed.
int referencedCapture(Matcher& matcher, int digit) {
  const int index = digit - '1';
  if (index < 0 || index >= matcher.captureCount ||
      matcher.captures[index].length == captureOpen) {
    return luaL_error(matcher.state, "invalid capture index %%%d", index + 1);
  }
  return index;
}

// Where a back-reference "%1".."%9" at `at` ends: the referenced capture's text again, or null.
const char* matchBackReference(Matcher& matcher, const char* at, int digit) {
  const Capture& capture = matcher.captures[referencedCapture(matcher, digit)];
  // A position capture has no text to repeat, and so matches nothing.
  if (capture.length < 0) return nullptr;
  spendSteps(matcher, capture.length);
  if (matcher.subjectEnd - at < capture.length) return nullptr;
  if (std::memcmp(capture.start, at, static_cast<std::size_t>(capture.length)) != 0) return nullptr;
  return at + capture.length;
}

// Matches the rest of the pattern with a capture (or a position capture) opened at `at`.
const char* matchWithCaptureOpened(Matcher& matcher, const char* at, const char* rest,
                                   std::ptrdiff_t kind) {
  const int level = matcher.captureCount;
  if (level >= maximumCaptures) {
    luaL_error(matcher.state, "too many captures");
    return nullptr;
  }
  matcher.captures[level] = Capture{at, kind};
  matcher.captureCount = level + 1;
  const char* end = matchFrom(matcher, at, rest);
  if (end == nullptr) matcher.captureCount = level;
  return end;
}

// Matches the rest of the pattern with the innermost open capture closed at `at`.
const char* matchWithCaptureClosed(Matcher& matcher, const char* at, const char* rest) {
  int level = matcher.captureCount - 1;
  while (level >= 0 && matcher.captures[level].length != captureOpen) --level;
  if (level < 0) {
    luaL_error(matcher.state, "invalid pattern capture");
    return nullptr;
  }
  Capture& capture = matcher.captures[level];
  capture.length = at - capture.start;
  const char* end = matchFrom(matcher, at, rest);
  if (end == nullptr) capture.length = captureOpen;
  return end;
}

// "x*" (and "x+" after its first character): as many as match, then one fewer at a time until
// the rest of the pattern matches too.
const char* matchGreedy(Matcher& matcher, const char* at, const char* item, const char* end) {
  std::ptrdiff_t count = 0;
  while (matchesOne(matcher, at + count, item, end)) ++count;
  for (; count >= 0; --count) {
    if (const char* matched = matchFrom(matcher, at + count, end + 1)) return matched;
  }
  return nullptr;
}

// "x-": as few as possible, one more at a time until the rest of the pattern matches.
const char* matchLazy(Matcher& matcher, const char* at, const char* item, const char* end) {
  for (;;) {
    if (const char* matched = matchFrom(matcher, at, end + 1)) return matched;
    if (!matchesOne(matcher, at, item, end)) return nullptr;
    ++at;
  }
}

// Matches the pattern from `pattern` on against the subject from `at`: where the match ends, or
// null. Items that cannot backtrack are followed in this loop; the others nest a matchFrom.
const char* matchItems(Matcher& matcher, const char* at, const char* pattern) {
  while (pattern != matcher.patternEnd) {
    switch (*pattern) {
      case '(':
        if (pattern[1] == ')') {
          return matchWithCaptureOpened(matcher, at, pattern + 2, capturePosition);
        }
        return matchWithCaptureOpened(matcher, at, pattern + 1, captureOpen);
      case ')': return matchWithCaptureClosed(matcher, at, pattern + 1);
      case '$':
        // Only the pattern's last character anchors at the end; elsewhere '$' is itself.
        if (pattern + 1 == matcher.patternEnd) return at == matcher.subjectEnd ? at : nullptr;
        break;
      case escape:
        switch (pattern[1]) {
          case 'b':
            at = matchBalanced(matcher, at, pattern + 2);
            if (at == nullptr) return nullptr;
            pattern += 4;
            continue;
          case 'f': {
            const char* set = pattern + 2;
            if (*set != '[') luaL_error(matcher.state, "missing '[' after '%%f' in pattern");
            const char* afterSet = itemEnd(matcher, set);
            spendSteps(matcher, 1);
            // Both ends of the subject count as '\0'.
            const int previous = at == matcher.subjectStart ? 0 : byteValue(at[-1]);
            const int next = at < matcher.subjectEnd ? byteValue(*at) : 0;
            if (inSet(previous, set, afterSet - 1) || !inSet(next, set, afterSet - 1)) {
              return nullptr;
            }
            pattern = afterSet;
            continue;
          }
          case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9':
            at = matchBackReference(matcher, at, byteValue(pattern[1]));
            if (at == nullptr) return nullptr;
            pattern += 2;
            continue;
          default: break;
        }
        break;
      default: break;
    }
    // A single-character item, and the quantifier after it if there is one.
    const char* quantifier = itemEnd(matcher, pattern);
    if (!matchesOne(matcher, at, pattern, quantifier)) {
      if (*quantifier != '*' && *quantifier != '?' && *quantifier != '-') return nullptr;
      pattern = quantifier + 1;
      continue;
    }
    switch (*quantifier) {
      case '?':
        if (const char* matched = matchFrom(matcher, at + 1, quantifier + 1)) return matched;
        pattern = quantifier + 1;
        continue;
      case '+': return matchGreedy(matcher, at + 1, pattern, quantifier);
      case '*': return matchGreedy(matcher, at, pattern, quantifier);
      case '-': return matchLazy(matcher, at, pattern, quantifier);
      default:
        ++at;
        pattern = quantifier;
        continue;
    }
  }
  return at;
}

// matchItems one level deeper, within the depth bound.
const char* matchFrom(Matcher& matcher, const char* at, const char* pattern) {
  if (matcher.depthLeft-- == 0) luaL_error(matcher.state, "pattern too complex");
  spendSteps(matcher, 1);
  const char* end = matchItems(matcher, at, pattern);
  ++matcher.depthLeft;
  return end;
}

// Capture `index` of the match from `start` to `end`: its text and length, or, for a position
// capture, capturePosition with the position pushed. Capture 0 of a pattern without captures is
// the whole match.
std::ptrdiff_t capturedText(Matcher& matcher, int index, const char* start, const char* end,
                            const char** text) {
  if (index >= matcher.captureCount) {
    if (index != 0) luaL_error(matcher.state, "invalid capture index %%%d", index + 1);
    *text = start;
    return end - start;
  }
  const Capture& capture = matcher.captures[index];
  *text = capture.start;
  if (capture.length == captureOpen) {
    luaL_error(matcher.state, "unfinished capture");
  } else if (capture.length == capturePosition) {
    lua_pushinteger(matcher.state, capture.start - matcher.subjectStart + 1);
  }
  return capture.length;
}

// Pushes capture `index` of the match from `start` to `end`.
void pushCapture(Matcher& matcher, int index, const char* start, const char* end) {
  const char* text = nullptr;
  const std::ptrdiff_t length = capturedText(matcher, index, start, end, &text);
  if (length != capturePosition) {
    lua_pushlstring(matcher.state, text, static_cast<std::size_t>(length));
  }
}

// Pushes every capture of the match, or the whole match when the pattern has none and `start`
// is given; returns how many values it pushed.
int pushCaptures(Matcher& matcher, const char* start, const char* end) {
  const int count = matcher.captureCount == 0 && start != nullptr ? 1 : matcher.captureCount;
  luaL_checkstack(matcher.state, count, "too many captures");
  for (int index = 0; index < count; ++index) pushCapture(matcher, index, start, end);
  return count;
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
  startMatcher(matcher, state, subject, subjectLength, pattern, patternLength);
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
  startMatcher(iteration->matcher, state, subject, subjectLength, pattern, patternLength);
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
    } else if (std::isdigit(byteValue(code))) {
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
  startMatcher(matcher, state, subject, subjectLength, pattern, patternLength);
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
