// The sound engine on real OpenAL Soft mixing into a WAV file instead of a sound card, playing
// the shipped music decoded by real mpg123, and the files it must refuse.
#include "audio/Mp3Decoding.h"
#include "audio/SoundEngine.h"

#include "SignalMatching.h"
#include "WaveFile.h"
#include "../files/FileSwap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string musicPath = std::string(KEL_SOURCE_DIR) + "/assets/audio/1918.mp3";
constexpr long outputRate = 44100;
constexpr int outputChannels = 2;

// Seconds since `start`, by the steady clock.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest sample magnitude: 0 for a silent recording.
int peakMagnitude(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (const int16_t sample : samples) {
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

// Whether a descriptor of this process refers to the file. The wave driver writes its header
// once playback stops but closes the file only with the device, so this tells a closed device.
bool fileIsOpenInThisProcess(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (fs::read_symlink(entry.path(), linkError) == target) {
      return true;
    }
  }
  return false;
}

// OpenAL Soft reads its configuration once per process, at its first call: every test here
// shares one wave-driver configuration and one output file, which each engine rewrites from the
// start when it opens and completes when it closes.
class SoundEngineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    directory() = fs::temp_directory_path() / ("kel-sound-" + std::to_string(::getpid()));
    fs::create_directories(directory());
    const fs::path config = directory() / "alsoft.conf";
    // Dithering is off so that silence is exactly zero and levels are not blurred by noise.
    std::ofstream(config) << "[general]\n"
                          << "drivers = wave\n"
                          << "sample-type = int16\n"
                          << "frequency = " << outputRate << "\n"
                          << "channels = stereo\n"
                          << "dither = false\n"
                          << "[wave]\n"
                          << "file = " << wavePath() << "\n";
    ::setenv("ALSOFT_CONF", config.c_str(), 1);
    // This variable would override the configured driver list.
    ::unsetenv("ALSOFT_DRIVERS");
  }
  static void TearDownTestSuite() { fs::remove_all(directory()); }

  // A test that fails halfway still closes its device, so the next one starts a fresh file.
  void TearDown() override { destroySoundEngine(engine); }

  static fs::path& directory() {
    static fs::path path;
    return path;
  }
  static std::string wavePath() { return (directory() / "output.wav").string(); }

  // The recording of a closed device, checked to be a complete stereo 44.1 kHz 16-bit PCM file.
  static WaveFile readRecording() {
    EXPECT_FALSE(fileIsOpenInThisProcess(wavePath())) << "the device was not closed";
    WaveFile wave = readWaveFile(wavePath());
    EXPECT_EQ(wave.failure, "");
    EXPECT_TRUE(wave.dataSizeMatchesFile) << "the header was not completed at close";
    EXPECT_TRUE(wave.pcmSubformat);
    EXPECT_EQ(wave.channels, outputChannels);
    EXPECT_EQ(wave.sampleRate, outputRate);
    EXPECT_EQ(wave.bitsPerSample, 16);
    return wave;
  }

  SoundEngine engine = {};
};

// The music in the recording and in the decoded file, lined up.
struct MatchedMusic {
  WaveFile recording = {};
  DecodedSound source = {};
  SoundPlacement placement = {};

  // Recording level over source level for the stretch [fromSeconds, toSeconds) of the music.
  double levelRatio(double fromSeconds, double toSeconds) const {
    const auto first = static_cast<size_t>(fromSeconds * outputRate);
    const auto count = static_cast<size_t>((toSeconds - fromSeconds) * outputRate);
    const double sourceLevel = rootMeanSquare(source.samples, outputChannels, first, count);
    return rootMeanSquare(recording.samples, outputChannels, placement.startFrame + first, count) /
           sourceLevel;
  }
  // The music's start in the recording, in seconds from the device's opening.
  double startSeconds() const { return static_cast<double>(placement.startFrame) / outputRate; }
};

// Finds the decoded music inside the recording, lined up from `skipSeconds` into it, and checks
// it is there, waveform for waveform.
MatchedMusic matchMusic(WaveFile recording, double skipSeconds = 0.0) {
  MatchedMusic music = {.recording = std::move(recording), .source = decodeMp3File(musicPath)};
  EXPECT_EQ(music.source.failure, "");
  EXPECT_EQ(music.source.channels, outputChannels);
  EXPECT_EQ(music.source.sampleRate, outputRate);
  music.placement = findSoundInRecording(music.recording.samples, music.source.samples,
                                         outputChannels,
                                         static_cast<size_t>(skipSeconds * outputRate));
  EXPECT_GT(music.placement.correlation, 0.99) << "the recording does not hold the music";
  return music;
}

} // namespace

