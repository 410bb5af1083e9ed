// The single-character items of Lua 5.4's patterns: a character, ".", a class "%x" and a set
// "[...]".
#include "world/PatternItems.h"

#include <lua.hpp>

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

namespace {

// The classes as the C locale has them, tested here rather than through <cctype>, whose answers
// follow the process's locale: under a Latin-1 LC_CTYPE (which GLFW takes from the environment)
// isalpha accepts 0xE9, and a script would match differently on another player's machine.
constexpr bool isUpperLetter(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLowerLetter(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool isLetter(int c) { return isUpperLetter(c) || isLowerLetter(c); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isControl(int c) { return (c >= 0 && c < ' ') || c == 0x7F; }
constexpr bool isGraphic(int c) { return c > ' ' && c < 0x7F; }
constexpr bool isPunctuation(int c) { return isGraphic(c) && !isLetter(c) && !isDigit(c); }
constexpr bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isHexDigit(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int lowerLetter(int c) { return isUpperLetter(c) ? c - 'A' + 'a' : c; }

// Whether the character belongs to the class that `classLetter` names after '%': a class letter
// names a class (in upper case its complement); any other character stands for itself.
bool inClass(int character, int classLetter) {
  bool inside = false;
  switch (lowerLetter(classLetter)) {
    case 'a': inside = isLetter(character); break;
    case 'c': inside = isControl(character); break;
    case 'd': inside = isDigit(character); break;
    case 'g': inside = isGraphic(character); break;
    case 'l': inside = isLowerLetter(character); break;
    case 'p': inside = isPunctuation(character); break;
    case 's': inside = isSpace(character); break;
    case 'u': inside = isUpperLetter(character); break;
    case 'w': inside = isLetter(character) || isDigit(character); break;
    case 'x': inside = isHexDigit(character); break;
    // Lua 5.1's class of '\0', which Lua 5.4 still accepts.
    case 'z': inside = character == 0; break;
    default: return classLetter == character;
  }
  return isUpperLetter(classLetter) ? !inside : inside;
}

} // namespace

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
