// Stability marks of binders and the transaction flag of vendor code.
#pragma once

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FLAG_PRIVATE_VENDOR = 0x10000000,
};

// Records that the binder is part of the stable vendor interface.
BINDER_HOST_API void AIBinder_markVintfStability(AIBinder* binder);

#ifdef __cplusplus
}  // extern "C"
#endif
