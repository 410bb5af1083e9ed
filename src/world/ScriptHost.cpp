// One Lua state and the few operations the game needs of it.
#include "world/ScriptHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace {

// The text of the value on top of the stack. Only strings and numbers are converted: calling a
// script's __tostring here would run script code outside any protected call.
std::string topText(lua_State* state) {
  if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
    std::size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    return std::string(text, length);
  }
  return std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
}

// Instructions a thread runs between two looks of the budget hook at the total.
constexpr int instructionsPerBudgetCheck = 10'000;

// The host that owns a Lua state, kept in the state's extra space, which every coroutine the
// scripts create gets a copy of.
ScriptHost*& hostOf(lua_State* state) {
  return *static_cast<ScriptHost**>(lua_getextraspace(state));
}

// Reads a whole file into `text`, reusing its storage; false when it cannot be read.
bool readWholeFile(const char* path, std::string& text) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  text.clear();
  char block[4096];
  ssize_t count = 0;
  while ((count = read(descriptor, block, sizeof block)) > 0) {
    text.append(block, static_cast<std::size_t>(count));
  }
  close(descriptor);
  return count == 0;
}

} // namespace

ScriptHost::ScriptHost() : state(luaL_newstate()) {
  // Installed before anything else is made, keeping the panic and warning handlers of the
  // standard state; the few blocks made so far go back to the heap when Lua frees them.
  lua_setallocf(state, ScriptMemory::allocate, &stateMemory);
  luaL_openlibs(state);
  hostOf(state) = this;
}

ScriptHost::~ScriptHost() { lua_close(state); }

void ScriptHost::countInstructions(lua_State* state, lua_Debug* debug) {
  ScriptHost* host = hostOf(state);
  host->instructionsSpent += instructionsPerBudgetCheck;
  if (host->instructionsSpent <= scriptInstructionBudget) return;
  // From here on the hook fires on every instruction of this thread, so a script that catches
  // the error with pcall cannot carry on either.
  lua_sethook(state, countInstructions, LUA_MASKCOUNT, 1);
  lua_getinfo(state, "Sl", debug);
  lua_pushfstring(state,
                  "%s:%d: ran too long and was stopped (more than %d Lua instructions in one call)",
                  debug->short_src, debug->currentline, scriptInstructionBudget);
  lua_error(state);
}

void ScriptHost::selfTest() {
  const bool ran =
      luaL_loadstring(state, "a = (7 + 11) == 18") == LUA_OK && call(0, LUA_MULTRET);
  if (!ran) {
    std::cout << topText(state) << std::endl;
    return;
  }
  if (lua_getglobal(state, "a") == LUA_TBOOLEAN) {
    std::cout << "LUA EMBEDDING SUCCESSFULLY LOADED: " << (lua_toboolean(state, -1) ? 1 : 0)
              << std::endl;
  }
}

bool ScriptHost::runFile(const std::string& path) { return runFile(path.c_str()); }

bool ScriptHost::runFile(const char* path) { return loadFile(path) && call(0, LUA_MULTRET); }

bool ScriptHost::loadFile(const char* path) {
  // The file is read on every run, so an edit takes effect on the next one; only compiling the
  // same text again is skipped (the enemy runs its script every frame). Files that cannot be
  // read, and files luaL_loadfile treats specially (a first line starting with '#', a byte-order
  // mark, a precompiled chunk), go through luaL_loadfile itself, with its messages.
  if (!readWholeFile(path, fileText) ||
      (!fileText.empty() && (fileText[0] == '#' || fileText[0] == '\xEF' || fileText[0] == LUA_SIGNATURE[0]))) {
    return luaL_loadfile(state, path) == LUA_OK;
  }
  CompiledFile* compiled = nullptr;
  for (CompiledFile& file : compiledFiles) {
    if (file.path == path) compiled = &file;
  }
  if (compiled != nullptr && compiled->text == fileText) {
    lua_rawgeti(state, LUA_REGISTRYINDEX, compiled->reference);
    return true;
  }
  // The chunk name luaL_loadfile gives a file, so messages name it the same way.
  const std::string chunkName = std::string("@") + path;
  if (luaL_loadbufferx(state, fileText.data(), fileText.size(), chunkName.c_str(), "t") != LUA_OK) {
    return false;
  }
  if (compiled == nullptr) {
    compiledFiles.push_back({path, "", LUA_NOREF});
    compiled = &compiledFiles.back();
  }
  luaL_unref(state, LUA_REGISTRYINDEX, compiled->reference);
  lua_pushvalue(state, -1);
  compiled->reference = luaL_ref(state, LUA_REGISTRYINDEX);
  compiled->text = fileText;
  return true;
}

bool ScriptHost::call(int arguments, int results) {
  // A call made from inside another one (a host function running a script) stays within the
  // outer call's budget instead of starting a fresh one.
  const bool outermost = lua_gethook(state) == nullptr;
  if (outermost) {
    instructionsSpent = 0;
    lua_sethook(state, countInstructions, LUA_MASKCOUNT, instructionsPerBudgetCheck);
  }
  const bool succeeded = lua_pcall(state, arguments, results, 0) == LUA_OK;
  if (outermost) lua_sethook(state, nullptr, 0, 0);
  return succeeded;
}

bool ScriptHost::isFunction(const std::string& name) {
  return lua_getglobal(state, name.c_str()) == LUA_TFUNCTION;
}

void ScriptHost::registerFunction(const std::string& name, lua_CFunction function) {
  lua_pushcclosure(state, function, 0);
  lua_setglobal(state, name.c_str());
}

bool ScriptHost::loadTableField(const std::string& path, const std::string& table,
                                const std::string& field) {
  if (!runFile(path)) {
    std::cout << path << " could not be loaded.\n" << topText(state) << "\n";
    return false;
  }
  if (lua_getglobal(state, table.c_str()) != LUA_TTABLE) return false;
  std::cout << "Successfully loaded " << field << " from " << table << "\n";
  lua_pushstring(state, field.c_str());
  lua_gettable(state, -2);
  return true;
}

float ScriptHost::readNumber(int index) {
  if (!lua_isnumber(state, index)) return 0.0f;
  return static_cast<float>(lua_tonumber(state, index));
}

void ScriptHost::pop(int count) { lua_settop(state, -count - 1); }

void ScriptHost::clearStack() { lua_settop(state, 0); }
