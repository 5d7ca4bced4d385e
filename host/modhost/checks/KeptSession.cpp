#include "checks/KeptSession.h"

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
    // Written beside its place, under a name of this process's own, and
    // renamed into it, so that a reader never finds half a session, whoever
    // else keeps one of the same name at the same time.
    const fs::path partial = folder / (name + "." + std::to_string(processNumber()) + ".partial");
    StringSink text;
    writeSession(text, comparison.session);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text.text();
        out.close();
        if (!out) {
            why = "cannot write " + partial.string();
            fs::remove(partial, error);
            return std::string();
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        why = "cannot write " + path.string() + ": " + error.message();
        fs::remove(partial, error);
        return std::string();
    }
    return path.string();
}

std::string keepAndName(const CheckContext& context, const FailingComparison& comparison)
{
    std::string why;
    const std::string path = keepFailingSession(context, comparison, why);
    const std::string seed = "; seed " + std::to_string(context.seed);
    if (path.empty())
        return seed + " (the session that shows it was not kept: " + why + ")";
    return seed + ", session in " + path + " (modhost replay " + context.libraryPath + " " + path +
        " stops where the module differs)";
}

} // namespace modhost
