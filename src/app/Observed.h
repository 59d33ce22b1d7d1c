#pragma once

#include <QString>

#include <optional>
#include <utility>

// The change filter of the observable models: a field whose type has an equality is stored
// without notifying when the new value equals the old one. Texts compare as canonically
// equivalent (precomposed and decomposed spellings are the same text).
namespace folvia::observed {

inline bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

inline bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

// Stores `value` and answers whether observers must be told.
template <typename T>
bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

inline bool assign(QString& field, QString value)
{
    if (sameText(field, value))
        return false;
    field = std::move(value);
    return true;
}

inline bool assign(std::optional<QString>& field, std::optional<QString> value)
{
    if (sameText(field, value))
        return false;
    field = std::move(value);
    return true;
}

}

// Stores `value` in `field` and emits `signal` when observers must be told; for a setter of
// an observable model.
#define FOLVIA_ASSIGN(field, value, signal) \
    do { \
        if (::folvia::observed::assign(field, std::move(value))) \
            emit signal(); \
    } while (false)
