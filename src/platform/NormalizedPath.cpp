/*
 * Tries the path as written, then rebuilds it from its root one component at a time. A component
 * that exists is kept; one that doesn't is looked up by listing the folder rebuilt so far, so
 * corrected parents are used for the names below them. The first component without a match ends
 * the search with no result.
 */
#include "platform/NormalizedPath.h"

#include <QString>

#include <algorithm>

namespace folvia::platform {

namespace {

QString composed(const std::filesystem::path& name)
{
    const std::string& bytes = name.native();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).normalized(QString::NormalizationForm_C);
}

// A symbolic link counts as present even when its target is gone; a path that can't be examined
// counts as missing.
bool present(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The entry of `folder` whose name is `name` in composed form; the first by bytes when the
// folder holds the name in both forms (never the case for names written by one system).
std::optional<std::filesystem::path> entryNamed(const std::filesystem::path& folder, const std::filesystem::path& name)
{
    const QString wanted = composed(name);
    std::optional<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path candidate = it->path().filename();
        if (composed(candidate) == wanted && (!found || candidate.native() < found->native()))
            found = candidate;
    }
    return found;
}

}

std::optional<std::filesystem::path> findNormalized(const std::filesystem::path& path)
{
    if (path.empty())
        return std::nullopt;
    if (present(path))
        return path;
    // Empty for a relative path, in which case entryNamed() lists "." instead.
    std::filesystem::path current = path.root_path();
    for (const auto& component : path.relative_path()) {
        // A trailing slash gives an empty last component; it and the dot names are appended
        // without a lookup.
        if (component.empty() || component == "." || component == ".." || present(current / component)) {
            current /= component;
            continue;
        }
        auto entry = entryNamed(current, component);
        if (!entry)
            return std::nullopt;
        current /= *entry;
    }
    return current;
}

}
