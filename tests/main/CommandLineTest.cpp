// The game's command line: what each option sets, and why a command line that cannot be followed
// is refused.
#include "main/CommandLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks every field of `actual` against `expected`, the case named in each failure.
void expectSameOptions(const RunOptions& actual, const RunOptions& expected, const std::string& name) {
  // Compared exactly, with no tolerance: the parsed text must give the very float of the literal
  // in the table, and an unset option equals only an unset one.
  EXPECT_EQ(actual.fixedStepSeconds, expected.fixedStepSeconds) << name;
  EXPECT_EQ(actual.recordPath, expected.recordPath) << name;
  EXPECT_EQ(actual.replayPath, expected.replayPath) << name;
  EXPECT_EQ(actual.timedemo, expected.timedemo) << name;
  EXPECT_EQ(actual.frameLimit, expected.frameLimit) << name;
  // A failed ASSERT returns from this helper alone, not from the calling test. It keeps the loop
  // below from indexing past the shorter list.
  ASSERT_EQ(actual.screenshots.size(), expected.screenshots.size()) << name;
  for (std::size_t i = 0; i < expected.screenshots.size(); ++i) {
    EXPECT_EQ(actual.screenshots[i].frame, expected.screenshots[i].frame) << name << ", picture " << i;
    EXPECT_EQ(actual.screenshots[i].path, expected.screenshots[i].path) << name << ", picture " << i;
  }
  EXPECT_EQ(actual.virtualPadPath, expected.virtualPadPath) << name;
  EXPECT_EQ(actual.help, expected.help) << name;
}

// The options a command line sets, on top of every default.
RunOptions optionsWith(void (*set)(RunOptions&)) {
  // Starting from the defaults means a case also fails when its command line changes an option it
  // did not name.
  RunOptions options = {};
  set(options);
  return options;
}

} // namespace

TEST(CommandLine, EmptyCommandLineChangesNothing) {
  const ParsedCommandLine parsed = parseCommandLine({});
  EXPECT_EQ(parsed.error, "");
  // Unset is distinct from any number, so a run without the option can be told from one that gave
  // a value.
  EXPECT_FALSE(parsed.options.fixedStepSeconds.has_value());
  EXPECT_EQ(parsed.options.recordPath, "");
  EXPECT_EQ(parsed.options.replayPath, "");
  EXPECT_FALSE(parsed.options.timedemo);
  EXPECT_FALSE(parsed.options.frameLimit.has_value());
  EXPECT_TRUE(parsed.options.screenshots.empty());
  EXPECT_FALSE(parsed.options.help);
}

TEST(CommandLine, EachGoodCommandLineSetsWhatItNames) {
  struct Case {
    const char* name;
    // The options alone, without the program's name in front.
    std::vector<std::string> arguments;
    RunOptions expected;
  };
  // The edges of the accepted ranges are here and their neighbours are among the refusals below:
  // 2147483647 frames pass and 2147483648 do not, a step of 1 passes and 1.5 does not.
  const Case cases[] = {
      {"help", {"--help"}, optionsWith([](RunOptions& o) { o.help = true; })},
      {"frames as the next argument", {"--frames", "600"},
       optionsWith([](RunOptions& o) { o.frameLimit = 600; })},
      {"frames after '='", {"--frames=600"}, optionsWith([](RunOptions& o) { o.frameLimit = 600; })},
      {"the largest frame count", {"--frames", "2147483647"},
       optionsWith([](RunOptions& o) { o.frameLimit = INT_MAX; })},
      {"a step of a sixtieth", {"--fixed-step", "0.0166667"},
       optionsWith([](RunOptions& o) { o.fixedStepSeconds = 0.0166667f; })},
      {"a step of one second, the longest", {"--fixed-step=1"},
       optionsWith([](RunOptions& o) { o.fixedStepSeconds = 1.0f; })},
      {"a step in exponent form", {"--fixed-step", "2.5e-2"},
       optionsWith([](RunOptions& o) { o.fixedStepSeconds = 0.025f; })},
      {"record", {"--record", "runs/first.kdemo"},
       optionsWith([](RunOptions& o) { o.recordPath = "runs/first.kdemo"; })},
      {"a value split at its first '='", {"--record=a=b.kdemo"},
       optionsWith([](RunOptions& o) { o.recordPath = "a=b.kdemo"; })},
      {"timedemo before its replay", {"--timedemo", "--replay", "d.kdemo"},
       optionsWith([](RunOptions& o) {
         // The option that --timedemo depends on comes after it here, so the dependency can be
         // judged only once the whole line has been read.
         o.timedemo = true;
         o.replayPath = "d.kdemo";
       })},
      {"replay then timedemo", {"--replay=d.kdemo", "--timedemo"},
       optionsWith([](RunOptions& o) {
         o.timedemo = true;
         o.replayPath = "d.kdemo";
       })},
      {"screenshots in the order given, both forms",
       {"--screenshot-at", "120:shots/b.png", "--screenshot-at=5:a.png", "--screenshot-at", "5:c.png"},
       optionsWith([](RunOptions& o) {
         // Neither sorted nor merged: frame 120 stays ahead of frame 5, and both pictures of frame
         // 5 are kept.
         o.screenshots = {{120, "shots/b.png"}, {5, "a.png"}, {5, "c.png"}};
       })},
      {"a file name holding a colon", {"--screenshot-at", "1:c:/x.png"},
       optionsWith([](RunOptions& o) { o.screenshots = {{1, "c:/x.png"}}; })},
      {"a recorded fixed-step run with a limit and a picture",
       {"--fixed-step", "0.02", "--record", "r.kdemo", "--frames=3", "--screenshot-at", "2:s.png"},
       optionsWith([](RunOptions& o) {
         // A fixed step is accepted together with a recording; it is --replay that refuses it.
         o.fixedStepSeconds = 0.02f;
         o.recordPath = "r.kdemo";
         o.frameLimit = 3;
         o.screenshots = {{2, "s.png"}};
       })},
      {"a pad demo recorded from a FIFO", {"--record", "pad.kdemo", "--virtual-pad", "/tmp/pad"},
       optionsWith([](RunOptions& o) {
         o.recordPath = "pad.kdemo";
         o.virtualPadPath = "/tmp/pad";
       })},
      {"a timed replay with a limit", {"--replay", "d.kdemo", "--timedemo", "--frames", "10"},
       optionsWith([](RunOptions& o) {
         o.replayPath = "d.kdemo";
         o.timedemo = true;
         o.frameLimit = 10;
       })},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    // An EXPECT, so one refused line does not keep the later cases from running.
    EXPECT_EQ(parsed.error, "") << c.name;
    expectSameOptions(parsed.options, c.expected, c.name);
  }
}

