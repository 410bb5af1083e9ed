// The whole level through the real binary with the validation layer on: the start-up log in
// the order the game builds things, the ordered shutdown whichever way the player quits, one
// picture holding every part of the level, and the music as a sound card would receive it.
#include "GameOutput.h"
#include "GameTest.h"
#include "SceneColours.h"
#include "ScriptedDemo.h"

#include "SignalMatching.h"
#include "WaveFile.h"
#include "audio/Mp3Decoding.h"

#include <fstream>
#include <iostream>

using namespace scene;

namespace {

// How a player ends the game.
struct Quitting {
  const char* name;
  void (*quit)(GameSession&);
};

const Quitting quittingWays[] = {
    {"EscapeKey", [](GameSession& game) { game.pressKey("Escape"); }},
    {"WindowCloseButton", [](GameSession& game) { EXPECT_TRUE(game.closeLikeWindowManager()); }},
};

} // namespace

using WholeLevelTest = GameTest;

TEST_F(WholeLevelTest, StartUpLogFollowsTheOrderTheGameIsBuilt) {
  game().start();
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  const auto lines = game().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().text, firstOutputLine);
  // What the Vulkan start-up says it found (the status lines of its calls aside), then one
  // landmark of each stage of the scene, each found after the one before it; the first frame
  // rate line comes after all of them.
  std::vector<std::string> stages;
  for (const std::string& line : startUpOutput) {
    if (line != vulkanSuccessLine) stages.push_back(line);
  }
  stages.insert(stages.end(), {
      "INFO: Loading shader file from path[assets/shader/phongVertexShader.glsl]",
      "INFO: Loading shader file from path[assets/shader/particleshader.frag.glsl]",
      "sucessfully loaded image from assets/textures/64px_arial_black_bitmap_font_no_offset.png",
      "sucessfully loaded image from assets/textures/youwin.png",
      "ABOUT TO EXTRACT SKELETON",
      "HAS ANIMATIONS, LOADING",
      "ANIMATION #0 DURATION IS ",
      "All Rendered Objects count: 16",
      "Player RO count: 6",
      "[LUA] Enemy Script loaded successfully!",
      "PUTTING TEXTURE INTO GUI OBJECT",
      "UPDATED MATRIX",
      "DONE WITH PUTTING TEXTURE INTO GUI OBJECT",
      "FPS: ",
  });
  std::size_t at = 0;
  for (const auto& stage : stages) {
    at = findLine(lines, stage, at);
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << stage << "\n" << game().log();
  }
  // Each of the five models is imported once; the bird and the player come before the counts,
  // and the two skinned ones, the player and the pirate, bring their animations.
  const std::size_t counts = findLine(lines, "All Rendered Objects count: ");
  int skeletons = 0, skeletonsBeforeCounts = 0, animationLists = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == "ABOUT TO EXTRACT SKELETON") {
      ++skeletons;
      skeletonsBeforeCounts += i < counts ? 1 : 0;
    }
    animationLists += lines[i].text == "HAS ANIMATIONS, LOADING" ? 1 : 0;
  }
  EXPECT_EQ(skeletons, 5);
  EXPECT_EQ(skeletonsBeforeCounts, 2);
  EXPECT_EQ(animationLists, 2);
  // The four overlay objects are made once the scene's models are in.
  int overlayObjects = 0;
  for (const auto& line : lines) {
    overlayObjects += line.text == "PUTTING TEXTURE INTO GUI OBJECT" ? 1 : 0;
  }
  EXPECT_EQ(overlayObjects, 4);
}

class WholeLevelShutdownTest : public GameTest, public testing::WithParamInterface<Quitting> {};

TEST_P(WholeLevelShutdownTest, QuittingReleasesEverythingInOrderAndExitsZero) {
  game().start();
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  GetParam().quit(game());
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);

  // From its first line the shutdown output is exactly the same, whichever way the game ended.
  EXPECT_TRUE(endsWithTheFullShutdown(game().lines())) << game().log();
  // Every buffer, image and pipeline left behind would be reported by the layer when the
  // device goes; the fixture fails the test on that.
}

