// One Lua state and the few operations the game needs of it.
#include "world/ScriptHost.h"

#include "files/DataFile.h"
#include "log/LogSink.h"
#include "world/Randomness.h"
#include "world/ScriptPatterns.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Instructions a thread runs between two looks of the budget hook at the total.
constexpr int instructionsPerBudgetCheck = 10'000;

// The host that owns a Lua state, kept in the state's extra space, which every coroutine the
// scripts create gets a copy of.
ScriptHost*& hostOf(lua_State* state) {
  return *static_cast<ScriptHost**>(lua_getextraspace(state));
}

// The protected operations. Each takes its data as light userdata arguments; whatever it does
// that raises (a metamethod, a memory error) is caught by the call around it.

// Where the chunk of a script file starts, as luaL_loadfilex reads files: after a UTF-8
// byte-order mark, and with a first line that starts with '#' (a Unix interpreter line) left out
// but for its line end, so that line numbers stay those of the file. A precompiled chunk after
// such a line starts right after it.
std::size_t chunkStart(const std::string& bytes) {
  std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (start < bytes.size() && bytes[start] == '#') {
    const std::size_t lineEnd = bytes.find('\n', start);
    if (lineEnd == std::string::npos) return bytes.size();
    start = lineEnd;
    if (start + 1 < bytes.size() && bytes[start + 1] == LUA_SIGNATURE[0]) ++start;
  }
  return start;
}

} // namespace

// Leaves the chunk of the file named by argument 1, loaded as text. The file is read once and the
// chunk made from the bytes read, named "@" + the path as luaL_loadfilex names it, so that
// messages name the file as they always did. The chunk last made is kept with the bytes it was
// made from: while the file reads the same, it is run again instead of compiled again.
int ScriptHost::loadScriptFile(lua_State* state) {
  const auto* path = static_cast<const char*>(lua_touserdata(state, 1));
  ScriptHost& host = of(state);
  DataFile& file = host.scriptRead;
  readDataFileInto(path, file);
  // Raising jumps past the destructors of anything still alive here: the names made live in a
  // scope of their own, and a refusal is copied out of it first.
  char refusal[512] = {};
  if (file.missing) {
    std::snprintf(refusal, sizeof refusal, "cannot open %s: %s", path,
                  std::strerror(file.openError));
  } else if (!file.usable()) {
    std::snprintf(refusal, sizeof refusal, "cannot read %s: %s", path, file.problem.c_str());
  }
  if (refusal[0] != '\0') return luaL_error(state, "%s", refusal);

  CompiledScript& compiled = host.compiledScript;
  if (compiled.path == path && compiled.bytes == file.bytes &&
      lua_rawgetp(state, LUA_REGISTRYINDEX, &compiled) == LUA_TFUNCTION) {
    // As a fresh load would, the chunk starts from the global table, whatever a script made of
    // its environment the last time it ran.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    if (lua_setupvalue(state, -2, 1) == nullptr) lua_pop(state, 1);
    return 1;
  }
  int status = LUA_OK;
  {
    const std::size_t start = chunkStart(file.bytes);
    const std::string chunkName = std::string("@") + path;
    // Never raises: a syntax or memory error is left on the stack as the status says.
    status = luaL_loadbufferx(state, file.bytes.data() + start, file.bytes.size() - start,
                              chunkName.c_str(), "t");
  }
  if (status != LUA_OK) return lua_error(state);
  // Kept under the record's address; the bytes are noted only once the chunk is in place.
  compiled.path.clear();
  lua_pushvalue(state, -1);
  lua_rawsetp(state, LUA_REGISTRYINDEX, &compiled);
  compiled.path = path;
  compiled.bytes = file.bytes;
  return 1;
}

