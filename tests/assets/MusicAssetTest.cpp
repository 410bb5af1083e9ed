// The level's music, decoded completely with mpg123.
#include "AssetPaths.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The whole track as interleaved 16-bit samples, with the stream's own format.
struct DecodedTrack {
  bool opened = false;
  long rate = 0;
  int channels = 0;
  std::vector<short> samples = {};
};

DecodedTrack decodeTrack() {
  DecodedTrack track;
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error),
                                                                   &mpg123_delete);
  if (handle == nullptr) return track;
  // Signed 16-bit output at whatever rate and channel count the file has.
  mpg123_format_none(handle.get());
  for (const long rate : {32000L, 44100L, 48000L}) {
    mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_open(handle.get(), committedAsset("audio/1918.mp3").c_str()) != MPG123_OK) return track;
  int encoding = 0;
  if (mpg123_getformat(handle.get(), &track.rate, &track.channels, &encoding) != MPG123_OK) return track;
  track.opened = true;

  std::vector<unsigned char> buffer(mpg123_outblock(handle.get()));
  for (;;) {
    size_t done = 0;
    const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
    const auto* decoded = reinterpret_cast<const short*>(buffer.data());
    track.samples.insert(track.samples.end(), decoded, decoded + done / sizeof(short));
    if (result != MPG123_OK) break;
  }
  mpg123_close(handle.get());
  return track;
}

class AssetMusic : public testing::Test {
protected:
  static void SetUpTestSuite() { track = new DecodedTrack(decodeTrack()); }
  static void TearDownTestSuite() {
    delete track;
    track = nullptr;
  }
  static DecodedTrack* track;
};

DecodedTrack* AssetMusic::track = nullptr;

TEST_F(AssetMusic, DecodesAsStereo) {
  ASSERT_TRUE(track->opened);
  EXPECT_EQ(track->channels, 2);
}

TEST_F(AssetMusic, LastsBetween15And30Seconds) {
  ASSERT_TRUE(track->opened);
  ASSERT_GT(track->rate, 0);
  ASSERT_GT(track->channels, 0);
  const double seconds =
      static_cast<double>(track->samples.size()) / track->channels / static_cast<double>(track->rate);
  EXPECT_GE(seconds, 15.0);
  EXPECT_LE(seconds, 30.0);
}

// Played at a tenth of full volume it must still be heard, and the two channels carry different
// mixes rather than one signal twice.
TEST_F(AssetMusic, IsAudibleAndTrulyStereo) {
  ASSERT_TRUE(track->opened);
  ASSERT_EQ(track->channels, 2);
  double left = 0.0, right = 0.0, difference = 0.0;
  for (size_t i = 0; i + 1 < track->samples.size(); i += 2) {
    const double l = track->samples[i] / 32768.0;
    const double r = track->samples[i + 1] / 32768.0;
    left += l * l;
    right += r * r;
    difference += (l - r) * (l - r);
  }
  const double frames = static_cast<double>(track->samples.size() / 2);
  EXPECT_GT(std::sqrt(left / frames), 0.05);
  EXPECT_GT(std::sqrt(right / frames), 0.05);
  EXPECT_GT(std::sqrt(difference / frames), 0.01);
}

}  // namespace
