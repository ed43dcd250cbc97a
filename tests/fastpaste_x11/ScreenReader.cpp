/*
 * Follows one application through a client process that prints a line for each object it hears of.
 * The lines gather as bytes in m_pending, become objects in m_heard, and waitFor() moves m_taken
 * through that list, so an object once passed is not offered again. Questions and actions take
 * another way, a separate AccessibilityBus::ask() for each, and leave the list alone. Output is
 * read only while the constructor or waitFor() waits; heard() shows what was read by then.
 */
#include "ScreenReader.h"

#include "AccessibilityBus.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Generous: the reader and the application share a loaded machine.
constexpr int patience = 30000;

} // namespace

// A line with an event has six tab-separated fields, one without has five. Taking the event off
// first lets both share the same count and positions.
std::optional<ScreenReader::Object> ScreenReader::Object::parse(const QString &line, bool withEvent) {
    QStringList fields = line.split(QLatin1Char('\t'));
    Object object;
    if (withEvent)
        object.event = fields.isEmpty() ? QString() : fields.takeFirst();
    if (fields.size() != 5)
        return std::nullopt;
    object.role = fields[0];
    object.name = fields[1];
    object.position = fields[2];
    object.description = fields[3];
    // Without SkipEmptyParts an object with no states would get a list of one empty string.
    object.states = fields[4].split(QLatin1Char(','), Qt::SkipEmptyParts);
    return object;
}

QString ScreenReader::Object::toString() const {
    return QStringList{event, role, name, position, description, states.join(QLatin1Char(','))}.join(
        QStringLiteral(" | "));
}

ScreenReader::ScreenReader(qint64 pid)
    : m_pid(pid) {
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.start(QStringLiteral(KESTROVA_ATSPI_CLIENT), {QString::number(pid), QStringLiteral("listen")});
    if (!m_client.waitForStarted(patience))
        return;
    m_listening = QTest::qWaitFor(
        [this] {
            m_pending += m_client.readAllStandardOutput();
            const qsizetype end = m_pending.indexOf('\n');
            // A client that has ended will send no more, so the wait stops early with true; the
            // check of its state after the wait turns that into false.
            if (end < 0)
                return m_client.state() == QProcess::NotRunning;
            const bool ready = m_pending.left(end) == "ready";
            // Only this line goes: events that arrived in the same read stay in m_pending for
            // readLines().
            m_pending.remove(0, end + 1);
            return ready;
        },
        patience);
    m_listening = m_listening && m_client.state() == QProcess::Running;
}

ScreenReader::~ScreenReader() {
    if (m_client.state() == QProcess::NotRunning)
        return;
    // The client ends when its input does.
    m_client.closeWriteChannel();
    if (!m_client.waitForFinished(patience))
        m_client.kill();
}

void ScreenReader::readLines() {
    m_pending += m_client.readAllStandardOutput();
    // A line still without its end stays in m_pending until the next read completes it. A whole
    // line that does not parse is dropped.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        if (std::optional<Object> object = Object::parse(QString::fromUtf8(m_pending.left(end)), true))
            m_heard.append(*object);
        m_pending.remove(0, end + 1);
    }
}

std::optional<ScreenReader::Object>
ScreenReader::waitFor(const std::function<bool(const Object &)> &matches) {
    std::optional<Object> found;
    const bool came = QTest::qWaitFor(
        [&] {
            readLines();
            // The step to the next object also runs after a match: when the object at 2 matches,
            // m_taken ends at 3, and the next call starts there.
            for (; !found && m_taken < m_heard.size(); ++m_taken) {
                if (matches(m_heard[m_taken]))
                    found = m_heard[m_taken];
            }
            return found.has_value();
        },
        patience);
    return came ? found : std::nullopt;
}

QString ScreenReader::heard() const {
    QStringList lines;
    for (const Object &object : m_heard)
        lines.append(object.toString());
    return lines.join(QLatin1Char('\n'));
}

QString ScreenReader::ask(const QStringList &arguments) const {
    const AccessibilityBus::Answer answer = AccessibilityBus::ask(m_pid, arguments);
    // A failed question fails the running test but does not stop it; callers get an empty string,
    // which describe() and centre() turn into nothing and children() into an empty list.
    EXPECT_EQ(answer.exitCode, 0) << qPrintable(arguments.join(QLatin1Char(' '))) << ": "
                                  << qPrintable(answer.errors);
    return answer.exitCode == 0 ? answer.output : QString();
}

std::optional<ScreenReader::Object> ScreenReader::describe(const QString &path) const {
    QString line = ask({QStringLiteral("describe"), path});
    // Left on, the line's end would become part of the last state, as in "focused\n".
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    return Object::parse(line, false);
}

QStringList ScreenReader::children(const QString &path) const {
    QStringList result;
    for (const QString &line :
         ask({QStringLiteral("children"), path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        result.append(QString(line).replace(QLatin1Char('\t'), QLatin1Char(':')));
    return result;
}

std::optional<QPoint> ScreenReader::centre(const QString &path) const {
    const QStringList numbers =
        ask({QStringLiteral("where"), path}).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (numbers.size() != 2)
        return std::nullopt;
    // For "120 45\n" the second part is "45\n", hence the trimming before it is read as a number.
    return QPoint(numbers[0].toInt(), numbers[1].trimmed().toInt());
}

bool ScreenReader::act(const QString &path, const QString &action) const {
    QStringList arguments{QStringLiteral("act"), path};
    if (!action.isEmpty())
        arguments.append(action);
    // Goes past ask() on purpose: here a non-zero exit code is the answer false, not a failure of
    // the test.
    return AccessibilityBus::ask(m_pid, arguments).exitCode == 0;
}
