// Finding a played sound inside a recording of the output, and comparing their levels over the
// same stretch. The recording starts when the device opens, not when the sound starts, so the
// sound's start has to be found before levels can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SoundPlacement {
  size_t startFrame = 0;    // frame of the recording where the sound's first frame lies
  double correlation = 0.0; // of the waveforms at that frame: 1 when the recording is the sound scaled
};

// Finds where `sound` starts inside `recording`; both are interleaved with `channels` channels.
// The search lines up the sound from `skipFrames` frames in, so that an opening the recording
// holds at another gain (a volume set just after the start) does not throw it off.
SoundPlacement findSoundInRecording(const std::vector<int16_t>& recording,
                                    const std::vector<int16_t>& sound, int channels,
                                    size_t skipFrames = 0);

// Root mean square of the interleaved samples of frames [firstFrame, firstFrame + frameCount).
double rootMeanSquare(const std::vector<int16_t>& samples, int channels, size_t firstFrame,
                      size_t frameCount);