TEST(CommandLine, RefusalIsOneLineNamingTheOffendingOption) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> named; // every one must be in the error
  };
  // Bad values must appear in quotes in the error, so even an empty one shows, as ''. Numbers fail
  // at several widths: 2147483648 is one past int, 99999999999 still fits 64 bits, and 1e-50 is
  // positive as a double but becomes 0 as a float. In "--record --frames 600" the second option is
  // not swallowed as a file name, while the -3 after --frames is reported as a bad value. The
  // later rows hold options that are good alone but refused in combination.
  const Case cases[] = {
      {{"--fly"}, {"unknown", "--fly"}},
      {{"--fly=high"}, {"unknown", "--fly=high"}},
      {{"level1"}, {"unknown", "level1"}},
      {{"--frames"}, {"--frames", "needs a value"}},
      {{"--record", "r.kdemo", "--screenshot-at"}, {"--screenshot-at", "needs a value"}},
      {{"--frames", "-3"}, {"--frames", "'-3'"}},
      {{"--frames", "0"}, {"--frames", "'0'"}},
      {{"--frames", "abc"}, {"--frames", "'abc'"}},
      {{"--frames=1.5"}, {"--frames", "'1.5'"}},
      {{"--frames", "+7"}, {"--frames", "'+7'"}},
      {{"--frames", "2147483648"}, {"--frames", "'2147483648'"}},
      {{"--frames", "99999999999"}, {"--frames", "'99999999999'"}},
      {{"--frames", "99999999999999999999"}, {"--frames", "'99999999999999999999'"}}, // beyond 64 bits
      {{"--frames="}, {"--frames", "''"}},
      {{"--fixed-step", "0"}, {"--fixed-step", "'0'"}},
      {{"--fixed-step", "nan"}, {"--fixed-step", "'nan'"}},
      {{"--fixed-step", "inf"}, {"--fixed-step", "'inf'"}},
      {{"--fixed-step", "-1"}, {"--fixed-step", "'-1'"}},
      {{"--fixed-step", "1.5"}, {"--fixed-step", "'1.5'"}},
      {{"--fixed-step", "1e-50"}, {"--fixed-step", "'1e-50'"}}, // above 0 only as a double
      {{"--fixed-step", "0.5s"}, {"--fixed-step", "'0.5s'"}},
      {{"--fixed-step", ""}, {"--fixed-step", "''"}},
      {{"--screenshot-at", "x:"}, {"--screenshot-at", "'x:'"}},
      {{"--screenshot-at", "5:"}, {"--screenshot-at", "'5:'"}},
      {{"--screenshot-at", "5"}, {"--screenshot-at", "'5'"}},
      {{"--screenshot-at", "0:a.png"}, {"--screenshot-at", "'0:a.png'"}},
      {{"--screenshot-at", ":a.png"}, {"--screenshot-at", "':a.png'"}},
      {{"--record="}, {"--record", "file name"}},
      {{"--record", "--frames", "600"}, {"--record", "file name", "--frames"}},
      {{"--replay", ""}, {"--replay", "file name"}},
      {{"--timedemo"}, {"--timedemo", "--replay"}},
      {{"--timedemo", "--record", "r.kdemo"}, {"--timedemo", "--replay"}},
      {{"--record", "a", "--replay", "b"}, {"--record", "--replay"}},
      {{"--fixed-step", "0.01", "--replay", "b"}, {"--fixed-step", "--replay"}},
      {{"--virtual-pad", "p", "--replay", "b"}, {"--virtual-pad", "--replay"}},
      {{"--virtual-pad"}, {"--virtual-pad", "needs a value"}},
      {{"--virtual-pad", "--frames", "3"}, {"--virtual-pad", "file name"}},
      {{"--timedemo=1", "--replay", "b"}, {"--timedemo", "takes no value"}},
      {{"--help=yes"}, {"--help", "takes no value"}},
      // A good option before a bad one does not hide it.
      {{"--frames", "10", "--frames", "ten"}, {"--frames", "'ten'"}},
  };
  for (const Case& c : cases) {
    std::string line;
    // Brackets make an empty argument visible: --fixed-step with "" prints as " [--fixed-step]
    // []".
    for (const std::string& argument : c.arguments) line += " [" + argument + "]";
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    // Stops the whole test at the first line wrongly accepted, since the searches below need an
    // error text to look in.
    ASSERT_NE(parsed.error, "") << line;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << line << ": " << parsed.error;
    for (const std::string& name : c.named) {
      // Each piece may stand anywhere in the error and in any order, so its wording can change as
      // long as the pieces remain.
      EXPECT_NE(parsed.error.find(name), std::string::npos)
          << line << ": '" << parsed.error << "' does not name " << name;
    }
  }
}

