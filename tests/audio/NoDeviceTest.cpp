// The sound engine when no audio device opens: one log line at creation, then every call is
// harmless and silent. A process of its own, because OpenAL Soft reads its configuration once.
#include "audio/SoundEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// A scratch folder holding an OpenAL Soft configuration that lets it try only `drivers`, and
// that configuration in force for the process.
fs::path useOnlySoundDrivers(const std::string& folderName, const std::string& drivers) {
  const fs::path directory =
      fs::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  const fs::path config = directory / "alsoft.conf";
  std::ofstream(config) << "[general]\ndrivers = " << drivers << "\n";
  ::setenv("ALSOFT_CONF", config.c_str(), 1);
  ::unsetenv("ALSOFT_DRIVERS");
  return directory;
}

} // namespace

TEST(NoDeviceTest, CreationLogsOneLineAndEveryLaterCallDoesNothing) {
  // A driver list naming only a driver that does not exist leaves OpenAL Soft with none to open,
  // as on a machine without a sound card.
  const fs::path directory = useOnlySoundDrivers("kel-no-sound", "kel-no-such-driver");
  const std::string musicPath = std::string(KEL_SOURCE_DIR) + "/assets/audio/1918.mp3";

  CaptureStdout();
  SoundEngine engine = createSoundEngine();
  EXPECT_EQ(GetCapturedStdout(),
            "WARNING: SOUND: No audio device could be opened; the game runs without sound.\n");
  EXPECT_EQ(engine.device, nullptr);
  EXPECT_EQ(engine.context, nullptr);

  CaptureStdout();
  EXPECT_FALSE(playSoundOnce(engine, musicPath));
  EXPECT_FALSE(playSoundOnce(engine, (directory / "missing.mp3").string()));
  setSoundEngineVolume(engine, 0.1f);
  destroySoundEngine(engine);
  destroySoundEngine(engine);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(engine.sources.empty());
  EXPECT_TRUE(engine.buffers.empty());

  fs::remove_all(directory);
}

namespace {

// Opens the sound engine on ALSA alone, as on a desktop without a sound card, with standard
// error captured; what the engine's libraries wrote there.
std::string standardErrorWhileOpeningOnAlsa(SoundEngine& engine) {
  const fs::path directory = useOnlySoundDrivers("kel-alsa", "alsa");
  testing::internal::CaptureStderr();
  CaptureStdout();
  engine = createSoundEngine();
  GetCapturedStdout();
  const std::string written = testing::internal::GetCapturedStderr();
  fs::remove_all(directory);
  return written;
}

} // namespace

TEST(NoDeviceTest, StandardErrorStaysQuietWhileTheLibrariesLookForACard) {
  ::unsetenv("ALSOFT_LOGLEVEL");
  SoundEngine engine = {};
  const std::string written = standardErrorWhileOpeningOnAlsa(engine);
  if (engine.device != nullptr) {
    destroySoundEngine(engine);
    GTEST_SKIP() << "this machine has a sound card";
  }
  EXPECT_EQ(written, "");
}

TEST(NoDeviceTest, TheLibrariesSayWhatTheyFoundWhenAskedTo) {
  ::setenv("ALSOFT_LOGLEVEL", "3", 1);
  SoundEngine engine = {};
  const std::string written = standardErrorWhileOpeningOnAlsa(engine);
  if (engine.device != nullptr) {
    destroySoundEngine(engine);
    GTEST_SKIP() << "this machine has a sound card";
  }
  EXPECT_NE(written, "");
}
