// Broken, missing and hostile files under assets/, one run of the real game each: every case must
// end in a log line naming the file and the reason, then either the documented fallback (the
// game keeps running and closes with 0) or an orderly stop with 1; never a crash, a hang or a
// silent exit. The window size of a missing settings file is in WindowTest.
#include "AssetPaths.h"
#include "GameOutput.h"
#include "GameTest.h"
#include "UnusableAssets.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace {

enum class Outcome {
  KeepsRunning, // frames are presented, and a close request ends the game with 0
  Stops,        // start-up ends with 1 before the first frame
};

// What stands under a file's name in place of the file.
enum class StandIn {
  none,
  directory,
  fifo,                // nothing ever writes to it: opening it to read waits for ever
  zeroDevice,          // a link to /dev/zero, which never ends
  fiveSparseGigabytes, // a file of 5 GiB of zeros that takes no room on the disk
};

struct BadInput {
  std::string name;
  std::string file;                   // below the game's working directory
  std::optional<std::string> content; // nothing: the file is removed
  std::vector<std::string> lines;     // each must be part of some log line
  Outcome outcome = Outcome::KeepsRunning;
  bool soundToFile = false; // an audio device (OpenAL's file output), so the music is read
  std::vector<std::string> absent = {}; // no log line may hold any of these
  StandIn standIn = StandIn::none;
  // When set, the line holding the first of `lines` ends with the place in this source file
  // that reported it.
  std::string reportedIn = {};
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

// GLSL whose one expression adds `terms` terms: glslang walks it recursively.
std::string shaderWithALongSum(int terms) {
  std::string sum = "x";
  for (int i = 1; i < terms; ++i) sum += "+x";
  return "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() {\n  float x = 1.0;\n"
         "  color = vec4(" + sum + ");\n}\n";
}

// The shipped overlay shader with `declarations` before its main, which discards the pixel when
// `value` (a float they give) is huge; loops may be marked for unrolling.
std::string overlayWith(const std::string& declarations, const std::string& value) {
  std::string text = committedAssetWith(
      "shader/uishader.glsl", "#version 450\n",
      "#version 450\n#extension GL_EXT_control_flow_attributes : require\n");
  const std::string main = "void main() {";
  const std::size_t at = text.find(main);
  if (at != std::string::npos) {
    text.replace(at, main.size(), declarations + main + "\n  if (" + value + " > 1e30) discard;");
  }
  return text;
}

// The overlay with an array of 4 million values inside 70 nested structs.
std::string overlayWithADeepHugeArray() {
  std::string declarations = "struct S0 { float v[4000000]; };\n";
  std::string element = "deep";
  for (int n = 1; n < 70; ++n) {
    declarations += "struct S" + std::to_string(n) + " { S" + std::to_string(n - 1) + " s; };\n";
    element += ".s";
  }
  return overlayWith(declarations + "S69 deep;\n", element + ".v[int(textureCoordinate.x)]");
}

// The overlay with 64 functions that hold a local array of 65 536 values each, or with 64
// private arrays of that size.
std::string overlayWithManyLargeArrays(bool inFunctions) {
  std::string declarations;
  std::string sum = "0.0";
  for (int n = 0; n < 64; ++n) {
    const std::string name = (inFunctions ? "f" : "p") + std::to_string(n);
    if (inFunctions) {
      declarations += "float " + name + "(int i) {\n  float scratch[65536];\n"
                      "  scratch[i] = 1.0;\n  return scratch[0];\n}\n";
      sum += " + " + name + "(int(textureCoordinate.x))";
    } else {
      declarations += "float " + name + "[65536];\n";
      sum += " + " + name + "[int(textureCoordinate.x)]";
    }
  }
  return overlayWith(declarations, sum);
}

// The overlay with a loop of `iterations` marked for unrolling.
std::string overlayWithAnUnrolledLoop(int iterations) {
  return overlayWith("float sum() {\n  float total = 0.0;\n  [[unroll]] for (int i = 0; i < " +
                         std::to_string(iterations) +
                         "; ++i) total += sin(float(i) * textureCoordinate.x);\n"
                         "  return total;\n}\n",
                     "sum()");
}

// The overlay with functions g0 ... g17, each but the last calling the next twice: inlined, the
// last is copied 131 072 times.
std::string overlayWithDoublingCalls() {
  std::string declarations = "float g17() { return sin(textureCoordinate.x); }\n";
  for (int n = 16; n >= 0; --n) {
    const std::string next = "g" + std::to_string(n + 1) + "()";
    declarations += "float g" + std::to_string(n) + "() { return " + next + " + " + next + "; }\n";
  }
  return overlayWith(declarations, "g0()");
}

BadInput removed(const std::string& name, const std::string& file,
                 std::vector<std::string> lines, Outcome outcome) {
  return {name, file, std::nullopt, std::move(lines), outcome};
}

BadInput written(const std::string& name, const std::string& file, const std::string& content,
                 std::vector<std::string> lines, Outcome outcome) {
  return {name, file, content, std::move(lines), outcome};
}

// Signs of an end that is no orderly one.
const char* const crashSigns[] = {"terminate called", "Assertion", "Segmentation fault",
                                  "core dumped", "Aborted", "X Error of failed request"};

class BadInputTest : public GameTest, public testing::WithParamInterface<BadInput> {
protected:
  // Lets OpenAL mix into a file in the scratch directory instead of looking for a sound card.
  void giveTheGameASoundDevice() {
    const auto config = game().root() / "alsoft.conf";
    std::ofstream(config) << "[general]\ndrivers = wave\nsample-type = int16\n"
                          << "[wave]\nfile = " << (game().root() / "mix.wav").string() << "\n";
    game().setEnvironment("ALSOFT_CONF", config.string());
  }
};

} // namespace