TEST_F(SoundEngineTest, MusicSetToATenthAfterItStartsIsRecordedAtATenthOfItsLevel) {
  const auto opened = std::chrono::steady_clock::now();
  engine = createSoundEngine();
  ASSERT_NE(engine.device, nullptr);
  // The game's order: play, then set the volume.
  ASSERT_TRUE(playSoundOnce(engine, musicPath));
  setSoundEngineVolume(engine, 0.1f);
  std::this_thread::sleep_for(2500ms);
  const double closedSeconds = secondsSince(opened);
  destroySoundEngine(engine);
  EXPECT_EQ(engine.device, nullptr);

  // Until the volume call lands the music plays at full volume: a few milliseconds, or much
  // longer when the machine is busy and the mixer catches up in one go. The music is lined up,
  // and its level measured, from a second into it.
  const MatchedMusic music = matchMusic(readRecording(), 1.0);
  const double recordedSeconds =
      static_cast<double>(music.recording.samples.size() / outputChannels) / outputRate;
  // Mixing runs in real time: the file lasts as long as the device was open.
  EXPECT_NEAR(recordedSeconds, closedSeconds, 0.5);
  // The stretch skips the opening and the stop at close.
  const double ratio = music.levelRatio(1.0, recordedSeconds - music.startSeconds() - 0.2);
  std::cout << "[ MEASURED ] music starts at " << music.startSeconds() << " s, correlation "
            << music.placement.correlation << ", level ratio " << ratio << std::endl;
  EXPECT_NEAR(ratio, 0.1, 0.005);
}

TEST_F(SoundEngineTest, VolumeChangedWhilePlayingTakesEffectFromThenOn) {
  const auto opened = std::chrono::steady_clock::now();
  engine = createSoundEngine();
  ASSERT_NE(engine.device, nullptr);
  setSoundEngineVolume(engine, 1.0f);
  ASSERT_TRUE(playSoundOnce(engine, musicPath));
  std::this_thread::sleep_for(1200ms);
  const double changedSeconds = secondsSince(opened);
  setSoundEngineVolume(engine, 0.1f);
  std::this_thread::sleep_for(1200ms);
  const double closedSeconds = secondsSince(opened);
  destroySoundEngine(engine);

  const MatchedMusic music = matchMusic(readRecording());
  const double endInMusic = closedSeconds - music.startSeconds() - 0.2;
  // Where the level falls: the first 50 ms stretch of the recording under half the source's.
  double changeInMusic = -1.0;
  for (double at = 0.1; at + 0.05 < endInMusic; at += 0.05) {
    if (music.levelRatio(at, at + 0.05) < 0.5) {
      changeInMusic = at;
      break;
    }
  }
  ASSERT_GT(changeInMusic, 0.0) << "the level never fell";
  // The recording runs on the same clock as the test, so the fall lands where the call was
  // made, give or take a few mixing updates.
  EXPECT_NEAR(changeInMusic, changedSeconds - music.startSeconds(), 0.3);
  const double fullRatio = music.levelRatio(0.1, changeInMusic - 0.05);
  const double tenthRatio = music.levelRatio(changeInMusic + 0.1, endInMusic);
  std::cout << "[ MEASURED ] music starts at " << music.startSeconds() << " s, correlation "
            << music.placement.correlation << ", level ratio " << fullRatio
            << " at 1.0 then, from " << changeInMusic << " s into the music (call at "
            << changedSeconds - music.startSeconds() << " s), " << tenthRatio << " at 0.1"
            << std::endl;
  EXPECT_NEAR(fullRatio, 1.0, 0.02);
  EXPECT_NEAR(tenthRatio, 0.1, 0.005);
}

namespace {

struct UnplayableFile {
  const char* name = "";     // the case, as the test name shows it
  const char* contents = ""; // written to the file; null for a file that does not exist
  const char* reason = "";   // what the log line must say about it
  bool directory = false;    // a directory stands under the file's name instead
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const UnplayableFile& file, std::ostream* stream) { *stream << file.name; }

class UnplayableFileTest : public SoundEngineTest,
                           public ::testing::WithParamInterface<UnplayableFile> {};

} // namespace

