#include "platform/http.h"
// Placeholder until the libcurl backend lands.
