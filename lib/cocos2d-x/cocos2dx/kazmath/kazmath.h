#pragma once
// A small matrix library in place of kazmath: 4x4 column-major float matrices and 3-vectors,
// with the function names the engine's drawing code uses.
#include "mat4.h"
