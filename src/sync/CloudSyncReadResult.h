#pragma once

#include "platform/system/ValueOrError.h"
#include "sync/CloudSyncDecodingError.h"

// A value read from sync JSON, or why it could not be read.
template <typename T> using CloudSyncReadResult = ValueOrError<T, CloudSyncDecodingError>;