TEST_P(BadInputTest, ReportsTheFileAndTheReasonThenFallsBackOrStops) {
  const BadInput& input = GetParam();
  if (input.content) {
    game().writeFile(input.file, *input.content);
  } else {
    game().removeFile(input.file);
  }
  const std::filesystem::path standIn = game().root() / input.file;
  switch (input.standIn) {
    case StandIn::none: break;
    case StandIn::directory: std::filesystem::create_directories(standIn); break;
    case StandIn::fifo: ASSERT_EQ(mkfifo(standIn.c_str(), 0644), 0); break;
    case StandIn::zeroDevice: std::filesystem::create_symlink("/dev/zero", standIn); break;
    case StandIn::fiveSparseGigabytes:
      std::ofstream(standIn).close();
      std::filesystem::resize_file(standIn, std::uintmax_t{5} << 30);
      break;
  }
  if (input.soundToFile) giveTheGameASoundDevice();
  game().start();

  if (input.outcome == Outcome::KeepsRunning) {
    ASSERT_TRUE(game().waitForLine("FPS: ", 180s)) << "no frames: " << game().log();
    ASSERT_TRUE(game().closeLikeWindowManager());
    const auto exitCode = game().waitForExit(60s);
    ASSERT_TRUE(exitCode) << "the game did not end after the close request";
    EXPECT_EQ(*exitCode, 0);
    EXPECT_TRUE(game().waitForLine(shutdownOutput.back(), 1s)) << "no full shutdown";
  } else {
    const auto exitCode = game().waitForExit(180s);
    ASSERT_TRUE(exitCode) << "the game neither stopped nor ran: " << game().log();
    EXPECT_EQ(*exitCode, 1);
    EXPECT_FALSE(game().waitForLine("FPS: ", 0s)) << "a stopped start-up presented frames";
    EXPECT_FALSE(game().waitForLine("ERROR: GAME: The game stopped", 0s))
        << "the stop was reported twice";
  }
  for (const std::string& line : input.lines) {
    EXPECT_TRUE(game().waitForLine(line, 1s)) << "missing: " << line;
  }
  if (!input.reportedIn.empty() && !input.lines.empty()) {
    const auto reported = game().waitForLine(input.lines.front(), 0s);
    ASSERT_TRUE(reported);
    EXPECT_NE(reported->text.find(" (in " + input.reportedIn + " at line #"), std::string::npos)
        << reported->text;
  }
  const std::string log = game().log();
  for (const std::string& text : input.absent) {
    EXPECT_EQ(log.find(text), std::string::npos) << "unexpected: " << text;
  }
  for (const char* sign : crashSigns) EXPECT_EQ(log.find(sign), std::string::npos) << sign;
}

