// Where the audio encoder's PCM comes from, and the checksum of what it wrote; kept
// apart from the driver so a program can install its source and know its stream
// without linking the encoder's passes.
#include "audio/AudioEncoder.h"

AudioPcmSourceFn AudioPcmSource = nullptr;
platform::StreamChecksum AudioStreamChecksum;
