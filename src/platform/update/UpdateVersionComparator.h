#pragma once

#include <QString>

// Orders build and version texts the way release numbers are read: runs of digits compare as
// numbers ("1.10" is newer than "1.9"), runs of letters as text, a number is newer than letters at
// the same place ("1.0.1" after "1.0b"), letters after the end mark a pre-release ("1.0b1" before
// "1.0"), and trailing zero parts change nothing ("1.0" equals "1.0.0").
class UpdateVersionComparator {
public:
    // Negative when a is older than b, zero when they are the same, positive when a is newer.
    static int compare(const QString &a, const QString &b);
};
