#pragma once

#include "platform/paste/PastePlatform.h"

#include <QList>

#include <algorithm>

// Answers a platform question from a script: the n-th question gets the n-th answer, and once the
// script runs out its last answer repeats (the fallback when the script is empty).
template <typename T> class ScriptedAnswers {
public:
    explicit ScriptedAnswers(T fallback)
        : m_fallback(std::move(fallback)) {}

    void script(QList<T> answers) {
        m_answers = std::move(answers);
        m_asked = 0;
    }
    T next() {
        const qsizetype index = m_asked++;
        if (m_answers.isEmpty())
            return m_fallback;
        return m_answers.at(std::min(index, m_answers.size() - 1));
    }
    int asked() const { return m_asked; }

private:
    T m_fallback;
    QList<T> m_answers;
    int m_asked = 0;
};

// The processes of the window a paste goes back to and of another window, as the tests script them.
inline constexpr qint64 destinationPid = 100;
inline constexpr qint64 otherPid = 200;

// A desktop for the paste whose answers a test scripts, and which records what was asked of it.
class FakePastePlatform : public PastePlatform {
public:
    static constexpr qint64 ownPid = 4242;
    // The window of a scripted process.
    static constexpr quint32 windowOf(qint64 pid) { return quint32(pid * 16); }

    // Per check, the process of the application in front; 0 for no application.
    ScriptedAnswers<qint64> frontmostPids{0};
    // Scripted processes whose windows do not name them: in front, only their window tells them apart.
    QList<qint64> windowsWithoutProcess;
    ScriptedAnswers<bool> terminated{false};
    ScriptedAnswers<bool> injectionAllowed{true};
    bool activationAccepted = true;
    bool postingWorks = true;

    QList<RunningApplication> activations;
    // The destinations Ctrl+V was typed for, in order.
    QList<RunningApplication> postedShortcuts;

    std::optional<RunningApplication> frontmostApplication() override {
        const qint64 pid = frontmostPids.next();
        if (pid == 0)
            return std::nullopt;
        const qint64 named = windowsWithoutProcess.contains(pid) ? 0 : pid;
        return RunningApplication{QStringLiteral("App %1").arg(pid), named, windowOf(pid)};
    }
    bool isTerminated(const RunningApplication &) override { return terminated.next(); }
    qint64 ownProcessIdentifier() const override { return ownPid; }
    bool activate(const RunningApplication &destination) override {
        activations.append(destination);
        return activationAccepted;
    }
    bool canInject() override { return injectionAllowed.next(); }
    bool postPasteShortcut(const RunningApplication &destination) override {
        if (!postingWorks)
            return false;
        postedShortcuts.append(destination);
        return true;
    }
};
