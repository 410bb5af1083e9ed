// Lua 5.4's patterns, matched by backtracking, every step counted.
#include "world/PatternMatcher.h"

#include "world/PatternItems.h"

#include <lua.hpp>

#include <cstring>

int byteValue(char character) { return static_cast<unsigned char>(character); }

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

bool stripAnchor(const char*& pattern, std::size_t& patternLength) {
  if (*pattern != '^') return false;
  ++pattern;
  --patternLength;
  return true;
}

void startMatcher(Matcher& matcher, lua_State* state, const char* subject,
                  std::size_t subjectLength, const char* pattern, std::size_t patternLength,
                  PatternStepCharge charge) {
  matcher.state = state;
  matcher.subjectStart = subject;
  matcher.subjectEnd = subject + subjectLength;
  matcher.patternEnd = pattern + patternLength;
  matcher.steps = 0;
  matcher.charge = charge;
}

void startAttempt(Matcher& matcher) {
  matcher.depthLeft = maximumMatchDepth;
  matcher.captureCount = 0;
}

namespace {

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

} // namespace

// matchItems one level deeper, within the depth bound.
const char* matchFrom(Matcher& matcher, const char* at, const char* pattern) {
  if (matcher.depthLeft-- == 0) luaL_error(matcher.state, "pattern too complex");
  spendSteps(matcher, 1);
  const char* end = matchItems(matcher, at, pattern);
  ++matcher.depthLeft;
  return end;
}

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

void pushCapture(Matcher& matcher, int index, const char* start, const char* end) {
  const char* text = nullptr;
  const std::ptrdiff_t length = capturedText(matcher, index, start, end, &text);
  if (length != capturePosition) {
    lua_pushlstring(matcher.state, text, static_cast<std::size_t>(length));
  }
}

int pushCaptures(Matcher& matcher, const char* start, const char* end) {
  const int count = matcher.captureCount == 0 && start != nullptr ? 1 : matcher.captureCount;
  luaL_checkstack(matcher.state, count, "too many captures");
  for (int index = 0; index < count; ++index) pushCapture(matcher, index, start, end);
  return count;
}
