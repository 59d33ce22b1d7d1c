#pragma once

namespace folvia {

// Registers every subsystem's views with the shared page registry, once however often it is
// called. The program calls it before it opens a window; a new subsystem adds its register
// function here and its view library to this folder's CMakeLists.txt.
void registerAllViews();

}
