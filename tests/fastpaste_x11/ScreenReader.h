#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Another application as a screen reader meets it, over the accessibility bus: it follows the
// objects that gain the focus or the selected state, and reads and acts on the objects named by a
// path of "role:name" steps (see the client, settings_x11/helper/atspi_client.cpp).
class ScreenReader {
public:
    // One object as the reader tells it.
    struct Object {
        QString event; // for an object that was heard of: the event that told it
        QString role;
        QString name;
        QString position; // "2 of 5" among its parent's children
        QString description;
        QStringList states; // "focused", "selected"

        static std::optional<Object> parse(const QString &line, bool withEvent);
        QString toString() const;
    };

    // Starts following the application with the process id; listening() says whether it does.
    explicit ScreenReader(qint64 pid);
    ~ScreenReader();
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    bool listening() const { return m_listening; }
    // Waits for the first object heard of, after those already taken, that `matches`; the objects
    // before it are taken too. Nothing when none comes in time.
    std::optional<Object> waitFor(const std::function<bool(const Object &)> &matches);
    // Everything heard so far, one object a line, for messages.
    QString heard() const;

    std::optional<Object> describe(const QString &path) const;
    // The role and name of each child on screen, "role:name".
    QStringList children(const QString &path) const;
    // The object's centre on the screen.
    std::optional<QPoint> centre(const QString &path) const;
    // Runs the object's action of that name (the first one when empty); true when it ran.
    bool act(const QString &path, const QString &action = QString()) const;

private:
    QString ask(const QStringList &arguments) const;
    void readLines();

    qint64 m_pid;
    QProcess m_client;
    QByteArray m_pending;
    QList<Object> m_heard;
    qsizetype m_taken = 0;
    bool m_listening = false;
};
