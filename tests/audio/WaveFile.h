// Reading back the WAV file OpenAL Soft's wave driver writes: its format and its samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveFile {
  int formatTag = 0;                 // 1 for PCM; 0xFFFE when an extensible header says so
  bool pcmSubformat = false;         // the samples are integer PCM, whichever header carries it
  int channels = 0;
  long sampleRate = 0;               // frames per second
  int bitsPerSample = 0;
  bool dataSizeMatchesFile = false;  // the header was completed: its data size is what follows
  std::vector<int16_t> samples = {}; // interleaved; filled only for 16-bit PCM
  std::string failure = {};          // why the file could not be read; empty when it could
};

// Parses a RIFF/WAVE file's format and data chunks.
WaveFile readWaveFile(const std::string& path);
