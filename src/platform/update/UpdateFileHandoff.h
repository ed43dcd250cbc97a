#pragma once

#include <QString>

// Gives a verified update file to the user: the desktop opens it (its package installer for a
// package) or shows it in the file manager. The application never installs it itself.
class UpdateFileHandoff {
public:
    virtual ~UpdateFileHandoff();

    virtual bool open(const QString &path) = 0;
    virtual bool reveal(const QString &path) = 0;
};
