// Whether the samples of one track can follow those of another in one output
// track that keeps the earlier track's sample description.
//
// Clips of one recorder differ from file to file in fields that say nothing
// about decoding (an AAC description's bitrate statistics, a btrt box, the
// compressor name), so descriptions are compared on what a decoder depends on:
// the format code, picture size and depth or channels, sample size and rate,
// and the decoder configuration (avcC, hvcC and the like byte for byte; of an
// esds the object type, stream type and decoder-specific info).
#pragma once

#include <string>

#include "recordings/UnitMOV.h"

namespace kamvor {

// True when Later's samples decode with Earlier's description; otherwise Why
// (when given) names the difference.
bool CanFollow(const TMOVTrack& Earlier, const TMOVTrack& Later, std::string* Why = nullptr);

// The same for two stsd atom bodies (version, flags, entry count, entries).
bool SameDecoding(const std::string& EarlierStsd, const std::string& LaterStsd, std::string* Why = nullptr);

// True when the two descriptions (one entry each) agree in format code,
// picture size or sound layout and differ only in the decoder configuration:
// Later's samples can then follow under a second entry of the track's stsd.
bool OnlyDecoderConfigDiffers(const std::string& EarlierStsd, const std::string& LaterStsd);
bool CanAddDescription(const TMOVTrack& Earlier, const TMOVTrack& Later);

}  // namespace kamvor
