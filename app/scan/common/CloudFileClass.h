#pragma once

// The scan side's callers name the classification by this path; it lives in app/cloud.
#include "app/cloud/CloudFileClass.h"