INSTANTIATE_TEST_SUITE_P(BothWays, WholeLevelShutdownTest, testing::ValuesIn(quittingWays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WholeLevelTest, OnePictureShowsEveryPartOfTheLevel) {
  // A pirate that leaves the ship and stands three units from the player, so that it is in view
  // wherever the view turns: it first stands while the game turns it to face the player (a
  // hundredth of a radian a frame), then walks straight in.
  game().writeFile("assets/lua/Enemy.lua",
                   "function NextMove(e, dx, dy, dz)\n"
                   "  frames = (frames or 0) + 1\n"
                   "  if frames < 80 or math.sqrt(dx * dx + dz * dz) < 3 then\n"
                   "    _NextMove(e, 0, 0, 0)\n"
                   "  else _NextMove(e, 0, 0, -0.3) end\n"
                   "end\n");
  // The pirate has come over by frame 600. Then the view turns to the ship, whose smoke rises
  // from its far end, and looks a little higher: the mouse moves 600 pixels right and 50 up.
  ScriptedDemo demo;
  demo.idle(600);
  demo.moveCursorBy(600, -50);
  demo.idle(258);
  const auto path = game().root() / "level.kdemo";
  ASSERT_NO_FATAL_FAILURE(demo.write(path));
  const int frame = demo.frames();
  game().startReplay(path, {frame});
  const auto exitCode = game().waitForExit(600s);
  ASSERT_TRUE(exitCode) << game().log();
  EXPECT_EQ(*exitCode, 0) << game().log();
  const auto picture = readPicture(game().picturePath(frame));
  ASSERT_TRUE(picture) << game().log();
  const X11Screenshot& shot = *picture;
  const int pixels = windowWidth * aboveHealthBar;
  EXPECT_GT(countPixels(shot, [](const auto& p) { return p == sky; }), pixels / 20) << "sky";
  EXPECT_GT(countPixels(shot, isGround), pixels / 10) << "ground";
  EXPECT_GT(countPixels(shot, isShip), 2000) << "ship";
  EXPECT_GT(countPixels(shot, isSmoke), 30) << "smoke";
  EXPECT_GT(countPixels(shot, isPirate), 30) << "pirate";
  EXPECT_GT(countPixels(shot, isPlayerShirt), 15) << "player";
  const BarReading bar = readBar(shot);
  EXPECT_EQ(bar.colour, 'g') << "health bar";
  EXPECT_GT(bar.width, fullBar / 2) << "health bar";
}

// The game with OpenAL mixing into a WAV file in its scratch directory, as a sound card would
// play it.
class WholeLevelMusicTest : public GameTest {
protected:
  static constexpr long outputRate = 44100;
  static constexpr int outputChannels = 2;

  std::string useWaveOutput() {
    const auto wave = game().root() / "music.wav";
    const auto config = game().root() / "alsoft.conf";
    std::ofstream(config) << "[general]\ndrivers = wave\nsample-type = int16\n"
                          << "frequency = " << outputRate << "\nchannels = stereo\n"
                          << "dither = false\n[wave]\nfile = " << wave.string() << "\n";
    game().setEnvironment("ALSOFT_CONF", config.string());
    return wave.string();
  }
};

TEST_F(WholeLevelMusicTest, MusicPlaysFromTheStartAtATenthOfItsLevel) {
  const std::string wavePath = useWaveOutput();
  game().start();
  ASSERT_TRUE(game().waitForLine("FPS: ", 120s)) << game().log();
  std::this_thread::sleep_for(3s);
  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);

  const WaveFile recording = readWaveFile(wavePath);
  ASSERT_EQ(recording.failure, "");
  ASSERT_EQ(recording.channels, outputChannels);
  ASSERT_EQ(recording.sampleRate, outputRate);
  const DecodedSound source = decodeMp3File(KEL_SOURCE_DIR "/assets/audio/1918.mp3");
  ASSERT_EQ(source.failure, "");
  ASSERT_EQ(source.sampleRate, outputRate);
  const SoundPlacement placement =
      findSoundInRecording(recording.samples, source.samples, outputChannels);
  EXPECT_GT(placement.correlation, 0.99) << "the recording does not hold the music";

  // Compare from just after the music's start to just before the engine was released.
  const std::size_t recordedFrames = recording.samples.size() / outputChannels;
  ASSERT_GT(recordedFrames, placement.startFrame + outputRate);
  const std::size_t first = outputRate / 10;
  const std::size_t count = recordedFrames - placement.startFrame - first - outputRate / 5;
  const double ratio =
      rootMeanSquare(recording.samples, outputChannels, placement.startFrame + first, count) /
      rootMeanSquare(source.samples, outputChannels, first, count);
  std::cout << "[ MEASURED ] music level in the game's output: " << ratio << " of the file's"
            << std::endl;
  EXPECT_GT(ratio, 0.08);
  EXPECT_LT(ratio, 0.12);
}

TEST_F(WholeLevelMusicTest, WithoutAnAudioDeviceTheGameRunsAfterOneLine) {
  // A driver list naming only a driver that does not exist: no device opens, as on a machine
  // without a sound card.
  const auto config = game().root() / "alsoft.conf";
  std::ofstream(config) << "[general]\ndrivers = kel-no-such-driver\n";
  game().setEnvironment("ALSOFT_CONF", config.string());
  game().start();
  const auto line =
      game().waitForLine("WARNING: SOUND: No audio device could be opened; the game runs without sound.",
                         120s);
  ASSERT_TRUE(line) << game().log();
  EXPECT_TRUE(game().waitForLine("FPS: ", 60s, line->index + 1));
  int soundLines = 0;
  for (const auto& logged : game().lines()) {
    soundLines += logged.text.find(": SOUND: ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(soundLines, 1);
  game().pressKey("Escape");
  const auto exitCode = game().waitForExit(60s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0);
}
