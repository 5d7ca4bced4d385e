// Sample streams in and out of files: a text file with one value per line or
// a mono 32-bit float WAV file in; CSV or 32-bit float WAV out. Malformed
// input throws InputError naming the file and what is wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// Every sample of the file; a path ending in ".wav" (any case) is read as WAV.
std::vector<float> readSamples(const std::string& path);

bool isWavPath(const std::string& path);

// Mono 32-bit float WAV at `sampleRate`.
void writeWav(const std::string& path, const std::vector<float>& samples, float sampleRate);

// A header line of the column names, then one row per frame: the host's
// sample time and each column's value, printed so that it reads back exactly.
void writeCsv(const std::string& path, uint32_t firstSample, const std::vector<std::string>& names,
              const std::vector<const std::vector<float>*>& columns);

} // namespace modhost
