#pragma once

#include <QByteArray>

#include <optional>

// Pastes the target of the clipboard with xclip, as users' programs paste: its bytes, or nothing
// when xclip fails (the target not offered, the answer refused) or does not end within a minute.
std::optional<QByteArray> pasteWithXclip(const QByteArray &target);
