#include "audio/Mp3Decoding.h"

#include "files/DataFile.h"

#include <mpg123.h>

#include <filesystem>

namespace {

// The decoder's own text for an error, or the handle's last error when it has one.
std::string describeDecoderError(mpg123_handle* handle, int result) {
  if (handle != nullptr && result == MPG123_ERR) {
    return mpg123_strerror(handle);
  }
  return mpg123_plain_strerror(result);
}

// Asks the decoder for signed 16-bit output at whatever rate and channel count the file has,
// so no conversion is needed before OpenAL.
int restrictOutputToSigned16(mpg123_handle* handle) {
  int result = mpg123_format_none(handle);
  if (result != MPG123_OK) {
    return result;
  }
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount && result == MPG123_OK; ++i) {
    result = mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  return result;
}

// Reads frames until the end of the stream, appending them to `sound`; returns the reason it
// stopped early, or an empty string at a clean end.
std::string readAllFrames(mpg123_handle* handle, DecodedSound& sound) {
  std::vector<unsigned char> chunk(64 * 1024);
  for (;;) {
    size_t bytesDone = 0;
    const int result = mpg123_read(handle, chunk.data(), chunk.size(), &bytesDone);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(handle, &rate, &channels, &encoding);
      // One buffer has one format: a stream that changes it halfway cannot be held in one.
      if (sound.channels != 0 && (rate != sound.sampleRate || channels != sound.channels)) {
        return "the stream changes its sample rate or channel count";
      }
      sound.sampleRate = rate;
      sound.channels = channels;
    }
    const auto* decoded = reinterpret_cast<const int16_t*>(chunk.data());
    sound.samples.insert(sound.samples.end(), decoded, decoded + bytesDone / sizeof(int16_t));
    if (result == MPG123_DONE) {
      return {};
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
      return describeDecoderError(handle, result);
    }
  }
}

} // namespace

// Decodes every frame of the file; on failure `failure` says why and no samples are kept.
DecodedSound decodeMp3File(const std::string& path) {
  DecodedSound sound = {};
  sound.failure = dataFileProblem(path);
  if (!sound.failure.empty()) return sound;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    sound.failure = "the file does not exist";
    return sound;
  }
  // A no-op from mpg123 1.27 on; older libraries need it before the first handle.
  mpg123_init();
  int result = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &result);
  if (handle == nullptr) {
    sound.failure = "the MP3 decoder could not start: " + describeDecoderError(nullptr, result);
    return sound;
  }
  // The decoder would otherwise print its own warnings about junk it skips; we log one line.
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  result = restrictOutputToSigned16(handle);
  if (result == MPG123_OK) {
    result = mpg123_open(handle, path.c_str());
  }
  if (result != MPG123_OK) {
    sound.failure = "the file cannot be opened for decoding: " + describeDecoderError(handle, result);
  } else {
    sound.failure = readAllFrames(handle, sound);
    mpg123_close(handle);
  }
  mpg123_delete(handle);
  // mpg123 skips what it cannot parse, so a file with no MPEG frames at all ends cleanly empty.
  if (sound.failure.empty() && sound.samples.empty()) {
    sound.failure = "no MPEG audio frames were found; it is not an MP3 file";
  }
  if (!sound.failure.empty()) {
    return {.failure = sound.failure};
  }
  return sound;
}
