#pragma once
#include "browse/ui/Page.h"
#include "app/Model.h"
