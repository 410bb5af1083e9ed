// One Lua state and the few operations the game needs of it: run a file, look up a global
// function, expose a host function, read a numeric field of a global table.
#pragma once

#include "world/ScriptMemory.h"

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Lua instructions one protected call may run before it is stopped, so that a script stuck in an
// endless loop cannot freeze the game. The shipped scripts use a few hundred per call.
inline constexpr int scriptInstructionBudget = 5'000'000;

class ScriptHost {
public:
  // A fresh state with every standard library opened.
  ScriptHost();
  // The state lives as long as the host.
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Runs "a = (7 + 11) == 18" and reports the embedding as loaded when `a` comes out boolean.
  void selfTest();
  // Loads and runs a file; on failure the error value is left on top of the stack.
  bool runFile(const std::string& path);
  bool runFile(const char* path);
  // Calls the function below the top `arguments` values, protected and within the instruction
  // budget; on failure the error value is left on top of the stack.
  bool call(int arguments, int results);
  // Pushes the global `name` and tells whether it is a function.
  bool isFunction(const std::string& name);
  // Makes `function` callable from scripts as the global `name`.
  void registerFunction(const std::string& name, lua_CFunction function);
  // Runs the file, then pushes the global table `table` and its field `field` on top of it.
  bool loadTableField(const std::string& path, const std::string& table, const std::string& field);
  // The number at a stack index, narrowed to float; 0 when the slot holds no number.
  float readNumber(int index);
  // Removes the top `count` values of the stack.
  void pop(int count);
  // Empties the stack.
  void clearStack();
  // The memory the state allocates from.
  const ScriptMemory& memory() const { return stateMemory; }

  lua_State* state = nullptr;

private:
  // The budget hook: counts the instructions of every thread of the state and stops the call
  // once they exceed the budget.
  static void countInstructions(lua_State* state, lua_Debug* debug);

  // Pushes the compiled chunk of a file, or the error value on failure, as luaL_loadfile does.
  bool loadFile(const char* path);

  // A file's chunk as compiled from its text, kept in the registry under `reference`.
  struct CompiledFile {
    std::string path;
    std::string text;
    int reference = LUA_NOREF;
  };

  ScriptMemory stateMemory; // outlives the state: members go after the destructor's body
  std::int64_t instructionsSpent = 0; // by the current outermost call, coroutines included
  std::vector<CompiledFile> compiledFiles; // every file this host has run, read anew each time
  std::string fileText;                    // the last file read; its capacity is kept
};
