// Whole-file MP3 decoding with mpg123 into interleaved signed 16-bit samples, the layout OpenAL
// takes directly. A 20-second stereo track is about 3.5 MB, small enough to hold in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedSound {
  std::vector<int16_t> samples = {};   // interleaved, channels per frame
  int channels = 0;                    // 1 or 2
  long sampleRate = 0;                 // frames per second
  std::string failure = {};            // empty when decoding succeeded; else why it did not
};

// Decodes every frame of the file; on failure `failure` says why and no samples are kept.
DecodedSound decodeMp3File(const std::string& path);
