#include "sync/CloudSyncTransport.h"

CloudSyncTransport::~CloudSyncTransport() = default;
