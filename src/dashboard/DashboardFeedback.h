#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The dashboard's feedback message: what the capsule shows and for how long. No id means no
// capsule; every new message gets a new id, so a repeat is told apart from the message it repeats.
struct DashboardFeedback {
    std::optional<QUuid> id;
    QString message = QStringLiteral("Copied to clipboard");
    bool isError = false;
    bool isRepeated = false;
    double duration = 1.5; // seconds

    bool isVisible() const { return id.has_value(); }
};
