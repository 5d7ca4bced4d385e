// Where the test programs find modhost and the libraries it is run on, and
// how they read its JSON report.
#pragma once

#include "RunProgram.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace septest {

std::string modhostPath();
// The module library beside the test program, or a faulty one built into
// faulty/<name>/Module.sep.
std::string ourLibrary();
std::string faultyLibrary(const std::string& name);
// A legal module of plain C (tests/modhost/legal/), built into legal/<name>/.
std::string legalLibrary(const std::string& name);
// An example module of examples/: "gain" or "burst".
std::string exampleLibrary(const std::string& name);

ProgramRun modhost(const std::vector<std::string>& arguments);

// Whole files, as bytes.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// The 44-byte header of a mono WAV file of `dataBytes` bytes of samples,
// `bits` each, in `format` (1 integer, 3 IEEE float).
std::string wavHeader(uint16_t format, uint16_t bits, uint32_t dataBytes, uint32_t rate = 44100);
// The header a standard IEEE-float WAV file of `frames` mono frames starts
// with: an 18-byte format chunk and a fact chunk holding the frame count.
std::string standardFloatWavHeader(uint32_t frames, uint32_t rate);

// The names of the checks, as `validate --list` gives them, in order.
const std::vector<std::string>& listedChecks();

// check name -> verdict, from `validate --json`; empty when the output is
// not a report.
std::map<std::string, std::string> verdictsOf(const std::string& json);
// check name -> message, likewise, with the JSON escapes undone.
std::map<std::string, std::string> messagesOf(const std::string& json);

// One finding of a check as the JSON report gives it.
struct ReportedFinding {
    std::string severity; // "error" or "warning"
    std::string rule;
    std::string what;
    std::string fix;
};
// check name -> its kept findings, likewise.
std::map<std::string, std::vector<ReportedFinding>> findingsOf(const std::string& json);

} // namespace septest
