/*
 * Keeps factories under string names and runs them on request, so a widget is built at each lookup
 * and no pointer to it is kept here. Registration has to come before the lookup that needs it,
 * because an unknown name yields null. Window parts have no names: they are kept in a list and all
 * run on the same set of places.
 */
#include "widgets/PageRegistry.h"

namespace folvia {

// Built on first use, so registration does not depend on the initialisation order of other static
// objects.
PageRegistry& PageRegistry::shared()
{
    static PageRegistry registry;
    return registry;
}

void PageRegistry::addPage(const QString& destination, MakePage make) { pages_.insert_or_assign(destination, std::move(make)); }

QWidget* PageRegistry::makePage(const QString& destination, LibraryModel* model) const
{
    auto found = pages_.find(destination);
    return found == pages_.end() ? nullptr : found->second(model);
}

void PageRegistry::addWindowParts(PlaceParts place) { parts_.push_back(std::move(place)); }

// Parts run in registration order. A part must not register another from inside this loop, since
// growing the vector could invalidate the iteration.
void PageRegistry::placeWindowParts(const WindowPlaces& places) const
{
    for (const auto& place : parts_)
        place(places);
}

void PageRegistry::addWindowView(const QString& name, MakePage make) { windowViews_.insert_or_assign(name, std::move(make)); }

QWidget* PageRegistry::makeWindowView(const QString& name, LibraryModel* model) const
{
    auto found = windowViews_.find(name);
    return found == windowViews_.end() ? nullptr : found->second(model);
}

void PageRegistry::addSongView(const QString& name, MakeSongView make) { songViews_.insert_or_assign(name, std::move(make)); }

QWidget* PageRegistry::makeSongView(const QString& name, LibraryModel* model, const std::vector<Track>& tracks,
                                    std::function<void()> done, QWidget* parent) const
{
    // `done` is handed to the factory only when the name is found; otherwise it is dropped
    // uncalled.
    auto found = songViews_.find(name);
    return found == songViews_.end() ? nullptr : found->second(model, tracks, std::move(done), parent);
}

void PageRegistry::addPhoneView(const QString& name, MakePhoneView make) { phoneViews_[name] = std::move(make); }

QWidget* PageRegistry::makePhoneView(const QString& name, LibraryModel* model, const std::string& phoneID,
                                     QWidget* parent) const
{
    auto found = phoneViews_.find(name);
    return found == phoneViews_.end() ? nullptr : found->second(model, phoneID, parent);
}

}
