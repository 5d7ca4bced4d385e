// What a catalogue of plug-ins shows besides the name, read from the
// module's about text where it follows the common layout:
//
//   Velmor Time 1.0 - tempo to delay time      the first line: a version word
//   by the Velmor Time authors                 the maintainer
//   Web: https://velmor.example.org/           their homepage
//   E-mail: velmor@example.org                 their address
//
// Anything the text does not carry, or carries in a form that cannot stand
// in an IRI, is left empty.
#pragma once

#include <string>

namespace sepbridge {

struct AboutFacts {
    // The first word of the first line that is a version: digits, one or
    // two dots between more digits, an optional "v" before.
    std::string version; // as written, without the "v"; empty when none
    int major = 0;
    int minor = 0;
    std::string maintainer; // after "by " at the start of a line
    std::string homepage; // an http or https IRI after "Web: "
    std::string email; // after "E-mail: " or "Email: ", one "@" between the parts
};

AboutFacts readAboutText(const std::string& text);

} // namespace sepbridge
