#pragma once

#include <filesystem>
#include <vector>

namespace folvia {

// Shows the files selected in the desktop's file manager (its FileManager1 D-Bus service, which
// the bus starts when needed); when no file manager answers, opens the first file's folder with
// the desktop's default program. Returns at once; an empty list does nothing.
void revealFiles(const std::vector<std::filesystem::path>& files);

// The files of the list that exist now, in order.
std::vector<std::filesystem::path> existingFiles(const std::vector<std::filesystem::path>& files);

}
