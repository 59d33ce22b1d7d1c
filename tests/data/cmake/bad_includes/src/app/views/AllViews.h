#pragma once
#include "browse/ui/Page.h"
#include "playback/ui/Strip.h"
