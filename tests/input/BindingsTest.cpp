// The [controls] section of the settings file, read into the player's bindings: the lines as the
// settings reader collects them, the names of keys and pad buttons, and what each line does.
#include "input/Bindings.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A settings file in the temporary folder, removed at the end of the scope.
class SettingsFile {
public:
  // The name holds the process id, so test processes running side by side write different files.
  // Within one process every instance gets the same path, so one has to end before the next is
  // made: a second would overwrite the first, and whichever ended first would delete the file
  // under the other.
  explicit SettingsFile(const std::string& content)
      : path_(fs::temp_directory_path() /
              ("kel-controls-" + std::to_string(::getpid()) + ".ini")) {
    // Binary mode keeps line ends as the test spells them, which matters for the "\r\n" line in
    // the section test. The stream is a temporary, so it is flushed and closed at the end of this
    // statement, before a reader opens the path.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  }
  ~SettingsFile() { fs::remove(path_); }
  // A copy would delete the file in its own destructor while the original still names it.
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  std::string path() const { return path_.string(); }

private:
  fs::path path_;
};

// The bindings a settings file gives, and the lines it logged.
struct Read {
  ControlBindings bindings;
  // Holds the output of both steps, reading the file and turning its lines into bindings.
  std::string log;
};

// Takes a whole file's text, section header included, through the same two steps as the game's
// settings: readSettings collects the lines, readBindings interprets them. The file exists until
// the function returns, and the capture is ended in the return statement, so a caller can start a
// new one straight away.
Read readControls(const std::string& content) {
  const SettingsFile file(content);
  CaptureStdout();
  const Settings settings = readSettings(file.path());
  const ControlBindings bindings = readBindings(settings.controls, settings.path);
  return {bindings, GetCapturedStdout()};
}

// An action's value is its place in the keys and padButtons lists of ControlBindings. The defaults
// test indexes them with quit and none too, so both need a place there.
std::size_t indexOf(Action action) { return static_cast<std::size_t>(action); }

// Every action a player can bind, in order.
std::vector<Action> bindableActions() {
  std::vector<Action> actions;
  // Counts up from 0 and stops before quit, so it relies on the bindable actions being numbered
  // without gaps and standing ahead of quit. An action added there joins every loop in these
  // tests, and then needs a name and a row in the expected lists below.
  for (std::size_t i = 0; i < indexOf(Action::quit); ++i) actions.push_back(static_cast<Action>(i));
  return actions;
}

// Every #define of GLFW's header whose name starts with `prefix` and whose value is a number.
std::map<std::string, int> numberedConstants(const std::string& prefix) {
  std::ifstream header(KEL_GLFW_HEADER);
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one. If the header cannot be opened the map stays empty, and the callers' checks on
  // its size fail as well.
  EXPECT_TRUE(header) << KEL_GLFW_HEADER;
  // The first group is the name without the prefix, the second a decimal value with an optional
  // minus sign, and a trailing comment may follow. "#define GLFW_KEY_SPACE 32" gives SPACE and 32;
  // the sign is needed for GLFW_KEY_UNKNOWN, which is -1. A constant defined as another constant,
  // such as GLFW_KEY_LAST, does not match.
  const std::regex define("#define\\s+" + prefix + "(\\w+)\\s+(-?\\d+)\\s*(/\\*.*\\*/)?\\s*");
  std::map<std::string, int> constants;
  std::smatch match;
  for (std::string line; std::getline(header, line);) {
    // The match points into line, so its groups are copied into the map before the next getline
    // overwrites the text.
    if (std::regex_match(line, match, define)) constants[match[1]] = std::stoi(match[2]);
  }
  return constants;
}

// Every #define of GLFW's header with the prefix that names another constant of it: the aliases.
std::map<std::string, std::string> aliasConstants(const std::string& prefix) {
  std::ifstream header(KEL_GLFW_HEADER);
  // Both names must carry the prefix, and both are stored without it: the define of
  // GLFW_GAMEPAD_BUTTON_CROSS as GLFW_GAMEPAD_BUTTON_A becomes CROSS to A. The target can then be
  // looked up directly in the map numberedConstants makes.
  const std::regex define("#define\\s+" + prefix + "(\\w+)\\s+" + prefix + "(\\w+)\\s*");
  std::map<std::string, std::string> aliases;
  std::smatch match;
  for (std::string line; std::getline(header, line);) {
    if (std::regex_match(line, match, define)) aliases[match[1]] = match[2];
  }
  return aliases;
}

// Works on its own copy of the text and changes ASCII capitals alone, whatever the locale; digits
// and underscores stay, so KP_1 becomes kp_1.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

} // namespace