namespace {

// Pushes the global named by argument 1.
int pushGlobal(lua_State* state) {
  lua_getglobal(state, static_cast<const char*>(lua_touserdata(state, 1)));
  return 1;
}

// A host function and the global name it is installed under.
struct Registration {
  const char* name = nullptr;
  lua_CFunction function = nullptr;
};

// Installs the registration in argument 1.
int setGlobalFunction(lua_State* state) {
  const auto* registration = static_cast<const Registration*>(lua_touserdata(state, 1));
  lua_pushcfunction(state, registration->function);
  lua_setglobal(state, registration->name);
  return 0;
}

// Pushes the field named by argument 2 of the table in argument 1.
int pushField(lua_State* state) {
  lua_pushstring(state, static_cast<const char*>(lua_touserdata(state, 2)));
  lua_gettable(state, 1);
  return 1;
}

} // namespace

ScriptHost::ScriptHost() : state(luaL_newstate()) {
  // The bound starts from what the new state holds; from here on every block goes through it.
  stateMemory.bytesInUse = static_cast<std::size_t>(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 +
                           static_cast<std::size_t>(lua_gc(state, LUA_GCCOUNTB, 0));
  lua_setallocf(state, ScriptMemory::allocate, &stateMemory);
  luaL_openlibs(state);
  // Lua's pattern functions backtrack in C, out of the instruction budget's sight.
  installBoundedPatterns(state, chargePatternSteps);
  seedScriptRandom(state);
  hostOf(state) = this;
}

ScriptHost::~ScriptHost() {
  // Closing runs the scripts' finalisers: they get the same budget as any call.
  instructionsSpent = 0;
  lua_sethook(state, countInstructions, LUA_MASKCOUNT, instructionsPerBudgetCheck);
  lua_close(state);
}

ScriptHost& ScriptHost::of(lua_State* state) { return *hostOf(state); }

void ScriptHost::countInstructions(lua_State* state, lua_Debug* debug) {
  ScriptHost* host = hostOf(state);
  host->instructionsSpent += instructionsPerBudgetCheck;
  if (host->instructionsSpent <= scriptInstructionBudget) return;
  if (!host->budgetExceeded) {
    host->budgetExceeded = true;
    lua_getinfo(state, "Sl", debug);
    host->stopMessage = std::string(debug->short_src) + ":" + std::to_string(debug->currentline) +
                        ": ran too long and was stopped (more than " +
                        std::to_string(scriptInstructionBudget) + " Lua instructions in one call)";
  }
  // From here on the hook fires on every instruction of this thread, so a script that catches
  // the stop with pcall cannot carry on. The stop is raised as a memory error, which Lua hands to
  // no message handler: an error raised in a hook reaches xpcall's handler with the hooks off, so
  // a handler that loops could never be stopped. Every request for memory fails until the call
  // returns to the game.
  lua_sethook(state, countInstructions, LUA_MASKCOUNT, 1);
  host->stateMemory.refuseGrowth = true;
  lua_newuserdatauv(state, 1, 0); // fails, and raises
}

void ScriptHost::chargePatternSteps(lua_State* state, std::int64_t steps) {
  ScriptHost* host = hostOf(state);
  host->instructionsSpent += steps;
  // Over the budget: the hook stops the call at its next instruction.
  if (host->instructionsSpent > scriptInstructionBudget) {
    lua_sethook(state, countInstructions, LUA_MASKCOUNT, 1);
  }
}

std::string ScriptHost::topText() {
  switch (lua_type(state, -1)) {
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(state, -1, &length);
      return std::string(text, length);
    }
    case LUA_TNUMBER: {
      // Converting with lua_tolstring would allocate, which may fail outside a protected call.
      char text[64] = {};
      if (lua_isinteger(state, -1)) {
        std::snprintf(text, sizeof text, LUA_INTEGER_FMT, lua_tointeger(state, -1));
      } else {
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, -1));
      }
      return text;
    }
    default: return std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
  }
}

void ScriptHost::reportError() { logSink() << "[LUA][ERROR] " << topText() << "\n"; }

void ScriptHost::selfTest() {
  const bool ran =
      luaL_loadstring(state, "a = (7 + 11) == 18") == LUA_OK && call(0, LUA_MULTRET);
  if (!ran) {
    logSink() << topText() << std::endl;
    return;
  }
  if (lua_getglobal(state, "a") == LUA_TBOOLEAN) {
    logSink() << "LUA EMBEDDING SUCCESSFULLY LOADED: " << (lua_toboolean(state, -1) ? 1 : 0)
              << std::endl;
  }
}

