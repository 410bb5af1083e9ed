#include "audio/Mp3Decoding.h"

#include "files/DataFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The bytes of one read of the file, handed to the decoder as a seekable stream: the decoder
// looks at the end for a tag and seeks back, as it does in a file.
struct MemoryStream {
  const std::string* bytes = nullptr;
  std::size_t position = 0;
};

mpg123_ssize_t readFromMemory(void* handle, void* out, size_t count) {
  auto* stream = static_cast<MemoryStream*>(handle);
  const std::size_t left = stream->bytes->size() - stream->position;
  const std::size_t taken = std::min(count, left);
  std::memcpy(out, stream->bytes->data() + stream->position, taken);
  stream->position += taken;
  return static_cast<mpg123_ssize_t>(taken);
}

off_t seekInMemory(void* handle, off_t offset, int whence) {
  auto* stream = static_cast<MemoryStream*>(handle);
  const auto size = static_cast<off_t>(stream->bytes->size());
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(stream->position);
  else if (whence == SEEK_END) base = size;
  else if (whence != SEEK_SET) return -1;
  // The bytes are at most the data-file ceiling, far from off_t's range: no overflow here.
  const off_t target = base + offset;
  if (target < 0 || target > size) return -1;
  stream->position = static_cast<std::size_t>(target);
  return target;
}

} // namespace

// Decodes every frame of the file; on failure `failure` says why and no samples are kept.
DecodedSound decodeMp3File(const std::string& path) {
  DecodedSound sound = {};
  // One read: the decoder gets the very bytes that were checked.
  const DataFile file = readDataFile(path);
  if (file.missing) {
    sound.failure = "the file does not exist";
    return sound;
  }
  if (!file.usable()) {
    sound.failure = file.problem;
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
  MemoryStream stream = {&file.bytes, 0};
  if (result == MPG123_OK) {
    result = mpg123_replace_reader_handle(handle, readFromMemory, seekInMemory, nullptr);
  }
  if (result == MPG123_OK) {
    result = mpg123_open_handle(handle, &stream);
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
