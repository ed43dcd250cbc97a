#pragma once

#include <optional>
#include <utility>

// A value, or the error that prevented it. E is default-constructible; it is read only when there
// is no value.
template <typename T, typename E> class ValueOrError {
public:
    ValueOrError(T value)
        : m_value(std::move(value)) {}
    ValueOrError(E error)
        : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const E &error() const { return m_error; }

private:
    std::optional<T> m_value;
    E m_error;
};
