#include "io/SignalFiles.h"

#include "base/Errors.h"
#include "base/Excerpt.h"
#include "base/Quoting.h"
#include "io/FilePaths.h"

#include "host/NumberText.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace modhost {

bool isWavPath(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".wav";
}

namespace {

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t little16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::vector<float> readWav(const std::string& path, const std::string& data, uint32_t* wavRate)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        throw InputError(path + ": not a RIFF WAVE file");
    bool haveFormat = false;
    size_t position = 12;
    while (position + 8 <= data.size()) {
        const uint32_t size = little32(bytes + position + 4);
        const size_t body = position + 8;
        if (size > data.size() - body)
            throw InputError(path + ": chunk runs past the end of the file");
        if (std::memcmp(bytes + position, "fmt ", 4) == 0) {
            if (size < 16)
                throw InputError(path + ": format chunk too short");
            uint16_t format = little16(bytes + body);
            const uint16_t channels = little16(bytes + body + 2);
            const uint16_t bits = little16(bytes + body + 14);
            // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format.
            if (format == 0xFFFE && size >= 26)
                format = little16(bytes + body + 24);
            if (format != 3 || bits != 32 || channels != 1)
                throw InputError(path + ": a mono 32-bit float WAV file is needed (found format " +
                    std::to_string(format) + ", " + std::to_string(channels) + " channels, " +
                    std::to_string(bits) + " bits)");
            haveFormat = true;
            if (wavRate != nullptr)
                *wavRate = little32(bytes + body + 4);
        } else if (std::memcmp(bytes + position, "data", 4) == 0) {
            if (!haveFormat)
                throw InputError(path + ": data chunk before the format chunk");
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), bytes + body, samples.size() * 4);
            return samples;
        }
        position = body + size + (size & 1);
    }
    throw InputError(path + ": no data chunk");
}

std::vector<float> readLines(const std::string& path, const std::string& data)
{
    std::vector<float> samples;
    std::istringstream lines(data);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t first = 0;
        while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
            ++first;
        line = line.substr(first);
        if (line.empty() || line[0] == '#')
            continue;
        float value = 0.0f;
        if (!sephost::tryParseFloat(line, value))
            throw InputError(
                path + ":" + std::to_string(number) + ": '" + excerpt(line) + "' is not a number");
        samples.push_back(value);
    }
    return samples;
}

} // namespace

std::vector<float> readSamples(const std::string& path, uint32_t* wavRate)
{
    const std::string shown = printable(path);
    const std::string resolved = absolutePath(path);
    const FileIdentity identity = identityOf(resolved);
    if (!identity.exists) {
        struct stat info { };
        const int error = stat(resolved.c_str(), &info) != 0 ? errno : ENOENT;
        throw InputError(shown + ": cannot be read: " + std::strerror(error));
    }
    if (identity.folder)
        throw InputError(shown + ": cannot be read: it is a directory");
    // A device or a pipe has no end to read to.
    if (!identity.regular)
        throw InputError(shown + ": cannot be read: it is not a regular file");
    FILE* file = std::fopen(resolved.c_str(), "rb");
    if (file == nullptr)
        throw InputError(shown + ": cannot be read: " + std::strerror(errno));
    std::string data;
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (data.size() + got > MaximumStreamFileBytes) {
            std::fclose(file);
            throw InputError(shown + ": cannot be read: a stream file holds at most " +
                std::to_string(MaximumStreamFileBytes) + " bytes");
        }
        data.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
        throw InputError(shown + ": cannot be read: " + std::strerror(error));
    std::vector<float> samples =
        isWavPath(path) ? readWav(shown, data, wavRate) : readLines(shown, data);
    if (samples.empty())
        throw InputError(shown + ": holds no samples");
    return samples;
}

namespace {

void put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

} // namespace

std::string WavWriter::header(uint32_t sampleRate, uint64_t frames)
{
    const uint32_t dataSize = static_cast<uint32_t>(frames * 4);
    std::string out = "RIFF";
    put32(out, 4 + (8 + 18) + (8 + 4) + 8 + dataSize);
    out += "WAVEfmt ";
    put32(out, 18);
    put16(out, 3); // IEEE float
    put16(out, 1); // mono
    put32(out, sampleRate);
    put32(out, sampleRate * 4);
    put16(out, 4);
    put16(out, 32);
    put16(out, 0); // no extension
    out += "fact";
    put32(out, 4);
    put32(out, static_cast<uint32_t>(frames));
    out += "data";
    put32(out, dataSize);
    return out;
}

WavWriter::WavWriter(const std::string& path, uint32_t sampleRate, uint64_t frames)
    : WavWriter(std::make_unique<OutputFile>(path), sampleRate, frames)
{
}

WavWriter::WavWriter(std::unique_ptr<OutputFile> opened, uint32_t sampleRate, uint64_t frames)
    : file(std::move(opened))
    , rate(sampleRate)
    , announced(frames)
{
    if (frames > MaximumFrames)
        throw OutputError(file->path() + ": a WAV file holds at most " +
            std::to_string(MaximumFrames) + " frames");
    // A file's header is written last, once the frames it counts are there;
    // a pipe's comes first.
    const std::string out = header(sampleRate, frames);
    file->write(file->rewritable() ? std::string(out.size(), '\0') : out);
}

void WavWriter::append(const float* samples, size_t count)
{
    // Both targets are little-endian, as WAV is.
    file->write(samples, count * sizeof(float));
    written += count;
}

void WavWriter::finish()
{
    if (written != announced)
        throw OutputError(file->path() + ": " + std::to_string(written) + " frames written of " +
            std::to_string(announced));
    if (file->rewritable()) {
        const std::string out = header(rate, announced);
        file->writeAt(0, out.data(), out.size());
    }
    file->finish();
}

namespace {

// A column name as CSV wants it: quoted when it holds a comma, a quote or a
// line break, with quotes doubled.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

CsvWriter::CsvWriter(const std::string& path, const std::vector<std::string>& names)
    : CsvWriter(std::make_unique<OutputFile>(path), names)
{
}

CsvWriter::CsvWriter(std::unique_ptr<OutputFile> opened, const std::vector<std::string>& names)
    : file(std::move(opened))
{
    std::string header = "sample";
    for (const std::string& name : names)
        header += "," + csvField(name);
    file->write(header + "\n");
}

void CsvWriter::append(
    uint32_t firstSample, const std::vector<const float*>& columns, size_t frames)
{
    text.clear();
    char number[32];
    for (size_t frame = 0; frame < frames; ++frame) {
        std::snprintf(number, sizeof number, "%u",
            static_cast<unsigned>(firstSample + static_cast<uint32_t>(frame)));
        text += number;
        for (const float* column : columns) {
            std::snprintf(number, sizeof number, ",%.9g", static_cast<double>(column[frame]));
            text += number;
        }
        text += '\n';
    }
    file->write(text);
}

} // namespace modhost
