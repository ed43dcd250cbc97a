/*
 * Starts the application's data side: settings, private history folders, the single-instance lock
 * and the model store, in that order. launch installs the platform layers and hands over to
 * initialize, which either returns an object owning the lock and the container or returns null
 * with the reason in error. On success the container's main context and store writer are published
 * through process-wide pointers, which the destructor withdraws. The settings stay outside this
 * ownership and are just pointed to.
 */
#include "app/KestrovaApp.h"

#include "app/PlatformLayers.h"
#include "model/KestrovaSchema.h"
#include "model/LegacyHistoryLocations.h"
#include "platform/settings/SettingsKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/BuildConfig.h"
#include "platform/system/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtGlobal>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Borrowed pointers into the container of a running KestrovaApp, null before a successful start.
// They are plain globals without locking.
ModelContext *g_sharedModelContext = nullptr;
StoreWriter *g_sharedStoreWriter = nullptr;

const QString storeRelativePath = QStringLiteral("Kestrova/History/default.store");

} // namespace

ModelContext *sharedModelContext() {
    return g_sharedModelContext;
}

void setSharedModelContext(ModelContext *context) {
    g_sharedModelContext = context;
}

StoreWriter *sharedStoreWriter() {
    return g_sharedStoreWriter;
}

void setSharedStoreWriter(StoreWriter *writer) {
    g_sharedStoreWriter = writer;
}

QUrl feedbackBoardURL() {
    static const QUrl url(QString::fromUtf8(BuildConfig::feedbackUrl));
    return url;
}

void KestrovaApp::registerDefaultSettings(UserDefaults &defaults) {
    defaults.registerDefaults(SettingsKeys::registeredDefaults());
}

std::unique_ptr<UserDefaults> KestrovaApp::openSettings(const QString &identifier) {
    const QString path = UserDefaults::standardFilePath(identifier);
    auto settings = std::make_unique<UserDefaults>(path);
    // An earlier version wrote here for a while, before it knew its own identity.
    settings->adoptFile(QFileInfo(path).dir().filePath(QStringLiteral("settings.json")));
    registerDefaultSettings(*settings);
    settings->watchFile();
    return settings;
}

void KestrovaApp::initializeFirstRunExampleCardsState(bool existingData, bool hadDefaults,
                                                      UserDefaults &defaults) {
    // A decision, once made, is never revised.
    if (defaults.hasPersistentValue(SettingsKeys::firstRunExampleCardsState))
        return;
    // Either sign of earlier use is enough: old history without settings gives "complete", and so
    // do settings without history. Only when both are absent does it become "pending".
    defaults.set(SettingsKeys::firstRunExampleCardsState,
                 existingData || hadDefaults ? QStringLiteral("complete") : QStringLiteral("pending"));
}

QString KestrovaApp::storePath(const QString &applicationSupport) {
    return applicationSupport + QLatin1Char('/') + storeRelativePath;
}

KestrovaApp::Environment KestrovaApp::currentEnvironment(UserDefaults &defaults) {
    Environment environment;
    environment.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    environment.home = QDir::homePath();
    environment.identifier = QString::fromUtf8(BuildConfig::appId);
    environment.defaults = &defaults;
    return environment;
}

QString KestrovaApp::lockPath(const QString &applicationSupport) {
    // The lock lies beside the store, in Kestrova/History under the application support folder, so
    // processes that use the same folder compete for the same lock.
    return QFileInfo(storePath(applicationSupport)).absolutePath() + QStringLiteral("/Kestrova.lock");
}

KestrovaApp::KestrovaApp(std::unique_ptr<InstanceLock> lock, std::unique_ptr<ModelContainer> container,
                         UserDefaults *defaults)
    : m_lock(std::move(lock))
    , m_container(std::move(container))
    , m_defaults(defaults) {}

KestrovaApp::~KestrovaApp() {
    // The globals are cleared only if they still point into this container, so a context or writer
    // set later by someone else survives. This runs in the destructor's body, while the container
    // still exists to compare with.
    if (m_container && g_sharedModelContext == &m_container->mainContext())
        g_sharedModelContext = nullptr;
    if (m_container && g_sharedStoreWriter == m_container->storeWriter())
        g_sharedStoreWriter = nullptr;
}

