// The Lua script host: self-test, running files, table fields and host functions, on real Lua.
#include "world/ScriptHost.h"

#include "../files/FileSwap.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A script file in a scratch directory, removed with the fixture.
class ScriptHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("kel-scripts-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string writeScript(const std::string& name, const std::string& text) {
    const fs::path path = directory_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path directory_;
  ScriptHost host;
};

} // namespace

TEST_F(ScriptHostTest, SelfTestReportsTheEmbeddingLoaded) {
  CaptureStdout();
  host.selfTest();
  EXPECT_EQ(GetCapturedStdout(), "LUA EMBEDDING SUCCESSFULLY LOADED: 1\n");
}

TEST_F(ScriptHostTest, TableFieldHoldingAStringIsFoundButIsNoNumber) {
  const auto path = writeScript("spread.lua", "spread = { x = 'wide', y = 2.5 }");
  CaptureStdout();
  EXPECT_TRUE(host.loadTableField(path, "spread", "x"));
  EXPECT_EQ(GetCapturedStdout(), "Successfully loaded x from spread\n");
  EXPECT_FALSE(lua_isnumber(host.state, -1));
  EXPECT_EQ(host.readNumber(-1), 0.0f);
  host.pop(1);
  // The table stays below the field, as callers expect.
  EXPECT_EQ(lua_type(host.state, -1), LUA_TTABLE);

  CaptureStdout();
  ASSERT_TRUE(host.loadTableField(path, "spread", "y"));
  GetCapturedStdout();
  EXPECT_FLOAT_EQ(host.readNumber(-1), 2.5f);
}

