// The Lua script host: self-test, running files, table fields and host functions, on real Lua.
#include "world/ScriptHost.h"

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
