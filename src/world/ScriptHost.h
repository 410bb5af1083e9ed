// One Lua state and the few operations the game needs of it: run a file, look up a global
// function, expose a host function, read a numeric field of a global table.
//
// Scripts are data that modders change, so nothing a script does may crash or hang the game:
// every operation that can run script code (a metamethod on the globals or a table, a call, a
// finaliser) or allocate runs inside a protected call, within an instruction budget, and the
// state's memory is bounded.
#pragma once

#include "files/DataFile.h"
#include "world/ScriptMemory.h"

#include <cstdint>
#include <string>

// Lua's types, named without its headers: the files that work on the stack include Lua
// themselves, so that the game's entry, which only owns a host, compiles without it.
struct lua_State;
struct lua_Debug;
using lua_CFunction = int (*)(lua_State*);

// Lua instructions one protected call may run before it is stopped, so that a script stuck in an
// endless loop cannot freeze the game. The shipped scripts use a few hundred per call.
inline constexpr int scriptInstructionBudget = 5'000'000;

class ScriptHost {
public:
  // A fresh state with every standard library opened, its pattern functions bounded
  // (ScriptPatterns.h) and its memory bounded.
  ScriptHost();
  // Closes the state, running the scripts' finalisers protected and within the budget.
  ~ScriptHost();
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  // Runs "a = (7 + 11) == 18" and reports the embedding as loaded when `a` comes out boolean.
  void selfTest();
  // Loads a file as Lua text (never a precompiled chunk, which Lua does not verify) and runs it;
  // on failure the error value is left on top of the stack.
  bool runFile(const std::string& path);
  // Calls the function below the top `arguments` values, protected and within the instruction
  // budget; on failure the error value is left on top of the stack.
  bool call(int arguments, int results);
  // Pushes the global `name` and tells whether it is a function. A lookup that raises is
  // reported as an "[LUA][ERROR] " line and leaves nil in its place.
  bool isFunction(const std::string& name);
  // Makes `function` callable from scripts as the global `name`; false (reported as an
  // "[LUA][ERROR] " line) when the script's globals refuse it.
  bool registerFunction(const std::string& name, lua_CFunction function);
  // Runs the file, then pushes the global table `table` and its field `field` on top of it.
  bool loadTableField(const std::string& path, const std::string& table, const std::string& field);
  // The number at a stack index, narrowed to float; 0 when the slot holds no number or one
  // that is not finite as a float.
  float readNumber(int index);
  // Removes the top `count` values of the stack.
  void pop(int count);
  // Empties the stack.
  void clearStack();
  // The text of the value on top of the stack, as an error message shows it. Only strings and
  // numbers are converted: a script's __tostring would run script code.
  std::string topText();
  // Whether the last failed call was stopped by the host (instruction budget or memory bound)
  // rather than failing on its own.
  bool stoppedByHost() const { return lastCallStopped; }
  // The state's memory and its bound.
  const ScriptMemory& memory() const { return stateMemory; }
  // The host that owns a Lua state, for host functions called from its scripts.
  static ScriptHost& of(lua_State* state);

  lua_State* state = nullptr;
  // What this host's functions act on (the enemy that owns the state); not owned. Cleared when
  // that object goes, so that nothing a script does later (a finaliser at close) reaches it.
  void* owner = nullptr;

private:
  // The budget hook: counts the instructions of every thread of the state and stops the call
  // once they exceed the budget.
  static void countInstructions(lua_State* state, lua_Debug* debug);
  // Charges matching steps of the pattern functions to the call's budget, as instructions.
  static void chargePatternSteps(lua_State* state, std::int64_t steps);
  // Calls `operation` with `argument` as a light userdata, protected and within the budget; it
  // leaves `results` values, or the error value on failure.
  bool protectedOperation(lua_CFunction operation, void* argument, int results);
  // The protected operation of runFile: leaves the file's chunk (see the source).
  static int loadScriptFile(lua_State* state);
  // Writes "[LUA][ERROR] " and the error value on top of the stack.
  void reportError();
  // Puts `text` in place of the value on top of the stack, unless there is no memory for it.
  void replaceTopWithText(const std::string& text);

  ScriptMemory stateMemory; // outlives the state: members go after the destructor's body
  std::int64_t instructionsSpent = 0; // by the current outermost call, coroutines included
  bool budgetExceeded = false;        // the hook stopped the current call
  std::string stopMessage;            // where and why the hook stopped it
  bool lastCallStopped = false;

  // The chunk runFile compiled last, kept in the registry under this record's address, and what
  // it was compiled from.
  struct CompiledScript {
    std::string path;
    std::string bytes;
  };
  CompiledScript compiledScript;
  DataFile scriptRead; // the buffer each run reads its file into
};
