// One Lua state and the few operations the game needs of it: run a file, look up a global
// function, expose a host function, read a numeric field of a global table.
#pragma once

#include <lua.hpp>

#include <string>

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

  lua_State* state = nullptr;
};
