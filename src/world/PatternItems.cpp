// The single-character items of Lua 5.4's patterns: a character, ".", a class "%x" and a set
// "[...]".
#include "world/PatternItems.h"

#include <lua.hpp>

#include <cctype>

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
