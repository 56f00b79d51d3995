#pragma once
// How the server's statements are written where the engines differ.

#include "db/Dialect.h"

const Dialect &ServerDialect();
