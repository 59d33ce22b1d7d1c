/*
 * Remembers filters, selections and opened album pages in memory, one field per setting. Each
 * setter passes the new value through the shared change filter and emits its signal after the
 * field is stored, so a directly connected slot reads the new value.
 */
#include "app/SectionMemory.h"

#include "app/Observed.h"

namespace folvia {

// Starts with every outcome chosen. The range's ends come from two calls, so both must refer to
// the same container.
SectionMemory::SectionMemory(QObject* parent)
    : QObject(parent), historyOutcomes_(allImportOutcomes().begin(), allImportOutcomes().end())
{
}

void SectionMemory::setPaths(const Paths& value)
{
    if (observed::assign(paths_, value))
        emit pathsChanged();
}

std::vector<AlbumSummary> SectionMemory::path(SidebarItem section) const
{
    // Looks the section up without adding an empty entry for it.
    auto found = paths_.find(section);
    return found == paths_.end() ? std::vector<AlbumSummary>() : found->second;
}

void SectionMemory::setPath(SidebarItem section, const std::vector<AlbumSummary>& albums)
{
    // Works on a copy: editing the stored map directly would make old and new equal in setPaths(),
    // and no signal would follow. Storing an empty list for a section without an entry still
    // changes the map, so it notifies.
    Paths next = paths_;
    next[section] = albums;
    setPaths(next);
}

void SectionMemory::setHistoryOutcomes(const Outcomes& value)
{
    if (observed::assign(historyOutcomes_, value))
        emit historyOutcomesChanged();
}

void SectionMemory::setArtistFilter(const QString& value)
{
    if (observed::assign(artistFilter_, value))
        emit artistFilterChanged();
}

void SectionMemory::setArtist(const std::optional<QString>& value)
{
    // No artist and an empty name are different values, so moving between them notifies.
    if (observed::assign(artist_, value))
        emit artistChanged();
}

void SectionMemory::setGenre(const std::optional<QString>& value)
{
    if (observed::assign(genre_, value))
        emit genreChanged();
}

void SectionMemory::setAlbumFilter(const QString& value)
{
    if (observed::assign(albumFilter_, value))
        emit albumFilterChanged();
}

void SectionMemory::setSongsSort(const std::vector<SongSort>& value)
{
    if (observed::assign(songsSort_, value))
        emit songsSortChanged();
}

void SectionMemory::setPlaylistFilter(const QString& value)
{
    if (observed::assign(playlistFilter_, value))
        emit playlistFilterChanged();
}

void SectionMemory::setHistoryRun(int64_t value)
{
    if (observed::assign(historyRun_, value))
        emit historyRunChanged();
}

void SectionMemory::setHistoryTitle(const QString& value)
{
    if (observed::assign(historyTitle_, value))
        emit historyTitleChanged();
}

void SectionMemory::setHistoryArtist(const QString& value)
{
    if (observed::assign(historyArtist_, value))
        emit historyArtistChanged();
}

void SectionMemory::setHistoryAlbum(const QString& value)
{
    if (observed::assign(historyAlbum_, value))
        emit historyAlbumChanged();
}

}
