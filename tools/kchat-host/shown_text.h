#pragma once
// The host prints outside text through the platform's ShownText: see hux/shown_text.h for its escapes.

#include "hux/shown_text.h"

using Hux::ShownText;
