// The game's sound layer on OpenAL Soft: one device and context, 2D sounds played once from
// whole decoded MP3 files, and one volume for everything. When no audio device opens, the engine
// stays empty and every call on it does nothing, so the game runs the same without sound.
#pragma once

#include <string>
#include <vector>

// OpenAL's handles (ALCdevice and ALCcontext), named without its headers: only the sound
// layer's own file needs them.
struct ALCdevice_struct;
struct ALCcontext_struct;

struct SoundEngine {
  ALCdevice_struct* device = nullptr;      // null when no audio device could be opened
  ALCcontext_struct* context = nullptr;
  std::vector<unsigned int> sources = {}; // OpenAL source names, one per sound started, reclaimed
                                          // once it has finished
  std::vector<unsigned int> buffers = {}; // the decoded file each source plays, same index
};

// Opens the default audio device with one context; without a device, logs one line and returns
// an empty engine.
SoundEngine createSoundEngine();
// Stops every sound, frees the sound data, destroys the context and closes the device. Closing
// is what lets a file-writing driver finish its file. An empty engine is left as it is.
void destroySoundEngine(SoundEngine& engine);

// Decodes the MP3 file and plays it once, unpositioned, at the engine's volume. A missing or
// undecodable file logs one line naming it and the reason, and plays nothing.
bool playSoundOnce(SoundEngine& engine, const std::string& path);
// Sets the volume of every sound, playing or to come: 1 is full volume, 0.1 a tenth of it.
void setSoundEngineVolume(SoundEngine& engine, float volume);
