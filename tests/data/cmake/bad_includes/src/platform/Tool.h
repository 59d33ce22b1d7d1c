#pragma once
#include "store/Store.h"
#include "platform/Other.h"
#include "bytes/Bytes.h"
