#pragma once

namespace platform {

// Whether the sync account can be used now.
enum class CloudAccountStatus {
    couldNotDetermine,
    available,
    restricted,
    noAccount,
    temporarilyUnavailable,
};

} // namespace platform
