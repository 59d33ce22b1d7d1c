/*
 * Builds the whole help as plain data: 23 topics in five groups, each topic holding an id, a
 * title, a symbol name and a list of blocks. groups() at the end is the way in. It calls six
 * functions that each return a few topics made by topic(), and it settles the order of the groups.
 * Topics point to one another through the ids given to Block::see, which are bare strings, so a
 * renamed or removed id has to be followed through the see lists by hand. Nothing is kept between
 * calls: each call of groups() builds everything again.
 */
#include "help/HelpTopic.h"

// The words of every help topic. They name menus, commands, pages, buttons, folders, limits
// and keys the rest of the app shows, so a change to any of those names changes them here too.
// Bold marks ("**") name what the reader is asked to find or press; keys are written as this
// desktop writes them (Ctrl, Shift, Alt).

using namespace Qt::StringLiterals;

namespace folvia::HelpContent {

namespace {

using Block = HelpTopic::Block;

// Gives every topic the same shape: id, title, symbol, then the blocks in reading order. The first
// three are all strings, so two of them swapped still compile and show up only in the running
// help. The id is what the see lists of other topics name; it isn't shown as a title, so a title
// can be reworded freely while the id stays. Nothing here checks that an id is used once or that a
// see list names a topic that exists, so both have to be checked when a topic is added.
HelpTopic topic(const QString& id, const QString& title, const QString& symbol, const QList<Block>& blocks)
{
    // The braces fill HelpTopic by position, so the order here must follow the one HelpTopic
    // expects. Copying the arguments is cheap: QString and QList share their data until one of the
    // copies is changed.
    return {id, title, symbol, blocks};
}

// Returns the two topics a new user needs first: what the app does, and where it keeps things.
// Both state facts that later topics state again, so they have to agree with them. The library
// folder, its Backups folder and the seven days of copies come back in "reset", and the music
// folder comes back in "moving" and "reset". The list of what exists only in the database is the
// basis of two more lists, "What doesn't come across" in "moving" and "What you lose" in "reset";
// something new kept in the database belongs in all three.
QList<HelpTopic> gettingStarted()
{
    // The three steps in "glance" and its see list run side by side: importing leads to
    // "musicApp", tidying up to "order", and the manifest with pairing and sync to "phones". A
    // step added or moved should take its reference along. What "glance" says about clones is the
    // fullest account, naming the file systems that can make them; "folders", "editing", "art" and
    // "moving" mention clones more briefly and lean on it. In "places", the hidden folders
    // ".Deleted" and ".Quarantine" matter later too, because "skipped" says that hidden folders
    // are passed over in added folders.
    return {
        topic(u"glance"_s, u"Folvia at a Glance"_s, u"music.note.house"_s,
              {
                  Block::text(u"Folvia plays the music you own, from files on this computer, and carries it to your iPhone or iPad. Nothing is streamed."_s),
                  Block::text(u"Importing never changes your original files. Every change Folvia makes is made to its own copies in **Music ▸ Folvia**. Copies of files from this computer’s own disk are clones where its file system can clone files (Btrfs, XFS), so they take no extra space; on other file systems (ext4) they take as much space as the originals, and the import says how much before it copies."_s),
                  Block::heading(u"The sidebar"_s),
                  Block::bullets({
                      u"**Library**: Artists, Albums, Songs, Genres, Playlists and Recently Added. Double-click to play; the context menu offers **Play Next**, **Add to Queue** and **Add to Playlist**."_s,
                      u"**Phones**: **All Phones** to pair and sync, **Manifests** to choose what goes on a phone."_s,
                      u"**Tools**: **Cleanup**, **Quarantine** for songs taken off a phone and set aside, **Deleted Songs** and **Import History**."_s,
                  }),
                  Block::heading(u"Three steps to a phone full of music"_s),
                  Block::steps({
                      u"Import your music: **File ▸ Import Music Library**, **File ▸ Add Folder…**, or drop files and folders on the window."_s,
                      u"Tidy it up in **Cleanup**."_s,
                      u"Make a manifest in **Manifests**, pair your phone in **All Phones**, and press **Sync…** on its card."_s,
                  }),
                  Block::see({u"musicApp"_s, u"order"_s, u"phones"_s}),
              }),
        topic(u"places"_s, u"Where Folvia Keeps Things"_s, u"folder"_s,
              {
                  Block::text(u"Folvia keeps two things, in two places."_s),
                  Block::heading(u"The music: ~/Music/Folvia"_s),
                  Block::text(u"One copy of every song, filed as “Artist/Album/01 Title.m4a”, and moved when you edit its artist or album. Beside the artists’ folders are the hidden folders “.Deleted” (your Deleted Songs) and “.Quarantine” (songs set aside during a sync)."_s),
                  Block::note(u"Files you put into that folder yourself never show up: Folvia never imports from inside its own folder."_s),
                  Block::heading(u"The library: ~/.local/share/Folvia"_s),
                  Block::text(u"The database “library.sqlite”, and a “Backups” folder with a copy of it from each of the last seven days. The database holds what exists nowhere else:"_s),
                  Block::bullets({
                      u"Playlists, play counts and dates added."_s,
                      u"Edited names not yet written into the song files."_s,
                      u"Saved Cleanup fixes, and your “isn’t a duplicate” and “isn’t the same artist” decisions."_s,
                      u"Deleted Songs."_s,
                      u"Manifests, paired phones and Import History."_s,
                  }),
                  Block::heading(u"A copy anyone can read"_s),
                  Block::text(u"**File ▸ Export Library as CSV…** writes a spreadsheet with one row per song: its file, every tag, its playlists and the original files it came from."_s),
                  Block::see({u"moving"_s, u"reset"_s}),
              }),
    };
}

// Returns the five topics on bringing music in: from the Music app, downloading purchases first,
// from folders and playlists, what is left out, and how to find out why. The names of the outcomes
// tie them together. "skipped" explains Protected, Not imported, Already here, Deleted here and
// Failed under headings of their own, and "history" lists the same names, with Added, as filters
// to tick. "purchases" quotes two of them, "duplicates" one, and "moving" tells the reader to look
// for two. A renamed outcome therefore touches topics in three other functions' reach as well as
// this one, and a reader who searches for the old word finds nothing.
QList<HelpTopic> importing()
{
    // One rule is told in three places here and must stay the same in each: a song still in the
    // cloud gets a line only when other songs of its album came in. Take an album of ten songs
    // with three downloaded: the other seven are listed as not downloaded. With none downloaded,
    // the album leaves no line at all, which is the case "history" describes as a song that was
    // never seen. "skipped" also says that a file is explained only in the first import that read
    // it, so the steps in "history" offer All Imports and set When to All; without them a reader
    // could look in the latest import and find nothing.
    return {
        topic(u"musicApp"_s, u"Import from Your Apple Music Library"_s, u"square.and.arrow.down"_s,
              {
                  Block::text(u"**File ▸ Import Music Library** (Ctrl+Shift+I), also in the toolbar’s **Import** button, copies in every playable song of the Music app’s library on this computer. The Music app’s library isn’t changed."_s),
                  Block::heading(u"What comes over"_s),
                  Block::bullets({
                      u"Songs downloaded to this computer that aren’t copy-protected."_s,
                      u"Each song’s names as the Music app shows them, with its play count and date added."_s,
                      u"Playlists, in their order, except smart playlists and playlists with none of their songs on this computer."_s,
                      u"Album covers, saved one per album beside the library and offered in **Cleanup ▸ Missing Art** for writing into the song files."_s,
                  }),
                  Block::heading(u"What doesn’t"_s),
                  Block::bullets({
                      u"Apple Music subscription songs, which are copy-protected even when downloaded."_s,
                      u"Songs still in the cloud."_s,
                      u"Music videos and formats Folvia can’t play."_s,
                  }),
                  Block::heading(u"Importing again"_s),
                  Block::text(u"Importing again only adds. Songs Folvia already has are passed by, and the Music app’s playlists are updated unless you edited them here since. What you deleted here doesn’t come back."_s),
                  Block::see({u"purchases"_s, u"skipped"_s, u"history"_s}),
              }),
        topic(u"purchases"_s, u"Make Sure Your Purchases Are Downloaded"_s, u"icloud.and.arrow.down"_s,
              {
                  Block::text(u"Folvia can copy only files that are on this computer. A purchase still in the cloud is passed by, so download it first, in the Music app."_s),
                  Block::heading(u"Download what’s already in your library"_s),
                  Block::steps({
                      u"In the Music app, choose **Songs**."_s,
                      u"Choose **View ▸ Show View Options** and turn on **Cloud Download** (and **Cloud Status**)."_s,
                      u"Select all songs (Ctrl+A), right-click and choose **Download**."_s,
                      u"Wait for the downloads to finish."_s,
                  }),
                  Block::heading(u"Find purchases that aren’t in your library at all"_s),
                  Block::steps({
                      u"Choose **Account ▸ Purchased** (**Family Purchases** if you use Family Sharing)."_s,
                      u"Choose **Music**, then **Not in My Library**."_s,
                      u"Click **Download All**."_s,
                  }),
                  Block::heading(u"Keep it that way"_s),
                  Block::text(u"Turn on **Automatic Downloads** in **Music ▸ Settings ▸ General**."_s),
                  Block::heading(u"Then import"_s),
                  Block::text(u"Choose **File ▸ Import Music Library** again. Only the new downloads come in."_s),
                  Block::note(u"An album that was only partly downloaded shows in Import History as “Not imported” lines with the reason “Not downloaded to this computer when Folvia looked, though other songs on its album were.”"_s),
                  Block::note(u"The Music app’s menus differ between versions. Its own Help menu finds “download”."_s),
                  Block::text(u"Some iTunes Store purchases from before 2009 are still copy-protected and are left out as “Protected”. iTunes Match replaces them."_s),
                  Block::see({u"musicApp"_s, u"history"_s}),
              }),
        topic(u"folders"_s, u"Import Folders, Files and Playlists"_s, u"folder.badge.plus"_s,
              {
                  Block::heading(u"Folders and files"_s),
                  Block::text(u"**File ▸ Add Folder…** (Ctrl+O), or a drop on the window, imports every song found in the folders and their subfolders. The original files stay untouched and aren’t needed afterwards."_s),
                  Block::text(u"Added folders are remembered, and **Rescan Folders** looks through them again."_s),
                  Block::heading(u"From another disk"_s),
                  Block::text(u"Songs on this computer’s own disk are cloned. From another disk they are copied, so Folvia first shows the space they need and the space free, and waits for you to click **Import**."_s),
                  Block::heading(u"The Folvia folder in iCloud"_s),
                  Block::text(u"**Import Folvia Folder in iCloud** brings in the phone app’s iCloud Drive folder, with the playlists your phones backed up there."_s),
                  Block::heading(u"Playlists"_s),
                  Block::text(u"**File ▸ Import Playlist…** reads .m3u, .m3u8 and .txt playlists as new playlists and imports the songs they name. An entry that isn’t found stays dimmed as “NOT IN LIBRARY” and fills in when its song is imported."_s),
                  Block::see({u"skipped"_s, u"history"_s, u"playlists"_s}),
              }),
        topic(u"skipped"_s, u"Which Files Are Skipped"_s, u"nosign"_s,
              {
                  Block::text(u"Every file an import leaves out is recorded in Import History under one of the names below."_s),
                  Block::heading(u"Protected"_s),
                  Block::text(u"Copy-protected songs: Apple Music subscription songs and iTunes Store purchases from before 2009 that were never upgraded. Folvia recognises them by looking inside the file."_s),
                  Block::heading(u"Not imported"_s),
                  Block::bullets({
                      u"“Not downloaded”: the song is still in the cloud. It is listed only when other songs of its album came in."_s,
                      u"“Missing”: the file isn’t where the Music app says it is."_s,
                      u"“Not a format Folvia plays.”: Folvia plays MP3, AAC and Apple Lossless (.m4a), .aac, FLAC, WAV, AIFF and CAF; it doesn’t play Ogg Vorbis, Opus, WMA, APE, DSD or video."_s,
                  }),
                  Block::text(u"Files in added folders that aren’t music, and hidden files and folders, are passed over without a line."_s),
                  Block::heading(u"Already here"_s),
                  Block::text(u"The same audio is already a song on the same album. Folvia judges by the sound, not by tags or file names, and the line names the song it matched."_s),
                  Block::text(u"The same recording on a different album is a different song, and is imported."_s),
                  Block::heading(u"Deleted here"_s),
                  Block::text(u"Songs you deleted here stay out of later imports until you put them back from Deleted Songs with **Put Back**."_s),
                  Block::heading(u"Files it has read before"_s),
                  Block::text(u"Files Folvia has already read are remembered by path, size and date and passed by unread, so a file is explained only in the first import that read it."_s),
                  Block::heading(u"Failed"_s),
                  Block::text(u"Reading the audio, copying, moving into place or adding to the library failed. The line gives the step and the error; **Copy Lines** copies it for a report."_s),
                  Block::heading(u"Playlists"_s),
                  Block::text(u"Smart playlists, and playlists with none of their songs on this computer."_s),
                  Block::see({u"history"_s, u"purchases"_s, u"deleted"_s}),
              }),
        topic(u"history"_s, u"See Why a Song Was Skipped"_s, u"clock.arrow.circlepath"_s,
              {
                  Block::text(u"**Import History**, under Tools, lists your imports on the left and, for each, one line per file read, with what became of it."_s),
                  Block::heading(u"Find the songs that didn’t come in"_s),
                  Block::steps({
                      u"Choose an import, or **All Imports**."_s,
                      u"Under **Filters**, untick **Added** and **Already here**, leaving **Protected**, **Deleted here**, **Not imported** and **Failed**, each with its count."_s,
                      u"Read the reason in the last column, for example “Not a format Folvia plays (.ogg).”"_s,
                  }),
                  Block::heading(u"Find one particular song"_s),
                  Block::steps({
                      u"Type part of a name in the **Song**, **Artist** or **Album** filter, or anything, even a path, in the toolbar’s search field."_s,
                      u"Set **When** to **All**."_s,
                      u"Select the line to see its details, with **From** and **To** and arrows that show each file in the file manager."_s,
                  }),
                  Block::text(u"A song with no line was never seen: it wasn’t in the folder, it was hidden, or it was in the cloud on an album with nothing downloaded."_s),
                  Block::heading(u"Share what you found"_s),
                  Block::text(u"**Copy Report** copies the lines shown as text. A line’s context menu has **Copy Lines**, **Show Original in File Manager** and **Show Folvia’s Copy in File Manager**."_s),
                  Block::note(u"Folvia keeps the last 200 imports."_s),
                  Block::see({u"skipped"_s, u"purchases"_s}),
              }),
    };
}

// Returns the first half of the Organizing group: the order to work in, how albums are filed,
// editing, and the Cleanup tabs for names and genres. "order" comes first because its list gives
// reasons that the other topics rely on. Artist spellings go before albums and duplicates, which
// are grouped by artist, and art goes after duplicates, so that no cover is sought for a copy
// about to be removed. The closing notes of "duplicates" and "art" in organizingSongs() repeat
// this advice from their own side, so a change of order here has to be made there too.
QList<HelpTopic> organizingNames()
{
    // The filing rule in "albumArtist" is tried from the top: Album Artist, then Various Artists
    // if the song is marked as part of a compilation, then Artist. Take ten songs by one singer,
    // the tenth credited with a guest, and Album Artist empty on all: nine are filed under the
    // singer and one under the joint credit, so the album shows twice. With the singer as Album
    // Artist on all ten, it is whole again. The button and checkbox texts given there and in
    // "names", such as Make One Album, Leave Them Separate and Apply this to future imports, are
    // the ones SplitAlbumDetail.cpp puts on screen.
    return {
        topic(u"order"_s, u"A Good Order for Cleaning Up"_s, u"list.number"_s,
              {
                  Block::text(u"Cleanup’s tabs work in any order, but on a new library this order wastes the least effort:"_s),
                  Block::steps({
                      u"Import everything first."_s,
                      u"**Artist Names**: merge spellings, such as a band’s name with and without “The”. Albums and duplicates are grouped by artist."_s,
                      u"**Album Names**: merge spellings, then join split albums."_s,
                      u"**Genres**: one genre per album."_s,
                      u"**Duplicates**, starting with **Clear Winners**."_s,
                      u"**Missing Art**, last, so no covers are found for copies about to go."_s,
                      u"**Write Tags into All Files…** in the File menu, only to put the corrections into the song files."_s,
                  }),
                  Block::text(u"Nothing has to be finished at once. The lists remember your decisions, and **Skip** leaves an item for later."_s),
                  Block::note(u"Every fix changes Folvia’s own copies, never your original files."_s),
                  Block::see({u"names"_s, u"duplicates"_s, u"art"_s, u"editing"_s}),
              }),
        topic(u"albumArtist"_s, u"Album Artist, Compilations and Guest Artists"_s, u"person.2"_s,
              {
                  Block::text(u"A song has two artist fields, with different jobs."_s),
                  Block::bullets({
                      u"**Artist** is who performs the song."_s,
                      u"**Album Artist** is who the album is filed under. It decides where the album shows in Artists and which songs form one album."_s,
                  }),
                  Block::text(u"A song is filed under its Album Artist. When that is empty, it is filed under Various Artists if it is marked **Part of a compilation**, and otherwise under its Artist."_s),
                  Block::text(u"An album stays whole only when all its songs lead to the same name."_s),
                  Block::heading(u"An album by many artists"_s),
                  Block::text(u"Soundtracks, samplers and collections, where every song is by someone else."_s),
                  Block::bullets({
                      u"Keep each song’s real Artist."_s,
                      u"Set Album Artist to “Various Artists” on every song, or leave it empty and tick **Part of a compilation**."_s,
                  }),
                  Block::text(u"The album then shows once, under Various Artists. “Various Artists” never goes into Artist."_s),
                  Block::heading(u"One artist’s album, with a guest on a song"_s),
                  Block::text(u"One song credited to the singer “&” a guest, such as “Mara Lind & Teo Vance”, is filed under a second artist and splits the album."_s),
                  Block::bullets({
                      u"Keep the guest in that song’s Artist."_s,
                      u"Set Album Artist to the main artist on every song."_s,
                      u"Don’t mark the album a compilation."_s,
                  }),
                  Block::heading(u"A whole album of duets or collaborations"_s),
                  Block::text(u"Use the name you would look for it under as the Album Artist of every song. Artist keeps the full credit."_s),
                  Block::heading(u"Setting it"_s),
                  Block::steps({
                      u"Select all the songs of the album (click, then Shift-click)."_s,
                      u"Click **Edit** beside Tags in the info pane."_s,
                      u"Type the Album Artist and click **Save**. Fields the songs disagree on show Mixed and change only when you type in them."_s,
                  }),
                  Block::text(u"**Cleanup ▸ Album Names** finds albums filed under several artists, suggests the artist and joins them with **Make One Album**. **Apply this to future imports** files later imports the same way."_s),
                  Block::see({u"editing"_s, u"names"_s}),
              }),
        topic(u"editing"_s, u"Edit Song Information and Write Tags"_s, u"pencil"_s,
              {
                  Block::heading(u"Edit"_s),
                  Block::steps({
                      u"Select one or several songs (Ctrl-click, Shift-click); the info pane opens."_s,
                      u"Click **Edit** beside Tags."_s,
                      u"Change the title, artist, album artist, album, genre, year, track, disc or compilation. Fields showing Mixed change only when you type in them."_s,
                      u"Click **Save**."_s,
                  }),
                  Block::heading(u"Help while you type"_s),
                  Block::bullets({
                      u"Artist, Album Artist, Album and Genre complete names from your library, shown selected after what you typed: Tab, Return or → keeps the completion, typing replaces it, Backspace drops it. Names with the most songs come first, and Album prefers the artist’s own albums."_s,
                      u"A song given an album takes the album’s year when it has none."_s,
                      u"A song without an album that is given one moves a number at the start of its title into Track (“2-07” is disc 2, track 7)."_s,
                      u"“Unknown Artist” sits just under All Artists, and “Unknown Album”, with a ? cover, comes first in Albums."_s,
                  }),
                  Block::text(u"Saving changes Folvia’s record, shown here and on your phones after their next sync, and refiles the copy when its artist or album changed."_s),
                  Block::heading(u"Why the files aren’t changed right away"_s),
                  Block::text(u"Edits aren’t written into the files, because every phone must fetch a changed file again, and a rewritten M4A file stops being a clone. Folvia and your phones show the new names anyway."_s),
                  Block::heading(u"Write Tags into Files…"_s),
                  Block::text(u"**Write Tags into Files…** (in the song or album menu and the info pane) or **File ▸ Write Tags into All Files…** puts the names into the song files."_s),
                  Block::text(u"Folvia first reports how many copies differ, the space needed and the song files that can’t hold tags, and writes only after you click **Write**, and only into its own copies."_s),
                  Block::note(u"WAV, AIFF and raw .aac files can’t take tags."_s),
                  Block::see({u"albumArtist"_s, u"moving"_s}),
              }),
        topic(u"names"_s, u"Clean Up Artist and Album Names"_s, u"textformat.abc"_s,
              {
                  Block::text(u"**Cleanup ▸ Artist Names** and **Album Names** list names that are likely spellings of one name (with or without a leading “The”, with “, The” at the end, with “(Remastered)”), with their song counts and the reason they matched."_s),
                  Block::heading(u"For each one"_s),
                  Block::bullets({
                      u"Pick or type the spelling to keep and click **Merge Spellings** (for artists, with **Fix Album Artist too**)."_s,
                      u"**Not the Same Artist** or **Not the Same Album** stops the pair from being suggested again."_s,
                      u"**Skip** leaves it for later."_s,
                  }),
                  Block::heading(u"Split albums"_s),
                  Block::text(u"Albums filed under several artists: choose the artist and click **Make One Album**, or **Leave Them Separate**."_s),
                  Block::heading(u"Saved fixes"_s),
                  Block::text(u"**Apply this to future imports** keeps a fix for later imports. The **saved fixes** button in Artist Names lists them; deleting one only stops it applying to new songs."_s),
                  Block::note(u"Names that differ in a number (“Volume 1” and “Volume 2”, “IV” and “VI”) are never offered as spellings of each other."_s),
                  Block::see({u"albumArtist"_s, u"order"_s}),
              }),
        topic(u"genres"_s, u"Fix Missing and Mixed Genres"_s, u"guitars"_s,
              {
                  Block::text(u"**Cleanup ▸ Genres** gives each album one genre. Besides Clear Winners it has two lists:"_s),
                  Block::bullets({
                      u"**Mixed Genres**: the songs of one album disagree, including old ID3 numbers such as 17 for Rock, which are shown by name, and albums where some songs have no genre."_s,
                      u"**No Genre**: no song of the album has one."_s,
                  }),
                  Block::heading(u"First, Clear Winners"_s),
                  Block::text(u"**Clear Winners** fixes albums whose genres agree apart from missing ones or old ID3 numbers of the same genre, and albums without a genre whose artist’s other albums share one. Each row says why. Unticked rows are left alone. Click **Set Albums’ Genres**, then look again."_s),
                  Block::heading(u"Then one by one"_s),
                  Block::text(u"Each album shows its genre counts and every song’s genre; ▶ plays a song."_s),
                  Block::heading(u"For each album"_s),
                  Block::bullets({
                      u"Pick a genre: the album’s most common one is preselected; the artist’s other genres, always Rock, Alternative, Classical, Pop and Jazz, “Miscellaneous”, any genre of your library from the pop-up menu, or one you type."_s,
                      u"Click **Set … Songs to …**."_s,
                      u"**Genres Are Correct** keeps a real mix. The album is listed again only if a song with another genre arrives; it can’t be used while songs lack a genre."_s,
                      u"**Skip** leaves it for later."_s,
                  }),
                  Block::text(u"**Apply this to future imports of this album** gives later imports of the album the same genre."_s),
                  Block::note(u"Cleanup changes the library, not the song files. **Write Tags into Files…** writes them."_s),
                  Block::see({u"names"_s, u"editing"_s}),
              }),
    };
}

// Returns the second half of the Organizing group: duplicates, missing art, deleting, playlists
// and favorites. groups() appends these topics straight after those of organizingNames(), so the
// reader sees one list of ten and "duplicates" follows "genres". Two kinds of removal are
// described here and must not be mixed up. A copy removed as a duplicate goes to the Trash, hands
// its playlists and play counts to the copy that is kept, and is later reported as Already here. A
// deleted song moves to Deleted Songs, can be put back with its playlists, and is later reported
// as Deleted here.
QList<HelpTopic> organizingSongs()
{
    // The order of the bullets under Clear Winners carries meaning, since the first rule that
    // tells two copies apart decides. By the order given, an AAC file at 256 kbps wins over an MP3
    // at 320, because Format comes before Bitrate. Between two MP3 files at 320 and 256, the 320
    // wins. Two AAC files at 256 and 250 differ by less than 5%, so they count as equal and Source
    // decides. The steps in "art" are ordered as well, from the cheapest source to the slowest,
    // which is why choosing images by hand stands last.
    return {
        topic(u"duplicates"_s, u"Remove Duplicate Songs"_s, u"square.on.square"_s,
              {
                  Block::text(u"Imports already fold identical audio on one album into one song. **Cleanup ▸ Duplicates** finds the rest, such as two rips of one CD, or an MP3 beside a lossless copy."_s),
                  Block::heading(u"First, Clear Winners"_s),
                  Block::text(u"**Clear Winners** settles pairs of copies by rules tried in order; the first rule that tells the two apart decides:"_s),
                  Block::bullets({
                      u"**Format**: Lossless, then AAC, then MP3, then anything else; drag to reorder."_s,
                      u"**Bitrate**: the higher wins within one format; within 5% counts as equal."_s,
                      u"**Source**: the Music app, the Folvia folder or each imported folder, ranked by dragging."_s,
                  }),
                  Block::steps({
                      u"Set the rules."_s,
                      u"Check the Keep and Remove columns: ⇄ swaps a pair, unticking **Include** leaves it for One by One, and either copy can be played."_s,
                      u"Click **Remove Copies…**."_s,
                  }),
                  Block::heading(u"Then, One by One"_s),
                  Block::text(u"Ties, and groups of three or more, with the format, bitrate, length and origin of each copy. Tick **Remove**, or choose **They’re All Different**, which is remembered."_s),
                  Block::heading(u"The same song on different albums"_s),
                  Block::text(u"Copies on different albums count only with **Different albums** on, which is best left off."_s),
                  Block::heading(u"What removing does"_s),
                  Block::bullets({
                      u"Folvia’s copy goes to the Trash; your original files stay."_s,
                      u"Playlists and play counts move to the copy that is kept."_s,
                      u"The removed copy is reported as “Already here” if you import it again."_s,
                  }),
                  Block::note(u"Clean up names first: copies under two spellings of an artist sit on different albums."_s),
                  Block::see({u"order"_s, u"names"_s}),
              }),
        topic(u"art"_s, u"Find Missing Album Art"_s, u"photo"_s,
              {
                  Block::text(u"**Cleanup ▸ Missing Art** lists albums with a song that has no embedded cover. Work from the cheapest source to the slowest:"_s),
                  Block::steps({
                      u"**Copy from Other Songs…**: songs without art take their album’s cover. A sheet shows each song’s cover; untick albums you want left out, then click **Copy Covers**."_s,
                      u"**Art from the Music app**: covers saved at import, accepted with **Use This Art**."_s,
                      u"**Look for Art**: beside the original files as cover.jpg or folder.jpg, then on Apple Music, then on MusicBrainz, about 20 albums a minute, in the background. **Stop** pauses it, and it resumes next time."_s,
                      u"Review what it found: **Use This Art**, **Not This One**, **Skip**, or **Use All Found**."_s,
                      u"Do the stubborn ones by hand: for albums marked Nothing found, click **Choose Image…** or drag a picture onto the big square from the file manager or a browser."_s,
                  }),
                  Block::heading(u"Anywhere else in the library"_s),
                  Block::text(u"An image dropped on an album’s blank cover goes to its songs without art; dropped on the info pane’s art, it goes to the selected song. **Clear Album Art** in the info pane removes a cover."_s),
                  Block::heading(u"Good to know"_s),
                  Block::bullets({
                      u"Only songs without art get art."_s,
                      u"Nothing is written before you accept it."_s,
                      u"A written cover ends the clone, and phones fetch the song again."_s,
                      u"Protected files and some formats can’t take art; the failures are listed."_s,
                      u"A lookup that couldn’t reach a source is tried again next time."_s,
                  }),
                  Block::note(u"Remove duplicates and fix album names before looking for art."_s),
                  Block::see({u"order"_s, u"duplicates"_s}),
              }),
        topic(u"deleted"_s, u"Delete Songs and Put Them Back"_s, u"trash"_s,
              {
                  Block::text(u"Backspace or Delete, or **Delete** in the info pane or the song menu, deletes without asking: the songs move to **Deleted Songs**, under Tools."_s),
                  Block::bullets({
                      u"Deleted songs leave the library and its playlists, and your phones at their next sync."_s,
                      u"They stay out of later imports."_s,
                      u"**Put Back** restores them, with their playlists."_s,
                      u"**Delete Permanently…** moves Folvia’s copy to the Trash and still keeps the song out of imports."_s,
                  }),
                  Block::text(u"Your original files are never deleted."_s),
                  Block::see({u"skipped"_s}),
              }),
        topic(u"playlists"_s, u"Make and Organize Playlists"_s, u"music.note.list"_s,
              {
                  Block::bullets({
                      u"**New Playlist** above the list in Playlists, **File ▸ New Playlist** (Ctrl+N), or **Add to Playlist ▸ New Playlist** makes a playlist."_s,
                      u"**Add Songs** opens a search beside an open playlist; a click adds a song."_s,
                      u"**Edit in Sidebar** puts a drop square for the playlist in the sidebar."_s,
                      u"Dragging reorders a playlist, and adding a song that is already in it doesn’t add it again."_s,
                      u"The context menu has **Rename**, **Duplicate**, **Export Playlist…** and **Delete Playlist…**."_s,
                  }),
                  Block::heading(u"Playlists from elsewhere"_s),
                  Block::text(u"Music app playlists are updated at each import until you edit them here, and deleted ones stay deleted. Phone playlists arrive with a sync."_s),
                  Block::text(u"Dimmed “NOT IN LIBRARY” entries keep their place and fill in when the song is imported."_s),
                  Block::heading(u"Tidying"_s),
                  Block::text(u"**Cleanup ▸ Playlists** lists playlists that share a name: copies are reduced to one, and differing ones merged or kept with **Keep Them Separate**."_s),
                  Block::heading(u"Taking them with you"_s),
                  Block::text(u"**Export Playlist…** writes an M3U file, and **File ▸ Import Playlist…** reads it back."_s),
                  Block::see({u"folders"_s, u"moving"_s}),
              }),
        topic(u"favorites"_s, u"Keep Your Favorites"_s, u"heart"_s,
              {
                  Block::bullets({
                      u"The heart beside the playback controls or in the info pane marks a favorite; a second click removes it."_s,
                      u"**Add to Favorites** and **Remove from Favorites** are in the song and album menus."_s,
                      u"**Favorites** in the sidebar lists them."_s,
                  }),
                  Block::heading(u"Favorites and your phones"_s),
                  Block::text(u"Syncs carry hearts both ways. The later change, on this computer or on the phone, wins on both."_s),
                  Block::text(u"**Include all favorites** at the top of a manifest puts every favorite on the phone."_s),
                  Block::see({u"phones"_s}),
              }),
    };
}

// Returns the two topics on leaving a library behind: taking it to another computer, and starting
// again with an empty one. Both tell the reader to write the tags into the files and export the
// playlists before anything else, because corrected names and playlists live in the database and
// neither way carries the database along. The lists of what is lost are close to each other but
// not alike. Playlists are lost in "reset" unless exported, while "moving" brings them across as
// files; "reset" also names the memory of files already read. Compare each with the list in
// "places" when one of them changes.
QList<HelpTopic> movingAndStartingOver()
{
    // The steps here are instructions to be followed in order, and several depend on the one
    // before. In "reset", Folvia must be closed before its folder is moved, since removing the
    // library while it runs damages it. The old folders go to the Desktop or a scratch folder and
    // not to the Trash, because "If you change your mind" has the reader put them back. In
    // "moving", the music goes to a scratch folder, because nothing is imported from inside Music
    // ▸ Folvia. The copied folder also contains the hidden ".Deleted" and ".Quarantine", which an
    // import passes over, so the songs in them don't arrive on the new computer.
    return {
        topic(u"moving"_s, u"Copy Your Library to Another Computer"_s, u"arrow.left.arrow.right"_s,
              {
                  Block::text(u"Move a library by importing its music on the new computer like any other folder. Never copy the Folvia folder into the new computer’s Music folder: nothing is imported from there."_s),
                  Block::heading(u"On the old computer"_s),
                  Block::steps({
                      u"Choose **File ▸ Write Tags into All Files…**."_s,
                      u"Accept the covers still offered in **Cleanup ▸ Missing Art**."_s,
                      u"Export the playlists you want to keep (**Export Playlist…**)."_s,
                      u"Quit Folvia."_s,
                  }),
                  Block::heading(u"Take the music across"_s),
                  Block::steps({
                      u"Copy the whole “Folvia” folder to a scratch folder on the new computer (by external drive, a network transfer or Samba file sharing), not into **Music ▸ Folvia**."_s,
                      u"Bring the exported playlists too."_s,
                  }),
                  Block::heading(u"On the new computer"_s),
                  Block::steps({
                      u"Choose **File ▸ Add Folder…** (Ctrl+O), pick the scratch folder and click **Import**."_s,
                      u"The songs are copied into **Music ▸ Folvia** by their tags, as clones when on the same disk."_s,
                      u"**File ▸ Import Playlist…** matches the playlists’ songs by artist and title."_s,
                      u"In **Import History**, with **Added** unticked, nothing should read Failed or Not imported."_s,
                      u"Then the scratch folder can go to the Trash."_s,
                  }),
                  Block::heading(u"What doesn’t come across"_s),
                  Block::bullets({
                      u"Phone pairings."_s,
                      u"Manifests."_s,
                      u"Play counts, dates added and Import History."_s,
                      u"Saved Cleanup fixes and “not the same” decisions."_s,
                      u"Deleted Songs: the new computer doesn’t refuse them if they are imported from elsewhere."_s,
                      u"Names of WAV, AIFF and .aac songs that differ from their files."_s,
                  }),
                  Block::note(u"Importing straight from an external drive works too: Folvia shows the space needed and asks first."_s),
                  Block::see({u"places"_s, u"editing"_s, u"history"_s, u"reset"_s}),
              }),
        topic(u"reset"_s, u"Start Over with an Empty Library"_s, u"arrow.counterclockwise"_s,
              {
                  Block::caution(u"Starting over can’t be undone inside Folvia, and you lose everything that isn’t in a song file."_s),
                  Block::text(u"Starting over means removing the library database. Folvia has no button for it."_s),
                  Block::heading(u"What you lose"_s),
                  Block::bullets({
                      u"Playlists."_s,
                      u"Names not written into the song files."_s,
                      u"Play counts and dates added."_s,
                      u"Saved Cleanup fixes, and every “not the same” and “they’re all different”."_s,
                      u"Deleted Songs, which come back with the next import."_s,
                      u"Manifests and phone pairings."_s,
                      u"Import History, and the memory of files already read."_s,
                  }),
                  Block::text(u"Your own music elsewhere is untouched."_s),
                  Block::heading(u"Save what you can first"_s),
                  Block::steps({
                      u"Choose **File ▸ Write Tags into All Files…**."_s,
                      u"Choose **Export Playlist…** for each playlist."_s,
                      u"Choose **File ▸ Export Library as CSV…**."_s,
                  }),
                  Block::heading(u"Reset"_s),
                  Block::steps({
                      u"Quit Folvia first. Removing the library while Folvia runs damages it without clearing it."_s,
                      u"In the file manager, press Ctrl+L and go to “~/.local/share”."_s,
                      u"Drag its “Folvia” folder to the Desktop, not to the Trash."_s,
                      u"Drag the Music folder’s “Folvia” folder to a scratch folder too."_s,
                      u"Open Folvia. It makes a new, empty library and shows the welcome screen."_s,
                      u"Import again, perhaps from the scratch folder of old copies."_s,
                  }),
                  Block::heading(u"If you change your mind"_s),
                  Block::text(u"Quit Folvia, move the new Folvia folders away and put the ones you set aside back."_s),
                  Block::text(u"Once you are satisfied, move the set-aside folders to the Trash."_s),
                  Block::caution(u"Move only “~/.local/share/Folvia”, nothing else in ~/.local/share."_s),
                  Block::note(u"When the library won’t open, don’t start over. Folvia says why; “Backups” in “~/.local/share/Folvia” holds a copy from each of the last seven days; and **Help ▸ Folvia Support Website** leads to help."_s),
                  Block::see({u"places"_s, u"moving"_s, u"editing"_s}),
              }),
    };
}

// Returns the last four topics: phones, Sonos, DLNA players and the keyboard shortcuts. "sonos"
// and "dlna" describe two separate ways to reach the same music and differ in what must be
// running. Samba serves the shared folder even with Folvia closed, while DLNA works only as long
// as Folvia is open. Keep that difference when editing either, since each sends the reader to the
// other and both name the button Never Sleep When Plugged In. They also differ in what a player
// shows: the DLNA topic promises Folvia's own names, while Sonos reads the files themselves and
// may show a file name instead.
QList<HelpTopic> phonesAndPlaying()
{
    return {
        topic(u"phones"_s, u"Put Music on an iPhone or iPad"_s, u"iphone"_s,
              {
                  Block::heading(u"Pair"_s),
                  Block::steps({
                      u"Turn on **Open to Pair** in **All Phones**."_s,
                      u"On the phone, on the same network, open Folvia ▸ **Settings** and pair with this computer."_s,
                      u"When both screens show the same four digits, answer **Pair** on this computer."_s,
                  }),
                  Block::heading(u"Choose what goes"_s),
                  Block::text(u"A “manifest” lists what a phone holds. Click **New…** in **Manifests**, then tick artists, albums, songs and playlists. Ticked artists take in their new albums, ticked playlists bring their songs, and **Include all favorites** adds every favorite. The totals show the space needed."_s),
                  Block::heading(u"Sync"_s),
                  Block::text(u"Pick a manifest on the phone’s card and click **Sync…**. A sheet shows what will be added and removed and whether it fits; nothing happens before you confirm."_s),
                  Block::caution(u"After a sync the phone holds exactly the manifest. Songs on the phone that this computer lacks come first: each goes to **Import**, **Quarantine** (kept here, set aside) or **Ignore**."_s),
                  Block::text(u"This computer’s names win on the phone, and the phone’s playlists come back in the same sync."_s),
                  Block::see({u"glance"_s, u"deleted"_s}),
              }),
        topic(u"sonos"_s, u"Play Your Music on Sonos"_s, u"network"_s,
              {
                  Block::text(u"**Network Sharing** shares the music folder, read-only, with Sonos and other players that read shared folders. Samba serves it even when Folvia isn’t running."_s),
                  Block::heading(u"Share it"_s),
                  Block::steps({
                      u"Turn on **Share Folvia’s music on this network** and enter an administrator’s password."_s,
                      u"If Sonos can’t sign in as you, give your account a Samba password: in a terminal, run `smbpasswd -a` followed by your user name."_s,
                      u"In the Sonos app’s **Music Library** settings, add a shared folder at the address Folvia shows, such as `//192.168.1.20/Folvia`, with your user name and Samba password."_s,
                  }),
                  Block::text(u"Sonos then reads every song, which can take over an hour. **Network Sharing** shows its progress."_s),
                  Block::heading(u"Keep it reachable"_s),
                  Block::bullets({
                      u"**Never Sleep When Plugged In…** keeps this computer awake."_s,
                      u"A reserved IP address in your router keeps the address Sonos uses valid."_s,
                      u"Sonos rereads the library daily; **Update Sonos Library** does it now."_s,
                  }),
                  Block::heading(u"Songs Sonos shows by their file names"_s),
                  Block::text(u"Sonos reads only the start of a file, so M4A files with their information at the end show by file name, or not at all. The **Fix … Files…** button, which names how many files it fixes, moves the information to the front of Folvia’s copies without changing the audio (phones fetch them again). **Check Songs** lists what Sonos misses or can’t read."_s),
                  Block::see({u"dlna"_s, u"places"_s, u"phones"_s}),
              }),
        topic(u"dlna"_s, u"Play Your Music on DLNA and UPnP Players"_s, u"hifispeaker.2"_s,
              {
                  Block::text(u"While Folvia is open, it serves your library to DLNA and UPnP players and control apps on your network (VLC, mconnect, BubbleUPnP, WiiM, Denon HEOS, Yamaha MusicCast and many smart TVs), browsable as in Folvia, with covers and search."_s),
                  Block::heading(u"Turn it on"_s),
                  Block::steps({
                      u"In **Network Sharing**, under **DLNA & UPnP**, turn on **Serve my music to DLNA players while Folvia is open**. Folvia remembers it."_s,
                      u"If this computer’s firewall asks about local-network or incoming connections, choose **Allow**."_s,
                      u"On the player, choose the name shown beside **Players see it as** (**Rename** changes it)."_s,
                  }),
                  Block::text(u"Players find Folvia by themselves. One that asks for an address gets the one Folvia shows, ending in `/description.xml`."_s),
                  Block::heading(u"What players see"_s),
                  Block::bullets({
                      u"“Artists”, with each artist’s songs, then albums."_s,
                      u"“Albums”, “Songs” from A to Z, “Genres”, “Playlists”, “Recently Added” (the last 200 albums) and “Years”."_s,
                      u"Folvia’s names, genres and covers."_s,
                      u"Songs as stored, which some players can’t play (FLAC, Apple Lossless)."_s,
                  }),
                  Block::heading(u"Some players"_s),
                  Block::bullets({
                      u"VLC: **View ▸ Playlist**, then **Universal Plug'n'Play** under Local Network."_s,
                      u"Sonos needs a controller app (mconnect on iPhone and iPad, BubbleUPnP on Android) with Folvia as the library and a Sonos speaker as the player, or the shared folder."_s,
                      u"Windows Media Player and Xbox list Folvia among their media servers."_s,
                  }),
                  Block::heading(u"Keep it reachable"_s),
                  Block::bullets({
                      u"Folvia must be running. Closing the window is fine; quitting with Ctrl+Q stops every player."_s,
                      u"**Never Sleep When Plugged In…** keeps this computer awake."_s,
                      u"Players that watch for changes update after an import; others at their next browse."_s,
                  }),
                  Block::caution(u"DLNA has no passwords: anything on your network can browse and play your library, though not change it. Use it only on a network you trust."_s),
                  Block::text(u"**Recently connected** lists the players that browsed or played, with what each played last."_s),
                  Block::see({u"sonos"_s, u"art"_s, u"playlists"_s}),
              }),
        topic(u"shortcuts"_s, u"Keyboard Shortcuts"_s, u"keyboard"_s,
              {
                  Block::heading(u"Playing"_s),
                  Block::bullets({
                      u"**Space** – play or pause."_s,
                      u"**Ctrl+→** / **Ctrl+←** – next / previous song."_s,
                      u"**Ctrl+Shift+N** – show or hide the large Now Playing; **Escape** goes back to the library."_s,
                      u"**Ctrl+Shift+P** – start or end a party."_s,
                      u"**Return** or double-click – play the selected song; at a party, add it to the Party Queue; with **Alt**, play it next."_s,
                  }),
                  Block::heading(u"Library"_s),
                  Block::bullets({
                      u"**Ctrl+N** – new playlist."_s,
                      u"**Ctrl+Shift+I** – import the Music library."_s,
                      u"**Ctrl+O** – add a folder."_s,
                      u"**Alt+←** – back from an album opened in a grid."_s,
                      u"**↑** / **↓** – move the selection; with **Shift**, extend it."_s,
                      u"**Backspace** or **Delete** – delete the selected songs into Deleted Songs."_s,
                      u"**Ctrl+Alt+I** – close the info pane."_s,
                  }),
                  Block::heading(u"Help"_s),
                  Block::bullets({
                      u"**Ctrl+?** – open this help. The Help menu lists every topic by name."_s,
                  }),
              }),
    };
}

}

// The one function here that other code can call; the rest sit in the unnamed namespace and can't
// be reached from outside. The groups and the topics in them come back in the order written, with
// no sorting. Each call puts all 23 topics together anew and returns them by value, so a caller
// that needs them often does well to keep the result, and a change to that result doesn't reach
// later calls.
QList<HelpTopic::Group> groups()
{
    // Each entry pairs a group's title with its topics. Organizing joins two lists with +, which
    // keeps their order, so its five topics on names and genres come before the five on songs and
    // playlists. A new function for topics shows nothing until it is called here, and a topic must
    // be listed in just one group, because the see lists find it by an id that is meant to be
    // unique. The titles are only words for the reader: no see list refers to a group.
    return {
        {u"Getting Started"_s, gettingStarted()},
        {u"Importing"_s, importing()},
        {u"Organizing"_s, organizingNames() + organizingSongs()},
        {u"Moving and Starting Over"_s, movingAndStartingOver()},
        {u"Phones and Playing"_s, phonesAndPlaying()},
    };
}

}
