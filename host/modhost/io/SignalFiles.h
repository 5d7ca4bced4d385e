// Sample streams in and out of files: a text file with one value per line or
// a mono 32-bit float WAV file in; CSV or 32-bit float WAV out, streamed
// block by block. Malformed input throws InputError naming the file and what
// is wrong with it; output that cannot be written throws OutputError.
#pragma once

#include "io/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// Every sample of the file; a path ending in ".wav" (any case) is read as
// WAV, and its sample rate stored in `wavRate` when that is not null.
std::vector<float> readSamples(const std::string& path, uint32_t* wavRate = nullptr);

bool isWavPath(const std::string& path);

// A mono IEEE-float WAV file written as the samples come: the header (with a
// fact chunk, as readers of float WAV expect) is written first for `frames`
// frames, so the file may also be a pipe.
class WavWriter {
public:
    // The most frames one WAV file can hold: its sizes are 32-bit.
    static constexpr uint64_t MaximumFrames = (0xFFFFFFFFull - 50) / 4;

    WavWriter(const std::string& path, uint32_t sampleRate, uint64_t frames);
    void append(const float* samples, size_t count);
    // Throws OutputError when fewer or more frames came than announced or the
    // file could not be written.
    void close();

private:
    OutputFile file;
    uint64_t announced;
    uint64_t written = 0;
};

// A header line of the column names, then one row per frame: the host's
// sample time and each column's value, printed so that it reads back exactly.
class CsvWriter {
public:
    CsvWriter(const std::string& path, const std::vector<std::string>& names);
    // `frames` rows from the host's sample time `firstSample`; columns[i]
    // holds `frames` values of the i-th named column.
    void append(uint32_t firstSample, const std::vector<const float*>& columns, size_t frames);
    void close() { file.close(); }

private:
    OutputFile file;
    std::string text; // one block's rows, reused
};

} // namespace modhost
