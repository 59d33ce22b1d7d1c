#include "app/LibraryModel.h"

#include "app/playlists/PlaylistsController.h"
#include "art/ArtworkCache.h"
#include "import/Importer.h"
#include "link/LinkServer.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "sync/PhoneSync.h"

#include <QPointer>
#include <QUuid>

namespace folvia {

void LibraryModel::startLink()
{
    if (!store_ || link_)
        return;
    // This computer's link ID, made once: phones know the computer by it.
    std::string computerID =
        attempt(lcApp(), "Reading this computer's phone-link ID", [&] { return store_->meta("linkMacID"); })
            .value_or(std::nullopt)
            .value_or("");
    if (computerID.empty()) {
        computerID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        attempt(lcApp(), "Keeping this computer's phone-link ID", [&] { store_->setMeta("linkMacID", computerID); });
    }
    LinkServer::Options options;
    // FOLVIA_LINK_ADDRESS keeps the listeners on one address (loopback for a try by hand or a
    // test) and advertises nothing.
    const QString address = qEnvironmentVariable("FOLVIA_LINK_ADDRESS");
    if (!address.isEmpty()) {
        options.address = QHostAddress(address);
        options.advertise = false;
    }
    options.lastSyncOf = lastSyncRecord;
    link_ = new LinkServer(store_, music_, LinkSecrets::standard(folders_.support / "Phone Keys.json"), computerID,
                           std::move(options), this);
    QPointer<LibraryModel> self(this);
    link_->importSalvaged = [self](std::vector<LinkServer::SalvagedSong> items, std::string phoneName,
                                   std::function<void(int64_t, int64_t)> progress, std::function<void()> done) {
        if (self)
            self->importFromPhone(std::move(items), QString::fromStdString(phoneName), std::move(progress),
                                  std::move(done));
        else if (done)
            done();
    };
    link_->libraryChanged = [self] {
        if (!self)
            return;
        tasks::run(
            self.data(),
            [store = self->store_, matcher = self->matcher()] {
                attempt(lcApp(), "Matching playlist entries after a phone's playlists came in",
                        [&] { healPlaylists(*store, matcher); });
            },
            [self] {
                if (self)
                    self->playlistsController().reloadPlaylists();
            });
    };
    link_->favoritesChanged = [self] {
        if (self)
            self->loadFavorites();
    };
    emit linkChanged();
    link_->reloadPhones([link = QPointer<LinkServer>(link_)] {
        if (link)
            link->updateListeners();
    });
}

void LibraryModel::importFromPhone(std::vector<std::pair<std::filesystem::path, PhoneReport::Song>> items,
                                   const QString& phoneName, std::function<void(int64_t, int64_t)> progress,
                                   std::function<void()> done)
{
    if (refuseChange())
        return;
    if (!importer_) {
        if (done)
            done();
        return;
    }
    std::vector<ImportCandidate> candidates;
    for (const auto& [file, song] : items) {
        ImportCandidate candidate;
        candidate.url = file;
        candidate.kind = SourceKind::phone;
        candidates.push_back(std::move(candidate));
    }
    QPointer<LibraryModel> self(this);
    auto report = [self, progress](const ImportProgress& p) {
        if (!progress)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, progress, done = p.processed, total = p.total] {
                if (self)
                    progress(done, total);
            },
            Qt::QueuedConnection);
    };
    struct Outcome {
        std::optional<int64_t> run;
        std::optional<ImportProgress> progress;
        int64_t alreadyKnown = 0;
    };
    tasks::run(
        this,
        [importer = importer_, store = store_, candidates, report, title = "Songs from " + phoneName.toStdString()] {
            Outcome outcome;
            if (store)
                outcome.run = attempt(lcApp(), "Opening an Import History run", [&] { return store->beginImportRun(title); });
            ImportPlan plan;
            try {
                plan = importer->plan(candidates);
            } catch (const std::exception& e) {
                logFailure(lcApp(), "Couldn't plan the songs from a phone");
                if (store && outcome.run)
                    attempt(lcApp(), "Closing an Import History run", [&] {
                        store->finishImportRun(*outcome.run, std::string("Couldn't import: ") + e.what(), true);
                    });
                return outcome;
            }
            outcome.alreadyKnown = plan.alreadyKnown;
            outcome.progress = importer->run(plan, outcome.run, report);
            return outcome;
        },
        [this, phoneName, done](Outcome outcome) {
            if (!outcome.progress) {
                if (done)
                    done();
                return;
            }
            const QString summary = importSummary(phoneName, *outcome.progress, outcome.alreadyKnown, std::nullopt, std::nullopt);
            setLastImportSummary(summary);
            bumpHistoryVersion();
            ArtworkCache::shared().forgetMisses();
            bumpLibraryVersion();
            refreshStats();
            tasks::run(
                this,
                [store = store_, matcher = matcher(), run = outcome.run, summary = summary.toStdString()] {
                    if (run)
                        attempt(lcApp(), "Closing an Import History run",
                                [&] { store->finishImportRun(*run, summary, false); });
                    attempt(lcApp(), "Matching playlist entries after songs came from a phone",
                            [&] { healPlaylists(*store, matcher); });
                },
                [done] {
                    if (done)
                        done();
                });
        });
}

}
