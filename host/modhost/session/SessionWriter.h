// Writes a session file, one request at a time: the format's header and the
// '#' lines of how the session came about, then each request's line with a
// comment for people, a process call's samples and the `again` line of its
// repeats, and the calls the module made during the request. The one writer
// of the format: `record` writes through it as it records, and a check that
// keeps the session of a failing comparison writes that session with it.
//
// The comments are worked out from the session itself: pin names from its
// descriptions, and the host's answers to the module's questions from its
// `host` lines and its process calls' times.
#pragma once

#include "session/SessionFile.h"

#include "host/HostInstance.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modhost {

// Where a session's text goes, in order.
class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void write(const std::string& text) = 0;
};

// Text gathered in memory.
class StringSink : public SessionSink {
public:
    void write(const std::string& text) override { collected += text; }
    const std::string& text() const { return collected; }

private:
    std::string collected;
};

class SessionWriter {
public:
    // Writes the header and one '#' line per comment. `out` stays the
    // caller's.
    SessionWriter(SessionSink& out, const std::vector<std::string>& comments);

    // The request's lines; a process call's `again` line too, when it has
    // repeats. A `create` starts a new instance: its pins are named anew,
    // and the requests that follow go to it. A request to another instance
    // than the last one's is preceded by an `instance` line; the file
    // numbers the instances in the order of their creates.
    void write(const SessionRequest& request);
    // An `again` line: `repeats` more calls like the process call before.
    void again(uint32_t repeats);
    // The end line: a session without it was cut short, and replay refuses it.
    void end();

private:
    void line(const std::string& text, const std::string& comment = std::string());
    std::string commentOf(const SessionRequest& request) const;
    void writeCalls(const SessionRequest& request);
    // What the host answers the module's call: the answers the file has set,
    // and a process call's own time as the sample time.
    intptr_t answerTo(const RecordedCall& call, const SessionRequest& request) const;

    // What the file has told of an instance so far.
    struct Notes {
        std::map<int32_t, std::string> pinNames;
        sephost::HostAnswers answers;
    };
    const Notes& noted() const; // the current instance's

    SessionSink& out;
    std::map<int32_t, Notes> notes; // by the file's instance number
    std::map<int32_t, int32_t> numbers; // a request's instance -> the file's number
    int32_t created = 0;
    int32_t current = 0; // the file's number of the instance the last request went to
};

// Writes a whole session: its comments and every request.
void writeSession(SessionSink& out, const RecordedSession& session);

// "status of pin 3 \"delay time\": OneShot (1) at sample 100", with the pins
// named as the session described them.
std::string describeRecordedCall(
    const RecordedCall& call, const std::map<int32_t, std::string>& pinNames);

} // namespace modhost
