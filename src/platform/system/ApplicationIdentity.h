#pragma once

#include <QByteArray>
#include <QString>

// Who the application is: its identifier (reverse-DNS, also the name of its desktop entry), the
// name it shows and its version. The build knows these; the application hands them to the
// platform layers at launch with install(), before it makes any of them, so that nothing under
// platform/ depends on how the application is built.
struct ApplicationIdentity {
    QString identifier;
    QString name;
    QString version;

    bool isEmpty() const { return identifier.isEmpty() && name.isEmpty() && version.isEmpty(); }

    // A logging category of one component: "<identifier>.<component>", or the component alone
    // while the identifier is empty.
    QByteArray loggingCategoryName(const char *component) const;

    // The identity the application installed; empty until then (unit tests).
    static const ApplicationIdentity &current();
    // Set once at launch, before the platform layers are made: they read it when they are made
    // (and logging categories when first used), so a later change reaches only later readers.
    static void install(const ApplicationIdentity &identity);

    friend bool operator==(const ApplicationIdentity &, const ApplicationIdentity &) = default;
};