namespace {

constexpr Outcome runs = Outcome::KeepsRunning;
constexpr Outcome stops = Outcome::Stops;
const std::string settings = "assets/settings.ini";
const std::string fallbackLine =
    "Could not process move, lua function did not execute successfully, going with standard "
    "procedure.";

// Each case's name for the test list.
std::string caseName(const testing::TestParamInfo<BadInput>& info) { return info.param.name; }

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Settings, BadInputTest,
    testing::Values(
        removed("Missing", settings,
                {"ERROR: Failed to load 'assets/settings.ini'. Using default values instead."},
                runs),
        BadInput{"SettingsThatIsADirectory", settings, std::nullopt,
                 {"ERROR: Failed to load 'assets/settings.ini'. Using default values instead.",
                  "ERROR: SETTINGS: 'assets/settings.ini': it is a directory, not a file."},
                 runs, false, {}, StandIn::directory},
        // Numbers that cannot be read as written are refused by name and take their defaults;
        // a boolean that cannot be read, and lines that are no setting, silently take theirs.
        BadInput{"GarbageValues", settings,
                 "[window]\nwidth = wide\nheight = 600\n[camera]\nfov = ninety\nwireframe = maybe\n",
                 {"WARNING: SETTINGS: 'assets/settings.ini': width = wide is not a whole number "
                  "from -2147483648 to 2147483647; using 1280",
                  "WARNING: SETTINGS: 'assets/settings.ini': fov = ninety is not a finite number "
                  "from -3.4e38 to 3.4e38; using 60"},
                 runs, false, {"Failed to load", "wireframe"}},
        // 4294968320 is 2^32 + 1024: cast to an int it was a 1024-wide window.
        written("WidthBeyondAnInt", settings, "[window]\nwidth = 4294968320\n",
                {"WARNING: SETTINGS: 'assets/settings.ini': width = 4294968320 is not a whole "
                 "number from -2147483648 to 2147483647; using 1280"},
                runs),
        BadInput{"NotASettingsFile", settings, std::string("\x89PNG\r\n\x1a\n\0\0\x01garbage", 16),
                 {}, runs, false, {"assets/settings.ini"}},
        written("ZeroWidth", settings, "[window]\nwidth = 0\n",
                {"ERROR: Failed to create the game window: its size 0x768 from "
                 "assets/settings.ini is not positive (in Window.cpp at line #"},
                stops),
        written("NegativeHeight", settings, "[window]\nheight = -768\n",
                {"ERROR: Failed to create the game window: its size 1280x-768 from "
                 "assets/settings.ini is not positive (in Window.cpp at line #"},
                stops),
        written("OnePixelWindow", settings, "[window]\nwidth = 1\nheight = 1\n",
                {"ERROR: VkExtent2D passed to kelInitFramework through "
                 "KelSwapchainConfig::imageExtent are too small (less than 128) (in Init.cpp at "
                 "line #"},
                stops),
        written("WidthBeyondTheDevice", settings, "[window]\nwidth = 40000\n",
                {"ERROR: Swapchain size 40000x768 is larger than the device can render (at most ",
                 "); lower the window size in assets/settings.ini (in Bootstrap.cpp at line #"},
                stops),
        // X window sizes are 16 bits wide: the server makes this window 4464 pixels wide, and
        // the swapchain must follow the window, not the settings.
        written("WidthTheWindowCannotHold", settings, "[window]\nwidth = 70000\n",
                {"WARNING: WINDOW: Swapchain size 70000x768 is outside what the surface supports; using "
                 "4464x768"},
                runs),
        // ... and one whose low 16 bits are all 0 is refused by the server (the X error named is
        // the first the game saw, which GLFW's own handler may have taken before it).
        written("HeightTheServerRefuses", settings, "[window]\nheight = 131072\n",
                {"ERROR: Failed to create the game window: the X server refused its size "
                 "1280x131072 from assets/settings.ini (Bad"},
                stops)),
    caseName);

// The cases of a list that take the place of a shipped file in `folder`: start-up stops with the
// error line `report` makes for the file, then the lines `after`, and none holding `absent`.
std::vector<BadInput> stopsInTheGame(const std::vector<UnusableAsset>& assets,
                                     const std::string& folder, const std::string& report,
                                     const std::vector<std::string>& after = {},
                                     const std::vector<std::string>& absent = {},
                                     const std::string& reportedIn = {}) {
  std::vector<BadInput> cases;
  for (const UnusableAsset& asset : assets) {
    // A level's missing model refuses the level itself (missingShippedModels).
    if (!asset.inTheGame || !asset.content) continue;
    const std::string file = folder + asset.file;
    std::vector<std::string> lines = {"ERROR: " + report + " '" + file + "': " + asset.reason};
    lines.insert(lines.end(), after.begin(), after.end());
    cases.push_back({asset.name, file, asset.content, lines, stops, false, absent, StandIn::none,
                     reportedIn});
  }
  return cases;
}

