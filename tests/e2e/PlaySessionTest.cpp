// Long play sessions through the real binary with the shipped level: every control of the game
// used again and again while the validation layer watches, the game's resident memory flat once
// the level has warmed up, and Escape ending each session with the full shutdown.
#include "GameTest.h"
#include "GameOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <stop_token>

namespace {

// One reading of the game's resident memory.
struct MemorySample {
  double seconds = 0; // since the game's loop started
  long kib = 0;
};

// Reads the game's resident memory every few seconds on its own thread while the test plays.
class MemoryWatch {
public:
  // Starts sampling; times are counted from `loopStarted`.
  MemoryWatch(GameSession& game, std::chrono::steady_clock::time_point loopStarted,
              std::chrono::milliseconds period)
      : game_(game), loopStarted_(loopStarted), period_(period),
        thread_([this](std::stop_token stop) { sample(stop); }) {}

  // Ends the sampling.
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  // The samples so far, oldest first.
  std::vector<MemorySample> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

private:
  // Takes a sample, then sleeps a period, until asked to stop.
  void sample(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      lock.unlock();
      const auto kib = game_.residentMemoryKiB();
      const std::chrono::duration<double> since = std::chrono::steady_clock::now() - loopStarted_;
      lock.lock();
      if (kib) samples_.push_back({since.count(), *kib});
      wake_.wait_for(lock, stop, period_, [] { return false; });
    }
  }

  GameSession& game_;
  const std::chrono::steady_clock::time_point loopStarted_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<MemorySample> samples_;
  std::jthread thread_; // last: it starts sampling once everything above exists
};

} // namespace

class PlaySessionTest : public GameTest {
protected:
  // Lets the game run for a while between two inputs, as a player's hand would.
  static void pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

  // Holds a key for a while.
  void hold(const std::string& key, std::chrono::milliseconds duration) {
    game().keyDown(key);
    pause(duration);
    game().keyUp(key);
  }

  // Presses a key `times` times, with a few frames' time after each press.
  void press(const std::string& key, int times) {
    for (int i = 0; i < times; ++i) {
      game().pressKey(key);
      pause(400ms);
    }
  }

  // One round of play using every control. Toggles are pressed an even number of times (F2
  // three times, its cycle) so each round starts and ends in the normal display state.
  void playRound() {
    // Walking in every direction, then running in every direction.
    for (const char* key : {"w", "a", "s", "d"}) hold(key, 1s);
    for (const char* key : {"w", "a", "s", "d"}) {
      game().keyDown("Shift_L");
      hold(key, 800ms);
      game().keyUp("Shift_L");
    }
    // Turning and looking up and down with the mouse.
    for (const auto& [dx, dy] : {std::pair{150, 0}, {-300, 0}, {150, 0}, {0, -80}, {0, 160},
                                 {0, -80}}) {
      game().moveMouseBy(dx, dy);
      pause(300ms);
    }
    // The camera closer and back out with the wheel.
    for (int button : {4, 4, 4, 5, 5, 5}) {
      game().clickMouse(button);
      pause(200ms);
    }
    press("space", 1);
    pause(1s);
    press("f", 1); // the sword's flight and return run on while the round goes on
    press("F1", 2);
    press("F2", 3);
    game().pressKey("F3");
    game().moveMouseBy(100, 40); // the free camera looks around
    pause(400ms);
    game().moveMouseBy(-100, -40);
    press("F3", 1);
    press("F4", 2);
    press("F5", 2); // F5 also plays the jump effect each time
    // The cursor released and captured again, moved while released.
    game().pressKey("Alt_L");
    pause(300ms);
    game().moveMouseBy(40, 30);
    pause(300ms);
    press("Alt_L", 1);
    press("m", 1);
    pause(2s); // the light cycle runs
    press("m", 1);
    press("e", 1);
    pause(1s);
    press("q", 1);
    pause(1s);
    press("r", 1);
  }

  // Starts the game with key repeat off, for exact key events, and waits for its first frames;
  // the time they arrived.
  std::chrono::steady_clock::time_point startPlaying() {
    runCommand({"xset", "r", "off"}, server_->display());
    game().start();
    EXPECT_TRUE(game().waitForWindow(60s));
    const auto firstFrames = game().waitForLine("FPS: ", 180s);
    EXPECT_TRUE(firstFrames) << "the loop never started";
    EXPECT_TRUE(game().hasLibraryLoaded("libVkLayer_khronos_validation"));
    return firstFrames ? firstFrames->arrived : std::chrono::steady_clock::now();
  }

