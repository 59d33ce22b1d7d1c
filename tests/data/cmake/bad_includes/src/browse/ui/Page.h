#pragma once
#include "playback/ui/Strip.h"