// Start-up stops on a model it cannot use, releasing in order what it made (the validation
// layer sees no leak), and never reaches the end of a game loop.
// The shipped level with one entry changed: refused with one line naming the file and the entry,
// before anything of the game is made.
const std::string level = "assets/levels/pirate-ship.json";
BadInput levelWith(const std::string& name, const std::string& from, const std::string& to,
                   const std::string& entry) {
  return written(name, level, committedAssetWith("levels/pirate-ship.json", from, to),
                 {"ERROR: Could not use level assets/levels/pirate-ship.json: " + entry}, stops);
}

// A model the shipped level names that is not there refuses the level, naming where it names it.
std::vector<BadInput> missingShippedModels() {
  const std::pair<const char*, const char*> models[] = {
      {"ship.fbx", "/things/4/model/file"},
      {"Piratev4.fbx", "/kinds/pirate/model/file"},
      {"bird_unrigged.dae", "/things/2/model/file"},
      {"sword.fbx", "/things/3/sword/model/file"},
      {"walking_simple.fbx", "/things/3/model/file"}};
  std::vector<BadInput> cases;
  for (const UnusableAsset& asset : unusableModels()) {
    if (!asset.inTheGame || asset.content) continue;
    for (const auto& [model, entry] : models) {
      if (asset.file != model) continue;
      cases.push_back(removed(asset.name, "assets/models/" + asset.file,
                              {"ERROR: Could not use level assets/levels/pirate-ship.json: " +
                               std::string(entry) + ": models/" + asset.file + " does not exist"},
                              stops));
    }
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(MissingModels, BadInputTest, testing::ValuesIn(missingShippedModels()),
                         caseName);

INSTANTIATE_TEST_SUITE_P(
    Levels, BadInputTest,
    testing::Values(
        removed("MissingLevel", level, {"ERROR: LEVEL: Could not play the level: there is no level file"}, stops),
        written("LevelNotJson", level, "{\"format\": 1,\n  \"things\": [\n", {"ERROR: Could not use level "
                "assets/levels/pirate-ship.json: line 3, column 1"}, stops),
        levelWith("UnknownKind", "\"kind\": \"pirate\"", "\"kind\": \"brute\"", "/things/5/kind"),
        levelWith("AbsoluteModelPath", "models/ship.fbx", "/etc/passwd", "/things/4/model/file"),
        levelWith("ModelPathClimbingOut", "models/ship.fbx", "../../ship.fbx", "/things/4/model/file"),
        levelWith("MissingModel", "models/ship.fbx", "models/no-ship.fbx", "/things/4/model/file"),
        // A ground without a body is only drawn, and one may be a model: the game plays on.
        written("GroundWithoutBody", level,
                committedAssetWith("levels/pirate-ship.json",
                                   ",\n    \"body\": {\"shape\": {\"box\": [25, 0.25, 25]}, \"mass\": 0}", ""),
                {}, runs),
        written("GroundThatIsAModel", level,
                committedAssetWith("levels/pirate-ship.json", "\"box\": [50, 0.25, 50],",
                                   "\"model\": {\"file\": \"models/ship.fbx\"},"),
                {}, runs),
        levelWith("NegativeMass", "\"mass\": 0.5, \"start\"", "\"mass\": -0.5, \"start\"",
                  "/things/0/body/mass")),
    caseName);

INSTANTIATE_TEST_SUITE_P(Models, BadInputTest,
                         testing::ValuesIn(stopsInTheGame(
                             unusableModels(), "assets/models/", "Could not import model",
                             {"Destroying Framework Succeeded "}, {"Ended Cleanly!"},
                             "ModelImport.cpp")),
                         caseName);

// Start-up stops on a picture it cannot use, or on a folder where the win picture belongs.
std::vector<BadInput> pictureCases() {
  std::vector<BadInput> cases =
      stopsInTheGame(unusablePictures(), "assets/textures/", "Could not load picture");
  cases.push_back({"WinPictureThatIsADirectory", "assets/textures/youwin.png", std::nullopt,
                   {"ERROR: Could not load picture 'assets/textures/youwin.png': it is a "
                    "directory, not a file"},
                   stops, false, {}, StandIn::directory});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, BadInputTest, testing::ValuesIn(pictureCases()), caseName);

// A shader is named by its file name alone when it is missing, and by its path when it does
// not compile.
BadInput missingShader(const std::string& name, const std::string& file) {
  return removed(name, "assets/shader/" + file, {"ERROR: Unable to load file[" + file + "]."},
                 stops);
}

INSTANTIATE_TEST_SUITE_P(
    Shaders, BadInputTest,
    testing::Values(
        missingShader("MissingParticleFragment", "particleshader.frag.glsl"),
        missingShader("MissingParticleVertex", "particleshader.vert.glsl"),
        missingShader("MissingCelFragment", "phongFragShaderCel.glsl"),
        missingShader("MissingGouraudFragment", "phongFragShaderGouraud.glsl"),
        missingShader("MissingPhongVertex", "phongVertexShader.glsl"),
        missingShader("MissingGouraudVertex", "phongVertexShaderGouraud.glsl"),
        missingShader("MissingSkinnedVertex", "skinnedVertexShader.glsl"),
        missingShader("MissingOverlayFragment", "uishader.glsl"),
        missingShader("MissingOverlayVertex", "uivertshader.glsl"),
        // Without a #version line glslang takes the source for an old ES shader and refuses it.
        written("EmptyCelFragment", "assets/shader/phongFragShaderCel.glsl", "",
                {"ES shaders for SPIR-V require version 310 or higher",
                 "ERROR: glslang_shader_preprocess failed for "
                 "assets/shader/phongFragShaderCel.glsl"},
                stops),
        written("OverlayVertexThatDoesNotCompile", "assets/shader/uivertshader.glsl",
                "#version 450\nvoid main() { gl_Position = undeclaredValue; }\n",
                {"'undeclaredValue' : undeclared identifier",
                 "ERROR: glslang_shader_parse failed for assets/shader/uivertshader.glsl"},
                stops),
        // Shaders that compile but do not fit their pipeline are refused before the driver sees
        // them: it may crash on them, or draw nothing.
        written("OverlayPictureWhereItsUniformsAre", "assets/shader/uishader.glsl",
                committedAssetWith("shader/uishader.glsl", "binding = 1) uniform sampler2D",
                                 "binding = 0) uniform sampler2D"),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: set 0, "
                 "binding 0 is a combined image sampler; the pipeline expects a uniform buffer "
                 "there (in ShaderInterface.cpp at line #"},
                stops),
        written("PhongVertexWithABindingThePipelineLacks", "assets/shader/phongVertexShader.glsl",
                committedAssetWith("shader/phongVertexShader.glsl",
                                 "binding = 0) uniform ObjectUniforms",
                                 "binding = 7) uniform ObjectUniforms"),
                {"ERROR: Shader[assets/shader/phongVertexShader.glsl] does not fit its pipeline: "
                 "set 0, binding 7 is a uniform buffer; the pipeline has no such binding"},
                stops),
        written("PhongVertexWithAStorageBufferForItsUniforms",
                "assets/shader/phongVertexShader.glsl",
                committedAssetWith("shader/phongVertexShader.glsl", "uniform ObjectUniforms",
                                 "buffer ObjectUniforms"),
                {"ERROR: Shader[assets/shader/phongVertexShader.glsl] does not fit its pipeline: "
                 "set 0, binding 0 is a storage buffer; the pipeline expects a uniform buffer "
                 "there"},
                stops),
        written("SkinnedVertexReadingAnAttributeThePipelineLacks",
                "assets/shader/skinnedVertexShader.glsl",
                committedAssetWith("shader/skinnedVertexShader.glsl", "void main() {",
                                 "layout(location = 7) in vec4 extra;\nvoid main() {\n"
                                 "  if (extra.x > 1e30) return;"),
                {"ERROR: Shader[assets/shader/skinnedVertexShader.glsl] does not fit its "
                 "pipeline: vertex input location 7 has no attribute in the pipeline"},
                stops),
        // What the check does not know is refused by name, before the driver sees it.
        written("OverlayReadingThroughABufferReference", "assets/shader/uishader.glsl",
                committedAssetWith("shader/uishader.glsl", "#version 450\n",
                                 "#version 450\n#extension GL_EXT_buffer_reference : require\n"
                                 "layout(buffer_reference) buffer Tint { vec4 tint; };\n"
                                 "layout(set = 0, binding = 2) uniform Tints { Tint tint; };\n"),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: it "
                 "declares the capability PhysicalStorageBufferAddresses"},
                stops),
        // glslang runs in a child: a shader it crashes on ends that child, not the game.
        written("OverlayThatCrashesTheCompiler", "assets/shader/uishader.glsl",
                shaderWithALongSum(100000),
                {"ERROR: Failed to compile shader[assets/shader/uishader.glsl]: the shader "
                 "compiler crashed (signal 11)"},
                stops),
        written("OverlayWithAHugeLocalArray", "assets/shader/uishader.glsl",
                committedAssetWith("shader/uishader.glsl", "void main() {",
                                 "vec4 scratch[4000000];\nvoid main() {\n"
                                 "  scratch[int(textureCoordinate.x)] = vec4(1);"),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: a local "
                 "variable holds more than 65536 values, more than any shader needs"},
                stops),
        // The driver compiles pipelines in the game's process: shaders that would keep it busy
        // for minutes before the first frame are refused by the size it would work through.
        written("OverlayWithAHugeArrayDeepInsideStructs", "assets/shader/uishader.glsl",
                overlayWithADeepHugeArray(),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: a local "
                 "variable holds more than 65536 values, more than any shader needs"},
                stops),
        written("OverlayWithALargeArrayInEachOf64Functions", "assets/shader/uishader.glsl",
                overlayWithManyLargeArrays(true),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: its local "
                 "variables hold more than 512 values in all, more than any shader needs"},
                stops),
        written("OverlayWith64LargePrivateArrays", "assets/shader/uishader.glsl",
                overlayWithManyLargeArrays(false),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: its local "
                 "variables hold more than 512 values in all, more than any shader needs"},
                stops),
        written("OverlayWithALoopOfTenThousandToUnroll", "assets/shader/uishader.glsl",
                overlayWithAnUnrolledLoop(10000),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: it asks "
                 "for a loop to be unrolled ([[unroll]]), which the game does not allow"},
                stops),
        written("OverlayWithALoopOfAMillionToUnroll", "assets/shader/uishader.glsl",
                overlayWithAnUnrolledLoop(1000000),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: it asks "
                 "for a loop to be unrolled ([[unroll]]), which the game does not allow"},
                stops),
        written("OverlayWithCallsThatDoubleSeventeenTimes", "assets/shader/uishader.glsl",
                overlayWithDoublingCalls(),
                {"ERROR: Shader[assets/shader/uishader.glsl] does not fit its pipeline: with "
                 "every call inlined it has more than 65536 instructions, more than any shader "
                 "needs"},
                stops),
        // An output's index 0 is the plain colour output.
        BadInput{"OverlayWithAColourOfIndexZero", "assets/shader/uishader.glsl",
                 committedAssetWith("shader/uishader.glsl", "layout(location = 0) out vec4",
                                    "layout(location = 0, index = 0) out vec4"),
                 {}, runs, false, {"does not fit its pipeline"}}),
    caseName);

