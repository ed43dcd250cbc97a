#pragma once

#include "sync/CloudSyncDecodingError.h"

#include <optional>
#include <utility>

// A value read from sync JSON, or why it could not be read.
template <typename T> class CloudSyncReadResult {
public:
    CloudSyncReadResult(T value)
        : m_value(std::move(value)) {}
    CloudSyncReadResult(CloudSyncDecodingError error)
        : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const CloudSyncDecodingError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    CloudSyncDecodingError m_error;
};
