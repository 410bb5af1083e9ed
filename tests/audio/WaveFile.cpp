/*
 * Loads a whole file into memory and walks its RIFF chunks from byte 12, taking the format fields
 * from the format chunk and the samples from the first data chunk, where it stops. Problems are
 * returned in the failure text, and fields already filled in stay set.
 */
#include "WaveFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A little-endian unsigned integer of `size` bytes at `offset`.
uint32_t readLittleEndian(const std::vector<unsigned char>& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    // The caller must keep offset + size within bytes, and size at most 4 so the shift stays below
    // 32. Bytes 0x44 0xAC give 0xAC44, which is 44100.
    value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

// The extensible header's subformat GUID for integer PCM, after its two-byte format code.
constexpr unsigned char pcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

// Parses a RIFF/WAVE file's format and data chunks.
WaveFile readWaveFile(const std::string& path) {
  WaveFile wave = {};
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    wave.failure = "cannot open " + path;
    return wave;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(stream)),
                                         std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    wave.failure = "not a RIFF/WAVE file";
    return wave;
  }
  bool formatFound = false;
  size_t offset = 12;
  // Room for the 8-byte chunk header also means body never passes the end, so the subtraction for
  // available below cannot wrap.
  while (offset + 8 <= bytes.size()) {
    const size_t chunkSize = readLittleEndian(bytes, offset + 4, 4);
    const size_t body = offset + 8;
    // A format chunk that is too short or runs past the end is skipped like an unknown one.
    if (std::memcmp(bytes.data() + offset, "fmt ", 4) == 0 && chunkSize >= 16 &&
        body + chunkSize <= bytes.size()) {
      formatFound = true;
      wave.formatTag = static_cast<int>(readLittleEndian(bytes, body, 2));
      wave.channels = static_cast<int>(readLittleEndian(bytes, body + 2, 2));
      wave.sampleRate = static_cast<long>(readLittleEndian(bytes, body + 4, 4));
      wave.bitsPerSample = static_cast<int>(readLittleEndian(bytes, body + 14, 2));
      wave.pcmSubformat = wave.formatTag == 1;
      // 40 bytes cover the format code at 24 and the 14-byte tail at 26.
      if (wave.formatTag == 0xFFFE && chunkSize >= 40) {
        wave.pcmSubformat = readLittleEndian(bytes, body + 24, 2) == 1 &&
                            std::memcmp(bytes.data() + body + 26, pcmGuidTail, 14) == 0;
      }
    } else if (std::memcmp(bytes.data() + offset, "data", 4) == 0) {
      if (!formatFound) {
        wave.failure = "data chunk before the format chunk";
        return wave;
      }
      // False when the data is cut short or anything follows it, even a pad byte.
      wave.dataSizeMatchesFile = body + chunkSize == bytes.size();
      const size_t available = std::min(chunkSize, bytes.size() - body);
      if (wave.pcmSubformat && wave.bitsPerSample == 16) {
        // With 301 bytes available this gives 150 samples; the odd byte is dropped.
        wave.samples.resize(available / sizeof(int16_t));
        std::memcpy(wave.samples.data(), bytes.data() + body,
                    wave.samples.size() * sizeof(int16_t));
      }
      return wave;
    }
    // Chunks are padded to an even size.
    offset = body + chunkSize + (chunkSize & 1);
  }
  wave.failure = "no data chunk";
  return wave;
}
