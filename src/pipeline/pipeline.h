#pragma once
// The pipeline module: the task that runs each dictation, its events and the processing of
// one utterance. The command channel's sending side is in handle.h.

#include "pipeline/events.h"
#include "pipeline/handle.h"
#include "pipeline/injection_state.h"
#include "pipeline/task.h"
#include "pipeline/utterance.h"
