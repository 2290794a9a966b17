#pragma once

// Registers the argument types that signals carry across threads by value.
void registerQueuedTypes();