// A picture written over the demo being played or recorded would destroy it: refused like
// --record with --replay, the paths compared by the file they lead to, not by their text.
TEST(CommandLine, PictureOverTheDemoIsRefusedWhateverPathLeadsToIt) {
  namespace fs = std::filesystem;
  // mkdtemp fills in the X in place, so the third case below can build a full path to the demo
  // from this string.
  std::string scratch = (fs::temp_directory_path() / "kel-command-line-XXXXXX").string();
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  // Only run.kdemo exists on disk. new.kdemo is not created here, so the comparison also has to
  // work for a recording whose file is not there yet.
  std::ofstream(fs::path(scratch) / "run.kdemo") << "KELDEMO\n";
  // The link's target is relative and is resolved from the folder holding the link, so it leads to
  // the run.kdemo beside it.
  fs::create_symlink("run.kdemo", fs::path(scratch) / "link.png");
  const fs::path previous = fs::current_path();
  // The cases use bare names such as run.kdemo, which have to resolve inside the scratch folder
  // while the command line is parsed.
  fs::current_path(scratch);
  struct Case {
    std::vector<std::string> arguments;
    const char* option; // the demo option it clashes with; null: no clash
  };
  // The same file is reached by equal text, by "./", by a full path, through a link, and through
  // "none/..", although no folder named none is made. In the row with two pictures a.png is
  // harmless and link.png clashes, so checking the first picture alone would not do. The last two
  // rows differ from the demo only in their ending and must pass: run.png is not run.kdemo, and
  // new.kdemo.png merely begins with the demo's name.
  const Case cases[] = {
      {{"--replay", "run.kdemo", "--screenshot-at", "5:run.kdemo"}, "--replay"},
      {{"--replay", "run.kdemo", "--screenshot-at", "5:./run.kdemo"}, "--replay"},
      {{"--replay", "./run.kdemo", "--screenshot-at", "5:" + scratch + "/run.kdemo"}, "--replay"},
      {{"--screenshot-at", "5:link.png", "--replay", "run.kdemo"}, "--replay"},
      {{"--record", "new.kdemo", "--screenshot-at", "5:new.kdemo"}, "--record"},
      {{"--record", "new.kdemo", "--screenshot-at", "5:none/../new.kdemo"}, "--record"},
      {{"--record", "run.kdemo", "--screenshot-at", "1:a.png", "--screenshot-at", "9:link.png"},
       "--record"},
      {{"--replay", "run.kdemo", "--screenshot-at", "5:run.png"}, nullptr},
      {{"--record", "new.kdemo", "--screenshot-at", "5:new.kdemo.png"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += " [" + argument + "]";
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    if (c.option == nullptr) {
      EXPECT_EQ(parsed.error, "") << line;
      // Also keeps the null option away from the string concatenation below, which needs a real C
      // string.
      continue;
    }
    // --screenshot-at is named first whatever the order of the arguments; the link.png row gives
    // it before --replay and expects the same words.
    EXPECT_NE(parsed.error.find(std::string("--screenshot-at and ") + c.option +
                                " cannot name the same file"),
              std::string::npos)
        << line << ": " << parsed.error;
  }
  // Leaves the scratch folder before it is deleted, so that later tests do not run in a directory
  // that is gone.
  fs::current_path(previous);
  fs::remove_all(scratch);
}

TEST(CommandLine, HelpListsEveryOption) {
  const std::string help = commandLineHelp();
  for (const char* option :
       {"--fixed-step", "--record", "--replay", "--timedemo", "--frames", "--screenshot-at", "--help"}) {
    // A plain substring search, so the layout and wording of the help are free to change.
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}
