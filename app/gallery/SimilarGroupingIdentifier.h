#pragma once

#include "app/infrastructure/SimilarGroupingIdentifier.h"
