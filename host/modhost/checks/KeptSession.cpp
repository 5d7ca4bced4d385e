#include "checks/KeptSession.h"

#include "session/SessionReplay.h"
#include "session/SessionWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace modhost {
namespace {

long processNumber()
{
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// The part of a file name a folder or check name may give: letters, digits,
// '-', '_' and '.'; anything else becomes '_'.
std::string fileWord(const std::string& text)
{
    std::string word;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        word += plain ? c : '_';
    }
    return word;
}

// Writes `text` beside `path`, under a name of this process's own, and
// renames it into place, so that a reader never finds half a file, whoever
// else keeps one of the same name at the same time; false with `why` saying
// why not.
bool keepFile(const std::filesystem::path& path, const std::string& text, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path partial = path.string() + "." + std::to_string(processNumber()) + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            why = "cannot write " + partial.string();
            fs::remove(partial, error);
            return false;
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        why = "cannot write " + path.string() + ": " + error.message();
        fs::remove(partial, error);
        return false;
    }
    return true;
}

} // namespace

std::string keepFailingSession(
    const CheckContext& context, const FailingComparison& comparison, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = context.sessionFolder;
    if (folder.empty()) {
        why = "no folder to keep sessions in";
        return std::string();
    }
    fs::create_directories(folder, error);
    if (error) {
        why = "cannot create " + folder.string() + ": " + error.message();
        return std::string();
    }
    const fs::path library = fs::absolute(fs::path(context.libraryPath), error);
    const std::string parent = error ? std::string() : library.parent_path().filename().string();
    const std::string name = (parent.empty() ? std::string() : fileWord(parent) + "-") +
        fileWord(comparison.check) + "-seed" + std::to_string(context.seed) + ".session";
    const fs::path path = folder / name;
    StringSink text;
    writeSession(text, comparison.session);
    return keepFile(path, text.text(), why) ? path.string() : std::string();
}

std::string keepFailingPicture(const CheckContext& context, const FailingComparison& comparison,
    const std::string& sessionPath, std::string& why)
{
    PlotHead head;
    head.title = "the " + std::string(comparison.check) + " check of " + context.libraryPath;
    head.notes.push_back("modhost validate " + context.libraryPath + " --seed " +
        std::to_string(context.seed) + " --only '^" + comparison.check + "$'");
    head.notes.push_back("the session that shows it: " + sessionPath);
    // The session replayed as `modhost replay --plot` draws it: the module
    // has just run these very requests, so it stops where they showed it
    // differing.
    std::string picture;
    try {
        picture = replayDrawn(context.library.main(), comparison.session, ReplayCut(), head,
            {"what should come back", "what the module gave"})
                      .picture;
    } catch (const std::exception& error) {
        why = error.what();
        return std::string();
    }
    std::filesystem::path path = sessionPath;
    path.replace_extension(".svg");
    return keepFile(path, picture, why) ? path.string() : std::string();
}

std::string keepAndName(const CheckContext& context, const FailingComparison& comparison)
{
    std::string why;
    const std::string path = keepFailingSession(context, comparison, why);
    const std::string seed = "; seed " + std::to_string(context.seed);
    if (path.empty())
        return seed + " (the session that shows it was not kept: " + why + ")";
    const std::string picture = keepFailingPicture(context, comparison, path, why);
    return seed + ", session in " + path + " (modhost replay " + context.libraryPath + " " + path +
        " stops where the module differs)" +
        (picture.empty() ? " (no picture of both runs: " + why + ")"
                         : ", a picture of both runs in " + picture);
}

} // namespace modhost
