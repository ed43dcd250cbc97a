#pragma once

#include "platform/sqlite/StoreError.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class InstanceLock;
class ModelContainer;
class UserDefaults;

// The product's public feedback board.
QUrl feedbackBoardURL();

// The application description: registers the default settings, opens the history store and
// decides once whether the first-run example cards are due.
class KestrovaApp {
public:
    // Where the initialiser looks; the real one comes from the user's environment.
    struct Environment {
        QString applicationSupport; // ~/.local/share
        QString home;
        QString identifier; // empty when the build has none
        // A history kept in memory only, for the application's own tests.
        bool storeInMemory = false;
        UserDefaults *defaults = nullptr;
    };

    ~KestrovaApp();

    // The application's settings, made once at launch before anything reads a setting: the file
    // named after the identity, with the defaults of the key table registered, followed for
    // changes made by other programs. What an earlier faulty version kept in "settings.json"
    // beside it is taken over for the keys the file lacks, and that file moved aside.
    static std::unique_ptr<UserDefaults> openSettings(const QString &identifier);
    // The initialiser's steps against a given environment; answers nothing (and the error) when
    // the store cannot be opened or another process holds it.
    static std::unique_ptr<KestrovaApp> initialize(const Environment &environment, StoreError *error);
    // The user's environment, with the settings made at launch.
    static Environment currentEnvironment(UserDefaults &defaults);

    ModelContainer &container() const { return *m_container; }
    bool isTrackingPaused() const;

    // Registers the default of every setting of the key table.
    static void registerDefaultSettings(UserDefaults &defaults);
    static void initializeFirstRunExampleCardsState(bool existingData, bool hadDefaults,
                                                    UserDefaults &defaults);
    static QString storePath(const QString &applicationSupport);
    // The lock one process per store holds, beside the store.
    static QString lockPath(const QString &applicationSupport);

private:
    KestrovaApp(std::unique_ptr<InstanceLock> lock, std::unique_ptr<ModelContainer> container,
                UserDefaults *defaults);

    // Declared first so that it is released last, after the store has closed.
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<ModelContainer> m_container;
    UserDefaults *m_defaults = nullptr;
};