TEST_P(UnplayableFileTest, LogsOneLineNamingTheFileAndPlaysNothing) {
  const UnplayableFile& file = GetParam();
  const std::string path = (directory() / (std::string(file.name) + ".mp3")).string();
  if (file.directory) {
    std::filesystem::create_directories(path);
  } else if (file.contents != nullptr) {
    std::ofstream(path) << file.contents;
  }
  engine = createSoundEngine();
  ASSERT_NE(engine.device, nullptr);

  CaptureStdout();
  EXPECT_FALSE(playSoundOnce(engine, path));
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.rfind("ERROR: SOUND: ", 0), 0u) << log;
  EXPECT_NE(log.find("\"" + path + "\""), std::string::npos) << log;
  EXPECT_NE(log.find(file.reason), std::string::npos) << log;
  std::cout << "[ LOGGED   ] " << log;
  EXPECT_TRUE(engine.sources.empty());

  // The engine still plays after a refused file.
  setSoundEngineVolume(engine, 0.1f);
  std::this_thread::sleep_for(300ms);
  destroySoundEngine(engine);
  const WaveFile wave = readRecording();
  EXPECT_GT(wave.samples.size(), 0u);
  EXPECT_EQ(peakMagnitude(wave.samples), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnplayableFileTest,
    ::testing::Values(
        UnplayableFile{.name = "Missing", .contents = nullptr, .reason = "does not exist"},
        UnplayableFile{.name = "Text",
                       .contents = "These are notes about the level, not music.\n",
                       .reason = "not an MP3"},
        UnplayableFile{.name = "Empty", .contents = "", .reason = "not an MP3"},
        UnplayableFile{.name = "Directory",
                       .contents = nullptr,
                       .reason = "it is a directory, not a file",
                       .directory = true}),
    [](const ::testing::TestParamInfo<UnplayableFile>& info) { return info.param.name; });

TEST(Mp3DecodingTest, ShippedMusicDecodesToTheLengthAndLevelSoxMeasures) {
  if (std::system("command -v sox > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed: nothing independent to compare the decoder with";
  }
  const DecodedSound sound = decodeMp3File(musicPath);
  ASSERT_EQ(sound.failure, "");
  ASSERT_GT(sound.channels, 0);

  std::FILE* sox = ::popen(("sox '" + musicPath + "' -n stat 2>&1").c_str(), "r");
  ASSERT_NE(sox, nullptr);
  double soxSeconds = -1.0;
  double soxLevel = -1.0;
  char line[256] = {};
  while (std::fgets(line, sizeof line, sox) != nullptr) {
    std::sscanf(line, "Length (seconds): %lf", &soxSeconds);
    std::sscanf(line, "RMS amplitude: %lf", &soxLevel);
  }
  ::pclose(sox);
  ASSERT_GT(soxSeconds, 0.0);
  ASSERT_GT(soxLevel, 0.0);

  const size_t frames = sound.samples.size() / static_cast<size_t>(sound.channels);
  const double seconds = static_cast<double>(frames) / static_cast<double>(sound.sampleRate);
  const double level = rootMeanSquare(sound.samples, sound.channels, 0, frames) / 32768.0;
  std::cout << "[ MEASURED ] decoded " << seconds << " s at level " << level << "; sox says "
            << soxSeconds << " s at level " << soxLevel << std::endl;
  // Decoders differ by the encoder's padding, a frame or two of 1152 samples at most.
  EXPECT_NEAR(seconds, soxSeconds, 0.1);
  EXPECT_NEAR(level, soxLevel, 0.01 * soxLevel);
}

// The file is read once: the music decoded is the one read, whatever takes the file's place right
// after the read, and a FIFO renamed over it is never opened.
TEST(Mp3DecodingTest, DecodesTheBytesItReadWhateverTakesTheFilesPlaceAfterIt) {
  const DecodedSound original = decodeMp3File(musicPath);
  ASSERT_EQ(original.failure, "");
  ASSERT_GT(original.samples.size(), 0u);
  const fs::path copy =
      fs::temp_directory_path() / ("kel-music-swapped-" + std::to_string(getpid()) + ".mp3");
  for (const Swap swap : {Swap::otherBytes, Swap::fifo}) {
    fs::copy_file(musicPath, copy, fs::copy_options::overwrite_existing);
    const SwapAfterRead swapper(copy.string(), swap, "these are notes, not music\n");
    const DecodedSound sound = decodeMp3File(copy.string());
    EXPECT_EQ(sound.failure, "") << swapName(swap);
    EXPECT_EQ(swapper.swaps(), 1) << swapName(swap);
    EXPECT_EQ(sound.sampleRate, original.sampleRate) << swapName(swap);
    EXPECT_EQ(sound.samples.size(), original.samples.size()) << swapName(swap);
    EXPECT_TRUE(sound.samples == original.samples) << swapName(swap);
    fs::remove(copy);
  }
}