  // Plays rounds until the session has lasted `length` since `loopStarted`: every control is
  // used once during the warm-up (pipelines and caches are made on first use), which is filled
  // up to `warmUp` before the next round. Checks after each round that the loop still runs.
  void play(std::chrono::steady_clock::time_point loopStarted, std::chrono::seconds warmUp,
            std::chrono::seconds length) {
    int rounds = 0;
    while (rounds == 0 || std::chrono::steady_clock::now() - loopStarted < length) {
      playRound();
      ++rounds;
      ASSERT_TRUE(game().running()) << "the game ended during round " << rounds;
      ASSERT_TRUE(game().waitForLine("FPS: ", 60s, game().lines().size()))
          << "no frames after round " << rounds;
      if (rounds == 1) {
        const auto left = warmUp - (std::chrono::steady_clock::now() - loopStarted);
        if (left > 0s) pause(std::chrono::duration_cast<std::chrono::milliseconds>(left));
      }
    }
    std::printf("%d rounds of every control played\n", rounds);
  }

  // Presses Escape and expects exit code 0 with the shutdown's lines, in order, from the end of
  // the loop to the last line of the log.
  void quitAndExpectTheFullShutdown() {
    game().pressKey("Escape");
    const auto exitCode = game().waitForExit(120s);
    ASSERT_TRUE(exitCode) << "the game did not end after Escape";
    EXPECT_EQ(*exitCode, 0);
    const auto log = game().lines();
    EXPECT_TRUE(holdsInOrder(log, shutdownOutput));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, shutdownOutput.back());
  }
};

// With synchronisation validation on (the rig's default), every control again and again for two
// minutes: the fixture fails the test on any finding of the layer or of a sanitizer.
TEST_F(PlaySessionTest, TwoMinutesOfEveryControlFindNothingAndEscapeEndsWithTheFullShutdown) {
  const auto loopStarted = startPlaying();
  ASSERT_FALSE(HasFailure());
  play(loopStarted, 30s, 130s);
  ASSERT_FALSE(HasFailure());
  quitAndExpectTheFullShutdown();
}

// The same session, its resident memory sampled every few seconds: after the warm-up it must not
// grow. Synchronisation validation is off here: the layer's own bookkeeping grows with every
// frame (about 4 KiB a frame with this driver), which would hide the game's memory. The rest of
// the layer stays on.
TEST_F(PlaySessionTest, ResidentMemoryStaysFlatAfterTheWarmUpOverTwoMinutesOfEveryControl) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer freed memory waits in its quarantine, so resident memory "
                  "grows by design; LeakSanitizer checks the game's memory at its exit instead";
#endif
  // Growth allowed after the warm-up: a leak of 3 KiB a frame exceeds it between the first and
  // the last third of the session's last 100 s at 20 frames a second; the allocator's own noise
  // stayed below 1.5 MiB.
  constexpr long toleranceKiB = 4 * 1024;
  constexpr auto warmUp = 30s;
  game().setEnvironment("VK_LAYER_ENABLES", "");
  const auto loopStarted = startPlaying();
  ASSERT_FALSE(HasFailure());
  MemoryWatch watch(game(), loopStarted, 3s);
  play(loopStarted, warmUp, 130s);
  pause(4s); // one more sample after the last round
  watch.stop();
  ASSERT_FALSE(HasFailure());
  quitAndExpectTheFullShutdown();

  const auto samples = watch.samples();
  std::printf("resident memory (seconds since the first frames: KiB):");
  for (const auto& sample : samples) std::printf(" %.0f:%ld", sample.seconds, sample.kib);
  std::printf("\n");
  const auto afterWarmUp = std::find_if(samples.begin(), samples.end(), [&](const MemorySample& s) {
    return s.seconds >= std::chrono::duration<double>(warmUp).count();
  });
  ASSERT_NE(afterWarmUp, samples.end()) << "no sample after the warm-up";
  ASSERT_GE(samples.end() - afterWarmUp, 21) << "too few samples after the warm-up";
  // The median of the first and of the last third of the samples after the warm-up: a leak
  // raises the whole last third, while a single sample taken as the allocator briefly holds a few
  // MiB more (seen on a busy machine) moves neither median.
  const auto third = (samples.end() - afterWarmUp) / 3;
  const auto medianKiB = [](std::vector<MemorySample>::const_iterator from,
                            std::vector<MemorySample>::const_iterator to) {
    std::vector<long> kib;
    for (auto sample = from; sample != to; ++sample) kib.push_back(sample->kib);
    std::nth_element(kib.begin(), kib.begin() + kib.size() / 2, kib.end());
    return kib[kib.size() / 2];
  };
  const long early = medianKiB(afterWarmUp, afterWarmUp + third);
  const long late = medianKiB(samples.end() - third, samples.end());
  EXPECT_LE(late, early + toleranceKiB)
      << "resident memory grew from a median of " << early << " KiB after the warm-up to "
      << late << " KiB at the end";
}
