#pragma once

#include <filesystem>
#include <vector>

namespace folvia {

// Shows the files selected in the desktop's file manager (the FileManager1 D-Bus service);
// without one, opens the first file's folder. An empty list does nothing; failures are silent.
void revealFiles(const std::vector<std::filesystem::path>& files);

// The files of the list that exist now, in order.
std::vector<std::filesystem::path> existingFiles(const std::vector<std::filesystem::path>& files);

}
