#include "audio/SoundEngine.h"

#include "audio/Mp3Decoding.h"
#include "log/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <type_traits>

// The header keeps OpenAL's names as plain unsigned integers.
static_assert(std::is_same_v<ALuint, unsigned int>);
static_assert(std::is_same_v<ALCdevice, ALCdevice_struct>);
static_assert(std::is_same_v<ALCcontext, ALCcontext_struct>);

namespace {

// Deletes the sources that have played to their end, with their sound data, so that a game
// playing many short sounds does not keep them all.
void reclaimFinishedSounds(SoundEngine& engine) {
  for (size_t i = engine.sources.size(); i-- > 0;) {
    ALint state = AL_STOPPED;
    alGetSourcei(engine.sources[i], AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
      alDeleteSources(1, &engine.sources[i]);
      alDeleteBuffers(1, &engine.buffers[i]);
      engine.sources.erase(engine.sources.begin() + static_cast<long>(i));
      engine.buffers.erase(engine.buffers.begin() + static_cast<long>(i));
    }
  }
}

// Logs why a file does not play, naming it as the caller gave it.
void logUnplayableFile(const std::string& path, const std::string& reason) {
  logLine(LogLevel::error, "SOUND", "Cannot play \"" + path + "\": " + reason + ".");
}

// Opens the default device. Without a sound card, ALSA and OpenAL Soft each write their own
// lines to standard error while they look for one; the game says it once, in its log. Those
// lines are kept only when the player asks OpenAL Soft for its diagnostics (ALSOFT_LOGLEVEL).
ALCdevice* openDefaultDevice() {
  if (std::getenv("ALSOFT_LOGLEVEL") != nullptr) return alcOpenDevice(nullptr);
  std::fflush(stderr);
  const int savedError = dup(STDERR_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedError >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
  ALCdevice* device = alcOpenDevice(nullptr);
  std::fflush(stderr);
  if (savedError >= 0 && nowhere >= 0) dup2(savedError, STDERR_FILENO);
  if (nowhere >= 0) close(nowhere);
  if (savedError >= 0) close(savedError);
  return device;
}

} // namespace

// Opens the default audio device with one context; without a device, logs one line and returns
// an empty engine.
SoundEngine createSoundEngine() {
  SoundEngine engine = {};
  engine.device = openDefaultDevice();
  if (engine.device == nullptr) {
    logLine(LogLevel::warning, "SOUND", "No audio device could be opened; the game runs without sound.");
    return engine;
  }
  engine.context = alcCreateContext(engine.device, nullptr);
  if (engine.context == nullptr || alcMakeContextCurrent(engine.context) == ALC_FALSE) {
    logLine(LogLevel::warning, "SOUND",
            "The audio device gave no usable context; the game runs without sound.");
    if (engine.context != nullptr) {
      alcDestroyContext(engine.context);
    }
    alcCloseDevice(engine.device);
    return {};
  }
  return engine;
}

// Stops every sound, frees the sound data, destroys the context and closes the device. Closing
// is what lets a file-writing driver finish its file. An empty engine is left as it is.
void destroySoundEngine(SoundEngine& engine) {
  if (engine.device == nullptr) {
    return;
  }
  // Sources must stop before their buffers can be deleted.
  if (!engine.sources.empty()) {
    alSourceStopv(static_cast<ALsizei>(engine.sources.size()), engine.sources.data());
    alDeleteSources(static_cast<ALsizei>(engine.sources.size()), engine.sources.data());
    alDeleteBuffers(static_cast<ALsizei>(engine.buffers.size()), engine.buffers.data());
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(engine.context);
  alcCloseDevice(engine.device);
  engine = {};
}

// Decodes the MP3 file and plays it once, unpositioned, at the engine's volume. A missing or
// undecodable file logs one line naming it and the reason, and plays nothing.
bool playSoundOnce(SoundEngine& engine, const std::string& path) {
  if (engine.device == nullptr) {
    return false;
  }
  reclaimFinishedSounds(engine);
  const DecodedSound sound = decodeMp3File(path);
  if (!sound.failure.empty()) {
    logUnplayableFile(path, sound.failure);
    return false;
  }

  // Clears any earlier error, so the checks below see only this sound's calls.
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  const ALenum format = sound.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
  alBufferData(buffer, format, sound.samples.data(),
               static_cast<ALsizei>(sound.samples.size() * sizeof(int16_t)),
               static_cast<ALsizei>(sound.sampleRate));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    logUnplayableFile(path, "the audio device does not take its decoded samples");
    return false;
  }

  ALuint source = 0;
  alGenSources(1, &source);
  // A 2D sound: placed on the listener, so neither distance nor direction changes it.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  // Without this OpenAL places a stereo file's channels as virtual speakers; with it, left and
  // right reach the output unchanged.
  if (alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE) {
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  }
  alSourcei(source, AL_LOOPING, AL_FALSE);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(source);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    logUnplayableFile(path, "the audio device refused to start it");
    return false;
  }
  engine.sources.push_back(source);
  engine.buffers.push_back(buffer);
  return true;
}

// Sets the volume of every sound, playing or to come: 1 is full volume, 0.1 a tenth of it.
void setSoundEngineVolume(SoundEngine& engine, float volume) {
  if (engine.device == nullptr) {
    return;
  }
  // The listener's gain scales every source, including those already playing.
  alListenerf(AL_GAIN, std::max(volume, 0.0f));
}