std::unique_ptr<KestrovaApp> KestrovaApp::launch(const Environment &environment, StoreError *error) {
    // First, so that everything made from here on, the store included, finds its platform layers.
    PlatformLayers::install(PlatformLayers::buildIdentity());
    return initialize(environment, error);
}

std::unique_ptr<KestrovaApp> KestrovaApp::initialize(const Environment &environment, StoreError *error) {
    // The environment must carry settings: the pointer is dereferenced unchecked, and the returned
    // object keeps it, so they have to outlive that object.
    UserDefaults &defaults = *environment.defaults;
    registerDefaultSettings(defaults);

    const QString storeFile = storePath(environment.applicationSupport);
    const QString identifier =
        environment.identifier.isEmpty() ? QString::fromUtf8(BuildConfig::appId) : environment.identifier;
    // Earlier history counts where the search for it at launch looks: the same candidates.
    const QStringList legacyStores =
        LegacyHistoryLocations::candidates(environment.applicationSupport, environment.home, identifier);
    // Asked before the store is opened, so that a file created by opening it is not mistaken for
    // earlier history.
    const bool existingData = QFileInfo::exists(storeFile) ||
                              std::any_of(legacyStores.cbegin(), legacyStores.cend(),
                                          [](const QString &path) { return QFileInfo::exists(path); });
    // Sampled before the example cards' state is written at the end, since that is a persistent
    // value too. An empty identifier makes this false whatever the settings hold.
    const bool hadSettings = !environment.identifier.isEmpty() && defaults.persistentDomainHasValues();

    ModelContainer::Configuration configuration;
    std::unique_ptr<InstanceLock> lock;
    if (environment.storeInMemory) {
        configuration.location = ModelContainer::Configuration::Location::Memory;
    } else {
        // The history is the user's clipboard: only the user may list or enter its folders.
        const QString historyFolder = QFileInfo(storeFile).absolutePath();
        // The outer Kestrova folder is prepared first, then History inside it; a failure at the
        // first skips the second, and either one ends the start before a lock or store is touched.
        std::optional<StoreError> folderError =
            ModelContainer::preparePrivateFolder(QFileInfo(historyFolder).absolutePath());
        if (!folderError)
            folderError = ModelContainer::preparePrivateFolder(historyFolder);
        if (folderError) {
            if (error)
                *error = *folderError;
            return nullptr;
        }
        // Taken before the store is opened: a second process on one store would store every
        // copy twice.
        InstanceLock::Result result = InstanceLock::Result::Failed;
        QString lockError;
        lock = InstanceLock::acquire(lockPath(environment.applicationSupport), &result, &lockError);
        if (!lock) {
            if (error)
                *error =
                    StoreError::make(result == InstanceLock::Result::HeldElsewhere ? StoreError::Kind::InUse
                                                                                   : StoreError::Kind::Io,
                                     lockError);
            return nullptr;
        }
        configuration.location = ModelContainer::Configuration::Location::File;
        configuration.path = storeFile;
    }
    std::unique_ptr<ModelContainer> container =
        ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, error);
    // open received the caller's error pointer, so nothing is added here. In memory there is no
    // lock, hence the check before removing its file.
    if (!container) {
        // A refused start leaves nothing behind, not even an empty lock file.
        if (lock)
            lock->removeFile();
        return nullptr;
    }
    std::unique_ptr<KestrovaApp> app(new KestrovaApp(std::move(lock), std::move(container), &defaults));
    // Published only once the app owns the container, so a refused start leaves both globals as
    // they were.
    setSharedModelContext(&app->m_container->mainContext());
    setSharedStoreWriter(app->m_container->storeWriter());

    // Decided after the store has opened: a failed start records nothing and the next one decides
    // afresh. An in-memory run never writes this state.
    if (!environment.storeInMemory)
        initializeFirstRunExampleCardsState(existingData, hadSettings, defaults);
    return app;
}

bool KestrovaApp::isTrackingPaused() const {
    // Read from the settings at every call rather than cached, so a change counts at once; without
    // settings, tracking counts as not paused.
    return m_defaults && m_defaults->value(SettingsKeys::isTrackingPaused);
}
