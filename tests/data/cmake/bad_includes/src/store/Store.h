#pragma once
#include "widgets/Look.h"
#include "widgets/Format.h"
#include "app/Model.h"