bool ScriptHost::runFile(const std::string& path) {
  return protectedOperation(loadScriptFile, const_cast<char*>(path.c_str()), 1) &&
         call(0, LUA_MULTRET);
}

bool ScriptHost::protectedOperation(lua_CFunction operation, void* argument, int results) {
  // Room for the function and its argument; pushing beyond the stack would raise unprotected.
  if (!lua_checkstack(state, 2)) {
    lastCallStopped = true;
    return false;
  }
  lua_pushcfunction(state, operation);
  lua_pushlightuserdata(state, argument);
  return call(1, results);
}

bool ScriptHost::call(int arguments, int results) {
  // A call made from inside another one (a host function running a script) stays within the
  // outer call's budget instead of starting a fresh one.
  const bool outermost = lua_gethook(state) == nullptr;
  if (outermost) {
    instructionsSpent = 0;
    budgetExceeded = false;
    lua_sethook(state, countInstructions, LUA_MASKCOUNT, instructionsPerBudgetCheck);
  }
  const int status = lua_pcall(state, arguments, results, 0);
  if (!outermost) return status == LUA_OK;
  lua_sethook(state, nullptr, 0, 0);
  stateMemory.refuseGrowth = false;
  lastCallStopped = status == LUA_ERRMEM || budgetExceeded;
  // The stop left Lua's "not enough memory" in place of the error; it is the stop's own text that
  // says what happened.
  if (budgetExceeded && status != LUA_OK) replaceTopWithText(stopMessage);
  return status == LUA_OK;
}

void ScriptHost::replaceTopWithText(const std::string& text) {
  // Pushing a string allocates; done protected, a state at its memory bound keeps Lua's message.
  if (!lua_checkstack(state, 2)) return;
  lua_pushcfunction(state, [](lua_State* s) {
    const auto* source = static_cast<const std::string*>(lua_touserdata(s, 1));
    lua_pushlstring(s, source->data(), source->size());
    return 1;
  });
  lua_pushlightuserdata(state, const_cast<std::string*>(&text));
  if (lua_pcall(state, 1, 1, 0) == LUA_OK) lua_replace(state, -2);
  else lua_pop(state, 1);
}

bool ScriptHost::isFunction(const std::string& name) {
  if (!protectedOperation(pushGlobal, const_cast<char*>(name.c_str()), 1)) {
    reportError();
    lua_pop(state, 1);
    lua_pushnil(state);
    return false;
  }
  return lua_type(state, -1) == LUA_TFUNCTION;
}

bool ScriptHost::registerFunction(const std::string& name, lua_CFunction function) {
  Registration registration = {name.c_str(), function};
  if (protectedOperation(setGlobalFunction, &registration, 0)) return true;
  reportError();
  lua_pop(state, 1);
  return false;
}

bool ScriptHost::loadTableField(const std::string& path, const std::string& table,
                                const std::string& field) {
  if (!runFile(path)) {
    logSink() << path << " could not be loaded.\n" << topText() << "\n";
    return false;
  }
  if (!protectedOperation(pushGlobal, const_cast<char*>(table.c_str()), 1)) {
    reportError();
    return false;
  }
  if (lua_type(state, -1) != LUA_TTABLE) return false;
  logSink() << "Successfully loaded " << field << " from " << table << "\n";
  if (!lua_checkstack(state, 3)) return false;
  lua_pushcfunction(state, pushField);
  lua_pushvalue(state, -2);
  lua_pushlightuserdata(state, const_cast<char*>(field.c_str()));
  if (!call(2, 1)) {
    reportError();
    return false;
  }
  return true;
}

float ScriptHost::readNumber(int index) {
  if (!lua_isnumber(state, index)) return 0.0f;
  // Huge numbers become infinite as floats; neither they nor NaN may reach the world.
  const auto number = static_cast<float>(lua_tonumber(state, index));
  return std::isfinite(number) ? number : 0.0f;
}

void ScriptHost::pop(int count) { lua_settop(state, -count - 1); }

void ScriptHost::clearStack() { lua_settop(state, 0); }
