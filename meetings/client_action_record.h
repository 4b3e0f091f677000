#pragma once
// A client action remembered across a relaunch; the host's store defines its shape.

#include "kelu_data/client_action_data.h"