// An Enemy.lua whose NextMove is `body`.
std::string enemyScript(const std::string& body) {
  return "function NextMove(e, dx, dy, dz)\n" + body + "\nend\n";
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadInputTest,
    testing::Values(
        removed("MissingEnemyScript", "assets/lua/Enemy.lua",
                {"[LUA][ERROR] cannot open assets/lua/Enemy.lua", fallbackLine}, runs),
        written("EnemyScriptThatDoesNotParse", "assets/lua/Enemy.lua", "function NextMove(e,",
                {"[LUA][ERROR] assets/lua/Enemy.lua:1: <name> or '...' expected near <eof>",
                 fallbackLine},
                runs),
        BadInput{"EnemyScriptThatRaises", "assets/lua/Enemy.lua",
                 enemyScript("  error('lost at sea')"), {fallbackLine}, runs, false,
                 {"[LUA][ERROR]"}},
        written("EnemyScriptWithTooFewArguments", "assets/lua/Enemy.lua",
                enemyScript("  _NextMove(e, 0, -1)"),
                {"[LUA][ERROR] NextMove called with wrong number of arguments, expected: 4, "
                 "got: 3"},
                runs),
        written("EnemyScriptWithTooManyArguments", "assets/lua/Enemy.lua",
                enemyScript("  _NextMove(e, 0, 0, -1, 'more')"),
                {"[LUA][ERROR] NextMove called with wrong number of arguments, expected: 4, "
                 "got: 5"},
                runs),
        // Text reads as 0, as Lua gives it; a handle that is not the enemy's moves nothing.
        BadInput{"EnemyScriptWithTextForTheMove", "assets/lua/Enemy.lua",
                 enemyScript("  _NextMove(e, 'left', 0, -1)"), {}, runs, false, {"[LUA][ERROR]"}},
        BadInput{"EnemyScriptWithANumberForTheEnemy", "assets/lua/Enemy.lua",
                 enemyScript("  _NextMove(12345, 0, 0, -1)"), {}, runs, false, {"[LUA][ERROR]"}},
        // Moves that are no finite number count as 0 and never reach the world.
        BadInput{"EnemyScriptWithNonFiniteMoves", "assets/lua/Enemy.lua",
                 enemyScript("  _NextMove(e, 0/0, math.huge, -1e300)"), {}, runs, false,
                 {"[LUA][ERROR]"}},
        written("EnemyScriptThatNeverReturns", "assets/lua/Enemy.lua",
                enemyScript("  while true do end"),
                {"[LUA][ERROR] assets/lua/Enemy.lua:2: ran too long and was stopped (more than "
                 "5000000 Lua instructions in one call)",
                 fallbackLine},
                runs),
        written("EnemyScriptThatHoardsMemory", "assets/lua/Enemy.lua",
                "hoard = hoard or {}\n" +
                    enemyScript("  for i = 1, 1000 do hoard[#hoard + 1] = string.rep('x', "
                                "1048576) .. i end"),
                {"[LUA][ERROR] not enough memory", fallbackLine}, runs),
        written("EnemyScriptWithStrictGlobals", "assets/lua/Enemy.lua",
                enemyScript("  _NextMove(e, 0, 0, -1)") +
                    "setmetatable(_G, { __newindex = function(_, k) error('undeclared ' .. k, 2) "
                    "end,\n  __index = function(_, k) error('undeclared ' .. k, 2) end })\n",
                {"[LUA][ERROR] undeclared _NextMove", fallbackLine}, runs),
        written("PrecompiledEnemyScript", "assets/lua/Enemy.lua",
                std::string("\x1bLuaT\0\x19\x93\r\n\x1a\n\x04\x08\x08", 15) + "garbage",
                {"[LUA][ERROR] attempt to load a binary chunk (mode is 't')", fallbackLine}, runs),
        // Closed at exit, after the physics world has gone: the finaliser reaches no enemy.
        BadInput{"EnemyScriptWithAFinaliserThatMovesTheEnemy", "assets/lua/Enemy.lua",
                 enemyScript("  keeper = keeper or setmetatable({}, { __gc = function() "
                             "_NextMove(e, 1, 0, -1) end })"),
                 {}, runs, false, {"[LUA][ERROR]"}},
        removed("MissingParticleSpread", "assets/lua/ParticleSpread.lua",
                {"assets/lua/ParticleSpread.lua could not be loaded.",
                 "cannot open assets/lua/ParticleSpread.lua"},
                runs),
        BadInput{"ParticleSpreadThatIsNoNumbers", "assets/lua/ParticleSpread.lua",
                 "spread = { x = 'wide', y = {}, z = 0/0 }\n",
                 {"Successfully loaded x from spread", "Successfully loaded z from spread"}, runs,
                 false, {"[LUA][ERROR]"}},
        written("ParticleSpreadWhoseFieldsRaise", "assets/lua/ParticleSpread.lua",
                "spread = setmetatable({}, { __index = function() error('no axes') end })\n",
                {"[LUA][ERROR] assets/lua/ParticleSpread.lua:1: no axes"}, runs),
        written("ParticleSpreadWhoseFieldsNeverReturn", "assets/lua/ParticleSpread.lua",
                "spread = setmetatable({}, { __index = function() while true do end end })\n",
                {"[LUA][ERROR] assets/lua/ParticleSpread.lua:1: ran too long and was stopped"},
                runs),
        written("ParticleSpreadThatNeverReturns", "assets/lua/ParticleSpread.lua",
                "spread = { x = 0.5, y = 0.5, z = 0.5 }\nwhile true do end\n",
                {"assets/lua/ParticleSpread.lua could not be loaded.",
                 "assets/lua/ParticleSpread.lua:2: ran too long and was stopped"},
                runs)),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Music, BadInputTest,
    testing::Values(BadInput{"MissingMusic",
                             "assets/audio/1918.mp3",
                             std::nullopt,
                             {"ERROR: SOUND: Cannot play \"assets/audio/1918.mp3\": "},
                             runs,
                             true},
                    BadInput{"MusicThatIsADirectory",
                             "assets/audio/1918.mp3",
                             std::nullopt,
                             {"ERROR: SOUND: Cannot play \"assets/audio/1918.mp3\": it is a directory, "
                              "not a file."},
                             runs,
                             true,
                             {},
                             StandIn::directory}),
    caseName);

