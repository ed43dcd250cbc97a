#pragma once

#include <QString>
#include <QUuid>

// A request to reveal the setting marked with this title. Every opened search result makes a new
// one, so opening the same result again reveals it again.
struct SettingsSearchRequest {
    QString title;
    QUuid id;

    static SettingsSearchRequest make(const QString &title) { return {title, QUuid::createUuid()}; }

    bool operator==(const SettingsSearchRequest &) const = default;
};