// --- The lines of the section, as the settings reader collects them -------------------------

TEST(ControlsSection, LinesComeInFileOrderWithTheirLineNumbersFromTheOneRead) {
  const std::string longComment = "; " + std::string(450, 'x');  // longer than inih's buffer
  // Besides the numbering, the text tries a blank line, a "\r\n" ending whose "\r" must not reach
  // the value, a section in between whose fov must not land among the controls, and the section
  // opened a second time in capitals, whose lines join those of the first.
  const SettingsFile file("[window]\n"                 // 1
                          "width = 800\n"              // 2
                          "[controls]\n"               // 3
                          "; a comment\n"              // 4
                          "\n"                         // 5
                          "jump =  J , PAD_B \n"       // 6
                          + longComment + "\n"         // 7
                          "throw=G\r\n"                // 8
                          "[camera]\n"                 // 9
                          "fov = 70\n"                 // 10
                          "[CONTROLS]\n"               // 11
                          "Dead_Zone = 0.3\n"          // 12
                          "release_cursor =\n");       // 13
  CaptureStdout();
  const Settings settings = readSettings(file.path());
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(settings.width, 800);
  EXPECT_DOUBLE_EQ(settings.fov, 70.0);
  struct Expected {
    std::string key, value;
    int line;
  };
  // Spaces around a value are gone but those inside the list stay, since splitting it is left to
  // readBindings. Keys keep the case they were written in, as Dead_Zone shows, and a key with an
  // empty value is still an entry, because an empty value unbinds an action.
  const std::vector<Expected> expected = {
      {"jump", "J , PAD_B", 6},
      {"throw", "G", 8},
      {"Dead_Zone", "0.3", 12},
      {"release_cursor", "", 13},
  };
  // Stops the test on a wrong count, so the loop cannot index past the end of a shorter list.
  ASSERT_EQ(settings.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(settings.controls[i].key, expected[i].key) << i;
    EXPECT_EQ(settings.controls[i].value, expected[i].value) << i;
    EXPECT_EQ(settings.controls[i].line, expected[i].line) << i;
  }
}

TEST(ControlsSection, FileWithoutTheSectionOrWithoutAFileGivesNoLines) {
  // The section name has to match as a whole: controls_extra merely begins with the right word, so
  // its jump line must not be collected.
  const SettingsFile file("[window]\nwidth = 800\n[controls_extra]\njump = J\n");
  // The capture just keeps the output away from the test log; what is printed here is not checked.
  CaptureStdout();
  EXPECT_TRUE(readSettings(file.path()).controls.empty());
  EXPECT_TRUE(readSettings("no/such/dir/settings.ini").controls.empty());
  GetCapturedStdout();
}

// --- Names ------------------------------------------------------------------------------------

