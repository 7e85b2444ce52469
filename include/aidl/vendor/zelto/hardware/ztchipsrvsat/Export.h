// Symbol visibility of the library's public classes.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ZTCHIPSRVSAT_EXPORT __attribute__((visibility("default")))
#else
#define ZTCHIPSRVSAT_EXPORT
#endif
