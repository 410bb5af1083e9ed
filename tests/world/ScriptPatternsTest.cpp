// The bounded pattern functions: the same results and errors as Lua's own for every feature of
// Lua 5.4's patterns, and an end, with an error, to patterns that backtrack without end.
#include "EightBitLocale.h"
#include "world/ScriptHost.h"
#include "world/ScriptPatterns.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lua helpers defined in every state the tests compare. They use none of the pattern functions,
// so that what they report does not depend on the functions under test.
//   describe(...) writes values with their types ("integer:3 string:\"ab\"").
//   collect(iterator) calls a gmatch iterator to its end and describes every round.
//   allBytes holds the 256 byte values in order.
constexpr const char* helpers = R"(
function describe(...)
  local parts = {}
  for index = 1, select('#', ...) do
    local value = select(index, ...)
    local text = type(value) == 'string' and string.format('%q', value) or tostring(value)
    parts[#parts + 1] = (math.type(value) or type(value)) .. ':' .. text
  end
  return table.concat(parts, ' ')
end
function collect(iterator)
  local rounds = {}
  while true do
    local round = table.pack(iterator())
    if round.n == 0 then break end
    rounds[#rounds + 1] = describe(table.unpack(round, 1, round.n))
  end
  return table.concat(rounds, ' | ')
end
local bytes = {}
for value = 0, 255 do bytes[#bytes + 1] = string.char(value) end
allBytes = table.concat(bytes)
)";

// A Lua state with the standard libraries and the helpers, closed with the object.
class LuaState {
public:
  explicit LuaState(bool bounded) : state(luaL_newstate()) {
    luaL_openlibs(state);
    if (bounded) installBoundedPatterns(state);
    if (luaL_dostring(state, helpers) != LUA_OK) ADD_FAILURE() << lua_tostring(state, -1);
  }
  ~LuaState() { lua_close(state); }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  // Runs a chunk that returns a string and gives that string, or the chunk's error.
  std::string evaluate(const std::string& chunk) {
    if (luaL_loadstring(state, chunk.c_str()) != LUA_OK || lua_pcall(state, 0, 1, 0) != LUA_OK) {
      std::string error = std::string("chunk failed: ") + lua_tostring(state, -1);
      lua_settop(state, 0);
      return error;
    }
    std::string result = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(not a string)";
    lua_settop(state, 0);
    return result;
  }

  // The C function of string.<name>.
  lua_CFunction stringFunction(const char* name) {
    lua_getglobal(state, "string");
    lua_getfield(state, -1, name);
    const lua_CFunction function = lua_tocfunction(state, -1);
    lua_settop(state, 0);
    return function;
  }

  lua_State* state = nullptr;
};

// One call of a pattern function. Subject, pattern and extra arguments are Lua source; a function
// written ":find" is called as a method of the subject.
struct PatternCase {
  const char* function = "";
  const char* subject = "";
  const char* pattern = "";
  const char* extraArguments = ""; // after the pattern, e.g. "1, true"
};

// The Lua call a case makes; gmatch's iterator is run to its end.
std::string callOf(const PatternCase& c) {
  const std::string function = c.function;
  std::string arguments = std::string(c.pattern);
  if (*c.extraArguments != '\0') arguments += std::string(", ") + c.extraArguments;
  std::string call = function[0] == ':'
                         ? "(" + std::string(c.subject) + ")" + function + "(" + arguments + ")"
                         : "string." + function + "(" + c.subject + ", " + arguments + ")";
  if (function.find("gmatch") != std::string::npos) call = "collect(" + call + ")";
  return call;
}

// A chunk that makes the call, protected, and describes whether it succeeded and what it gave.
std::string describedCall(const std::string& call) {
  return "return describe(pcall(function() return " + call + " end))";
}

// The message a call gives when it passes the step ceiling.
std::string gaveUpMessage() {
  return "pattern matching gave up after " + std::to_string(patternStepCeiling) +
         " steps (the pattern backtracks too much for this text)";
}

// Whether a described call failed with the step ceiling's message, after the place in the chunk
// that made the call (Lua puts it before the errors of functions that a script calls).
bool gaveUp(const std::string& described) {
  const std::string ending = ": " + gaveUpMessage() + "\"";
  return described.rfind("boolean:false string:\"[string ", 0) == 0 &&
         described.size() > ending.size() &&
         described.compare(described.size() - ending.size(), ending.size(), ending) == 0;
}

const PatternCase equivalenceCases[] = {
    // find: plain text, the plain flag, positions from either end and past it.
    {"find", "'hello world'", "'o w'"},
    {"find", "'hello world'", "'l+'"},
    {"find", "'a.b+c'", "'.'", "1, true"},
    {"find", "'a.b+c'", "'b+'", "1, true"},
    {"find", "'a.b+c'", "'b+'", "1, false"},
    {"find", "'a.b+c'", "'%'", "1, 'yes'"},
    {"find", "'hello'", "'l'", "-2"},
    {"find", "'hello'", "'l'", "-100"},
    {"find", "'hello'", "'l'", "0"},
    {"find", "'hello'", "'h'", "2"},
    {"find", "'hello'", "''", "6"},
    {"find", "'hello'", "''", "7"},
    {"find", "'hello'", "'()'", "6"},
    {"find", "'hello'", "'()'", "7"},
    {"find", "'hello'", "'x*'", "math.maxinteger"},
    {"find", "'hello'", "'o'", "math.mininteger"},
    {"find", "''", "''"},
    {"find", "''", "'.*'"},
    {"find", "'hello'", "'(h)(e)(l+)'"},
    {"find", "'hello'", "'()ll()'"},
    {"find", "'a\\0b\\0c'", "'\\0'"},
    {"find", "'a\\0b\\0c'", "'%z'"},
    {"find", "'a\\0b\\0c'", "'[\\0]c'"},
    {"find", "'a\\0b\\0c'", "'b.c'"},
    {":find", "'hello world'", "'w(or)'"},
    // Arguments of the wrong kind, and numbers where strings go.
    {"find", "nil", "'x'"},
    {"find", "'x'", "{}"},
    {"find", "'hello'", "'l'", "1.5"},
    {"find", "'hello'", "'l'", "'2'"},
    {"find", "12345", "34"},
    {"match", "3.5", "'%.'"},
    // Anchors: '^' only first, '$' only last.
    {"match", "'hello'", "'^h'"},
    {"match", "'hello'", "'^e'"},
    {"match", "'hello'", "'^'"},
    {"match", "'hello'", "'$'"},
    {"match", "'hello'", "'o$'"},
    {"match", "'hello'", "'l$'"},
    {"match", "'a$b'", "'a$b'"},
    {"match", "'a^b'", "'a^b'"},
    {"match", "'^^'", "'^^'"},
    {"find", "'aaa'", "'^a'", "2"},
    {"find", "'hello'", "'^l'", "3"},
    // Every class and its complement, over every byte value.
    {"gsub", "allBytes", "'%a'", "''"},
    {"gsub", "allBytes", "'%A'", "''"},
    {"gsub", "allBytes", "'%c'", "''"},
    {"gsub", "allBytes", "'%C'", "''"},
    {"gsub", "allBytes", "'%d'", "''"},
    {"gsub", "allBytes", "'%D'", "''"},
    {"gsub", "allBytes", "'%g'", "''"},
    {"gsub", "allBytes", "'%G'", "''"},
    {"gsub", "allBytes", "'%l'", "''"},
    {"gsub", "allBytes", "'%L'", "''"},
    {"gsub", "allBytes", "'%p'", "''"},
    {"gsub", "allBytes", "'%P'", "''"},
    {"gsub", "allBytes", "'%s'", "''"},
    {"gsub", "allBytes", "'%S'", "''"},
    {"gsub", "allBytes", "'%u'", "''"},
    {"gsub", "allBytes", "'%U'", "''"},
    {"gsub", "allBytes", "'%w'", "''"},
    {"gsub", "allBytes", "'%W'", "''"},
    {"gsub", "allBytes", "'%x'", "''"},
    {"gsub", "allBytes", "'%X'", "''"},
    {"gsub", "allBytes", "'.'", "'x'"},
    // An escaped non-letter, and letters that name no class, stand for themselves.
    {"gsub", "allBytes", "'%.'", "'!'"},
    {"gsub", "allBytes", "'%z'", "'!'"},
    {"gsub", "allBytes", "'%Z'", "'!'"},
    {"gsub", "allBytes", "'%%'", "'!'"},
    // Sets: ranges, classes inside, complements, ']' and '-' as members, empty ranges.
    {"gsub", "allBytes", "'[a-f]'", "''"},
    {"gsub", "allBytes", "'[^a-f]'", "''"},
    {"gsub", "allBytes", "'[%a_][%w_]*'", "'<%0>'"},
    {"gsub", "allBytes", "'[^%s%d]+'", "'#'"},
    {"gmatch", "'a]b]]c'", "'[]]+'"},
    {"gmatch", "'a]b]]c'", "'[^]]+'"},
    {"gmatch", "'a-b--c'", "'[a-]+'"},
    {"gmatch", "'a-b--c'", "'[-a]+'"},
    {"gmatch", "'a-b--z'", "'[a%-z]+'"},
    {"gmatch", "'azm'", "'[z-a]'"},
    {"gmatch", "'x%y[z'", "'[%%%[]'"},
    {"gmatch", "'^a^b'", "'[%^a]+'"},
    {"gmatch", "'a^b'", "'[a^]+'"},
    {"gsub", "allBytes", "'[\\200-\\255]'", "''"},
    // Quantifiers.
    {"match", "'aaab'", "'a*'"},
    {"match", "'aaab'", "'a*b'"},
    {"match", "'aaab'", "'a+'"},
    {"match", "'baaa'", "'a+'"},
    {"match", "'aaab'", "'a-b'"},
    {"match", "'aaab'", "'a-'"},
    {"match", "'<a><b>'", "'<(.-)>'"},
    {"match", "'<a><b>'", "'<(.*)>'"},
    {"match", "'color colour'", "'colou?r'"},
    {"gmatch", "'color colour'", "'colou?r'"},
    {"match", "'aab'", "'a?a?a?b'"},
    {"match", "'-12.5e3'", "'^[+-]?%d+%.?%d*[eE]?[+-]?%d*$'"},
    {"match", "'x**'", "'x%*+'"},
    {"match", "'[[]]'", "'%[*'"},
    {"match", "'key = value'", "'^(%w+)%s*=%s*(%w+)$'"},
    // Captures: nested, positions, empty, unfinished, unopened, more than allowed.
    {"match", "'hello world'", "'((%w+) (%w+))'"},
    {"match", "'hello'", "'()'"},
    {"match", "'hello'", "'()ll()'"},
    {"match", "'hello'", "'()(l+)()'"},
    {"match", "'hello'", "'h()'"},
    {"match", "'hello'", "'()'", "4"},
    {"match", "'hello'", "'x()'"},
    {"match", "'hello'", "'(h)(x*)'"},
    {"match", "'hello'", "'(h'"},
    {"find", "'hello'", "'(h'"},
    {"match", "'hello'", "'h)'"},
    {"match", "'hello'", "'(h))'"},
    {"match", "'a'", "string.rep('()', 32)"},
    {"match", "'a'", "string.rep('()', 33)"},
    {"match", "'aaaa'", "string.rep('(a*)', 32)"},
    // Back-references.
    {"match", "'say \"hi\" there'", R"(' (["\'])(.-)%1')"},
    {"match", "'abab'", "'(ab)%1'"},
    {"match", "'abac'", "'(ab)%1'"},
    {"match", "'xx'", "'(x*)%1'"},
    {"match", "'aaaa'", "'(a*)%1$'"},
    {"match", "'abab'", "'()a%1'"},
    {"match", "'abab'", "'(a%1)'"},
    {"match", "'abab'", "'%1'"},
    {"match", "'abab'", "'%0'"},
    {"match", "'abab'", "'(a)%2'"},
    {"match", "'abcabc'", "'(a)(b)(c)%3%2%1'"},
    {"match", "'abccba'", "'(a)(b)(c)%3%2%1'"},
    {"match", "string.rep('x', 20)", "'(x)(x)(x)(x)(x)(x)(x)(x)(x)%9%8%1'"},
    // Balanced runs.
    {"match", "'f(a(b)c) d)'", "'%b()'"},
    {"match", "'f(a(b)c d'", "'%b()'"},
    {"match", "'if x then y end end'", "'%bie'"},
    {"match", "'say \\'hi\\' and \\'bye\\''", "\"%b''\""},
    {"gmatch", "'[a][b[c]]'", "'%b[]'"},
    {"match", "'(x)'", "'%b()*'"},
    {"match", "'(x)*'", "'%b()*'"},
    {"match", "'(x)'", "'%b'"},
    {"match", "'(x)'", "'%b('"},
    {"match", "'(x)'", "'%b()'", "5"},
    // Frontiers, at the subject's ends too.
    {"gsub", "'THE (quick) fox'", "'%f[%a]%a+'", "'W'"},
    {"gmatch", "'THE (quick) fox'", "'%f[%a]%a+%f[%A]'"},
    {"gmatch", "'the fox'", "'%f[%w]%w+%f[%W]'"},
    {"gmatch", "'aXbXXc'", "'%f[X]'"},
    {"gmatch", "'aXbXXc'", "'%f[^X]()'"},
    {"find", "'abc'", "'%f[%z]'"},
    {"find", "'abc'", "'%f[\\0]'"},
    {"find", "'hello'", "'%f'"},
    {"find", "'hello'", "'%fa'"},
    {"find", "'hello'", "'%f[a'"},
    // Malformed patterns.
    {"match", "'abc'", "'[a'"},
    {"match", "'abc'", "'[a%'"},
    {"match", "'abc'", "'[]'"},
    {"match", "'abc'", "'[^]'"},
    {"match", "'abc'", "'[^'"},
    {"match", "'abc'", "'['"},
    {"match", "'abc'", "'%'"},
    {"match", "'abc'", "'a%'"},
    {"match", "'xbc'", "'a%'"},
    {"gsub", "'abc'", "'[a'", "''"},
    // Nesting beyond Lua's depth.
    {"match", "string.rep('a', 300)", "string.rep('a?', 300)"},
    {"match", "string.rep('a', 199)", "string.rep('a?', 199)"},
    {"match", "string.rep('a', 300)", "string.rep('(a)', 30) .. '.-$'"},
    {"match", "string.rep('a', 250)", "string.rep('a*', 250)"},
    // gmatch: every match, the init argument, a literal '^', empty matches.
    {"gmatch", "'one two  three'", "'%a+'"},
    {"gmatch", "'k=v, a=b'", "'(%w+)=(%w+)'"},
    {"gmatch", "'abc'", "''"},
    {"gmatch", "''", "''"},
    {"gmatch", "'abc'", "'%a*'"},
    {"gmatch", "'a1b2'", "'%d*'"},
    {"gmatch", "'abc'", "'()'"},
    {"gmatch", "'hello world'", "'%a+'", "3"},
    {"gmatch", "'hello world'", "'%a+'", "-5"},
    {"gmatch", "'hello world'", "'%a+'", "-50"},
    {"gmatch", "'hello world'", "'%a+'", "12"},
    {"gmatch", "'hello world'", "'()'", "12"},
    {"gmatch", "'hello world'", "'%a+'", "13"},
    {"gmatch", "'hello world'", "'%a+'", "math.maxinteger"},
    {"gmatch", "'hello'", "'l'", "1.5"},
    {"gmatch", "'^a^a'", "'^a'"},
    {"gmatch", "'abc'", "'[a'"},
    {"gmatch", "'abc'", "'(a'"},
    {":gmatch", "'a,b,,c'", "'([^,]*)'"},
    {"gmatch", "nil", "'a'"},
    // gsub: replacement strings with their escapes.
    {"gsub", "'hello world'", "'o'", "'0'"},
    {"gsub", "'hello world'", "'(%w+)'", "'<%1>'"},
    {"gsub", "'hello world'", "'%w+'", "'<%0|%1>'"},
    {"gsub", "'hello world'", "'(%w+) (%w+)'", "'%2 %1'"},
    {"gsub", "'hello'", "'l'", "'%%'"},
    {"gsub", "'hello'", "'l'", "'100%'"},
    {"gsub", "'hello'", "'l'", "'%x'"},
    {"gsub", "'hello'", "'(l)'", "'%2'"},
    {"gsub", "'hello'", "'l'", "'%2'"},
    {"gsub", "'hello'", "'()l'", "'%1'"},
    {"gsub", "'hello'", "'(l'", "'%1'"},
    {"gsub", "'hello'", "'l'", "'a%\\0b'"},
    {"gsub", "'hello'", "'l'", "'\\0'"},
    {"gsub", "'hello'", "'l'", "7"},
    {"gsub", "'hello'", "'l'", "1.5"},
    {"gsub", "'hello'", "''", "'-'"},
    {"gsub", "''", "''", "'-'"},
    {"gsub", "'abc'", "'%w*'", "'-'"},
    {"gsub", "'abc'", "'b*'", "'-'"},
    {"gsub", "'aaa'", "'^a'", "'b'"},
    {"gsub", "'aaa'", "'^'", "'b'"},
    {"gsub", "'aaa'", "'^x'", "'b'"},
    {"gsub", "'a b c'", "'%s*$'", "'!'"},
    // gsub: the count limit.
    {"gsub", "'hello world'", "'o'", "'0', 1"},
    {"gsub", "'hello world'", "'o'", "'0', 0"},
    {"gsub", "'hello world'", "'o'", "'0', -1"},
    {"gsub", "'hello world'", "''", "'.', 3"},
    {"gsub", "'hello world'", "'o'", "'0', 1.5"},
    {"gsub", "'hello world'", "'o'", "'0', '1'"},
    {"gsub", "'hello world'", "'o'", "'0', 'one'"},
    // gsub: tables and functions, what they may give back, and what they are given.
    {"gsub", "'$name is $age'", "'%$(%w+)'", "{ name = 'Ann', age = 7 }"},
    {"gsub", "'$name is $age'", "'%$(%w+)'", "{ name = false }"},
    {"gsub", "'$name is $age'", "'%$(%w+)'", "{ name = {} }"},
    {"gsub", "'$name is $age'", "'%$%w+'", "{ ['$age'] = 1.5 }"},
    {"gsub", "'abc'", "'()b'", "{ [2] = 'X' }"},
    {"gsub", "'abc'", "'%w'", "function(c) return c:upper() .. '.' end"},
    {"gsub", "'abc'", "'%w'", "function() end"},
    {"gsub", "'abc'", "'%w'", "function() return false end"},
    {"gsub", "'abc'", "'%w'", "function() return true end"},
    {"gsub", "'abc'", "'%w'", "function() return 2 end"},
    {"gsub", "'abc'", "'(%w)()'", "function(...) return describe(...) end"},
    {"gsub", "'abc'", "''", "function(...) return '[' .. select('#', ...) .. ']' end"},
    {"gsub", "'abc'", "'b'", "function() error('refused') end"},
    {"gsub", "'abc'", "'(b'", "function(x) return x end"},
    {"gsub", "'abc'", "'(b'", "{}"},
    {"gsub", "'a.b.c'", "'%.'", "{}"},
    // gsub: numbers as the subject, and replacements of the wrong kind (checked after the count).
    {"gsub", "12345", "'3'", "'x'"},
    {"gsub", "12345", "'x'", "'y'"},
    {"gsub", "12345", "'x'", "function() end"},
    {"gsub", "'abc'", "'b'", "nil"},
    {"gsub", "'abc'", "'b'", "true"},
    {"gsub", "'abc'", "'b'"},
    {"gsub", "'abc'", "'b'", "nil, 'q'"},
    {":gsub", "'hello world'", "'(o)'", "'[%1]'"},
    {"gsub", "allBytes", "'(.)(.)'", "'%2%1'"},
};

// The members of each class in the C locale, as inclusive byte ranges, written out by hand.
struct ClassMembers {
  char letter = 0;
  std::vector<std::pair<int, int>> ranges;
};
const ClassMembers cLocaleClasses[] = {
    {'a', {{'A', 'Z'}, {'a', 'z'}}},
    {'c', {{0, 31}, {127, 127}}},
    {'d', {{'0', '9'}}},
    {'g', {{33, 126}}},
    {'l', {{'a', 'z'}}},
    {'p', {{33, 47}, {58, 64}, {91, 96}, {123, 126}}},
    {'s', {{9, 13}, {' ', ' '}}},
    {'u', {{'A', 'Z'}}},
    {'w', {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
    {'x', {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
};

// 256 characters, '1' where the byte of that value is in the ranges (or outside, complemented).
std::string membership(const std::vector<std::pair<int, int>>& ranges, bool complemented) {
  std::string members(256, complemented ? '1' : '0');
  for (const auto& [first, last] : ranges) {
    for (int value = first; value <= last; ++value) members[value] = complemented ? '0' : '1';
  }
  return members;
}

// A chunk that tries `pattern` (Lua source) on each byte alone and gives the membership string.
std::string membershipChunk(const std::string& pattern) {
  return "local pattern = " + pattern +
         "\n"
         "local members = {}\n"
         "for value = 0, 255 do\n"
         "  members[#members + 1] = string.find(string.char(value), pattern) and '1' or '0'\n"
         "end\n"
         "return table.concat(members)";
}

// The process's LC_CTYPE for one scope, with LOCPATH pointed at a locale folder of the test's own
// while it lasts.
class CharacterTypeLocale {
public:
  CharacterTypeLocale(const std::string& name, const std::string& path) {
    if (!path.empty()) setenv("LOCPATH", path.c_str(), 1);
    set = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
  }
  ~CharacterTypeLocale() {
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
  }
  CharacterTypeLocale(const CharacterTypeLocale&) = delete;
  CharacterTypeLocale& operator=(const CharacterTypeLocale&) = delete;

  bool set = false;
};

} // namespace

TEST(ScriptPatternsTest, GivesWhatLuasOwnFunctionsGiveForEveryFeature) {
  LuaState lua(false);
  LuaState bounded(true);
  // The comparison means something only if the bounded state really runs other functions.
  for (const char* name : {"find", "match", "gmatch", "gsub"}) {
    ASSERT_NE(bounded.stringFunction(name), lua.stringFunction(name)) << name;
  }
  for (const auto& c : equivalenceCases) {
    const std::string chunk = describedCall(callOf(c));
    const std::string expected = lua.evaluate(chunk);
    ASSERT_EQ(expected.rfind("chunk failed", 0), std::string::npos) << chunk << "\n" << expected;
    EXPECT_EQ(bounded.evaluate(chunk), expected) << chunk;
  }
}

TEST(ScriptPatternsTest, PatternThatBacktracksWithoutEndGivesUpInEveryFunction) {
  LuaState bounded(true);
  ASSERT_EQ(bounded.evaluate("subject = string.rep('a', 40)\n"
                             "backtracking = string.rep('a?', 40) .. string.rep('a', 40)\n"
                             "return 'ready'"),
            "ready");
  const char* calls[] = {
      "string.find(subject, backtracking)",
      "subject:find(backtracking)",
      "string.match(subject, backtracking)",
      "subject:match(backtracking)",
      "collect(string.gmatch(subject, backtracking))",
      "string.gsub(subject, backtracking, '')",
      "subject:gsub(backtracking, function() end)",
  };
  for (const char* call : calls) {
    const std::string result = bounded.evaluate(describedCall(call));
    EXPECT_TRUE(gaveUp(result)) << call << ": " << result;
  }
}

TEST(ScriptPatternsTest, StepsCountOverAllTheMatchesOfOneCall) {
  // Every match is one cheap step or two, but a call that makes more matches than the ceiling
  // allows steps gives up; the same work in smaller calls does not.
  LuaState bounded(true);
  ASSERT_EQ(bounded.evaluate("long = string.rep('a', " + std::to_string(patternStepCeiling) +
                             ")\nshort = string.rep('a', 1000)\nreturn 'ready'"),
            "ready");
  struct Case {
    const char* call;
    bool givesUp;
  };
  const Case cases[] = {
      {"string.gsub(long, 'a', 'b')", true},
      {"string.gsub(long, '', '')", true},
      {"string.gsub(long, 'x', '')", true},
      {"(function() local n = 0 for _ in long:gmatch('a') do n = n + 1 end return n end)()", true},
      {"(function() local n = 0 for _ in short:gmatch('a') do n = n + 1 end return n end)()",
       false},
      {"(function()\n"
       "  local n = 0\n"
       "  for _ = 1, 1000 do n = n + select(2, string.gsub(short, 'a', 'b')) end\n"
       "  return n\n"
       "end)()",
       false},
  };
  for (const auto& c : cases) {
    const std::string result = bounded.evaluate(describedCall(c.call));
    if (c.givesUp) {
      EXPECT_TRUE(gaveUp(result)) << c.call << ": " << result;
    } else {
      EXPECT_EQ(result.rfind("boolean:true integer:", 0), 0u) << c.call << ": " << result;
    }
  }
}

TEST(ScriptPatternsTest, ScriptHostsCallEndsWithTheErrorInsteadOfHanging) {
  ScriptHost host;
  struct Case {
    const char* script;
    bool succeeds;
    const char* resultStart; // of the call's result or error
  };
  const Case cases[] = {
      {"return string.find(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40))", false, "[string "},
      {"for word in ('a'):rep(40):gmatch(('a?'):rep(40) .. ('a'):rep(40)) do end", false,
       "[string "},
      // A script that catches the error goes on, within the instruction budget as ever.
      {"local backtracking = ('a?'):rep(40) .. ('a'):rep(40)\n"
       "local ok, message = pcall(string.gsub, ('a'):rep(40), backtracking, '')\n"
       "return ok and 'matched' or 'caught: ' .. message",
       true, "caught: "},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(luaL_loadstring(host.state, c.script), LUA_OK) << c.script;
    EXPECT_EQ(host.call(0, 1), c.succeeds) << c.script;
    const std::string text = host.topText();
    EXPECT_EQ(text.rfind(c.resultStart, 0), 0u) << c.script << ": " << text;
    EXPECT_NE(text.find(gaveUpMessage()), std::string::npos) << c.script << ": " << text;
    // It is the script's own error, not one of the host's stops.
    EXPECT_FALSE(host.stoppedByHost()) << c.script;
    host.clearStack();
  }
}

// Scripts match the same on every machine: the classes are the C locale's whatever LC_CTYPE the
// player's environment gave the process (GLFW takes it from there), for every byte value, as an
// item, as its complement and inside a set.
TEST(ScriptPatternsTest, ClassesAreTheCLocalesUnderEveryLocale) {
  char folderTemplate[] = "/tmp/kel-locale-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path scratch = folderTemplate;
  const EightBitLocale eightBit = findOrMakeEightBitLocale(scratch);
  std::vector<std::pair<std::string, std::string>> locales = {{"C", ""}, {"C.UTF-8", ""}};
  if (eightBit.name.empty()) {
    // The 8-bit locale is what shows the fault; without it the C classes are still checked.
    std::cout << "note: no 8-bit locale here (" << eightBit.missing
              << "), so the classes are checked under C and C.UTF-8 only\n";
  } else {
    locales.emplace_back(eightBit.name, eightBit.path);
  }
  for (const auto& [name, path] : locales) {
    SCOPED_TRACE("LC_CTYPE " + name);
    CharacterTypeLocale locale(name, path);
    ASSERT_TRUE(locale.set);
    if (name == eightBit.name) {
      // The locale really is one where <cctype> would give other classes.
      ASSERT_NE(std::isalpha(0xE9), 0);
      ASSERT_NE(std::iscntrl(0x85), 0);
    }
    LuaState bounded(true);
    for (const ClassMembers& members : cLocaleClasses) {
      const std::string letter(1, members.letter);
      const std::string upper(1, static_cast<char>(members.letter - 'a' + 'A'));
      const struct {
        std::string pattern;
        bool complemented;
      } patterns[] = {
          {"'^%" + letter + "$'", false},
          {"'^%" + upper + "$'", true},
          {"'^[%" + letter + "]$'", false},
          {"'^[^%" + letter + "]$'", true},
          {"'^[_%" + upper + "]$'", true},
      };
      for (const auto& p : patterns) {
        // '_' is in the last set whether or not the class takes it.
        std::string expected = membership(members.ranges, p.complemented);
        if (p.pattern.find('_') != std::string::npos) expected['_'] = '1';
        EXPECT_EQ(bounded.evaluate(membershipChunk(p.pattern)), expected) << p.pattern;
      }
    }
    // A '%' before any other byte stands for that byte, one above 0x7F too.
    EXPECT_EQ(bounded.evaluate(membershipChunk("'^%\\233$'")), membership({{0xE9, 0xE9}}, false));
    EXPECT_EQ(bounded.evaluate(membershipChunk("'^%\\201$'")),
              membership({{0xC9, 0xC9}}, false));
  }
  std::filesystem::remove_all(scratch);
}
