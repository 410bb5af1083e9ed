#include "SignalMatching.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Frames per level block of the coarse search: a few milliseconds, fine enough for the
// sample-level search that follows to cover the error.
constexpr size_t blockFrames = 256;
// Blocks of the sound's opening the coarse search lines up, about 0.75 s at 44.1 kHz: short
// enough to end before a volume change a test makes later in the recording.
constexpr size_t coarseWindowBlocks = 128;
// Frames on either side of the coarse start that the sample-level search tries.
constexpr size_t refineFrames = 2 * blockFrames;
// Frames of the sound the sample-level search compares, about a third of a second at 44.1 kHz.
constexpr size_t refineWindowFrames = 16384;

// The channels of each frame summed: one value a frame is enough to line waveforms up.
std::vector<double> mixDown(const std::vector<int16_t>& samples, int channels) {
  std::vector<double> mixed(samples.size() / static_cast<size_t>(channels), 0.0);
  for (size_t frame = 0; frame < mixed.size(); ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      mixed[frame] += samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
  }
  return mixed;
}

// The root mean square of each whole block of frames.
std::vector<double> blockLevels(const std::vector<double>& mixed) {
  std::vector<double> levels(mixed.size() / blockFrames, 0.0);
  for (size_t block = 0; block < levels.size(); ++block) {
    double sum = 0.0;
    for (size_t i = 0; i < blockFrames; ++i) {
      sum += mixed[block * blockFrames + i] * mixed[block * blockFrames + i];
    }
    levels[block] = std::sqrt(sum / blockFrames);
  }
  return levels;
}

// Pearson correlation of a[0..n) and b[0..n): independent of the gain between them, so a sound
// played at a tenth still matches its source.
double correlation(const double* a, const double* b, size_t n) {
  double meanA = 0.0;
  double meanB = 0.0;
  for (size_t i = 0; i < n; ++i) {
    meanA += a[i];
    meanB += b[i];
  }
  meanA /= static_cast<double>(n);
  meanB /= static_cast<double>(n);
  double product = 0.0;
  double squareA = 0.0;
  double squareB = 0.0;
  for (size_t i = 0; i < n; ++i) {
    product += (a[i] - meanA) * (b[i] - meanB);
    squareA += (a[i] - meanA) * (a[i] - meanA);
    squareB += (b[i] - meanB) * (b[i] - meanB);
  }
  if (squareA == 0.0 || squareB == 0.0) {
    return 0.0;
  }
  return product / std::sqrt(squareA * squareB);
}

} // namespace

// Finds where `sound` starts inside `recording`; both are interleaved with `channels` channels.
SoundPlacement findSoundInRecording(const std::vector<int16_t>& recording,
                                    const std::vector<int16_t>& sound, int channels,
                                    size_t skipFrames) {
  const std::vector<double> recorded = mixDown(recording, channels);
  const std::vector<double> wholeSource = mixDown(sound, channels);
  // The sound from the skip on; where it lies is turned into where the sound starts at the end.
  const size_t skipBlocks = std::min(skipFrames, wholeSource.size()) / blockFrames;
  const std::vector<double> source(wholeSource.begin() + static_cast<std::ptrdiff_t>(skipBlocks * blockFrames),
                                   wholeSource.end());
  const std::vector<double> recordedLevels = blockLevels(recorded);
  const std::vector<double> sourceLevels = blockLevels(source);

  // Coarse: line up the level envelopes of the sound's opening, block by block.
  const size_t windowBlocks =
      std::min({coarseWindowBlocks, recordedLevels.size() / 2, sourceLevels.size()});
  if (windowBlocks < 8) {
    return {};
  }
  size_t coarseBlock = 0;
  double bestCoarse = -2.0;
  for (size_t block = 0; block + windowBlocks <= recordedLevels.size(); ++block) {
    const double score = correlation(recordedLevels.data() + block, sourceLevels.data(), windowBlocks);
    if (score > bestCoarse) {
      bestCoarse = score;
      coarseBlock = block;
    }
  }

  // Fine: line up the waveforms themselves, frame by frame, around the coarse start. The window
  // begins a little into the sound, past any quiet opening.
  const size_t windowStart = std::min(refineFrames, source.size());
  const size_t windowFrames = std::min(refineWindowFrames, source.size() - windowStart);
  const size_t coarseFrame = coarseBlock * blockFrames;
  const size_t firstTried = coarseFrame > refineFrames ? coarseFrame - refineFrames : 0;
  SoundPlacement best = {.startFrame = 0, .correlation = -2.0};
  for (size_t start = firstTried; start <= coarseFrame + refineFrames; ++start) {
    if (start + windowStart + windowFrames > recorded.size()) {
      break;
    }
    const double score =
        correlation(recorded.data() + start + windowStart, source.data() + windowStart, windowFrames);
    if (score > best.correlation) {
      best = {.startFrame = start, .correlation = score};
    }
  }
  const size_t skipped = skipBlocks * blockFrames;
  best.startFrame = best.startFrame > skipped ? best.startFrame - skipped : 0;
  return best;
}

// Root mean square of the interleaved samples of frames [firstFrame, firstFrame + frameCount).
double rootMeanSquare(const std::vector<int16_t>& samples, int channels, size_t firstFrame,
                      size_t frameCount) {
  const size_t first = firstFrame * static_cast<size_t>(channels);
  const size_t count = frameCount * static_cast<size_t>(channels);
  if (count == 0 || first + count > samples.size()) {
    return 0.0;
  }
  double sum = 0.0;
  for (size_t i = first; i < first + count; ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  return std::sqrt(sum / static_cast<double>(count));
}
