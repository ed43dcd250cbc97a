#pragma once

#include "platform/sqlite/StoreError.h"
#include "platform/system/ValueOrError.h"

// A value or the store error that prevented it.
template <typename T> using StoreResult = ValueOrError<T, StoreError>;
