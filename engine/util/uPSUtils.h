#pragma once
// Chief header of the engine's shared helpers.
#include "engine/util/name_hash.h"
#include "engine/util/ps_list.h"