TEST(BindingNames, EveryKeyOfGlfwHasItsConstantsNameBothWays) {
  const std::map<std::string, int> keys = numberedConstants("GLFW_KEY_");
  ASSERT_EQ(keys.size(), 121u);  // GLFW 3.3's 120 keys and GLFW_KEY_UNKNOWN
  for (const auto& [name, code] : keys) {
    SCOPED_TRACE(name);
    // UNKNOWN is -1, the same value keyFromName returns for a name it does not know, so it must
    // have no name of its own.
    if (name == "UNKNOWN") {
      EXPECT_EQ(keyName(code), "");
      continue;
    }
    EXPECT_EQ(keyName(code), name);
    EXPECT_EQ(keyFromName(name), code);
    EXPECT_EQ(keyFromName(lowerCase(name)), code);
  }
  // No name for a code GLFW does not define.
  std::set<int> codes;
  for (const auto& [name, code] : keys) codes.insert(code);
  // Runs from -1 to one past the last key to reach the gaps between GLFW's codes as well as the
  // ends. For example, 33 lies between SPACE (32) and APOSTROPHE (39) and belongs to no key. -1 is
  // in the set through UNKNOWN and is skipped here, having been checked above.
  for (int code = -1; code <= GLFW_KEY_LAST + 1; ++code) {
    if (codes.count(code) == 0) {
      EXPECT_EQ(keyName(code), "") << code;
    }
  }
}

TEST(BindingNames, EveryPadButtonOfGlfwAndBothTriggersHaveAPadNameBothWays) {
  std::map<std::string, int> buttons = numberedConstants("GLFW_GAMEPAD_BUTTON_");
  ASSERT_EQ(buttons.size(), 15u);
  // GLFW reports the triggers as axes, so its header has no button constants for them; their codes
  // come from the game and are added here to go through the same checks.
  buttons["LEFT_TRIGGER"] = padLeftTriggerButton;
  buttons["RIGHT_TRIGGER"] = padRightTriggerButton;
  for (const auto& [name, code] : buttons) {
    SCOPED_TRACE(name);
    EXPECT_EQ(padButtonName(code), "PAD_" + name);
    EXPECT_EQ(padButtonFromName("PAD_" + name), code);
    EXPECT_EQ(padButtonFromName(lowerCase("PAD_" + name)), code);
    // A pad name must not also be read as a key. The prefix keeps the two apart in one list: A is
    // the key, PAD_A the button.
    EXPECT_EQ(keyFromName("PAD_" + name), -1);
  }
  // GLFW's PlayStation names are read as the buttons they stand for.
  const std::map<std::string, std::string> aliases = aliasConstants("GLFW_GAMEPAD_BUTTON_");
  for (const auto& [alias, target] : aliases) {
    // LAST marks the end of the button range and is not a name a player could write.
    if (alias == "LAST") continue;
    EXPECT_EQ(padButtonFromName("PAD_" + alias), buttons.at(target)) << alias;
  }
  EXPECT_EQ(aliases.size(), 5u);  // CROSS, CIRCLE, SQUARE, TRIANGLE and LAST
  // Tries the codes just outside the ranges: below the first button, right after GLFW's last one,
  // and after the right trigger. The one after GLFW's last button must stay nameless, so neither
  // trigger can use it as its code.
  for (const int code : {-1, GLFW_GAMEPAD_BUTTON_LAST + 1, padRightTriggerButton + 1}) {
    EXPECT_EQ(padButtonName(code), "") << code;
  }
  EXPECT_EQ(padButtonFromName("A"), -1);
  EXPECT_EQ(padButtonFromName("PAD_"), -1);
  EXPECT_EQ(keyFromName(""), -1);
}

TEST(BindingNames, EveryBindableActionHasItsNameAndQuitHasNone) {
  // The order is that of the Action values, since bindableActions walks them by number. Inserting
  // or moving an action changes this list too.
  const std::vector<std::string> expected = {
      "walk_forward", "walk_back",   "walk_left",  "walk_right",      "run",
      "jump",         "throw",       "spin_left",  "spin_right",      "respawn",
      "light_cycle",  "wireframe",   "cull_mode",  "free_camera",     "invert_horizontal",
      "invert_vertical", "fullscreen", "release_cursor"};
  std::vector<std::string> names;
  for (const Action action : bindableActions()) names.push_back(actionName(action));
  EXPECT_EQ(names, expected);
  // With an empty name, quit cannot be matched by a line of the file, so a player cannot rebind
  // it.
  EXPECT_EQ(actionName(Action::quit), "");
  EXPECT_EQ(actionName(Action::none), "");
}

