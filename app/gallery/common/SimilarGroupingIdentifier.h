#pragma once

#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
