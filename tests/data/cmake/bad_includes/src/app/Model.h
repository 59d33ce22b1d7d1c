#pragma once
#include "store/Store.h"
#include "browse/Rows.h"