TEST_F(ScriptHostTest, GlobalOfTheTablesNameThatIsNoTableGivesFalseSilently) {
  const auto path = writeScript("spread.lua", "spread = 12");
  CaptureStdout();
  EXPECT_FALSE(host.loadTableField(path, "spread", "x"));
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(ScriptHostTest, MissingOrBrokenFileIsReportedWithLuasMessage) {
  struct Case {
    const char* name;
    const char* text; // nullptr: the file is not written
    const char* luaMessage;
  };
  const Case cases[] = {
      {"missing.lua", nullptr, "cannot open"},
      {"syntax.lua", "spread = {", "unexpected symbol near <eof>"},
      {"raises.lua", "error('no spread today')", "no spread today"},
      {"raises-table.lua", "error(setmetatable({}, {__tostring = function() error('x') end}))",
       "(error object is a table value)"},
  };
  for (const auto& c : cases) {
    const std::string path =
        c.text ? writeScript(c.name, c.text) : (directory_ / c.name).string();
    CaptureStdout();
    EXPECT_FALSE(host.loadTableField(path, "spread", "x")) << c.name;
    const std::string output = GetCapturedStdout();
    EXPECT_EQ(output.rfind(path + " could not be loaded.\n", 0), 0u) << output;
    EXPECT_NE(output.find(c.luaMessage), std::string::npos) << output;
  }
}

TEST_F(ScriptHostTest, RunningAFileTwiceRunsItsStatementsTwice) {
  const auto path = writeScript("count.lua", "runs = (runs or 0) + 1");
  ASSERT_TRUE(host.runFile(path));
  ASSERT_TRUE(host.runFile(path));
  lua_getglobal(host.state, "runs");
  EXPECT_EQ(lua_tointeger(host.state, -1), 2);
}

// A file run every frame is compiled again only when its bytes change, and a run always does what
// the file holds at that run: an edit of the same length, an edit back, a broken edit and its
// repair, and a script that swaps its own environment away (the next run starts from the globals).
TEST_F(ScriptHostTest, EachRunDoesWhatTheFileHoldsThen) {
  struct Run {
    const char* text;
    bool runs;
    int result; // the global `result` after the run
  };
  const Run runs[] = {
      {"result = 1", true, 1},
      {"result = 1", true, 1},
      {"result = 2", true, 2},
      {"result = 1", true, 1},
      {"result = = 3", false, 1},
      {"result = 3", true, 3},
      {"result = (result or 0) + 1 debug.setupvalue(debug.getinfo(1, 'f').func, 1, {})", true, 4},
      {"result = (result or 0) + 1 debug.setupvalue(debug.getinfo(1, 'f').func, 1, {})", true, 5},
  };
  const auto path = writeScript("edited.lua", "");
  for (const Run& run : runs) {
    std::ofstream(path) << run.text;
    EXPECT_EQ(host.runFile(path), run.runs) << run.text << ": " << host.topText();
    host.clearStack();
    lua_getglobal(host.state, "result");
    EXPECT_EQ(lua_tointeger(host.state, -1), run.result) << run.text;
    host.clearStack();
  }
}

TEST_F(ScriptHostTest, RegisteredFunctionIsCallableAndFoundAsFunction) {
  host.registerFunction("_Twice", [](lua_State* state) {
    lua_pushnumber(state, 2 * luaL_checknumber(state, 1));
    return 1;
  });
  const auto path = writeScript("call.lua", "result = _Twice(21)");
  ASSERT_TRUE(host.runFile(path));
  lua_getglobal(host.state, "result");
  EXPECT_FLOAT_EQ(host.readNumber(-1), 42.0f);
  EXPECT_TRUE(host.isFunction("_Twice"));
  EXPECT_FALSE(host.isFunction("result"));
  host.clearStack();
  EXPECT_EQ(lua_gettop(host.state), 0);
}

TEST_F(ScriptHostTest, RunawayScriptIsStoppedWithItsFileAndTheReason) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"loop.lua", "while true do end"},
      {"counting.lua", "local n = 0\nwhile true do n = n + 1 end"},
      // The stop raises an error; catching it must not let the script carry on.
      {"catches.lua", "while true do pcall(function() while true do end end) end"},
      // Every coroutine spends from the same budget as the call that made it.
      {"coroutines.lua", "while true do\n"
                         "  coroutine.resume(coroutine.create(function() while true do end end))\n"
                         "end"},
      // Nor can a message handler: not one that loops on the stop, nor one that loops on an
      // error of the script's own once the budget is spent in it, nor one that swallows it.
      {"handler.lua",
       "xpcall(function() while true do end end, function() while true do end end)"},
      {"own-error.lua", "xpcall(error, function() while true do end end, 'x')"},
      {"swallows.lua", "while true do\n"
                       "  xpcall(function() while true do end end, function(m) return m end)\n"
                       "end"},
      // Nor a variable closed on the way out.
      {"closes.lua", "local x <close> = setmetatable({}, {__close = function()\n"
                     "  while true do end\n"
                     "end})\n"
                     "while true do end"},
  };
  const std::string reason =
      ": ran too long and was stopped (more than 5000000 Lua instructions in one call)";
  for (const auto& c : cases) {
    const std::string path = writeScript(c.name, c.text);
    EXPECT_FALSE(host.runFile(path)) << c.name;
    ASSERT_EQ(lua_type(host.state, -1), LUA_TSTRING) << c.name;
    const std::string error = lua_tostring(host.state, -1);
    // Lua shortens long paths from the front, so the file's own name is what is sure to be there.
    EXPECT_NE(error.find(std::string(c.name) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    host.clearStack();
    // The state stays usable, with a fresh budget.
    EXPECT_TRUE(host.runFile(writeScript("after.lua", "after = 1"))) << c.name;
  }
}

TEST_F(ScriptHostTest, RunawayFunctionCallIsStoppedAndTheBudgetIsPerCall) {
  // About three million instructions: one loop fits the budget, two in one call do not.
  const auto path = writeScript("work.lua", "function Work(times)\n"
                                            "  local x = 0\n"
                                            "  for i = 1, 1500000 * times do x = x + i end\n"
                                            "  return x\n"
                                            "end");
  ASSERT_TRUE(host.runFile(path));
  for (int call = 0; call < 3; ++call) {
    lua_getglobal(host.state, "Work");
    lua_pushinteger(host.state, 1);
    EXPECT_TRUE(host.call(1, 1)) << "call " << call << ": " << lua_tostring(host.state, -1);
    host.clearStack();
  }
  lua_getglobal(host.state, "Work");
  lua_pushinteger(host.state, 2);
  EXPECT_FALSE(host.call(1, 1));
  const std::string error = lua_tostring(host.state, -1);
  EXPECT_NE(error.find("work.lua:3: ran too long and was stopped"), std::string::npos) << error;
}

// Each search backtracks well under a pattern call's own ceiling of steps; the steps count against
// the call's budget, so a loop of them is stopped like any other runaway loop, at the loop.
TEST_F(ScriptHostTest, PatternStepsCountAgainstTheCallsBudget) {
  const auto path = writeScript("search.lua",
                                "function Search(times)\n"
                                "  local text = ('a'):rep(13)\n"
                                "  local pattern = ('a?'):rep(13) .. ('a'):rep(13) .. 'b'\n"
                                "  for i = 1, times do\n"
                                "    string.find(text, pattern)\n"
                                "  end\n"
                                "end");
  ASSERT_TRUE(host.runFile(path));
  lua_getglobal(host.state, "Search");
  lua_pushinteger(host.state, 1);
  EXPECT_TRUE(host.call(1, 0)) << host.topText();
  host.clearStack();
  lua_getglobal(host.state, "Search");
  lua_pushinteger(host.state, 1000000);
  EXPECT_FALSE(host.call(1, 0));
  const std::string error = host.topText();
  EXPECT_NE(error.find("search.lua:4: ran too long and was stopped"), std::string::npos) << error;
}

TEST_F(ScriptHostTest, RunawayTableScriptIsReportedAsNotLoaded) {
  const auto path = writeScript("spread.lua", "spread = { x = 1 }\nwhile true do end");
  CaptureStdout();
  EXPECT_FALSE(host.loadTableField(path, "spread", "x"));
  const std::string output = GetCapturedStdout();
  EXPECT_EQ(output.rfind(path + " could not be loaded.\n", 0), 0u) << output;
  EXPECT_NE(output.find("spread.lua:2: ran too long and was stopped"), std::string::npos) << output;
}

TEST_F(ScriptHostTest, OperationsThatRunScriptCodeAreProtectedAndReported) {
  // Globals whose lookups and new names raise, or never finish.
  const auto strict = writeScript(
      "strict.lua", "setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k) end,\n"
                    "                   __newindex = function(_, k) error('refused ' .. k) end })");
  ASSERT_TRUE(host.runFile(strict));
  CaptureStdout();
  EXPECT_FALSE(host.isFunction("Missing"));
  EXPECT_EQ(lua_type(host.state, -1), LUA_TNIL); // in the place of the global
  EXPECT_FALSE(host.registerFunction("_Host", [](lua_State*) { return 0; }));
  const std::string output = GetCapturedStdout();
  // Lua shortens long paths from the front, so the file's own name is what is sure to be there.
  EXPECT_EQ(output.rfind("[LUA][ERROR] ", 0), 0u) << output;
  EXPECT_NE(output.find("strict.lua:1: undeclared Missing\n[LUA][ERROR] "), std::string::npos)
      << output;
  EXPECT_NE(output.find("strict.lua:2: refused _Host\n"), std::string::npos) << output;
  EXPECT_EQ(lua_gettop(host.state), 1);
  host.clearStack();

  const auto endless = writeScript(
      "endless.lua", "setmetatable(_G, { __index = function() while true do end end })");
  ASSERT_TRUE(host.runFile(endless));
  CaptureStdout();
  EXPECT_FALSE(host.isFunction("Missing"));
  EXPECT_NE(GetCapturedStdout().find("ran too long and was stopped"), std::string::npos);
  EXPECT_TRUE(host.stoppedByHost());
}

TEST_F(ScriptHostTest, PrecompiledChunkIsRefusedAndNotRun) {
  // A real chunk of "ran = true", dumped by Lua itself.
  std::string chunk;
  ASSERT_EQ(luaL_loadstring(host.state, "ran = true"), LUA_OK);
  lua_dump(
      host.state,
      [](lua_State*, const void* bytes, size_t size, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
        return 0;
      },
      &chunk, 0);
  host.clearStack();
  // Lua skips a byte-order mark and a first line starting with '#' before it looks for a chunk.
  for (const std::string prefix : {"", "\xEF\xBB\xBF", "#!/usr/bin/lua\n", "\xEF\xBB\xBF#!lua\n"}) {
    const auto path = writeScript("compiled.lua", prefix + chunk);
    EXPECT_FALSE(host.runFile(path)) << prefix;
    EXPECT_EQ(host.topText(), "attempt to load a binary chunk (mode is 't')") << prefix;
    host.clearStack();
    lua_getglobal(host.state, "ran");
    EXPECT_TRUE(lua_isnil(host.state, -1)) << prefix;
    host.clearStack();
  }
}

// A file is read as Lua's own loader reads files: a byte-order mark and a first line starting
// with '#' are skipped, and the lines keep their numbers in messages, which name the file.
TEST_F(ScriptHostTest, FileStartIsReadAsLuaReadsFilesAndLinesKeepTheirNumbers) {
  struct Case {
    const char* text;
    const char* message; // after the file's name; null: the file runs
  };
  const Case cases[] = {
      {"error('on the first line')", ":1: on the first line"},
      {"#!/usr/bin/env lua\nerror('on the second line')", ":2: on the second line"},
      {"\xEF\xBB\xBF\nerror('after a mark')", ":2: after a mark"},
      {"\xEF\xBB\xBF# a comment\n\nerror('third')", ":3: third"},
      {"# nothing but a comment", nullptr},
      {"\xEF\xBB\xBF", nullptr},
  };
  for (const Case& c : cases) {
    const auto path = writeScript("start.lua", c.text);
    const bool ran = host.runFile(path);
    EXPECT_EQ(ran, c.message == nullptr) << c.text << ": " << host.topText();
    if (c.message != nullptr) {
      EXPECT_NE(host.topText().find(std::string("start.lua") + c.message), std::string::npos)
          << host.topText();
    }
    host.clearStack();
  }
}

// The file is read once: what takes its place right after the read is never run, and a FIFO
// renamed over it is never opened.
TEST_F(ScriptHostTest, RunsTheBytesItReadWhateverTakesTheFilesPlaceAfterIt) {
  for (const Swap swap : {Swap::otherBytes, Swap::fifo}) {
    const auto path = writeScript("swapped.lua", "result = 1");
    const SwapAfterRead swapper(path, swap, "result = 2");
    ASSERT_TRUE(host.runFile(path)) << swapName(swap) << ": " << host.topText();
    EXPECT_EQ(swapper.swaps(), 1) << swapName(swap);
    lua_getglobal(host.state, "result");
    EXPECT_EQ(lua_tointeger(host.state, -1), 1) << swapName(swap);
    host.clearStack();
    fs::remove(path);
  }
}
