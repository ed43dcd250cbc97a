#pragma once

struct AppcastItem;
class Updater;
class UpdateError;

// Whether a check was asked for by the user (it shows its findings) or runs by itself.
enum class UpdateCheck { userInitiated, background };

// Told what an update cycle found and when it ended. Every call comes on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate();

    virtual void updaterDidFindValidUpdate(Updater &updater, const AppcastItem &item);
    virtual void updaterDidNotFindUpdate(Updater &updater);
    // The cycle is over; error is nullptr when it ended without one (also when the user declined
    // or cancelled). The user driver has been answered before this is called.
    virtual void updaterDidFinishUpdateCycle(Updater &updater, UpdateCheck check, const UpdateError *error);
};
