#pragma once
// The library and the record operations every command uses to reach it: errors, values,
// connections, record sets and transactions.

#include "db/Connection.h"
#include "db/Errors.h"
#include "db/Recordset.h"
#include "db/Transaction.h"
#include "db/Value.h"