// --- The defaults ----------------------------------------------------------------------------

TEST(DefaultBindings, AreTheGamesKeysAndThePadLayout) {
  const ControlBindings defaults = defaultBindings();
  struct Expected {
    Action action;
    std::vector<int> keys, padButtons;
  };
  const Expected table[] = {
      {Action::walkForward, {GLFW_KEY_W}, {}},
      {Action::walkBack, {GLFW_KEY_S}, {}},
      {Action::walkLeft, {GLFW_KEY_A}, {}},
      {Action::walkRight, {GLFW_KEY_D}, {}},
      {Action::run, {GLFW_KEY_LEFT_SHIFT},
       {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, padLeftTriggerButton}},
      {Action::jump, {GLFW_KEY_SPACE}, {GLFW_GAMEPAD_BUTTON_A}},
      {Action::throwSword, {GLFW_KEY_F}, {GLFW_GAMEPAD_BUTTON_X, padRightTriggerButton}},
      {Action::spinLeft, {GLFW_KEY_Q}, {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER}},
      {Action::spinRight, {GLFW_KEY_E}, {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER}},
      {Action::respawn, {GLFW_KEY_R}, {GLFW_GAMEPAD_BUTTON_BACK}},
      {Action::lightCycle, {GLFW_KEY_M}, {GLFW_GAMEPAD_BUTTON_DPAD_UP}},
      {Action::wireframe, {GLFW_KEY_F1}, {GLFW_GAMEPAD_BUTTON_DPAD_LEFT}},
      {Action::cullMode, {GLFW_KEY_F2}, {GLFW_GAMEPAD_BUTTON_DPAD_DOWN}},
      {Action::freeCamera, {GLFW_KEY_F3}, {GLFW_GAMEPAD_BUTTON_RIGHT_THUMB}},
      {Action::invertHorizontal, {GLFW_KEY_F4}, {}},
      {Action::invertVertical, {GLFW_KEY_F5}, {}},
      {Action::fullscreen, {GLFW_KEY_F11}, {}},
      {Action::releaseCursor, {GLFW_KEY_LEFT_ALT}, {}},
  };
  // An action added without a row in the table fails here instead of going unchecked.
  ASSERT_EQ(std::size(table), bindableActions().size());
  for (const Expected& row : table) {
    EXPECT_EQ(defaults.keys[indexOf(row.action)], row.keys) << actionName(row.action);
    EXPECT_EQ(defaults.padButtons[indexOf(row.action)], row.padButtons) << actionName(row.action);
  }
  // Escape is not stored as a binding of quit: the lists of quit are empty, and actionOfKey has to
  // answer for Escape by itself.
  for (const Action action : {Action::quit, Action::none}) {
    EXPECT_TRUE(defaults.keys[indexOf(action)].empty());
    EXPECT_TRUE(defaults.padButtons[indexOf(action)].empty());
  }
  EXPECT_DOUBLE_EQ(defaults.mouseSensitivity, 1.0);
  EXPECT_DOUBLE_EQ(defaults.stickSensitivity, 1.0);
  EXPECT_DOUBLE_EQ(defaults.deadZone, 0.2);
}