// Files that are no regular files, or far too large: refused by name before anything opens them.
BadInput standingIn(const std::string& name, const std::string& file, StandIn standIn,
                    std::vector<std::string> lines, Outcome outcome, bool soundToFile = false) {
  return {name, file, std::nullopt, std::move(lines), outcome, soundToFile, {}, standIn};
}

INSTANTIATE_TEST_SUITE_P(
    SpecialFiles, BadInputTest,
    testing::Values(
        standingIn("SettingsThatIsAFifo", settings, StandIn::fifo,
                   {"ERROR: Failed to load 'assets/settings.ini'. Using default values instead.",
                    "ERROR: SETTINGS: 'assets/settings.ini': it is a FIFO, not a file."},
                   runs),
        standingIn("ModelThatIsAFifo", "assets/models/Piratev4.fbx", StandIn::fifo,
                   {"ERROR: Could not import model 'assets/models/Piratev4.fbx': it is a FIFO, "
                    "not a file"},
                   stops),
        standingIn("ModelThatIsTheZeroDevice", "assets/models/ship.fbx", StandIn::zeroDevice,
                   {"ERROR: Could not import model 'assets/models/ship.fbx': it is a device, "
                    "not a file"},
                   stops),
        standingIn("ModelOfFiveGigabytes", "assets/models/bird_unrigged.dae",
                   StandIn::fiveSparseGigabytes,
                   {"ERROR: Could not import model 'assets/models/bird_unrigged.dae': it is "
                    "larger than 64 MiB"},
                   stops),
        standingIn("PictureThatIsAFifo", "assets/textures/youwin.png", StandIn::fifo,
                   {"ERROR: Could not load picture 'assets/textures/youwin.png': it is a FIFO, "
                    "not a file"},
                   stops),
        standingIn("ShaderThatIsAFifo", "assets/shader/uishader.glsl", StandIn::fifo,
                   {"ERROR: Shader file[assets/shader/uishader.glsl]: it is a FIFO, not a file"},
                   stops),
        standingIn("ShaderThatIsADirectory", "assets/shader/uivertshader.glsl",
                   StandIn::directory,
                   {"ERROR: Shader file[assets/shader/uivertshader.glsl]: it is a directory, not "
                    "a file"},
                   stops),
        standingIn("ShaderOfFiveGigabytes", "assets/shader/uishader.glsl",
                   StandIn::fiveSparseGigabytes,
                   {"ERROR: Shader file[assets/shader/uishader.glsl] is larger than 16 MiB"},
                   stops),
        standingIn("EnemyScriptThatIsAFifo", "assets/lua/Enemy.lua", StandIn::fifo,
                   {"[LUA][ERROR] cannot read assets/lua/Enemy.lua: it is a FIFO, not a file",
                    fallbackLine},
                   runs),
        standingIn("ParticleSpreadThatIsTheZeroDevice", "assets/lua/ParticleSpread.lua",
                   StandIn::zeroDevice,
                   {"assets/lua/ParticleSpread.lua could not be loaded.",
                    "cannot read assets/lua/ParticleSpread.lua: it is a device, not a file"},
                   runs),
        standingIn("MusicThatIsAFifo", "assets/audio/1918.mp3", StandIn::fifo,
                   {"ERROR: SOUND: Cannot play \"assets/audio/1918.mp3\": it is a FIFO, not a "
                    "file."},
                   runs, true)),
    caseName);
