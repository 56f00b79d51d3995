#pragma once
// How the library file's statements are written where the engines differ.

#include "db/Dialect.h"

const Dialect &FileDialect();
