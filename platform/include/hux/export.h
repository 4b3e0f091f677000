#pragma once
// Interfaces and classes shared across shared-object boundaries keep default visibility so their
// type information is unique in the process.
#define HUX_API __attribute__((visibility("default")))
