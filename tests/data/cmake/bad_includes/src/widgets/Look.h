#pragma once
#include "browse/ui/Page.h"
