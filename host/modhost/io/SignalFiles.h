// Sample streams in and out of files: a text file with one value per line or
// a mono 32-bit float WAV file in; CSV or 32-bit float WAV out, streamed
// block by block. Malformed input throws InputError naming the file and what
// is wrong with it; output that cannot be written throws OutputError.
#pragma once

#include "io/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

// Every sample of the file; a path ending in ".wav" (any case) is read as
// WAV, and its sample rate stored in `wavRate` when that is not null. Only a
// regular file of at most MaximumStreamFileBytes is read (a device or a pipe
// may never end).
std::vector<float> readSamples(const std::string& path, uint32_t* wavRate = nullptr);
constexpr size_t MaximumStreamFileBytes = 256u << 20;

bool isWavPath(const std::string& path);

// A mono IEEE-float WAV file written as the samples come, with a fact chunk
// as readers of float WAV expect. The header of a file is written last, when
// the frames it counts are there; on a pipe it comes first.
class WavWriter {
public:
    // The most frames one WAV file can hold: its sizes are 32-bit.
    static constexpr uint64_t MaximumFrames = (0xFFFFFFFFull - 50) / 4;

    WavWriter(const std::string& path, uint32_t sampleRate, uint64_t frames);
    // Into a file opened before (so that it was opened before a library loaded).
    WavWriter(std::unique_ptr<OutputFile> file, uint32_t sampleRate, uint64_t frames);
    void append(const float* samples, size_t count);
    // Writes the header and finishes the file (OutputFile::finish); throws
    // OutputError when fewer or more frames came than announced or the file
    // could not be written.
    void finish();
    // Puts the finished file in place.
    void commit() { file->commit(); }

private:
    static std::string header(uint32_t sampleRate, uint64_t frames);

    std::unique_ptr<OutputFile> file;
    uint32_t rate;
    uint64_t announced;
    uint64_t written = 0;
};

// A header line of the column names, then one row per frame: the host's
// sample time and each column's value, printed so that it reads back exactly.
class CsvWriter {
public:
    CsvWriter(const std::string& path, const std::vector<std::string>& names);
    CsvWriter(std::unique_ptr<OutputFile> file, const std::vector<std::string>& names);
    // `frames` rows from the host's sample time `firstSample`; columns[i]
    // holds `frames` values of the i-th named column.
    void append(uint32_t firstSample, const std::vector<const float*>& columns, size_t frames);
    void finish() { file->finish(); }
    void commit() { file->commit(); }

private:
    std::unique_ptr<OutputFile> file;
    std::string text; // one block's rows, reused
};

} // namespace modhost