TEST(DefaultBindings, BindNoKeyOrButtonTwiceAndEachToTheActionTheLookUpGives) {
  const ControlBindings defaults = defaultBindings();
  std::set<int> keys, buttons;
  for (const Action action : bindableActions()) {
    for (const int key : defaults.keys[indexOf(action)]) {
      // The sets span all the actions, and insert reports false for a value already present, so a
      // key given to two actions fails as surely as one listed twice for the same action.
      EXPECT_TRUE(keys.insert(key).second) << keyName(key);
      EXPECT_EQ(actionOfKey(defaults, key), action) << keyName(key);
    }
    for (const int button : defaults.padButtons[indexOf(action)]) {
      EXPECT_TRUE(buttons.insert(button).second) << padButtonName(button);
      EXPECT_EQ(actionOfPadButton(defaults, button), action) << padButtonName(button);
    }
  }
  EXPECT_EQ(actionOfKey(defaults, GLFW_KEY_G), Action::none);
  EXPECT_EQ(actionOfPadButton(defaults, GLFW_GAMEPAD_BUTTON_B), Action::none);
  EXPECT_EQ(actionOfPadButton(defaults, GLFW_GAMEPAD_BUTTON_GUIDE), Action::none);
}

TEST(DefaultBindings, EscapeQuitsWhateverTheBindingsAndIsBoundToNoAction) {
  const Read moved = readControls("[controls]\nrelease_cursor = G\n");
  // Three different states: the defaults, a ControlBindings that no reader has filled, and one
  // changed by a file. Escape must quit in each, so a settings file cannot take away the way out
  // of the game.
  for (const ControlBindings& bindings : {defaultBindings(), ControlBindings{}, moved.bindings}) {
    EXPECT_EQ(actionOfKey(bindings, GLFW_KEY_ESCAPE), Action::quit);
    for (const Action action : bindableActions()) {
      for (const int key : bindings.keys[indexOf(action)]) EXPECT_NE(key, GLFW_KEY_ESCAPE);
    }
  }
}

TEST(DefaultBindings, AreWhatTheShippedFileListsLineByLine) {
  const fs::path shipped = fs::path(KEL_SOURCE_DIR) / "assets" / "settings.ini";
  CaptureStdout();
  const Settings settings = readSettings(shipped.string());
  const ControlBindings bindings = readBindings(settings.controls, settings.path);
  // Every line of the shipped file must be accepted without a warning. The equality below could
  // not show this alone, since a refused line leaves its action at the default.
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(bindings == defaultBindings());
  // Every action and setting has its own line, once, so a player sees what to change.
  std::multiset<std::string> keys;
  for (const SettingsEntry& entry : settings.controls) keys.insert(entry.key);
  // A multiset keeps repeats, so a key listed twice in the file makes the two sides differ where a
  // plain set would hide it. The 18 action names and these three settings make 21 lines.
  std::multiset<std::string> expected = {"mouse_sensitivity", "stick_sensitivity", "dead_zone"};
  for (const Action action : bindableActions()) expected.insert(actionName(action));
  EXPECT_EQ(keys, expected);
}

// --- What each line does ---------------------------------------------------------------------

