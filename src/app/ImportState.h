#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace folvia {

// The running counters of an import, compared field by field.
struct ImportProgress {
    int64_t total = 0;
    int64_t processed = 0;
    int64_t added = 0;
    int64_t alreadyHad = 0;
    int64_t leftOut = 0;
    int64_t protectedCount = 0; // "protected" in the import's own words
    int64_t failed = 0;
    std::vector<QUrl> failedFiles;
    QString current;
    bool cancelled = false;

    bool operator==(const ImportProgress&) const = default;
};

// One file an import takes. The importer fills in where it came from and its tags.
struct ImportCandidate {
    QUrl url;
    std::optional<QString> externalID;
    bool compilation = false;
    int64_t playCount = 0;
};

// The importer's plan, waiting for the user when the files need real copies.
// It has no equality: assigning it always notifies.
struct ImportPlan {
    std::vector<ImportCandidate> candidates;
    int64_t alreadyKnown = 0;
    int64_t totalBytes = 0;
    int64_t copyBytes = 0;
    int64_t freeBytes = 0;
    std::vector<QString> copyVolumes;
};

// The import progress channel: preparing(title), running(title, progress) or idle.
class ImportState {
public:
    struct Preparing {
        QString title;
        bool operator==(const Preparing&) const = default;
    };
    struct Running {
        QString title;
        ImportProgress progress;
        bool operator==(const Running&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    ImportState() : state_(Idle{}) {}
    static ImportState preparing(QString title) { return ImportState(Preparing{std::move(title)}); }
    static ImportState running(QString title, ImportProgress progress)
    {
        return ImportState(Running{std::move(title), std::move(progress)});
    }
    static ImportState idle() { return ImportState(); }

    bool isIdle() const { return std::holds_alternative<Idle>(state_); }
    const Preparing* asPreparing() const { return std::get_if<Preparing>(&state_); }
    const Running* asRunning() const { return std::get_if<Running>(&state_); }

    bool operator==(const ImportState&) const = default;

private:
    template <typename T>
    explicit ImportState(T state) : state_(std::move(state)) {}
    std::variant<Preparing, Running, Idle> state_;
};

}
