#pragma once
// The speech-model catalogue and everything around it: listing and recommendation, the
// model file the speech server loads, the user's model folder, deletion, and downloads.

#include "models/catalogue.h"
#include "models/download.h"
#include "models/files.h"
