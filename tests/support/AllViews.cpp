#include "app/views/AllViews.h"

// Test programs that open the main window get every subsystem's views, as the program's main
// registers them: compiled into those programs only (their CMakeLists name this file).
namespace {

const bool registered = (folvia::registerAllViews(), true);

}