namespace {

// One action's bindings as a case expects them.
struct Binding {
  Action action = Action::none;
  std::vector<int> keys;
  std::vector<int> padButtons;
};

// All three values are compared in every case, so a row has to give each of them; one left out
// would be expected as 0.
struct Numbers {
  double mouse = 0.0;
  double stick = 0.0;
  double deadZone = 0.0;
};
// Has to agree with the values the test of the defaults checks, as rows that change no number
// expect these.
const Numbers defaultNumbers = {1.0, 1.0, 0.2};

struct ControlsCase {
  const char* name = "";
  std::string section;               // the lines after "[controls]", which is line 1
  // An action not listed here is expected to have its default keys and buttons, so a row also
  // checks that its lines leave the other actions alone.
  std::vector<Binding> changed;      // the actions whose bindings are not the defaults
  Numbers numbers;                   // the sensitivities and the dead zone
  std::vector<std::string> warnings; // after "WARNING: SETTINGS: '<file>' line "
};

// Clashes are judged on the lines taken together, so "jump = F" stands if throw gives F up on an
// earlier or later line. Refusals can spread: with "run = SPACE" and "jump = F", throw keeps F, so
// jump falls back to SPACE, and run is refused too. The warnings still come in line order. Only an
// action's last line counts: after "jump = J", a bad "jump = SPCE" brings back the default, not J.
const ControlsCase controlsCases[] = {
    // Lines the game takes.
    {.name = "a line replaces the action's keys and buttons",
     .section = "jump = J, PAD_B\n",
     .changed = {{Action::jump, {GLFW_KEY_J}, {GLFW_GAMEPAD_BUTTON_B}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "names in any case, spaces around them",
     .section = "JUMP = j ,  pad_y,Pad_Right_Thumb\nfree_camera = F3\n",
     .changed = {{Action::jump,
                  {GLFW_KEY_J},
                  {GLFW_GAMEPAD_BUTTON_Y, GLFW_GAMEPAD_BUTTON_RIGHT_THUMB}},
                 {Action::freeCamera, {GLFW_KEY_F3}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "keys only leave the action no pad button",
     .section = "throw = KP_ENTER, APOSTROPHE\n",
     .changed = {{Action::throwSword, {GLFW_KEY_KP_ENTER, GLFW_KEY_APOSTROPHE}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "PlayStation names",
     .section = "jump = SPACE, PAD_TRIANGLE\n",
     .changed = {{Action::jump, {GLFW_KEY_SPACE}, {GLFW_GAMEPAD_BUTTON_Y}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "an empty value unbinds the action",
     .section = "release_cursor =\n",
     .changed = {{Action::releaseCursor, {}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "a name given twice counts once",
     .section = "jump = J, J, PAD_B, pad_b\n",
     .changed = {{Action::jump, {GLFW_KEY_J}, {GLFW_GAMEPAD_BUTTON_B}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "a later line replaces an earlier one",
     .section = "jump = J\njump = K\n",
     .changed = {{Action::jump, {GLFW_KEY_K}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "two actions swap their keys",
     .section = "jump = F, PAD_X\nthrow = SPACE, PAD_A, PAD_RIGHT_TRIGGER\n",
     .changed = {{Action::jump, {GLFW_KEY_F}, {GLFW_GAMEPAD_BUTTON_X}},
                 {Action::throwSword, {GLFW_KEY_SPACE},
                  {GLFW_GAMEPAD_BUTTON_A, padRightTriggerButton}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "a key moves when its action is rebound after",
     .section = "jump = F\nthrow = G\n",
     .changed = {{Action::jump, {GLFW_KEY_F}, {}}, {Action::throwSword, {GLFW_KEY_G}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "a key moves when its action is rebound before",
     .section = "throw = G\njump = F\n",
     .changed = {{Action::jump, {GLFW_KEY_F}, {}}, {Action::throwSword, {GLFW_KEY_G}, {}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "a trigger moves to another action",
     .section = "run = LEFT_SHIFT, PAD_LEFT_THUMB\njump = PAD_LEFT_TRIGGER\n",
     .changed = {{Action::run, {GLFW_KEY_LEFT_SHIFT}, {GLFW_GAMEPAD_BUTTON_LEFT_THUMB}},
                 {Action::jump, {}, {padLeftTriggerButton}}},
     .numbers = defaultNumbers,
     .warnings = {}},
    {.name = "the numbers",
     .section = "mouse_sensitivity = 2.5\nstick_sensitivity = 0.25\ndead_zone = 0\n",
     .changed = {},
     .numbers = {2.5, 0.25, 0.0},
     .warnings = {}},
    {.name = "the dead zone's highest", .section = "dead_zone = 0.9\n", .changed = {},
     .numbers = {1.0, 1.0, 0.9},
     .warnings = {}},
    {.name = "lines of other sections are not the section's",
     .section = "[camera]\njump = J\n[controls]\ndead_zone = 0.5\n", .changed = {},
     .numbers = {1.0, 1.0, 0.5},
     .warnings = {}},

    // Lines the game refuses.
    {.name = "an unknown action",
     .section = "jumpp = J\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jumpp = J: jumpp is not an action or setting of [controls]; the line is "
                  "ignored"}},
    {.name = "quit is no action of the section",
     .section = "quit = Q\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: quit = Q: quit is not an action or setting of [controls]; the line is "
                  "ignored"}},
    {.name = "an unknown key name",
     .section = "jump = J, SPACEBAR\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = J, SPACEBAR: SPACEBAR is not a key or pad button name; jump keeps "
                  "its default"}},
    {.name = "an empty name in the list",
     .section = "jump = J,\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = J,: the list has an empty name; jump keeps its default"}},
    {.name = "Escape",
     .section = "jump = ESCAPE\nrelease_cursor = LEFT_ALT, escape\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = ESCAPE: ESCAPE always quits and cannot be bound; jump keeps its "
                  "default",
                  "3: release_cursor = LEFT_ALT, escape: escape always quits and cannot be bound; "
                  "release_cursor keeps its default"}},
    {.name = "a key another action keeps",
     .section = "jump = F\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = F: F is bound to throw; jump keeps its default"}},
    {.name = "a pad button another action keeps",
     .section = "jump = SPACE, PAD_RIGHT_TRIGGER\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = SPACE, PAD_RIGHT_TRIGGER: PAD_RIGHT_TRIGGER is bound to throw; jump "
                  "keeps its default"}},
    {.name = "two lines ask for one key: the earlier has it",
     .section = "spin_left = G\nthrow = G, PAD_X\n",
     .changed = {{Action::spinLeft, {GLFW_KEY_G}, {}}},
     .numbers = defaultNumbers,
     .warnings = {"3: throw = G, PAD_X: G is bound to spin_left; throw keeps its default"}},
    {.name = "a refused line gives back a key a line before asked for",
     .section = "run = SPACE\njump = F\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: run = SPACE: SPACE is bound to jump; run keeps its default",
                  "3: jump = F: F is bound to throw; jump keeps its default"}},
    {.name = "a swap whose other half is misspelt",
     .section = "jump = F\nthrow = SPCE\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"2: jump = F: F is bound to throw; jump keeps its default",
                  "3: throw = SPCE: SPCE is not a key or pad button name; throw keeps its "
                  "default"}},
    {.name = "a bad later line gives the default back",
     .section = "jump = J\njump = SPCE\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"3: jump = SPCE: SPCE is not a key or pad button name; jump keeps its "
                  "default"}},
    {.name = "numbers out of range or not numbers",
     .section = "mouse_sensitivity = 0\nstick_sensitivity = -1\ndead_zone = 0.95\n"
                "mouse_sensitivity = nan\nstick_sensitivity = inf\ndead_zone = 0.1x\n"
                "mouse_sensitivity =\ndead_zone = -0.1\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings =
         {"2: mouse_sensitivity = 0: not a positive finite number; mouse_sensitivity keeps its "
          "default",
          "3: stick_sensitivity = -1: not a positive finite number; stick_sensitivity keeps its "
          "default",
          "4: dead_zone = 0.95: not a number from 0 to 0.9; dead_zone keeps its default",
          "5: mouse_sensitivity = nan: not a positive finite number; mouse_sensitivity keeps its "
          "default",
          "6: stick_sensitivity = inf: not a positive finite number; stick_sensitivity keeps its "
          "default",
          "7: dead_zone = 0.1x: not a number from 0 to 0.9; dead_zone keeps its default",
          "8: mouse_sensitivity =: not a positive finite number; mouse_sensitivity keeps its "
          "default",
          "9: dead_zone = -0.1: not a number from 0 to 0.9; dead_zone keeps its default"}},
    {.name = "a bad number after a good one gives the default back",
     .section = "dead_zone = 0.5\ndead_zone = 2\n",
     .changed = {},
     .numbers = defaultNumbers,
     .warnings = {"3: dead_zone = 2: not a number from 0 to 0.9; dead_zone keeps its default"}},
    {.name = "good lines stand beside bad ones",
     .section = "jump = J\nthrow = NOPE\ndead_zone = 0.4\n",
     .changed = {{Action::jump, {GLFW_KEY_J}, {}}},
     .numbers = {1.0, 1.0, 0.4},
     .warnings = {"3: throw = NOPE: NOPE is not a key or pad button name; throw keeps its "
                  "default"}},
};

} // namespace

TEST(ReadBindings, EachLineChangesItsActionOrIsRefusedWithOneWarning) {
  for (const ControlsCase& row : controlsCases) {
    SCOPED_TRACE(row.name);
    const SettingsFile file("[controls]\n" + row.section);
    CaptureStdout();
    const Settings settings = readSettings(file.path());
    const ControlBindings bindings = readBindings(settings.controls, settings.path);
    // Ends the capture before the first check, so that failure messages are not swallowed and the
    // log holds the readers' output alone.
    const std::string log = GetCapturedStdout();

    // Starts from the defaults and replaces both lists of each changed action, as an accepted line
    // does: "jump = K" leaves jump without its default pad button.
    ControlBindings expected = defaultBindings();
    for (const Binding& binding : row.changed) {
      expected.keys[indexOf(binding.action)] = binding.keys;
      expected.padButtons[indexOf(binding.action)] = binding.padButtons;
    }
    expected.mouseSensitivity = row.numbers.mouse;
    expected.stickSensitivity = row.numbers.stick;
    expected.deadZone = row.numbers.deadZone;
    // Compared action by action rather than with one equality, so a failure names the action that
    // differs.
    for (const Action action : bindableActions()) {
      EXPECT_EQ(bindings.keys[indexOf(action)], expected.keys[indexOf(action)])
          << actionName(action);
      EXPECT_EQ(bindings.padButtons[indexOf(action)], expected.padButtons[indexOf(action)])
          << actionName(action);
    }
    EXPECT_DOUBLE_EQ(bindings.mouseSensitivity, expected.mouseSensitivity);
    EXPECT_DOUBLE_EQ(bindings.stickSensitivity, expected.stickSensitivity);
    EXPECT_DOUBLE_EQ(bindings.deadZone, expected.deadZone);

    // The whole log is compared as one text, so an extra, missing or reordered warning fails, and
    // a row without warnings requires that nothing was printed.
    std::string expectedLog;
    for (const std::string& warning : row.warnings) {
      expectedLog += "WARNING: SETTINGS: '" + file.path() + "' line " + warning + "\n";
    }
    EXPECT_EQ(log, expectedLog);
  }
}

// Whatever the lines, no key or button ends up with two actions: every case's result is checked
// against the look-ups, which give one action for each.
TEST(ReadBindings, NoKeyOrButtonEndsUpBoundToTwoActions) {
  for (const ControlsCase& row : controlsCases) {
    SCOPED_TRACE(row.name);
    const Read read = readControls("[controls]\n" + row.section);
    // Counts start at 0 for a key first seen. A repeat inside one action counts as well, so "jump
    // = J, J" must have been reduced to a single J to pass.
    std::map<int, int> keyUses, buttonUses;
    for (const Action action : bindableActions()) {
      for (const int key : read.bindings.keys[indexOf(action)]) ++keyUses[key];
      for (const int button : read.bindings.padButtons[indexOf(action)]) ++buttonUses[button];
    }
    for (const auto& [key, uses] : keyUses) EXPECT_EQ(uses, 1) << keyName(key);
    for (const auto& [button, uses] : buttonUses) EXPECT_EQ(uses, 1) << padButtonName(button);
  }
}
