#pragma once
// The buddy interfaces live with the model objects of the messenger store.

#include "messenger_store/buddy_interfaces.h"
